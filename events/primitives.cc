// The movie under analysis, the force-dynamic tables derived from it and
// the primitives that read them; their value forms are in
// primitive_values.cc.
#include "events/primitives.h"

#include <algorithm>
#include <cstdint>

#include "core/error.h"
#include "stability/contacts.h"
#include "stability/relations.h"
#include "stability/stable.h"

namespace marlib {

// Derives, for each frame of a movie, which objects support, touch or are attached to which
// others, and answers questions about them by index. The contacts are found first, since the
// supports and attached tables are built from them and from each frame's chosen model. A supports
// entry comes from a stability test of the scene with one object taken away. The functions that
// take no tables work on event_tables, the state that the plain names below also refer to.
EventTables event_tables;
// This and the names below are references to members of event_tables, not copies: a change through
// either name shows in the other.
PolygonMovie& polygon_movie = event_tables.movie;
std::vector<std::vector<KinematicModel>>& kinematic_models = event_tables.models;
std::vector<ContactList>& contacts_ = event_tables.contacts;
RelationTable& supports_p = event_tables.supports_p;
RelationTable& contacts_p = event_tables.contacts_p;
RelationTable& attached_p = event_tables.attached_p;
// While this is empty, precompute_supports_p builds the table with local_supports_table.
SupportsTableBuilder supports_table_builder;

namespace {

[[noreturn]] void out_of_bounds(const Value& index) {
  caldrakit::runtime_error("VECTOR-REF", "Index is not in bounds: ~s", index);
}
[[noreturn]] void out_of_bounds(long index) { out_of_bounds(Value(static_cast<long long>(index))); }

// An argument as an index below n.
std::size_t index_below(const Value& v, std::size_t n) {
  // With n = 3 the indices 0, 1 and 2 pass; -1 and 3 stop with the error.
  std::int64_t i = caldrakit::integer_value(v);
  if (i < 0 || static_cast<std::size_t>(i) >= n) out_of_bounds(v);
  return static_cast<std::size_t>(i);
}

// Frame 0 sets the number of objects for the tables of all frames. An empty movie has no frame 0
// and stops with an error.
std::size_t object_count(const EventTables& tables) {
  if (tables.movie.empty()) caldrakit::runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", caldrakit::kFalse);
  return tables.movie.front().size();
}

// The checks run in the order x, y, t, so the first bad argument is the one reported.
bool table_entry(const RelationTable& table, const Value& x, const Value& y, int t) {
  const auto& row = table;
  std::size_t a = index_below(x, row.size());
  std::size_t b = index_below(y, row[a].size());
  if (t < 0 || static_cast<std::size_t>(t) >= row[a][b].size()) out_of_bounds(t);
  return row[a][b][t] != 0;
}

// Exactness counts as well as value: an exact 1 and an inexact 1 are different numbers here.
bool same_number(Num a, Num b) { return a.v == b.v && a.exact == b.exact; }
bool same_point(const Point& a, const Point& b) { return same_number(a.x, b.x) && same_number(a.y, b.y); }
bool same_segment(const LineSegment& a, const LineSegment& b) {
  return same_point(a.p, b.p) && same_point(a.q, b.q);
}
// Compares the point and the two lines but not the object indices i and j.
bool same_place(const Contact& a, const Contact& b) {
  return same_point(a.p, b.p) && same_segment(a.l1, b.l1) && same_segment(a.l2, b.l2);
}

RelationTable empty_table(std::size_t n, std::size_t frames) {
  return RelationTable(n, std::vector<BoolVector>(n, BoolVector(frames, 0)));
}

}  // namespace

// A frame outside the models and a frame with an empty model list stop with different errors. The
// reference points into the tables and ends with a change of their models.
const KinematicModel& chosen_model(const EventTables& tables, int t) {
  if (t < 0 || static_cast<std::size_t>(t) >= tables.models.size()) out_of_bounds(t);
  const auto& models = tables.models[t];
  if (models.empty()) caldrakit::runtime_error("CAR", "Argument not a PAIR: ~s", caldrakit::kNil);
  return models.front();
}

// The new list is complete before it replaces the old one, so an error on the way leaves the
// earlier contacts in place.
void precompute_contacts(EventTables& tables, const StabilityOptions& options) {
  std::vector<ContactList> frame_contacts;
  frame_contacts.reserve(tables.movie.size());
  for (const PolygonFrame& frame : tables.movie) frame_contacts.push_back(all_contacts(frame, options.switches.epsilon2, options.switches.fast));
  tables.contacts = std::move(frame_contacts);
}

// Takes x out of the frame, grounds everything that is not rigidly attached to y, and asks whether
// the rest is stable. If it is not, x was holding y up. The sizes of the model's parts are checked
// first because the steps below index them by object and by contact.
bool compute_supports_p(const std::vector<ContactList>& frame_contacts, int frame, int x, int y,
                        const PolygonFrame& polygons, const KinematicModel& model, const StabilityOptions& options) {
  // Arguments from a compute-server request are checked like the tables.
  const std::size_t n = polygons.size();
  if (x < 0 || static_cast<std::size_t>(x) >= n) out_of_bounds(x);
  if (y < 0 || static_cast<std::size_t>(y) >= n) out_of_bounds(y);
  if (model.ground_p.size() != n) out_of_bounds(static_cast<long>(model.ground_p.size()));
  // No object supports itself, and a grounded y needs no support. Both answers come before the
  // frame, the joints and the same-layer matrix are checked.
  if (x == y) return false;
  if (model.ground_p[y]) return false;
  if (frame < 0 || static_cast<std::size_t>(frame) >= frame_contacts.size()) out_of_bounds(frame);
  const ContactList& all = frame_contacts[frame];
  // The joint flags run parallel to the frame's contacts, one of each kind per contact.
  for (const BoolVector* joints : {&model.joint_i_p, &model.joint_j_p, &model.joint_w_p})
    if (joints->size() != all.size()) out_of_bounds(static_cast<long>(joints->size()));
  for (const Contact& c : all)
    if (c.i < 0 || c.j < 0 || static_cast<std::size_t>(c.i) >= n || static_cast<std::size_t>(c.j) >= n)
      out_of_bounds(static_cast<long>(std::max(c.i, c.j)));
  // The same-layer matrix is read over every object of the frame.
  if (model.same_layer_p.size() != n) out_of_bounds(static_cast<long>(std::min(model.same_layer_p.size(), n)));
  for (const BoolVector& row : model.same_layer_p)
    if (row.size() != n) out_of_bounds(static_cast<long>(std::min(row.size(), n)));
  // Objects rigidly attached to each other, directly or through others.
  BoolMatrix rigid(n, BoolVector(n, 0));
  // A contact is rigid only when all three of its joint flags are set. It is entered in both
  // directions because attachment has no direction.
  for (std::size_t c = 0; c < all.size(); ++c)
    if (model.joint_i_p.at(c) && model.joint_j_p.at(c) && model.joint_w_p.at(c)) {
      rigid.at(all[c].i).at(all[c].j) = 1;
      rigid.at(all[c].j).at(all[c].i) = 1;
    }
  // The closure adds indirect attachment: rigid contacts 0-1 and 1-2 also attach 0 to 2. Being
  // reflexive, it attaches y to itself, which keeps y from being grounded below.
  BoolMatrix attached = reflexive_transitive_closure(rigid);

  // The scene without x.
  PolygonFrame reduced_polygons;
  reduced_polygons.reserve(n ? n - 1 : 0);
  for (std::size_t k = 0; k < n; ++k)
    if (static_cast<int>(k) != x) reduced_polygons.push_back(polygons[k]);
  ContactList reduced_contacts;
  KinematicModel reduced;
  for (const Contact& c : all) {
    if (c.i == x || c.j == x) continue;
    Contact r = c;
    // Objects after x move down by one place, as in reduced_polygons: with x = 1, a contact
    // between 0 and 2 becomes one between 0 and 1.
    if (r.i > x) --r.i;
    if (r.j > x) --r.j;
    // The flags are those of the first contact at the same place, so contacts that coincide share
    // one set of flags.
    std::size_t first = 0;
    while (!same_place(all[first], c)) ++first;
    reduced.joint_i_p.push_back(model.joint_i_p.at(first));
    reduced.joint_j_p.push_back(model.joint_j_p.at(first));
    reduced.joint_w_p.push_back(model.joint_w_p.at(first));
    reduced_contacts.push_back(r);
  }
  // Drops the row and the column of x, so that the matrix has the numbering of the reduced scene.
  for (std::size_t r = 0; r < model.same_layer_p.size(); ++r) {
    if (static_cast<int>(r) == x) continue;
    BoolVector row;
    for (std::size_t s = 0; s < model.same_layer_p[r].size(); ++s)
      if (static_cast<int>(s) != x) row.push_back(model.same_layer_p[r][s]);
    reduced.same_layer_p.push_back(std::move(row));
  }
  for (std::size_t k = 0; k < model.ground_p.size(); ++k) {
    if (static_cast<int>(k) == x) continue;
    // Only the group of y can be left free. With x = 0, y = 1 and an object 2 not attached to 1,
    // object 2 is grounded and the test asks about object 1 alone. An object already grounded
    // stays so, even within the group.
    reduced.ground_p.push_back(model.ground_p[k] || !attached.at(y).at(k));
  }
  return !polygon_stable_p(reduced_polygons, reduced_contacts, reduced, options);
}

// Only the contacts are replaced; the relation tables keep what they held until they are computed
// again.
bool download_contacts(std::vector<ContactList> frame_contacts) {
  contacts_ = std::move(frame_contacts);
  return true;
}

// Makes one test for each x, y and frame: 3 objects over 10 frames take 90 calls. The contacts
// must already be those of this movie, since each test reads them.
RelationTable local_supports_table(const EventTables& tables, const StabilityOptions& options) {
  const std::size_t n = object_count(tables), frames = tables.movie.size();
  RelationTable table = empty_table(n, frames);
  for (std::size_t x = 0; x < n; ++x)
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t t = 0; t < frames; ++t)
        table[x][y][t] =
            compute_supports_p(tables.contacts, static_cast<int>(t), static_cast<int>(x), static_cast<int>(y),
                               tables.movie[t], chosen_model(tables, static_cast<int>(t)), options);
  return table;
}

