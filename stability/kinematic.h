// The force-dynamic records of one frame: contacts and kinematic models.
#pragma once

#include <vector>

#include "core/value.h"
#include "geometry/point.h"

namespace marlib {

using caldrakit::LineSegment;
using caldrakit::Num;
using caldrakit::Point;
using caldrakit::Polygon;
using caldrakit::PolygonFrame;
using caldrakit::Value;

// Booleans as bytes, so that a model is a plain value type.
using BoolVector = std::vector<char>;
using BoolMatrix = std::vector<BoolVector>;  // a vector of rows

// One place where an edge of object i meets an edge of object j (i < j).
struct Contact {
  Point p;         // the contact point
  LineSegment l1;  // the edge of object i, vertex k to vertex k+1
  LineSegment l2;  // the edge of object j
  int i = 0;
  int j = 0;
};
using ContactList = std::vector<Contact>;

// Which objects are grounded, which contacts are joints, which objects lie
// in the same layer.  Over polygons the joint vectors are indexed like the
// frame's contact list; over line segments all four pair fields are
// segment-by-segment matrices (only entries a < b meaningful), held in the
// *_matrix members.
struct KinematicModel {
  BoolMatrix same_layer_p;  // n x n, only a < b meaningful
  BoolVector joint_i_p;     // over contacts
  BoolVector joint_j_p;
  BoolVector joint_w_p;
  BoolVector ground_p;      // over objects
  // Line-segment scenes only: the joint fields as matrices.
  BoolMatrix joint_i_matrix, joint_j_matrix, joint_w_matrix;
  bool segment_model = false;
};

bool operator==(const KinematicModel& a, const KinematicModel& b);
bool operator==(const Contact& a, const Contact& b);

// The value forms #(CONTACT p l1 l2 i j) and
// #(KINEMATIC-MODEL same-layer? joint-i? joint-j? joint-w? ground?).
Value contact_to_value(const Contact& c);
Contact contact_from_value(const Value& v);
Value contacts_to_value(const ContactList& cs);  // a list
ContactList contacts_from_value(const Value& v);
Value kinematic_model_to_value(const KinematicModel& m);
KinematicModel kinematic_model_from_value(const Value& v);
Value kinematic_models_to_value(const std::vector<KinematicModel>& ms);  // a list
std::vector<KinematicModel> kinematic_models_from_value(const Value& v);

// The tolerances and mode parameters the stability code reads.
extern double epsilon1;          // 7.0: everything about objects on one layer
extern double epsilon2;          // 3.0: contacts and joints
extern bool fast_p;              // at most one contact per object pair
extern bool movak2001_bug_p;     // the old sign of the segment orientation

}  // namespace marlib
