// The relations of a kinematic model as boolean vectors, and their lattices.
//
// Each relation of a model is a vector of booleans of one fixed length:
//
//   ground?       one element per object, in object order;
//   joint?        one per contact, in the order all_contacts returns them
//                 (each of the three joint fields of an unsimplified model);
//   joined?       one per contact: the contact is held along both edges;
//   rigid?        one per joined contact (the m-th true element of joined?);
//   same-layer?   one per object pair i < j in row order (0,1), (0,2), ...,
//                 (0,n-1), (1,2), ..., (n-2,n-1).
//
// The searches walk a relation's lattice one step at a time, down through
// daughters (true positions made false) or up through mothers (false
// positions made true).  A lexicographic daughter only clears positions
// after the vector's last false position, so a descent by lexicographic
// daughters meets every vector at most once; an any-position daughter may
// clear any true position.  joined? and same-layer? are constrained by a
// consistency predicate, and their moves keep moving until the vector is
// consistent again.
//
// Generators take a continuation and call it once per value, in their fixed
// order (core/search.h).  Every vector they deliver is a fresh one; nothing
// here changes its arguments.
//
// In C++ a `?` inside a name becomes `_p` like a final one:
// a-lexicographic-ground?-daughter is a_lexicographic_ground_p_daughter.
#pragma once

#include <cstddef>
#include <vector>

#include "core/search.h"
#include "stability/contacts.h"
#include "stability/options.h"
#include "stability/kinematic.h"
#include "stability/pairs.h"

