/*
 * Turns contacts and kinematic models into record values and back, and holds the equality of both
 * and the tolerances the stability code reads. Writers and readers come in pairs that mirror each
 * other: the list functions call those for one record, which call the small helpers for flags and
 * matrices. The helpers that read flags, matrices and indices panic on a value of the wrong kind.
 * A model value carries no mark of its scene kind, so the reader tells it from the shape of the
 * joint fields.
 */
#include "stability/kinematic.h"

#include "core/error.h"
#include "stability/records.h"

namespace marlib {

using caldrakit::kFalse;
using caldrakit::kTrue;
using caldrakit::make_vector;

// Plain variables shared by all threads, not kept per thread, so none may be written while another
// thread reads it.
double epsilon1 = 7.0;
double epsilon2 = 3.0;
bool fast_p = false;
bool movak2001_bug_p = false;

bool operator==(const Contact& a, const Contact& b) {
  return a.p == b.p && a.l1 == b.l1 && a.l2 == b.l2 && a.i == b.i && a.j == b.j;
}

bool operator==(const KinematicModel& a, const KinematicModel& b) {
  // Flags compare as bytes, so 1 and 2 differ although both count as true. Entries on and below
  // the diagonal of the matrices count too, although they carry no meaning.
  return a.same_layer_p == b.same_layer_p && a.joint_i_p == b.joint_i_p && a.joint_j_p == b.joint_j_p &&
         a.joint_w_p == b.joint_w_p && a.ground_p == b.ground_p && a.joint_i_matrix == b.joint_i_matrix &&
         a.joint_j_matrix == b.joint_j_matrix && a.joint_w_matrix == b.joint_w_matrix &&
         a.segment_model == b.segment_model;
}

namespace {

Value bool_value(char b) { return b ? kTrue : kFalse; }

Value bools_to_value(const BoolVector& v) {
  std::vector<Value> out;
  out.reserve(v.size());
  for (char b : v) out.push_back(bool_value(b));
  return make_vector(std::move(out));
}

Value bool_matrix_to_value(const BoolMatrix& m) {
  std::vector<Value> out;
  out.reserve(m.size());
  for (const BoolVector& row : m) out.push_back(bools_to_value(row));
  return make_vector(std::move(out));
}

// Any value other than #F and () counts as true.
BoolVector bools_from_value(const Value& v, const char* what) {
  if (!caldrakit::vector_p(v)) caldrakit::panic("~a is not a vector of booleans: ~s", what, v);
  BoolVector out;
  // Made exactly 1 or 0, since the equality of models compares bytes: #(#T () 5) becomes 1, 0, 1.
  for (const Value& e : caldrakit::vector_elements(v)) out.push_back(e.truthy() ? 1 : 0);
  return out;
}

BoolMatrix bool_matrix_from_value(const Value& v, const char* what) {
  if (!caldrakit::vector_p(v)) caldrakit::panic("~a is not a matrix of booleans: ~s", what, v);
  BoolMatrix out;
  // A bad row panics under the name of the whole matrix, but only the row itself is printed. Rows
  // may differ in length.
  for (const Value& row : caldrakit::vector_elements(v)) out.push_back(bools_from_value(row, what));
  return out;
}

// A joint field of a line-segment model is a matrix: a non-empty vector
// whose elements are vectors.
bool matrix_shaped(const Value& v) {
  // The length is tested before element 0 is fetched, since an empty vector has none. Only that
  // first element decides; the others are checked when the matrix is read.
  return caldrakit::vector_p(v) && caldrakit::vector_length(v) > 0 &&
         caldrakit::vector_p(caldrakit::vector_ref(v, 0));
}

int index_from_value(const Value& v, const char* what) {
  if (!caldrakit::integer_p(v)) caldrakit::panic("The ~a of a contact is not an integer: ~s", what, v);
  return int(v.fixnum_value());
}

}  // namespace

Value contact_to_value(const Contact& c) {
  return make_contact(caldrakit::point_to_value(c.p), caldrakit::line_segment_to_value(c.l1),
                      caldrakit::line_segment_to_value(c.l2), Value(c.i), Value(c.j));
}

Contact contact_from_value(const Value& v) {
  Contact c;
  c.p = caldrakit::point_from_value(contact_p_(v));
  c.l1 = caldrakit::line_segment_from_value(contact_l1(v));
  c.l2 = caldrakit::line_segment_from_value(contact_l2(v));
  c.i = index_from_value(contact_i(v), "i");
  c.j = index_from_value(contact_j(v), "j");
  return c;
}

Value contacts_to_value(const ContactList& cs) {
  std::vector<Value> out;
  out.reserve(cs.size());
  for (const Contact& c : cs) out.push_back(contact_to_value(c));
  return caldrakit::list_from(out);
}

ContactList contacts_from_value(const Value& v) {
  ContactList out;
  // The order must stay that of the list: flag k of a model's joint vectors belongs to contact k.
  for (const Value& e : caldrakit::list_to_vector(v)) out.push_back(contact_from_value(e));
  return out;
}

Value kinematic_model_to_value(const KinematicModel& m) {
  // Only one form of the joint fields is written. Whatever the other form's members hold is
  // dropped, and they are empty in a model read back.
  if (m.segment_model)
    return make_kinematic_model(bool_matrix_to_value(m.same_layer_p), bool_matrix_to_value(m.joint_i_matrix),
                                bool_matrix_to_value(m.joint_j_matrix), bool_matrix_to_value(m.joint_w_matrix),
                                bools_to_value(m.ground_p));
  return make_kinematic_model(bool_matrix_to_value(m.same_layer_p), bools_to_value(m.joint_i_p),
                              bools_to_value(m.joint_j_p), bools_to_value(m.joint_w_p), bools_to_value(m.ground_p));
}

KinematicModel kinematic_model_from_value(const Value& v) {
  KinematicModel m;
  m.same_layer_p = bool_matrix_from_value(kinematic_model_same_layer_p(v), "The same-layer matrix");
  const Value& ji = kinematic_model_joint_i_p(v);
  const Value& jj = kinematic_model_joint_j_p(v);
  const Value& jw = kinematic_model_joint_w_p(v);
  // One field of matrix shape is enough to have all three read as matrices. An empty vector beside
  // it then gives an empty matrix, while a flat vector of flags panics, its elements being no
  // vectors. When all three are empty, as in a frame without contacts, the model is read as one
  // over polygons.
  if (matrix_shaped(ji) || matrix_shaped(jj) || matrix_shaped(jw)) {
    m.segment_model = true;
    m.joint_i_matrix = bool_matrix_from_value(ji, "The joint-i matrix");
    m.joint_j_matrix = bool_matrix_from_value(jj, "The joint-j matrix");
    m.joint_w_matrix = bool_matrix_from_value(jw, "The joint-w matrix");
  } else {
    m.joint_i_p = bools_from_value(ji, "The joint-i vector");
    m.joint_j_p = bools_from_value(jj, "The joint-j vector");
    m.joint_w_p = bools_from_value(jw, "The joint-w vector");
  }
  m.ground_p = bools_from_value(kinematic_model_ground_p(v), "The ground vector");
  return m;
}

Value kinematic_models_to_value(const std::vector<KinematicModel>& ms) {
  std::vector<Value> out;
  out.reserve(ms.size());
  for (const KinematicModel& m : ms) out.push_back(kinematic_model_to_value(m));
  return caldrakit::list_from(out);
}

std::vector<KinematicModel> kinematic_models_from_value(const Value& v) {
  std::vector<KinematicModel> out;
  for (const Value& e : caldrakit::list_to_vector(v)) out.push_back(kinematic_model_from_value(e));
  return out;
}

}  // namespace marlib
