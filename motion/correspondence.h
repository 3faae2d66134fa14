// The object order of training movies: for every movie, a permutation of
// its ellipses such that a model trained on all movies in those orders fits
// them well.  The only measure of fit is the log-likelihood of a complete
// training run (train_log_likelihood), one per candidate order; nothing is
// remembered between candidates.
//
//   external_correspondence1    sequential placement
//   external_correspondence1a   pair-first placement
//   external_correspondence2    identity start, then local search
//   external_correspondence3    sequential placement, then local search
//   external_correspondence3a   pair-first placement, then local search
//
// Each returns the assignment: a list with one permutation per movie, in the
// order of the movies.  Candidates come from the permutation generator
// (called with kk and the movie's number of ellipses); of equal scores the
// first candidate wins, and the local search moves only on a strictly
// greater score.  With *verbose?* true the progress lines go to standard
// output.
//
// The pair-first placement and the identity start put a movie in the
// identity order of its first kk ellipses, so every movie trained on has kk
// objects; a movie with fewer than kk ellipses never takes that place, and
// the identity start refuses one ("Some movie has insufficient ellipses").
#pragma once

#include "core/value.h"
#include "motion/training.h"

namespace marlib {

Value external_correspondence1(const Value& movies, const TrainingOptions& options,
                               const PermutationGenerator& generator);
Value external_correspondence1a(const Value& movies, const TrainingOptions& options,
                                const PermutationGenerator& generator);
Value external_correspondence2(const Value& movies, const TrainingOptions& options,
                               const PermutationGenerator& generator);
Value external_correspondence3(const Value& movies, const TrainingOptions& options,
                               const PermutationGenerator& generator);
Value external_correspondence3a(const Value& movies, const TrainingOptions& options,
                                const PermutationGenerator& generator);

}  // namespace marlib
