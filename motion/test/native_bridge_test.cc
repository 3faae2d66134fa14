// The bridge between library values and native models: conversions,
// handles and what reaches the native routines.
#include <cmath>
#include <string>

#include "core/error.h"
#include "core/reader.h"
#include "geometry/ellipse.h"
#include "motion/native_bridge.h"
#include "motion/test/test_util.h"

namespace motiontest {
namespace {

using marlib::allocate_model;
using marlib::allocate_rmat;
using marlib::allocate_rmat_vector;
using marlib::best_state_sequence;
using marlib::free_model;
using marlib::free_rmat;
using marlib::free_rmat_vector;
using marlib::free_state_path;
using marlib::model_a;
using marlib::model_b;
using marlib::model_feature_type;
using marlib::model_ii;
using marlib::model_log_likelihood;
using marlib::model_parameter;
using marlib::model_uu;
using marlib::negate_ellipse;
using marlib::print_model;
using marlib::randomise_model;
using marlib::rmat_get;
using marlib::rmat_set;
using marlib::rmat_vector_set;
using marlib::set_model_a;
using marlib::set_model_b;
using marlib::set_model_feature_type_continuous;
using marlib::set_model_feature_type_radial;
using marlib::set_model_parameter;
using marlib::state_path_length;
using marlib::state_path_ref;
using marlib::update_model;

// Drives native models, matrices, matrix tables and state paths through the integer handles that
// the bridge hands out, from allocation to freeing. hand_model and observations build the shared
// inputs, so the expected numbers can be worked out on paper. Results are mostly compared as
// printed text, which also pins whether a number comes back as an integer or a float. Calls that
// must fail end the process, so they run as death tests in a child. A table refers to matrices
// without owning them, so a matrix has to stay live for as long as a table that holds it is used.
Value rd(const std::string& text) { return read_from_string(text); }

// The hand-computable two-state model, made through the bridge.
Value hand_model() {
  // One feature and two states. The parameter setter takes state, feature, which parameter (0 the
  // centre, 1 the spread), then the value, so the states are centred on 0 and 10 with spread 1.
  Value m = allocate_model(Value(1), Value(2));
  set_model_feature_type_continuous(m, Value(0), Value(1));
  set_model_parameter(m, Value(0), Value(0), Value(0), Value(0));
  set_model_parameter(m, Value(0), Value(0), Value(1), Value(1));
  set_model_parameter(m, Value(1), Value(0), Value(0), Value(10.0));
  set_model_parameter(m, Value(1), Value(0), Value(1), Value(1.0));
  // Each row of transitions sums to 1 (0.9 + 0.1), as do the two start probabilities below.
  set_model_a(m, Value(0), Value(0), Value(0.9));
  set_model_a(m, Value(0), Value(1), Value(0.1));
  set_model_a(m, Value(1), Value(0), Value(0.1));
  set_model_a(m, Value(1), Value(1), Value(0.9));
  set_model_b(m, Value(0), Value(0.5));
  set_model_b(m, Value(1), Value(0.5));
  return m;
}

// The observation matrix of one feature over the given time steps.
Value observations(std::initializer_list<double> values) {
  // The one row is the feature and the columns are the time steps, so observations({0.0, 10.0})
  // gives a 1 by 2 matrix.
  Value matrix = allocate_rmat(Value(1), Value(int(values.size())));
  int t = 0;
  for (double x : values) rmat_set(matrix, Value(0), Value(t++), Value(x));
  return matrix;
}

TEST(MotionGlue, NegatedEllipses) {
  Value e = rd("#(ELLIPSE 1 2.5 0.5 3 1)");
  ASSERT_TRUE(ellipse_p(e));
  Value n = negate_ellipse(e);
  // All five numbers change sign, the two radii included, and integers stay integers: 1 becomes
  // -1, not -1.
  EXPECT_EQ(w(n), "#(ELLIPSE -1 -2.5 -0.5 -3 -1)");
  EXPECT_EQ(w(negate_ellipse(n)), w(e));
  // The result is a new object, so the argument keeps its numbers.
  EXPECT_FALSE(eq_p(n, e));
  // 0.0 − 0.0 is 0.0, not −0.0.
  EXPECT_EQ(w(negate_ellipse(rd("#(ELLIPSE 0. 0 -0. 1. -2)"))), "#(ELLIPSE 0. 0 0. -1. 2)");
}

TEST(MotionGlueDeathTest, NegatingANonEllipse) {
  // After this call a library error is expected as one line that starts with the program's name,
  // with status 255. The handle tests below do without it and expect a line of asterisks and
  // status 1.
  as_program();
  // The vector has the right length and only its tag is wrong. The message names the accessor that
  // met it first, not the negation.
  EXPECT_EXIT(negate_ellipse(rd("#(CIRCLE 1 2 3 4 5)")), testing::ExitedWithCode(255),
              exact_text("motiontest: ELLIPSE-X0 error\n"));
}

TEST(MotionGlue, ObservationMatrices) {
  // Later counts are compared with this starting value, so objects left live elsewhere in the
  // process do not upset the test.
  std::size_t live = marlib::live_native_objects();
  Value m = allocate_rmat(Value(2), Value(3.7));  // counts are truncated
  EXPECT_TRUE(integer_p(m));
  EXPECT_EQ(marlib::rmat_of(m, "TEST").x, 3);
  EXPECT_EQ(w(rmat_set(m, Value(1), Value(2), Value(7))), "#F");
  EXPECT_EQ(w(rmat_get(m, Value(1), Value(2))), "7.");  // an integer comes back a float
  // Indices are truncated toward zero before the bounds check: 1.9 becomes 1 and -0.5 becomes 0,
  // so this writes entry (1, 0).
  rmat_set(m, Value(1.9), Value(-0.5), Value(2.25));
  EXPECT_EQ(w(rmat_get(m, Value(1), Value(0))), "2.25");
  EXPECT_TRUE(std::isnan(flonum_value(rmat_get(m, Value(0), Value(0)))));  // never set

  // A table refers to its matrices, which outlive it.
  Value table = allocate_rmat_vector(Value(2));
  rmat_vector_set(table, Value(0), m);
  EXPECT_EQ(w(free_rmat_vector(table)), "#F");
  EXPECT_EQ(w(rmat_get(m, Value(1), Value(2))), "7.");
  // One more than at the start: the table is gone and the matrix is still there.
  EXPECT_EQ(marlib::live_native_objects(), live + 1);
  free_rmat(m);
  EXPECT_EQ(marlib::live_native_objects(), live);
}

TEST(MotionGlue, TheHandModelThroughHandles) {
  Value m = hand_model();
  EXPECT_EQ(w(model_ii(m)), "1");
  EXPECT_EQ(w(model_uu(m)), "2");
  EXPECT_EQ(w(model_feature_type(m, Value(0))), "0");
  EXPECT_EQ(w(model_parameter(m, Value(1), Value(0), Value(0))), "10.");
  EXPECT_EQ(w(model_a(m, Value(0), Value(1))), "0.1");
  EXPECT_EQ(w(model_b(m, Value(1))), "0.5");

  Value data = observations({0.0, 10.0});
  // The path 0 then 1 carries nearly everything: log 0.5 for the start, log 0.1 for the step and
  // twice -0.918939 for a density at its centre give -0.693147 - 2.302585 - 1.837877 = -4.833609.
  // Any other path is smaller by a factor of about e^-50 or less, far below the tolerance.
  EXPECT_NEAR(flonum_value(model_log_likelihood(m, data)), -4.833609120839489, 1e-12);
  // The path is a native object with its own handle, and has to be freed like the others.
  Value path = best_state_sequence(m, data);
  EXPECT_EQ(w(state_path_length(path)), "2");
  EXPECT_EQ(w(state_path_ref(path, Value(0))), "0");
  EXPECT_EQ(w(state_path_ref(path, Value(1))), "1");
  free_state_path(path);

  Value table = allocate_rmat_vector(Value(1));
  rmat_vector_set(table, Value(0), data);
  // The update returns the log likelihood that the model had before it was changed, hence the same
  // number as above.
  Value before = update_model(m, table, Value(1));
  EXPECT_NEAR(flonum_value(before), -4.833609120839489, 1e-12);
  EXPECT_NEAR(flonum_value(update_model(m, table, Value(1.0))), flonum_value(model_log_likelihood(m, data)), 1e-12);

  testing::internal::CaptureStdout();
  print_model(hand_model());
  // Output still held in the library's buffer has to be pushed out before the capture is read, or
  // the text would be incomplete.
  flush_stdout();
  std::string text = testing::internal::GetCapturedStdout();
  const std::string start =
      "Model Display\n"
      "            0    1\n"
      "HMM:  B: 0.50 0.50\n"
      "      A:    0    1\n"
      "       0 0.90 0.10\n";
  // Only the start of the display is compared. Text that is too short fails the comparison without
  // an exception, since substr from 0 accepts any length.
  EXPECT_EQ(text.substr(0, start.size()), start);

  free_rmat_vector(table);
  free_rmat(data);
  free_model(m);
}

TEST(MotionGlue, FlagsAndProbabilities) {
  Value m = allocate_model(Value(2), Value(2));
  // The last argument comes back below as parameter 1 of this feature once the model has been
  // randomised.
  set_model_feature_type_continuous(m, Value(0), Value(2.5));
  set_model_feature_type_radial(m, Value(1));
  EXPECT_EQ(w(model_feature_type(m, Value(1))), "1");
  // The empty list is a false flag: uniform probabilities.
  randomise_model(m, kFalse, kNil);
  // The expected value goes through the same logarithms instead of being written as 0.5, because a
  // comparison of text needs the last digit to agree.
  EXPECT_EQ(w(model_a(m, Value(1), Value(0))), w(Value(std::exp(std::log(1.0) - std::log(2.0)))));
  EXPECT_EQ(w(model_parameter(m, Value(0), Value(0), Value(1))), "2.5");
  EXPECT_EQ(flonum_value(model_parameter(m, Value(1), Value(1), Value(1))), 9.42477796076938);
  randomise_model(m, kFalse, make_string("yes"));  // any other value is true
  EXPECT_NE(w(model_a(m, Value(1), Value(0))), w(model_a(m, Value(1), Value(1))));
  // Both ends of the range [0, 1] are accepted and come back exactly. The setter changes one entry
  // and does not ask the row to sum to 1.
  set_model_a(m, Value(0), Value(1), Value(0));
  EXPECT_EQ(w(model_a(m, Value(0), Value(1))), "0.");
  set_model_a(m, Value(0), Value(1), Value(1));
  EXPECT_EQ(w(model_a(m, Value(0), Value(1))), "1.");
  free_model(m);
}

// One failing call and the message it must give. run is a plain function pointer, so the lambdas
// in the table cannot capture anything and must build their own objects.
struct Refusal {
  const char* name;
  void (*run)();
  const char* text;  // the first line on standard error
};

TEST(MotionGlueDeathTest, WhatTheNativeRoutinesRefuse) {
  // The bridge converts the number and the native routine judges its range, so these messages
  // start with "panic:" and not with asterisks.
  EXPECT_EXIT(set_model_a(hand_model(), Value(0), Value(0), Value(1.5)), testing::ExitedWithCode(1),
              exact_text("panic: set_model_a(): x = 1.500000 is out of range [0, 1]\n"));
  // Unlike -0.5, an index of -1 is still negative after truncation and reaches the bounds check.
  EXPECT_EXIT(rmat_get(allocate_rmat(Value(3), Value(2)), Value(-1), Value(0)), testing::ExitedWithCode(1),
              exact_text("panic: i=-1 out of bounds (0,3)\n"));
  EXPECT_EXIT(model_parameter(hand_model(), Value(0), Value(0), Value(2)), testing::ExitedWithCode(1),
              exact_text("panic: model_parameter(): n = 2 out of range [0, 1]\n"));
  // Nothing has been set in this model, so its start probability is still NaN and the likelihood
  // stops before using it.
  EXPECT_EXIT(model_log_likelihood(allocate_model(Value(1), Value(1)), observations({1.0})),
              testing::ExitedWithCode(1), precondition_text("logLike()", "!is_nan(m->hmm->b[u])"));
}

TEST(MotionGlueDeathTest, HandlesAndArguments) {
  // Texts that end in a colon and a space stop where a handle number follows, since that number
  // depends on earlier allocations. Where the test supplies the offending value itself, the text
  // runs to the end of the line.
  const Refusal refusals[] = {
      {"freed model",
       [] {
         Value m = hand_model();
         free_model(m);
         model_uu(m);
       },
       "***** MODEL-UU Argument is not a live native model handle: "},
      {"freed twice",
       [] {
         Value m = allocate_rmat(Value(1), Value(1));
         free_rmat(m);
         free_rmat(m);
       },
       "***** FREE-RMAT Argument is not a live native matrix handle: "},
      {"another kind", [] { model_ii(allocate_rmat(Value(1), Value(1))); },
       "***** MODEL-II Argument is not a live native model handle: "},
      {"never issued", [] { free_model(Value(400000000)); },
       "***** FREE-MODEL Argument is not a live native model handle: 400000000\n"},
      {"not an integer", [] { free_rmat_vector(Value(1.0)); },
       "***** FREE-RMAT-VECTOR Argument is not a live native matrix table handle: 1.\n"},
      {"not a number", [] { rmat_get(allocate_rmat(Value(1), Value(1)), make_string("x"), Value(0)); },
       "***** RMAT-GET Argument is not a NUMBER: \"x\"\n"},
      {"probability not a number", [] { set_model_b(hand_model(), Value(0), kNil); },
       "***** SET-MODEL-B! Argument is not a NUMBER: ()\n"},
      {"index past int", [] { rmat_get(allocate_rmat(Value(1), Value(1)), Value(1e12), Value(0)); },
       "***** RMAT-GET Argument is not a valid index: 1000000000000.\n"},
      {"freed matrix in a table",
       [] {
         // The table still refers to the matrix after it has been freed. The update must notice
         // this and name the slot before it reads any data.
         Value d = observations({0.0, 1.0});
         Value table = allocate_rmat_vector(Value(1));
         rmat_vector_set(table, Value(0), d);
         free_rmat(d);
         update_model(hand_model(), table, Value(1));
       },
       "***** UPDATE-MODEL! Slot 0 of the matrix table holds a freed matrix: "},
      {"path index", [] { state_path_ref(best_state_sequence(hand_model(), observations({1.0})), Value(1)); },
       "***** STATE-PATH-REF Index is not in bounds: 1\n"},
  };
  for (const auto& r : refusals)
    EXPECT_EXIT(r.run(), testing::ExitedWithCode(1), leading_text(r.text)) << r.name;
}

}  // namespace
}  // namespace motiontest
