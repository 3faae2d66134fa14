// Model parameters by feature name, and the operations of this part of the
// library as the console reaches them.
#include <string>

#include "core/operations.h"
#include "core/test/console_cases.h"
#include "motion/parameters.h"
#include "motion/psi.h"
#include "motion/test/test_util.h"
#include "motion/training.h"
#include "motion/training_ops.h"

namespace motiontest {
namespace {

using caldratest::rd;

// A one-state model over all features for two objects: entry i holds
// (type i+0.5 i+100), so a column is recognisable by its numbers.
Value full_psi() {
  std::vector<Value> row;
  // The columns come from the library's own layout for two objects, so the row has the order and
  // length that the accessors search.
  std::vector<marlib::Column> layout = marlib::column_layout(2, marlib::feature_set_of(marlib::full_features()));
  for (std::size_t i = 0; i < layout.size(); ++i)
    row.push_back(caldrakit::list({marlib::feature_info(layout[i].feature).radial ? marlib::radial_symbol()
                                                                                 : marlib::continuous_symbol(),
                                   Value(double(i) + 0.5), Value(int(i) + 100)}));
  // One state needs just one row of columns, a 1 by 1 transition matrix and a single start
  // probability, both 1.
  return marlib::make_psi(rd("full"), marlib::full_features(), Value(2),
                          caldrakit::make_vector({caldrakit::make_vector(std::move(row))}), rd("#(#(1.0))"),
                          rd("#(1.0)"));
}

TEST(Parameters, CentresAndSpreadsByFeatureName) {
  Value psi = full_psi();
  Value u = Value(0);
  // Object 1's angular velocity is column 14 (12 + 2): its centre halved.
  EXPECT_EQ(w(marlib::psi_mean_angular_velocity(psi, u, Value(1))), w(Value(7.25)));
  // Only the centre is halved. The spread comes back as stored: column 14 holds 100 + 14.
  EXPECT_EQ(w(marlib::psi_kappa_angular_velocity(psi, u, Value(1))), "114");
  // Object 1 starts at column 12, and this centre is returned in full.
  EXPECT_EQ(w(marlib::psi_mu_magnitude_of_the_velocity_vector(psi, u, Value(1))), w(Value(12.5)));
  // A spread of object 0, from column 9.
  EXPECT_EQ(w(marlib::psi_sigma_second_finite_difference_of_the_eccentricity(psi, u, Value(0))), "109");
  // Pairs in the column's order: (0 1) mouthful is 10, (1 0) is 25; the
  // distance exists only for (1 0), column 22.
  EXPECT_EQ(w(marlib::psi_mean_mouthful(psi, u, Value(0), Value(1))), w(Value(5.25)));
  // The order of the pair matters: (1 0) reads column 25, and half of 25.5 is 12.75, where (0 1)
  // gave half of 10.5.
  EXPECT_EQ(w(marlib::psi_mean_mouthful(psi, u, Value(1), Value(0))), w(Value(12.75)));
  // Column 29 without halving. The word "mean" in an accessor's name therefore does not tell
  // whether the centre is halved.
  EXPECT_EQ(w(marlib::psi_mean_finite_difference_of_mouthful(psi, u, Value(1), Value(0))), w(Value(29.5)));
  EXPECT_EQ(w(marlib::psi_mu_distance_between_ellipse_centres(psi, u, Value(1), Value(0))), w(Value(22.5)));
  // Half of 24.5, from column 24.
  EXPECT_EQ(w(marlib::psi_mean_difference_between_the_orientations_of_the_major_axes(psi, u, Value(1), Value(0))),
            w(Value(12.25)));
  // The flag picks the spread when true and the centre when false. The feature decides between the
  // kappa and mu forms of the name.
  EXPECT_EQ(marlib::parameter_operation_name(marlib::Feature::mouthful, true), "psi-kappa-mouthful");
  EXPECT_EQ(marlib::parameter_operation_name(marlib::Feature::finite_difference_of_the_area, false),
            "psi-mu-finite-difference-of-the-area");
}

TEST(Parameters, DesignatorsOfNoColumnAndNonPsis) {
  as_program();
  Value psi = full_psi();
  const std::string not_found = exact_text("motiontest: Feature not found\n");
  // The distance is stored for the pair (1 0) only, so asking for (0 1) finds no column instead of
  // being turned round.
  EXPECT_EXIT(marlib::psi_mu_distance_between_ellipse_centres(psi, Value(0), Value(0), Value(1)),
              testing::ExitedWithCode(255), not_found);
  // The model has objects 0 and 1. An object past the end is reported as a missing feature, not as
  // a bad index.
  EXPECT_EXIT(marlib::psi_mu_magnitude_of_the_velocity_vector(psi, Value(0), Value(2)), testing::ExitedWithCode(255),
              not_found);
  // A one-object model over the partial features has four columns, and the change of the area is
  // not among them.
  Value partial = marlib::make_psi(rd("walk"), marlib::partial_features(), Value(1),
                                   rd("#(#((CONTINUOUS 25. 2.) (RADIAL 0.1 5.) (CONTINUOUS 0.5 1.) (RADIAL 0. 1.)))"),
                                   rd("#(#(1.))"), rd("#(1.)"));
  EXPECT_EXIT(marlib::psi_mu_finite_difference_of_the_area(partial, Value(0), Value(0)), testing::ExitedWithCode(255),
              not_found);
  // The centre of the second column comes back as stored. It is a RADIAL column, yet this accessor
  // does not halve it.
  EXPECT_EQ(w(marlib::psi_mean_orientation_of_the_velocity_vector(partial, Value(0), Value(0))), "0.1");
  // A vector without the PSI tag is refused before any column is looked up.
  EXPECT_EXIT(marlib::psi_mean_mouthful(rd("#(1 2 3)"), Value(0), Value(0), Value(1)), testing::ExitedWithCode(255),
              exact_text("motiontest: PSI-PARAMETERS error\n"));
}

TEST(TrainingOperations, ReachedByNameFromTheConsolesTable) {
  caldrakit::Operations ops;
  marlib::register_training_operations(ops);
  // Looks an operation up by name and applies it. The expectation only records a missing name and
  // lets the test go on, so the return below must also avoid the null pointer.
  auto call = [&](const char* name, std::initializer_list<Value> args) {
    const caldrakit::Operation* op = ops.find(name);
    EXPECT_NE(op, nullptr) << name;
    std::vector<Value> a(args);
    return op ? caldrakit::Operations::apply(*op, a) : Value();
  };
  int parameter_operations = 0;
  // The prefix "psi-m" takes in both the mu and the mean names. Adding or removing a parameter
  // operation changes the count of 36.
  for (const caldrakit::Operation* op : ops.operations())
    if (op->name.rfind("psi-m", 0) == 0 || op->name.rfind("psi-s", 0) == 0 || op->name.rfind("psi-kappa", 0) == 0)
      ++parameter_operations;
  EXPECT_EQ(parameter_operations, 36);
  EXPECT_EQ(w(call("psi-kappa-mouthful", {full_psi(), Value(0), Value(1), Value(0)})), "125");
  // The numbers of the second vector are printed two higher between the states: 3 becomes 5 and 7
  // becomes 9.
  EXPECT_EQ(w(call("format-state-sequence", {rd("#(STATE-SEQUENCE #(0 2 1) #(3 7))"), Value(0)})),
            "\"0 -5-> 2 -9-> 1\"");
  EXPECT_EQ(w(call("lbessi0", {Value(0)})), "0.");
  // An assertion and not an expectation, because the pointer is dereferenced below.
  ASSERT_NE(ops.find_global("a-permutation2"), nullptr);
  // Over three frames the first ellipse moves 1 per frame and the second 3.
  Value movie = rd("#((#(ELLIPSE 0 0 0 2 1) #(ELLIPSE 0 20 0 2 1)) (#(ELLIPSE 1 0 0 2 1) #(ELLIPSE 3 20 0 2 1))"
                   " (#(ELLIPSE 2 0 0 2 1) #(ELLIPSE 6 20 0 2 1)))");
  // The model expects speed 1 for its first object and 3 for its second, so the movie matches it
  // in the order given.
  Value psi = rd("#(PSI fast-second (MAGNITUDE-OF-THE-VELOCITY-VECTOR) 2"
                 " #(#((CONTINUOUS 1 0.5) (CONTINUOUS 3 0.5))) #(#(1.0)) #(1.0))");
  Value m = call("classify-ellipse-movie", {caldrakit::list({psi}), movie, ops.find_global("a-permutation2")->get()});
  EXPECT_EQ(w(call("match-permutation", {m})), "(0 1)");
  // With the two ellipses exchanged, the best match has to be the permutation that puts them back.
  m = call("classify-ellipse-movie", {caldrakit::list({psi}), rd(w(marlib::apply_permutation(rd("(1 0)"), movie))),
                                      ops.find_global("a-permutation2")->get()});
  EXPECT_EQ(w(call("match-permutation", {m})), "(1 0)");
  // A generator of the caller's own delivers its candidates as values: the
  // one order it offers wins although the identity scores better.
  Value only_swapped = caldrakit::make_nondeterministic_procedure(
      "SWAPPED", 2, [](std::span<const Value>, caldrakit::Cont<const Value&> k) { return k(rd("(1 0)")); });
  // The movie is the unswapped one again, so (1 0) can only come from the generator passed in.
  m = call("classify-ellipse-movie", {caldrakit::list({psi}), movie, only_swapped});
  EXPECT_EQ(w(call("match-permutation", {m})), "(1 0)");
  ASSERT_NE(ops.find_global("*delta*"), nullptr);
  EXPECT_EQ(caldrakit::number_value(ops.find_global("*delta*")->get()), 1e-11);
}

// The three generators are choice points: one permutation per value, in
// their order, and no value when the counts do not allow one.
TEST(TrainingOperations, PermutationGeneratorsDeliverOnePermutationPerValue) {
  const caldrakit::Operations& ops = caldratest::registered_operations<marlib::register_training_operations>();
  // Each case gives the operation, its arguments and the list of all values delivered, in order.
  // An empty list means no value, while (()) means one value, the empty permutation. The second
  // generator needs equal counts. The third also accepts a smaller first count: 2 out of 3 gives
  // the pairs 01, 02 and 12, each in both orders, six in all.
  const caldratest::ConsoleCase cases[] = {
      {"a-permutation1", "(3 3)", "((0 1 2))"},
      {"a-permutation1", "(2 3)", "()"},
      {"a-permutation1", "(0 0)", "(())"},
      {"a-permutation2", "(3 3)", "((0 1 2) (1 0 2) (1 2 0) (0 2 1) (2 0 1) (2 1 0))"},
      {"a-permutation2", "(2 3)", "()"},
      {"a-permutation2", "(1 1)", "((0))"},
      {"a-permutation3", "(2 3)", "((0 1) (1 0) (0 2) (2 0) (1 2) (2 1))"},
      {"a-permutation3", "(1 2)", "((0) (1))"},
      {"a-permutation3", "(3 3)", "((0 1 2) (1 0 2) (1 2 0) (0 2 1) (2 0 1) (2 1 0))"},
      {"a-permutation3", "(4 3)", "()"},
  };
  caldratest::expect_delivered_values(ops, cases);
  // The global that the classifiers take is the same generator.
  for (const char* name : {"a-permutation1", "a-permutation2", "a-permutation3"}) {
    // Called directly as a procedure here, not by operation name, since a classifier receives the
    // generator in this form.
    Value generator = ops.find_global(name)->get();
    std::string got = w(caldrakit::collect_all([&](caldrakit::Cont<const Value&> k) {
      return caldrakit::call_nondeterministic(generator, {Value(2), Value(2)}, k);
    }));
    // The first generator offers the identity alone, and the other two offer both orders of two
    // objects.
    EXPECT_EQ(got, std::string(name) == "a-permutation1" ? "((0 1))" : "((0 1) (1 0))") << name;
  }
}

TEST(TrainingOperationsDeathTest, PermutationGeneratorsTakeIntegers) {
  const caldrakit::Operations& ops = caldratest::registered_operations<marlib::register_training_operations>();
  // The symbol is refused by name and type before any permutation is delivered.
  EXPECT_EXIT(caldratest::delivered_values(ops, "a-permutation2", {rd("X"), Value(2)}), testing::ExitedWithCode(1),
              leading_text("***** A-PERMUTATION2 Argument is not an INTEGER: X"));
}

}  // namespace
}  // namespace motiontest