void precompute_supports_p(EventTables& tables, const StabilityOptions& options) {
  // The table is assigned only after the builder returns, so an error there leaves the old table
  // whole.
  tables.supports_p =
      supports_table_builder ? supports_table_builder(tables, options) : local_supports_table(tables, options);
}

// Reads the movie and the chosen models but not the contacts, so it does not depend on
// precompute_contacts.
void precompute_contacts_p(EventTables& tables, const StabilityOptions& options) {
  const std::size_t n = object_count(tables), frames = tables.movie.size();
  RelationTable table = empty_table(n, frames);
  for (std::size_t x = 0; x < n; ++x)
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t t = 0; t < frames; ++t) {
        // The pair is put in ascending order, so (2, 0) and (0, 2) both read row 0, column 2 and
        // pass the polygons in the same order. This makes the table symmetric.
        std::size_t a = x < y ? x : y, b = x < y ? y : x;
        const KinematicModel& model = chosen_model(tables, static_cast<int>(t));
        // A model or a frame of fewer objects than frame 0 is an index out
        // of bounds, as in the other tables; the frame's polygons are read
        // only where the same-layer entry is true.
        if (a >= model.same_layer_p.size()) out_of_bounds(static_cast<long>(a));
        const BoolVector& row = model.same_layer_p[a];
        if (b >= row.size()) out_of_bounds(static_cast<long>(b));
        // Objects not on the same layer do not touch, however close their polygons lie.
        if (!row[b]) {
          table[x][y][t] = false;
          continue;
        }
        const PolygonFrame& frame = tables.movie[t];
        if (b >= frame.size()) out_of_bounds(static_cast<long>(b));
        table[x][y][t] = polygons_touch_p(frame[a], frame[b], options.switches.epsilon1, options.switches.epsilon2);
      }
  tables.contacts_p = std::move(table);
}

