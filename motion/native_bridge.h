// The bridge between library values and the native model library: one
// operation for each native operation the motion-model code needs.
//
// Native objects (observation matrices, matrix tables, models and decoded
// state paths) are reached from library values by handles: exact integers
// from a registry of live objects.  A handle is valid from the operation
// that makes it until the matching free; numbers are never given out twice,
// so a freed, never-issued or wrong-kind handle is refused where it is
// converted, as the run-time error of the operation:
//
//   ***** FREE-MODEL Argument is not a live native model handle: 7
//
// The other conversions: an index or count is a number truncated toward
// zero; a probability, parameter or standard deviation is any number taken
// as a double; a flag is false for #F and (), true otherwise.  Everything
// else, range tests included, is the native routine's.  Results: native ints
// as integers, doubles as floats, new objects as their handles, and #F for
// operations done for their effect.
//
// A matrix table holds the handles of its matrices; the matrices stay owned
// by whoever made them, and a slot whose matrix has been freed is refused
// when the table is used.
#pragma once

#include <string_view>
#include <vector>

#include "core/value.h"
#include "motion/hmm.h"

namespace marlib {

using caldrakit::Value;

Value allocate_rmat(const Value& rows, const Value& cols);
Value rmat_get(const Value& matrix, const Value& i, const Value& j);
Value rmat_set(const Value& matrix, const Value& i, const Value& j, const Value& x);
Value free_rmat(const Value& matrix);

Value allocate_rmat_vector(const Value& n);
Value rmat_vector_set(const Value& table, const Value& i, const Value& matrix);
Value free_rmat_vector(const Value& table);

Value allocate_model(const Value& ii, const Value& uu);
Value model_ii(const Value& model);
Value model_uu(const Value& model);
Value model_feature_type(const Value& model, const Value& i);
Value set_model_feature_type_continuous(const Value& model, const Value& i, const Value& sigma);
Value set_model_feature_type_radial(const Value& model, const Value& i);
Value model_parameter(const Value& model, const Value& u, const Value& i, const Value& n);
Value set_model_parameter(const Value& model, const Value& u, const Value& i, const Value& n, const Value& x);
Value model_a(const Value& model, const Value& u, const Value& v);
Value set_model_a(const Value& model, const Value& u, const Value& v, const Value& p);
Value model_b(const Value& model, const Value& u);
Value set_model_b(const Value& model, const Value& u, const Value& p);
Value randomise_model(const Value& model, const Value& upper, const Value& random);
Value print_model(const Value& model);
Value free_model(const Value& model);
Value model_log_likelihood(const Value& model, const Value& matrix);
Value best_state_sequence(const Value& model, const Value& matrix);
Value update_model(const Value& model, const Value& table, const Value& n);

// A new ellipse record with every field negated: an integer exactly, any
// other number as 0.0 − x.
Value negate_ellipse(const Value& e);

// Decoded state paths: element i (0 ≤ i < length, checked) and the length;
// freed by free_state_path.
Value state_path_ref(const Value& path, const Value& i);
Value state_path_length(const Value& path);
Value free_state_path(const Value& path);

// The native objects behind handles, for the library code that builds on
// the bridge; `op` names the operation in capitals for the refusal.
native::RMat& rmat_of(const Value& handle, std::string_view op);
native::Model& model_of(const Value& handle, std::string_view op);
const std::vector<int>& state_path_of(const Value& handle, std::string_view op);

// The number of live native objects, of every kind.
std::size_t live_native_objects();

}  // namespace marlib
