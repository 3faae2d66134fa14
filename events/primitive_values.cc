// The value forms of the movie's tables, contacts and models, in which
// they travel to compute servers and reach the console's globals.
#include <utility>
#include <vector>

#include "events/primitives.h"

namespace marlib {

// Turns the movie's nested structures into nested vector values and back, with one vector level
// for each index. Order is kept at every level, so the entry for x, y and t is element t of
// element y of element x in both forms. Contacts and models have one element per frame, whose
// content is converted by the functions for a single frame.
Value relation_table_to_value(const RelationTable& table) {
  std::vector<Value> xs;
  for (const auto& row : table) {
    std::vector<Value> ys;
    for (const auto& series : row) {
      std::vector<Value> ts;
      ts.reserve(series.size());
      for (char b : series) ts.push_back(Value::boolean(b));
      ys.push_back(caldrakit::make_vector(std::move(ts)));
    }
    xs.push_back(caldrakit::make_vector(std::move(ys)));
  }
  return caldrakit::make_vector(std::move(xs));
}

// The sizes come from the value, not from a movie: rows of unequal length stay unequal, and an
// empty vector gives an empty table.
RelationTable relation_table_from_value(const Value& v) {
  RelationTable table;
  for (const Value& row : caldrakit::vector_elements(v)) {
    std::vector<BoolVector> ys;
    for (const Value& series : caldrakit::vector_elements(row)) {
      BoolVector ts;
      for (const Value& b : caldrakit::vector_elements(series)) ts.push_back(b.truthy());
      ys.push_back(std::move(ts));
    }
    table.push_back(std::move(ys));
  }
  return table;
}

// A frame without contacts still takes its place, so that element t remains frame t.
Value frame_contacts_to_value(const std::vector<ContactList>& frame_contacts) {
  std::vector<Value> frames;
  frames.reserve(frame_contacts.size());
  for (const auto& cs : frame_contacts) frames.push_back(contacts_to_value(cs));
  return caldrakit::make_vector(std::move(frames));
}

std::vector<ContactList> frame_contacts_from_value(const Value& v) {
  std::vector<ContactList> out;
  for (const Value& cs : caldrakit::vector_elements(v)) out.push_back(contacts_from_value(cs));
  return out;
}

// Only the outer level is built here; each frame's list, whose first model is the chosen one, is
// converted as a whole.
Value movie_models_to_value(const std::vector<std::vector<KinematicModel>>& models) {
  std::vector<Value> frames;
  frames.reserve(models.size());
  for (const auto& ms : models) frames.push_back(kinematic_models_to_value(ms));
  return caldrakit::make_vector(std::move(frames));
}

// The result is indexed by frame, as chosen_model expects of a movie's models.
std::vector<std::vector<KinematicModel>> movie_models_from_value(const Value& v) {
  std::vector<std::vector<KinematicModel>> out;
  for (const Value& ms : caldrakit::vector_elements(v)) out.push_back(kinematic_models_from_value(ms));
  return out;
}

}  // namespace marlib
