/*
 * Makes the motion models' operations callable by name from the console. Each entry pairs a
 * console name and its parameter names with a lambda that passes the Values on, in the same order,
 * and returns the result unchanged; it does no checking of its own. Feature, training and
 * description operations are added to the same table by three further registration functions.
 */
#include "motion/console_ops.h"

#include "motion/description_ops.h"
#include "motion/feature_ops.h"
#include "motion/native_bridge.h"
#include "motion/training_ops.h"

namespace marlib {

namespace {
using V = const Value&;
}

void register_motion_operations(caldrakit::Operations& ops) {
  // Observation matrices and the tables that pass several at once.
  ops.define("allocate-rmat", {"rows", "cols"}, [](V r, V c) { return allocate_rmat(r, c); });
  // The unqualified names in these lambdas are the marlib functions that take Values, not the
  // marlib::native routines with the same names, such as native::rmat_get.
  ops.define("rmat-get", {"matrix", "i", "j"}, [](V m, V i, V j) { return rmat_get(m, i, j); });
  ops.define("rmat-set!", {"matrix", "i", "j", "number"}, [](V m, V i, V j, V x) { return rmat_set(m, i, j, x); });
  ops.define("free-rmat", {"matrix"}, [](V m) { return free_rmat(m); });
  ops.define("allocate-rmat-vector", {"n"}, [](V n) { return allocate_rmat_vector(n); });
  ops.define("rmat-vector-set!", {"table", "i", "matrix"}, [](V t, V i, V m) { return rmat_vector_set(t, i, m); });
  ops.define("free-rmat-vector", {"table"}, [](V t) { return free_rmat_vector(t); });

  // Models.
  ops.define("allocate-model", {"ii", "uu"}, [](V ii, V uu) { return allocate_model(ii, uu); });
  ops.define("model-ii", {"model"}, [](V m) { return model_ii(m); });
  ops.define("model-uu", {"model"}, [](V m) { return model_uu(m); });
  // Setting a type has one operation per kind, and only the continuous one takes a sigma.
  ops.define("model-feature-type", {"model", "i"}, [](V m, V i) { return model_feature_type(m, i); });
  ops.define("set-model-feature-type-continuous!", {"model", "i", "sigma"},
             [](V m, V i, V s) { return set_model_feature_type_continuous(m, i, s); });
  ops.define("set-model-feature-type-radial!", {"model", "i"},
             [](V m, V i) { return set_model_feature_type_radial(m, i); });
  ops.define("model-parameter", {"model", "u", "i", "n"},
             [](V m, V u, V i, V n) { return model_parameter(m, u, i, n); });
  ops.define("set-model-parameter!", {"model", "u", "i", "n", "number"},
             [](V m, V u, V i, V n, V x) { return set_model_parameter(m, u, i, n, x); });
  ops.define("model-a", {"model", "u", "v"}, [](V m, V u, V v) { return model_a(m, u, v); });
  ops.define("set-model-a!", {"model", "u", "v", "probability"},
             [](V m, V u, V v, V p) { return set_model_a(m, u, v, p); });
  ops.define("model-b", {"model", "u"}, [](V m, V u) { return model_b(m, u); });
  ops.define("set-model-b!", {"model", "u", "probability"}, [](V m, V u, V p) { return set_model_b(m, u, p); });
  // Both flags go through as Values, so how they are read is settled in randomise_model.
  ops.define("randomise-model!", {"model", "upper-triangular?", "random?"},
             [](V m, V upper, V random) { return randomise_model(m, upper, random); });
  ops.define("print-model", {"model"}, [](V m) { return print_model(m); });
  ops.define("free-model", {"model"}, [](V m) { return free_model(m); });

  // Scoring, decoding and re-estimation.
  ops.define("model-log-likelihood", {"model", "matrix"}, [](V m, V d) { return model_log_likelihood(m, d); });
  ops.define("best-state-sequence", {"model", "matrix"}, [](V m, V d) { return best_state_sequence(m, d); });
  // Scoring and decoding take a single matrix, while re-estimation takes a matrix table and a
  // count n.
  ops.define("update-model!", {"model", "table", "n"}, [](V m, V t, V n) { return update_model(m, t, n); });
  ops.define("state-path-ref", {"path", "i"}, [](V p, V i) { return state_path_ref(p, i); });
  ops.define("state-path-length", {"path"}, [](V p) { return state_path_length(p); });
  ops.define("free-state-path", {"path"}, [](V p) { return free_state_path(p); });

  // This one works on an ellipse rather than on a model, matrix, table or path.
  ops.define("negate-ellipse", {"ellipse"}, [](V e) { return negate_ellipse(e); });

  // Each of these fills the same ops, so a console gets all of these groups from one call.
  register_feature_operations(ops);
  register_training_operations(ops);
  register_description_operations(ops);
}

}  // namespace marlib
