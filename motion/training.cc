/*
 * Converts psi records to native models and back, scores and decodes movies with them, picks the
 * psi and object order that fit a movie best, and trains new models by repeated random starts.
 * Decoding and training work on native models and matrices, which must be freed by hand.
 * Classification and ranking instead use typed movies and a scoring model, and draw candidate
 * object orders from a generator that passes them to a continuation one by one. Training keeps two
 * native models that trade places whenever a restart beats the best score so far, and hands the
 * winner to the caller.
 */
#include "motion/training.h"

#include <cmath>
#include <utility>

#include "core/error.h"
#include "core/globals.h"
#include "core/operations.h"
#include "core/printer.h"
#include "core/sort.h"
#include "images/pixel_stats.h"
#include "motion/native_bridge.h"
#include "motion/psi.h"

namespace marlib {

using caldrakit::car;
using caldrakit::cdr;
using caldrakit::false_p;
using caldrakit::integer_value;
using caldrakit::kFalse;
using caldrakit::kNil;
using caldrakit::list_from;
using caldrakit::list_to_vector;
using caldrakit::make_flonum;
using caldrakit::make_integer;
using caldrakit::make_vector;
using caldrakit::minus_infinity;
using caldrakit::number_value;
using caldrakit::panic;
using caldrakit::vector_length;
using caldrakit::vector_ref;

bool verbose_p = false;

namespace {

// The value given with the type of a continuous feature, both when a psi is converted and when
// training sets up its models.
constexpr double initial_sigma = 100.0;

// The native feature type of a parameter entry: 0 for CONTINUOUS, 1 for
// RADIAL; any other type stops.
int entry_type(const Value& entry) {
  const Value& type = car(entry);
  if (type == continuous_symbol()) return 0;
  if (type == radial_symbol()) return 1;
  panic("Unrecognized feature type");
}

// Compares the counts as numbers with num_eq, not as values with ==. Both native entry points that
// take a psi and a movie pass through here by way of NativePair.
void require_same_ellipses(const Value& psi, const Value& movie) {
  if (!caldrakit::num_eq(Value(ellipse_movie_kk(movie)), psi_kk(psi)))
    panic("Model and movie have different numbers of ellipses");
}

// The native model and observation matrix of a psi and a movie, freed when
// the scope ends.
struct NativePair {
  Value matrix, model;
  NativePair(const Value& psi, const Value& movie) {
    // Checked before anything native is allocated, so a mismatch leaves nothing to free.
    require_same_ellipses(psi, movie);
    matrix = ellipse_movie_to_rmat(movie, psi_features(psi));
    model = psi_to_model(psi);
  }
  ~NativePair() {
    free_model(model);
    free_rmat(matrix);
  }
  // A copy would free the same model and matrix a second time.
  NativePair(const NativePair&) = delete;
  NativePair& operator=(const NativePair&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------
// psi records and native models.

int psi_ii(const Value& psi) { return int(vector_length(vector_ref(psi_parameters(psi), 0))); }
// The parameters have one row for each state and, in a row, one entry for each feature. The number
// of rows is thus uu, and the length of row 0 is ii.
int psi_uu(const Value& psi) { return int(vector_length(psi_parameters(psi))); }

// Builds a native model that the caller has to release with free_model. The feature types are set
// once per feature, from the first state's row; the numbers are then copied state by state.
Value psi_to_model(const Value& psi) {
  int ii = psi_ii(psi), uu = psi_uu(psi);
  Value model = allocate_model(Value(ii), Value(uu));
  const Value& parameters = psi_parameters(psi);
  const Value& row0 = vector_ref(parameters, 0);
  for (int i = 0; i < ii; ++i) {
    if (entry_type(vector_ref(row0, i)) == 0)
      set_model_feature_type_continuous(model, Value(i), make_flonum(initial_sigma));
    else
      set_model_feature_type_radial(model, Value(i));
  }
  const Value& a = psi_a(psi);
  const Value& b = psi_b(psi);
  for (int u = 0; u < uu; ++u) {
    set_model_b(model, Value(u), vector_ref(b, u));
    for (int v = 0; v < uu; ++v) set_model_a(model, Value(u), Value(v), vector_ref(vector_ref(a, u), v));
    const Value& row = vector_ref(parameters, u);
    for (int i = 0; i < ii; ++i) {
      const Value& entry = vector_ref(row, i);
      // Called only for its check: the types were set from row 0, and this stops on an
      // unrecognized type in a later row.
      entry_type(entry);
      // An entry is (type p0 p1), so (CONTINUOUS 2.5 0.75) stores 2.5 as parameter 0 and 0.75 as
      // parameter 1.
      set_model_parameter(model, Value(u), Value(i), Value(0), car(cdr(entry)));
      set_model_parameter(model, Value(u), Value(i), Value(1), car(cdr(cdr(entry))));
    }
  }
  return model;
}

// The reverse of psi_to_model. The model is only read and still belongs to the caller, who may
// free it once the psi is made. The name, features and kk come from the caller, as they are not
// read from the model.
Value model_to_psi(const Value& name, const Value& features, const Value& kk, const Value& model) {
  int uu = int(integer_value(model_uu(model))), ii = int(integer_value(model_ii(model)));
  // The model has one type per feature, while a psi repeats it in every state's entry, so the
  // types are looked up once and reused in each row. The codes must agree with those of
  // entry_type.
  std::vector<Value> types;
  for (int i = 0; i < ii; ++i) {
    std::int64_t type = integer_value(model_feature_type(model, Value(i)));
    if (type == 0) types.push_back(continuous_symbol());
    else if (type == 1) types.push_back(radial_symbol());
    else panic("Unrecognized feature type");
  }
  std::vector<Value> parameters, a, b;
  for (int u = 0; u < uu; ++u) {
    std::vector<Value> row;
    for (int i = 0; i < ii; ++i)
      row.push_back(caldrakit::list({types[std::size_t(i)], model_parameter(model, Value(u), Value(i), Value(0)),
                                     model_parameter(model, Value(u), Value(i), Value(1))}));
    parameters.push_back(make_vector(std::move(row)));
    std::vector<Value> arow;
    for (int v = 0; v < uu; ++v) arow.push_back(model_a(model, Value(u), Value(v)));
    a.push_back(make_vector(std::move(arow)));
    b.push_back(model_b(model, Value(u)));
  }
  return make_psi(name, features, kk, make_vector(std::move(parameters)), make_vector(std::move(a)),
                  make_vector(std::move(b)));
}

// ---------------------------------------------------------------------------
// Scoring and decoding.

Value best_states(const Value& n, const Value& model, const Value& observations) {
  // Shortens the best path to its runs. A path 0 0 0 2 2 1 gives the states 0, 2, 1 and the deltas
  // 3, 5, each delta being the row where the next state begins. There is always one state more
  // than there are deltas, which format_state_sequence relies on.
  std::int64_t rows = integer_value(n);
  // An empty path has no row 0 to start from, so this must come before the path is read.
  if (rows == 0) panic("BEST-STATES: movie has zero length");
  Value path = best_state_sequence(model, observations);
  std::vector<Value> states, deltas;
  Value current = state_path_ref(path, Value(0));
  states.push_back(current);
  for (std::int64_t t = 0; t < rows; ++t) {
    Value state = state_path_ref(path, Value(t));
    if (!caldrakit::num_eq(state, current)) {
      deltas.push_back(make_integer(t));
      states.push_back(state);
      current = state;
    }
  }
  free_state_path(path);
  return make_state_sequence(make_vector(std::move(states)), make_vector(std::move(deltas)));
}

// The observation matrix has two rows fewer than the movie has frames, so a movie of two frames
// stops in best_states. The result is complete before the native pair is freed.
Value best_state_sequence_of_ellipse_movie(const Value& psi, const Value& movie) {
  NativePair native(psi, movie);
  return best_states(Value(std::int64_t(vector_length(movie)) - 2), native.model, native.matrix);
}

// Writes each state with the frame at which it is left, then the last state. The offset shifts the
// frame numbers, for instance when the movie is a cut from a longer one.
std::string format_state_sequence(const Value& s, const Value& offset) {
  const Value& states = state_sequence_states(s);
  const Value& deltas = state_sequence_deltas(s);
  std::size_t r = vector_length(deltas);
  std::string text;
  std::size_t line = 0;
  for (std::size_t i = 0; i < r; ++i) {
    // Deltas count observation rows, which start two frames into the movie: delta 3 with offset 0
    // prints as frame 5.
    Value frame = caldrakit::add(caldrakit::add(vector_ref(deltas, std::int64_t(i)), offset), Value(2));
    std::string piece = caldrakit::write_to_string(vector_ref(states, std::int64_t(i))) + " -" +
                        caldrakit::write_to_string(frame) + "-> ";
    // The trailing blank of a piece counts towards the 75. A piece that is too long by itself
    // still goes on a line of its own, after a break, and is never split.
    if (line + piece.size() > 75) {
      text += '\n';
      line = 0;
    }
    text += piece;
    line += piece.size();
  }
  // The last state has no arrow after it and is added without a check of the line length.
  text += caldrakit::write_to_string(vector_ref(states, std::int64_t(r)));
  return text;
}

// Scores through the native model, where best_permutation uses the typed scoring model. The number
// is taken out before the pair is freed on return.
double c_log_likelihood_of_ellipse_movie(const Value& psi, const Value& movie) {
  NativePair native(psi, movie);
  return number_value(model_log_likelihood(native.model, native.matrix));
}

// The movies count as independent, so their log likelihoods add up. An empty list gives 0.
double rmats_log_likelihood(const Value& model, const Value& matrices) {
  double sum = 0.0;
  for (Value l = matrices; !caldrakit::null_p(l); l = cdr(l)) sum += number_value(model_log_likelihood(model, car(l)));
  return sum;
}

// ---------------------------------------------------------------------------
// Object orders.

Value apply_permutation(const Value& permutation, const Value& movie) {
  std::vector<Value> p = list_to_vector(permutation);
  std::size_t frames = vector_length(movie);
  std::vector<Value> result;
  result.reserve(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<Value> frame = list_to_vector(vector_ref(movie, std::int64_t(f)));
    std::vector<Value> chosen;
    chosen.reserve(p.size());
    for (const Value& index : p) {
      std::int64_t at = integer_value(index);
      // The sign is tested first, since a negative index cast to size_t would become a huge
      // number.
      if (at < 0 || std::size_t(at) >= frame.size())
        caldrakit::runtime_error("LIST-REF", "Index out of range: ~s", index);
      chosen.push_back(frame[std::size_t(at)]);
    }
    result.push_back(list_from(chosen));
  }
  return make_vector(std::move(result));
}

// Walks both lists in step but ends with the permutations, so there must be at least as many
// movies. Surplus movies are ignored.
Value apply_permutations(const Value& permutations, const Value& movies) {
  std::vector<Value> result;
  Value m = movies;
  for (Value p = permutations; !caldrakit::null_p(p); p = cdr(p), m = cdr(m)) result.push_back(apply_permutation(car(p), car(m)));
  return list_from(result);
}

namespace {

Value iota(std::int64_t k) {
  std::vector<Value> v;
  for (std::int64_t i = 0; i < k; ++i) v.push_back(make_integer(i));
  return list_from(v);
}

// The movie with its objects in the order of p (typed).
EllipseMovie permuted(const EllipseMovie& movie, const std::vector<int>& p) {
  // The copy has as many objects as p has indices, which may be fewer than the movie has. Ellipses
  // are added frame by frame, so the loop over frames must stay the outer one.
  EllipseMovie r;
  r.kk = int(p.size());
  r.frames = movie.frames;
  r.ellipses.reserve(std::size_t(r.kk) * std::size_t(r.frames));
  for (int f = 0; f < movie.frames; ++f)
    for (int k : p) r.ellipses.push_back(movie.at(f, k));
  return r;
}

// Turns a yielded order into plain ints and checks their range here, because permuted uses them
// without a check and a generator supplied by the caller can yield any numbers.
std::vector<int> indices_of(const Value& permutation, int kk) {
  std::vector<int> p;
  for (const Value& v : list_to_vector(permutation)) {
    std::int64_t at = integer_value(v);
    if (at < 0 || at >= kk) caldrakit::runtime_error("LIST-REF", "Index out of range: ~s", v);
    p.push_back(int(at));
  }
  return p;
}

}  // namespace

// Yields the one order 0 to k - 1, provided the model's m objects match the movie's k. Failing
// without a yield is how a psi with another object count drops out of classification.
Flow a_permutation1(std::int64_t m, std::int64_t k, Cont<const Value&> yield) {
  if (m != k) return Flow::Fail;
  return yield(iota(k));
}

// Yields all orders of the k objects, so the number of candidates to score grows as k factorial.
Flow a_permutation2(std::int64_t m, std::int64_t k, Cont<const Value&> yield) {
  if (m != k) return Flow::Fail;
  return caldrakit::a_permutation_of(iota(k), yield);
}

// Lets the model have fewer objects than the movie: each subset of m objects is tried in all its
// orders. With m = 2 and k = 3 that is 3 subsets of 2 orders, 6 candidates; with m above k there
// are none.
Flow a_permutation3(std::int64_t m, std::int64_t k, Cont<const Value&> yield) {
  return a_subset_of_size(m, iota(k),
                          [&](const Value& subset) { return caldrakit::a_permutation_of(subset, yield); });
}

namespace {

// The generator's two arguments, checked at the entry.
std::pair<std::int64_t, std::int64_t> generator_arguments(std::span<const Value> a, const char* op) {
  // A braced list is evaluated from left to right, so a bad first argument is reported before a
  // bad second one.
  return {caldrakit::Arg<std::int64_t>::from(a[0], op), caldrakit::Arg<std::int64_t>::from(a[1], op)};
}

}  // namespace

// Wraps a generator for use as a procedure value. Numbers other than 1 and 2 select the third
// generator.
caldrakit::NondeterministicFn permutation_generator_function(int which) {
  switch (which) {
    case 1:
      return [](std::span<const Value> a, Cont<const Value&> k) {
        auto [m, kk] = generator_arguments(a, "A-PERMUTATION1");
        return a_permutation1(m, kk, k);
      };
    case 2:
      return [](std::span<const Value> a, Cont<const Value&> k) {
        auto [m, kk] = generator_arguments(a, "A-PERMUTATION2");
        return a_permutation2(m, kk, k);
      };
    default:
      return [](std::span<const Value> a, Cont<const Value&> k) {
        auto [m, kk] = generator_arguments(a, "A-PERMUTATION3");
        return a_permutation3(m, kk, k);
      };
  }
}

// The three procedures are made once, on the first call, and then kept, so
// permutation_generator_of can recognize them by comparison. The argument must be 1, 2 or 3, as it
// indexes the array.
const Value& permutation_generator_value(int which) {
  static const Value generators[3] = {
      caldrakit::make_nondeterministic_procedure("A-PERMUTATION1", 2, permutation_generator_function(1)),
      caldrakit::make_nondeterministic_procedure("A-PERMUTATION2", 2, permutation_generator_function(2)),
      caldrakit::make_nondeterministic_procedure("A-PERMUTATION3", 2, permutation_generator_function(3)),
  };
  return generators[which - 1];
}

// The built-in procedures map straight to their functions. Anything else goes through
// procedure_value, with op for its errors, and is called anew for each search with m and k as
// numbers.
PermutationGenerator permutation_generator_of(const Value& generator, std::string_view op) {
  if (generator == permutation_generator_value(1)) return a_permutation1;
  if (generator == permutation_generator_value(2)) return a_permutation2;
  if (generator == permutation_generator_value(3)) return a_permutation3;
  Value procedure = caldrakit::procedure_value(generator, op);
  // Captures the procedure by value, since the returned function outlives this call.
  return [procedure](std::int64_t m, std::int64_t k, Cont<const Value&> yield) {
    return caldrakit::call_nondeterministic(procedure, {make_integer(m), make_integer(k)}, yield);
  };
}

namespace {

// The permutation stays false until some order scores above minus infinity. Callers read that as
// no usable order, whether none was yielded or all of them scored minus infinity.
struct Best {
  double score = minus_infinity;
  Value permutation = kFalse;
};

// The best order of the movie's objects under one psi: strictly greater
// scores only, so the first of equal scores stays.
Best best_permutation(const Value& psi, const EllipseMovie& movie, const PermutationGenerator& generator) {
  Best best;
  Value features = psi_features(psi);
  FeatureSet set = feature_set_of(features);
  std::int64_t m = std::int64_t(number_value(psi_kk(psi)));
  std::optional<ScoringModel> model;
  caldrakit::run_for_effects([&](caldrakit::Cont0 k) {
    return generator(m, movie.kk, [&](const Value& p) {
      FeatureMatrix fm = feature_matrix(permuted(movie, indices_of(p, movie.kk)), set);
      // Built at the first candidate, because the column count comes from its feature matrix, and
      // then reused for the rest. A psi without candidates never needs one.
      if (!model) model = scoring_model_of_psi(psi, std::size_t(fm.cols));
      double score = log_likelihood_of_feature_matrix(*model, fm);
      // A NaN score fails this comparison too and can't become the best.
      if (score > best.score) {
        best.score = score;
        best.permutation = p;
      }
      // Going on to k after each candidate, whatever its score, leaves it to the search to try the
      // next one.
      return k();
    });
  });
  return best;
}

}  // namespace

// Takes the best order under each psi and then the best of these. Again only a strictly greater
// score wins, so the earlier psi in the list keeps a tie.
Value classify_ellipse_movie(const Value& psis, const Value& movie, const PermutationGenerator& generator) {
  EllipseMovie mv = ellipse_movie_of(movie);
  double best_score = minus_infinity;
  Value best_psi = kFalse, best_permutation_value = kFalse;
  for (const Value& psi : list_to_vector(psis)) {
    Best b = best_permutation(psi, mv, generator);
    if (b.score > best_score) {
      best_score = b.score;
      best_psi = psi;
      best_permutation_value = b.permutation;
    }
  }
  if (false_p(best_psi)) panic("No model has same number of ellipses as movie");
  return make_match(best_psi, make_flonum(best_score), best_permutation_value);
}

// Returns a match for every psi that has a usable order, highest log likelihood first. Psis
// without one are left out, and it stops only if none remains.
Value rank_ellipse_movie(const Value& psis, const Value& movie, const PermutationGenerator& generator) {
  EllipseMovie mv = ellipse_movie_of(movie);
  Value matches = kNil;
  for (const Value& psi : list_to_vector(psis)) {
    Best b = best_permutation(psi, mv, generator);
    if (!false_p(b.permutation)) matches = caldrakit::cons(make_match(psi, make_flonum(b.score), b.permutation), matches);
  }
  if (caldrakit::null_p(matches)) panic("No model has same number of ellipses as movie");
  return caldrakit::sort(
      matches, [](const Value& x, const Value& y) { return Value::boolean(caldrakit::num_gt(x, y)); },
      [](const Value& m) { return match_log_likelihood(m); });
}

// ---------------------------------------------------------------------------
// Training.

TrainingOptions training_options_of(const Value& kk, const Value& uu, const Value& features,
                                    const Value& upper_triangular, const Value& random, const Value& min_iterations,
                                    const Value& max_iterations, const Value& tolerance, const Value& restarts,
                                    std::string_view op) {
  auto number = [&](const Value& v) {
    if (!caldrakit::number_p(v)) caldrakit::runtime_error(op, "Argument is not a NUMBER: ~s", v);
    return number_value(v);
  };
  // Only fixnums pass, so 2.0 is refused as a count, while the iteration limits and the tolerance
  // may be any number.
  auto integer = [&](const Value& v) {
    if (!v.is_fixnum()) caldrakit::runtime_error(op, "Argument is not an INTEGER: ~s", v);
    return v.fixnum_value();
  };
  TrainingOptions o;
  o.kk = int(integer(kk));
  o.uu = int(integer(uu));
  o.features = features;
  o.upper_triangular = upper_triangular.truthy();
  o.random = random.truthy();
  o.min_iterations = number(min_iterations);
  // A false value leaves the limit unset, and training then runs until it converges.
  if (max_iterations.truthy()) o.max_iterations = number(max_iterations);
  o.tolerance = number(tolerance);
  o.restarts = integer(restarts);
  // The restart loop counts down to exactly zero, which a negative number would not reach.
  if (o.restarts < 0) caldrakit::runtime_error(op, "Argument is not a non-negative INTEGER: ~s", restarts);
  return o;
}

// Each restart randomises a model and updates it until the relative gain is small. Only a
// converged fit that beats the best score is kept. The caller owns the returned model and must
// free it, even when the score is minus infinity because no fit was kept.
TrainedModel train_model_and_log_likelihood(const Value& movies, const TrainingOptions& o) {
  std::vector<Value> list = list_to_vector(movies);
  if (list.empty()) panic("There must be at least one ellipse movie");
  for (const Value& movie : list)
    if (ellipse_movie_kk(movie) != o.kk) panic("Model and movie have different numbers of ellipses");
  FeatureSet set = feature_set_of(o.features);
  int ii = number_of_features(o.kk, set);
  // Two models are enough for any number of restarts: one is being fitted while the other holds
  // the best fit so far.
  Value working = allocate_model(Value(ii), Value(o.uu));
  Value spare = allocate_model(Value(ii), Value(o.uu));
  std::vector<Value> matrices;
  for (const Value& movie : list) matrices.push_back(ellipse_movie_to_rmat(movie, o.features));
  Value observations = list_from(matrices);
  // The same matrices are held twice, in a list for scoring and in a native table for
  // update_model.
  Value table = allocate_rmat_vector(Value(int(matrices.size())));
  // Both models get their feature types, since either may be the one that is fitted next.
  for (const Value& model : {working, spare})
    for (int i = 0; i < ii; ++i) {
      if (radial_p(o.kk, set, i)) set_model_feature_type_radial(model, Value(i));
      else set_model_feature_type_continuous(model, Value(i), make_flonum(initial_sigma));
    }
  for (std::size_t j = 0; j < matrices.size(); ++j) rmat_vector_set(table, Value(int(j)), matrices[j]);

  Value best = spare, current = working;
  double best_score = minus_infinity;
  const Value count = Value(int(matrices.size()));
  for (std::int64_t restarts = o.restarts; restarts != 0; --restarts) {
    randomise_model(current, Value::boolean(o.upper_triangular), Value::boolean(o.random));
    native::force_init_globals();
    double old = rmats_log_likelihood(current, observations);
    for (std::int64_t k = 1;; ++k) {
      // Checks the starting score and, because now becomes old at the end of a pass, the score
      // after each update as well.
      if (std::isnan(old)) panic("Nan result");
      // With a limit of 10 the tenth update may still converge; otherwise the pass with k = 11
      // leaves here, and the score reached is not considered.
      if (o.max_iterations && double(k) > *o.max_iterations) break;  // abandoned
      update_model(current, table, count);
      double now = rmats_log_likelihood(current, observations);
      Num denominator = caldrakit::num_abs(Num(2.0 * (now + old)));
      // The gain relative to twice the size of the summed scores. From -10.2 to -10 it is 0.2 /
      // 40.4, about 0.005. The sign is kept, so a falling score is below a positive tolerance too.
      double change = (Num(now - old) / denominator).v;
      if (change < o.tolerance && double(k) >= o.min_iterations) {
        if (now > best_score) {
          // Swapping saves copying a model. The former best becomes current and is overwritten
          // when the next restart randomises it.
          std::swap(current, best);
          best_score = now;
        }
        break;
      }
      old = now;
    }
  }
  // After any number of swaps, current is the model that did not win. The matrices are freed one
  // by one, apart from the table that refers to them.
  free_model(current);
  free_rmat_vector(table);
  for (const Value& m : matrices) free_rmat(m);
  return {best, best_score};
}

// The score is dropped, and the caller takes over the model.
Value train_model(const Value& movies, const TrainingOptions& options) {
  return train_model_and_log_likelihood(movies, options).model;
}

// For callers that want only the score, so the model is freed here.
double train_log_likelihood(const Value& movies, const TrainingOptions& options) {
  TrainedModel t = train_model_and_log_likelihood(movies, options);
  free_model(t.model);
  return t.log_likelihood;
}

}  // namespace marlib