namespace marlib {

using caldrakit::Cont;
using caldrakit::Flow;
using caldrakit::FunctionRef;

using VectorCont = Cont<const BoolVector&>;
using MatrixCont = Cont<const BoolMatrix&>;

// Whether polygon j and polygon i cross within *epsilon1*, asked with the
// earlier object first.
using CrossingTest = FunctionRef<bool(int j, int i)>;
// A predicate on candidate vectors.
using VectorPredicate = FunctionRef<bool(const BoolVector&)>;

// ---------------------------------------------------------------------------
// Encodings.

// The n x n same-layer matrix of a pair vector of n(n-1)/2 elements; panics
// "The length of the vector is inappropriate for a square upper-triangular
// matrix" for any other length.  The empty vector gives the 1 x 1 matrix.
BoolMatrix vector_to_upper_triangular_matrix(const BoolVector& v);
// The entries above the diagonal in row order; panics "Matrix must be
// square" unless every row is as long as the matrix is high.
BoolVector upper_triangular_matrix_to_vector(const BoolMatrix& m);
// Row i holds elements i*n .. i*n+n-1; panics "The length of the vector is
// not a perfect square" unless n*n is the length.
BoolMatrix vector_to_matrix(const BoolVector& v);
// The largest index holding x, -1 when none.
int last_position_vectorq(bool x, const BoolVector& v);
// Fresh copies with element k cleared or set (k outside v changes nothing).
BoolVector bit_clear(const BoolVector& v, long k);
BoolVector bit_set(const BoolVector& v, long k);
// The pair (i, j) at position k of the row-order pair vector of n items.
int k_to_i(int k, int n);
int k_to_j(int k, int n);

// ---------------------------------------------------------------------------
// Generic constrained moves.  a_daughter clears true positions after k, one
// after another in ascending order, and delivers the first vector that
// satisfies p (one choice per step; v itself is never tested); a_mother sets
// false positions the same way.
Flow a_daughter(long k, VectorPredicate p, const BoolVector& v, VectorCont c);
Flow a_mother(long k, VectorPredicate p, const BoolVector& v, VectorCont c);

// ---------------------------------------------------------------------------
// ground? (over n objects) and the joint lattice (over the contacts): no
// consistency condition, every move changes one position.

BoolVector ground_p_eve(std::size_t objects);
BoolVector ground_p_star_daughter(std::size_t objects);
Flow a_lexicographic_ground_p_daughter(const BoolVector& v, VectorCont c);
Flow a_lexicographic_ground_p_mother(const BoolVector& v, VectorCont c);
Flow a_ground_p_daughter(const BoolVector& v, VectorCont c);
Flow a_ground_p_mother(const BoolVector& v, VectorCont c);

BoolVector polygon_joint_p_eve(const ContactList& contacts);
BoolVector polygon_joint_p_star_daughter(const ContactList& contacts);
Flow a_lexicographic_polygon_joint_p_daughter(const BoolVector& v, VectorCont c);
Flow a_lexicographic_polygon_joint_p_mother(const BoolVector& v, VectorCont c);
Flow a_polygon_joint_p_daughter(const BoolVector& v, VectorCont c);
Flow a_polygon_joint_p_mother(const BoolVector& v, VectorCont c);

// ---------------------------------------------------------------------------
// joined?: at most one joined contact per pair of objects.

bool polygon_joined_p_consistent(const ContactList& contacts, const BoolVector& v);
// All true when that is consistent, else every any-position daughter of it.
Flow a_polygon_joined_p_eve(const ContactList& contacts, VectorCont c);
BoolVector polygon_joined_p_star_daughter(const ContactList& contacts);
Flow a_lexicographic_polygon_joined_p_daughter(const ContactList& contacts, const BoolVector& v,
                                               VectorCont c);
Flow a_lexicographic_polygon_joined_p_mother(const ContactList& contacts, const BoolVector& v,
                                             VectorCont c);
Flow a_polygon_joined_p_daughter(const ContactList& contacts, const BoolVector& v, VectorCont c);
Flow a_polygon_joined_p_mother(const ContactList& contacts, const BoolVector& v, VectorCont c);

// ---------------------------------------------------------------------------
// rigid?: over the joined contacts of a joined? vector.

BoolVector polygon_rigid_p_eve(const BoolVector& joined);
BoolVector polygon_rigid_p_star_daughter(const BoolVector& joined);
Flow a_lexicographic_polygon_rigid_p_daughter(const BoolVector& v, VectorCont c);
Flow a_lexicographic_polygon_rigid_p_mother(const BoolVector& v, VectorCont c);
Flow a_polygon_rigid_p_daughter(const BoolVector& v, VectorCont c);
Flow a_polygon_rigid_p_mother(const BoolVector& v, VectorCont c);

// ---------------------------------------------------------------------------
// same-layer?: a transitive relation between objects that are attached by
// no joint of any kind and do not cross.  These take the crossing test of
// the frame's polygons; the overloads over polygons below ask
// polygons_cross_p with the switches' epsilon1 (and epsilon2 for the
// crossing points).

bool polygon_same_layer_p_consistent(CrossingTest crosses, const BoolVector& v,
                                     const ContactList& contacts, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w);
// v when it is consistent, else every any-position daughter of it.  Note the
// argument order: the eve takes the contacts before the vector.
Flow a_polygon_same_layer_p_eve(CrossingTest crosses, const ContactList& contacts,
                                const BoolVector& v, const BoolVector& joint_i,
                                const BoolVector& joint_j, const BoolVector& joint_w,
                                VectorCont c);
BoolVector polygon_same_layer_p_star_daughter(std::size_t objects);
Flow a_lexicographic_polygon_same_layer_p_daughter(CrossingTest crosses, const BoolVector& v,
                                                   const ContactList& contacts,
                                                   const BoolVector& joint_i,
                                                   const BoolVector& joint_j,
                                                   const BoolVector& joint_w, VectorCont c);
Flow a_lexicographic_polygon_same_layer_p_mother(CrossingTest crosses, const BoolVector& v,
                                                 const ContactList& contacts,
                                                 const BoolVector& joint_i,
                                                 const BoolVector& joint_j,
                                                 const BoolVector& joint_w, VectorCont c);
Flow a_polygon_same_layer_p_daughter(CrossingTest crosses, const BoolVector& v,
                                     const ContactList& contacts, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w,
                                     VectorCont c);
Flow a_polygon_same_layer_p_mother(CrossingTest crosses, const BoolVector& v,
                                   const ContactList& contacts, const BoolVector& joint_i,
                                   const BoolVector& joint_j, const BoolVector& joint_w,
                                   VectorCont c);

bool polygon_same_layer_p_consistent(const PolygonFrame& polygons, const BoolVector& v,
                                     const ContactList& contacts, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w,
                                     const SearchSwitches& switches);
Flow a_polygon_same_layer_p_eve(const PolygonFrame& polygons, const ContactList& contacts,
                                const BoolVector& v, const BoolVector& joint_i,
                                const BoolVector& joint_j, const BoolVector& joint_w,
                                const SearchSwitches& switches, VectorCont c);
Flow a_polygon_same_layer_p_daughter(const PolygonFrame& polygons, const BoolVector& v,
                                     const ContactList& contacts, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w,
                                     const SearchSwitches& switches, VectorCont c);

// The largest same-layer relation the searches start from: pair (i, j) is
// true when a chain of objects leads from i to j, each touching the next at
// a point that is not a corner (polygons_touch_at_non_corner_p with the
// switches' epsilon1, crossing points with their epsilon2).  Needs at least
// one polygon.
BoolVector tolby_p(const PolygonFrame& polygons, const SearchSwitches& switches);
// The same from the frame's shapes (made with epsilon2), touching within
// `tolerance` (epsilon1).
BoolVector tolby_p(const PolygonShapes& shapes, double tolerance);
// The same from a touching matrix H (H[r][s] for every ordered pair).
BoolVector tolby_from_touching(const BoolMatrix& touching);

}  // namespace marlib