// Marks a pair in both directions when a contact between the two has its joint_i_p flag set. Only
// that flag decides here, while compute_supports_p asks for all three before it treats two objects
// as rigid.
void precompute_attached_p(EventTables& tables) {
  const std::size_t n = object_count(tables), frames = tables.movie.size();
  RelationTable table = empty_table(n, frames);
  for (std::size_t x = 0; x < n; ++x)
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t t = 0; t < frames; ++t) {
        const KinematicModel& model = chosen_model(tables, static_cast<int>(t));
        if (t >= tables.contacts.size()) out_of_bounds(static_cast<long>(t));
        const ContactList& cs = tables.contacts[t];
        bool found = false;
        // One matching contact is enough. Contacts beyond the end of joint_i_p are not looked at.
        for (std::size_t c = 0; c < cs.size() && c < model.joint_i_p.size() && !found; ++c)
          found = model.joint_i_p[c] && ((cs[c].i == static_cast<int>(x) && cs[c].j == static_cast<int>(y)) ||
                                         (cs[c].i == static_cast<int>(y) && cs[c].j == static_cast<int>(x)));
        table[x][y][t] = found;
      }
  tables.attached_p = std::move(table);
}

void precompute(EventTables& tables, const StabilityOptions& options) {
  // The contacts must come first: the supports and attached steps read them, and would otherwise
  // work from those of an earlier run.
  precompute_contacts(tables, options);
  precompute_supports_p(tables, options);
  precompute_contacts_p(tables, options);
  precompute_attached_p(tables);
}

