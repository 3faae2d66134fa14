// The choice of one model per frame over a movie.
//
// Within a frame, cardinality circumscription keeps the models whose counts
// of grounded objects, joints, rigid joints and same-layer pairs are
// lexicographically least; across frames, temporal circumscription picks one
// of them per frame by the cost of the whole sequence of choices: by default
// the number of changes in the grounding of the objects, with
// *new-temporal-circumscription-cost?* the harmonic cost (sum over objects
// of H(number of frames in which the object is grounded)).
//
// Ties go to the last candidate: a least element is chosen by walking the
// list and letting each further element replace the current choice unless
// the current choice is strictly less.
#pragma once

#include <array>
#include <vector>

#include "core/error.h"
#include "models/parameters.h"

namespace marlib {

// Models over frames: element t is the model list of frame t.
using MovieModels = std::vector<ModelList>;

// a before b, walking both: a exhausted is false, a smaller element true, a
// larger one false.  Equal lists give false.
bool lexicographically_less(const std::vector<double>& a, const std::vector<double>& b);

// (grounded objects, contacts with some joint flag, contacts with all three
// flags, true entries of the same-layer matrix).
std::array<long, 4> model_cardinality(const KinematicModel& m);

// The models of least cardinality, in input order; "This shouldn't happen"
// for an empty list.
ModelList cardinality_circumscription(const ModelList& models);

// One one-element list per frame: the models of the cheapest path.  Panics
// "Empty movie", "Some frame has no models" and "Different frames have
// different numbers of objects", checked in that order.  The path cost is
// the harmonic one under the switches' new_temporal_circumscription_cost.
MovieModels temporal_circumscription(const MovieModels& models, const SearchSwitches& switches);

// Cardinality within every frame, then the temporal choice; with the
// switches' twice a temporal pass first keeps in every frame only the models
// grounded like the one it chose there.
MovieModels circumscription(const MovieModels& models, const SearchSwitches& switches);

// The elements found minimal, the most recently found first: each element
// less than the current first replaces the result, each one equal to it is
// put in front.  "This shouldn't happen" for an empty list.
template <class T, class Less, class Equal>
std::vector<T> minimal_membersp(Less&& less, Equal&& equal, const std::vector<T>& list) {
  if (list.empty()) caldrakit::fuck_up();
  std::vector<T> result{list.front()};
  for (std::size_t i = 1; i < list.size(); ++i) {
    const T& x = list[i];
    if (less(x, result.front()))
      result = std::vector<T>{x};
    else if (equal(x, result.front()))
      result.insert(result.begin(), x);
  }
  return result;
}

}  // namespace marlib
