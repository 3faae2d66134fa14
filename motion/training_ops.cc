/*
 * Publishes the native motion code to the console by binding each function to an operation name.
 * Registration runs group by group, and nearly every binding is a small lambda that unpacks
 * library values, forwards to the function and lets the result be wrapped. The feature parameters
 * are generated from the feature table instead of being written out. The training operations and
 * the correspondence searches share one argument layout, movies first, then nine settings decoded
 * by a single helper; the searches add a permutation generator at the end.
 */
#include "motion/training_ops.h"

#include "core/record_ops.h"
#include "events/series.h"
#include "motion/correspondence.h"
#include "motion/likelihood.h"
#include "motion/parameters.h"
#include "motion/training.h"

namespace marlib {

namespace {

using caldrakit::OperationName;
using caldrakit::Operations;
using V = const Value&;

// The two Gaussian operations take sigma through here as a Num, while x and mean arrive as
// doubles. That is why their lambdas ask for the operation's own name: the conversion is told
// which operation it serves.
Num num_arg(V v, const char* op) { return caldrakit::Arg<Num>::from(v, op); }

void define_records(Operations& ops) {
  caldrakit::define_record_operations(ops, match_record_type());
  caldrakit::define_record_operations(ops, state_sequence_record_type());
}

void define_likelihood(Operations& ops) {
  // The two constants are given a getter only, so they differ from *delta* below, which also gets
  // a setter and can be assigned from the console.
  ops.define_global("sqrt-two-pi", [] { return caldrakit::make_flonum(sqrt_two_pi); });
  ops.define_global("log-two-pi", [] { return caldrakit::make_flonum(log_two_pi); });
  // The variable holds a library value, so reading and assigning pass it through unconverted.
  ops.define_global("*delta*", [] { return delta; }, [](V v) { delta = v; });
  ops.define("log-univariate-gaussian", {"x", "mean", "sigma"}, [](OperationName self, double x, double mu, V s) {
    return log_univariate_gaussian(x, mu, num_arg(s, self.upper));
  });
  ops.define("log-d-univariate-gaussian/d-x", {"x", "mean", "sigma"}, [](OperationName self, double x, double mu, V s) {
    return log_d_univariate_gaussian_d_x(x, mu, num_arg(s, self.upper));
  });
  ops.define("lbessi0", {"x"}, [](double x) { return lbessi0(x); });
  ops.define("log-von-mises", {"x", "mean", "kappa"}, [](double x, double mu, double k) { return log_von_mises(x, mu, k); });
  ops.define("log-d-von-mises/d-x", {"x", "mean", "kappa"},
             [](double x, double mu, double k) { return log_d_von_mises_d_x(x, mu, k); });
  ops.define("log-likelihood-of-feature-matrix", {"psi", "matrix"},
             [](V psi, V m) { return log_likelihood_of_feature_matrix(psi, m); });
  ops.define("log-likelihood-of-ellipse-movie", {"psi", "movie"},
             [](V psi, V m) { return log_likelihood_of_ellipse_movie(psi, m); });
  ops.define("d-log-likelihood-of-feature-matrix/d-feature-matrix", {"psi", "matrix"},
             [](V psi, V m) { return d_log_likelihood_of_feature_matrix_d_feature_matrix(psi, m); });
  ops.define("numeric-d-log-likelihood-of-feature-matrix/d-feature-matrix", {"psi", "matrix"},
             [](V psi, V m) { return numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(psi, m); });
  ops.define("d-log-likelihood-of-ellipse-movie/d-ellipse-movie", {"psi", "movie"},
             [](V psi, V m) { return d_log_likelihood_of_ellipse_movie_d_ellipse_movie(psi, m); });
  ops.define("e+", {"e1", "e2"}, [](V a, V b) { return e_plus(a, b); });
  ops.define("k*e", {"k", "e"}, [](V k, V e) { return k_times_e(k, e); });
  ops.define("sum-ellipse", {"f", "n"}, [](V f, V n) { return sum_ellipse(f, n); });
}

// Each row of the feature table yields two operations, one with spread false and one with spread
// true, so a table of five features would define ten. A feature added to the table gets its
// operations without a change here.
void define_parameters(Operations& ops) {
  for (const FeatureInfo& info : feature_table())
    for (bool spread : {false, true}) {
      // Copied out of the table row because the lambdas below capture it by value and run long
      // after this loop has ended.
      const Feature f = info.feature;
      // The kind decides the argument list: a per-object feature is addressed by state u and one
      // object k, any other by u and a pair k1, k2.
      if (info.kind == FeatureKind::per_object)
        ops.define(parameter_operation_name(f, spread), {"psi", "u", "k"},
                   [f, spread](V psi, V u, V k) { return psi_parameter_of_feature(f, spread, psi, u, k); });
      else
        ops.define(parameter_operation_name(f, spread), {"psi", "u", "k1", "k2"},
                   [f, spread](V psi, V u, V k1, V k2) { return psi_parameter_of_feature(f, spread, psi, u, k1, k2); });
    }
}

// The ten training arguments as the library passes them.
TrainingOptions options(std::span<const Value> a, const char* op) {
  // a[0], the movies, is left for the caller to pass on separately. The correspondence searches
  // hand in eleven values, and their a[10] is likewise not read here.
  return training_options_of(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], op);
}

// The order is a contract with options above, which picks by position: "kk" is a[1],
// "upper-triangular?" is a[4] and "restarts" is a[9]. A name inserted or moved here needs the same
// change there and in the argument counts given below.
const std::vector<std::string> training_parameters = {
    "movies", "kk", "uu", "features", "upper-triangular?", "random?", "min-iterations", "max-iterations",
    "tolerance", "restarts"};

void define_training(Operations& ops) {
  // Kept as a C++ flag, so what the console reads back is a plain boolean, not the object that was
  // assigned.
  ops.define_global("*verbose?*", [] { return Value::boolean(verbose_p); }, [](V v) { verbose_p = v.truthy(); });
  ops.define("psi-ii", {"psi"}, [](V p) { return psi_ii(p); });
  ops.define("psi-uu", {"psi"}, [](V p) { return psi_uu(p); });
  ops.define("psi->model", {"psi"}, [](V p) { return psi_to_model(p); });
  ops.define("model->psi", {"name", "features", "kk", "model"},
             [](V n, V f, V kk, V m) { return model_to_psi(n, f, kk, m); });
  ops.define("best-states", {"n", "model", "matrix"}, [](V n, V m, V d) { return best_states(n, m, d); });
  ops.define("best-state-sequence-of-ellipse-movie", {"psi", "movie"},
             [](V p, V m) { return best_state_sequence_of_ellipse_movie(p, m); });
  ops.define("format-state-sequence", {"state-sequence", "offset"},
             [](V s, V o) { return format_state_sequence(s, o); });
  ops.define("c-log-likelihood-of-ellipse-movie", {"psi", "movie"},
             [](V p, V m) { return c_log_likelihood_of_ellipse_movie(p, m); });
  ops.define("rmats-log-likelihood", {"model", "matrices"}, [](V m, V l) { return rmats_log_likelihood(m, l); });
  ops.define("apply-permutation", {"permutation", "movie"}, [](V p, V m) { return apply_permutation(p, m); });
  ops.define("apply-permutations", {"permutations", "movies"}, [](V p, V m) { return apply_permutations(p, m); });
  for (int which = 1; which <= 3; ++which) {
    const std::string name = "a-permutation" + std::to_string(which);
    // As a variable: the generator to pass on; as a call: a choice point
    // delivering one candidate per value.
    ops.define_global(name, [which] { return permutation_generator_value(which); });
    ops.define_nondeterministic(name, {"m", "k"}, 2, 2, permutation_generator_function(which));
  }
  // The generator is converted anew on each call, so a console procedure and the three built-in
  // generators reach the native function in the same form.
  ops.define("classify-ellipse-movie", {"psis", "movie", "generator"}, [](OperationName self, V psis, V m, V g) {
    return classify_ellipse_movie(psis, m, permutation_generator_of(g, self.upper));
  });
  ops.define("rank-ellipse-movie", {"psis", "movie", "generator"}, [](OperationName self, V psis, V m, V g) {
    return rank_ellipse_movie(psis, m, permutation_generator_of(g, self.upper));
  });
  ops.define_raw("train-model-and-log-likelihood", training_parameters, 10, 10,
                 [](OperationName self, std::span<const Value> a) {
                   // The settings are decoded as an argument of this call, hence before any
                   // training begins.
                   TrainedModel t = train_model_and_log_likelihood(a[0], options(a, self.upper));
                   // The list carries the model's native handle to the console, which then owns
                   // it; nothing here frees it.
                   return caldrakit::list({t.model, caldrakit::make_flonum(t.log_likelihood)});
                 });
  ops.define_raw("train-model", training_parameters, 10, 10, [](OperationName self, std::span<const Value> a) {
    return train_model(a[0], options(a, self.upper));
  });
  ops.define_raw("train-log-likelihood", training_parameters, 10, 10, [](OperationName self, std::span<const Value> a) {
    return caldrakit::make_flonum(train_log_likelihood(a[0], options(a, self.upper)));
  });
}

// The searches have one signature, so a new one needs only a row in this table.
void define_correspondence(Operations& ops) {
  using Search = Value (*)(const Value&, const TrainingOptions&, const PermutationGenerator&);
  const std::pair<const char*, Search> searches[] = {
      {"external-correspondence1", external_correspondence1},
      {"external-correspondence1a", external_correspondence1a},
      {"external-correspondence2", external_correspondence2},
      {"external-correspondence3", external_correspondence3},
      {"external-correspondence3a", external_correspondence3a},
  };
  // A copy, so that adding the generator leaves the ten names of the training operations as they
  // are.
  std::vector<std::string> parameters = training_parameters;
  parameters.push_back("generator");
  for (const auto& [name, search] : searches) {
    // These lambdas take no OperationName, so the upper-case name is made once and captured as a
    // string. The captured copy also keeps the c_str pointer valid throughout the call.
    const std::string upper = Operations::upper_case(name);
    ops.define_raw(name, parameters, 11, 11, [search, upper](std::span<const Value> a) {
      return search(a[0], options(a, upper.c_str()), permutation_generator_of(a[10], upper));
    });
  }
}

}  // namespace

// Call this only after static initialization: training_parameters is a namespace-scope vector
// built at run time, and an earlier call from another file's initializer could find it not yet
// constructed.
void register_training_operations(Operations& ops) {
  define_records(ops);
  define_likelihood(ops);
  define_parameters(ops);
  define_training(ops);
  define_correspondence(ops);
}

}  // namespace marlib