// The reference is to the live table, so a later computation changes what the caller sees through
// it.
const RelationTable& precompute(const StabilityOptions& options) {
  precompute(event_tables, options);
  return event_tables.attached_p;
}
const std::vector<ContactList>& precompute_contacts(const StabilityOptions& options) {
  precompute_contacts(event_tables, options);
  return event_tables.contacts;
}
const RelationTable& precompute_supports_p(const StabilityOptions& options) {
  precompute_supports_p(event_tables, options);
  return event_tables.supports_p;
}
const RelationTable& precompute_contacts_p(const StabilityOptions& options) {
  precompute_contacts_p(event_tables, options);
  return event_tables.contacts_p;
}
const RelationTable& precompute_attached_p() {
  precompute_attached_p(event_tables);
  return event_tables.attached_p;
}

// Reads the chosen model directly, so it needs no precomputed table: an object is supported when
// the model does not ground it.
bool supported_p(const EventTables& tables, const Value& x, int t) {
  const KinematicModel& model = chosen_model(tables, t);
  return !model.ground_p[index_below(x, model.ground_p.size())];
}

// This and the next two read tables that must have been computed; on an empty table every index is
// out of bounds.
bool supports_p_(const EventTables& tables, const Value& x, const Value& y, int t) {
  return table_entry(tables.supports_p, x, y, t);
}
bool contacts_p_(const EventTables& tables, const Value& x, const Value& y, int t) {
  return table_entry(tables.contacts_p, x, y, t);
}
bool attached_p_(const EventTables& tables, const Value& x, const Value& y, int t) {
  return table_entry(tables.attached_p, x, y, t);
}

// These four forward to the versions above with event_tables, so they see whichever movie is
// loaded there at the time of the call.
bool supported_p(const Value& x, int t) { return supported_p(event_tables, x, t); }
bool supports_p_(const Value& x, const Value& y, int t) { return supports_p_(event_tables, x, y, t); }
bool contacts_p_(const Value& x, const Value& y, int t) { return contacts_p_(event_tables, x, y, t); }
bool attached_p_(const Value& x, const Value& y, int t) { return attached_p_(event_tables, x, y, t); }

}  // namespace marlib
