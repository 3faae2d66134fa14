// The stability operations as the console calls them: records, points,
// segments and polygons converted at the entry, the simplex variants
// changing their tableau in place.
#include "stability/console_ops.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "geometry/point.h"
#include "stability/segments.h"
#include "core/test/console_cases.h"

namespace marlib {
namespace {

using caldrakit::Value;

// The tests look operations up by name in this table, so they cover the registration as well as
// the functions behind the names.
const caldrakit::Operations& table() { return caldratest::registered_operations<register_stability_operations>(); }

TEST(StabilityConsoleOps, CallsThroughTheTable) {
  // Each case is an operation's name, its argument list as text, and the printed result. Symbols
  // and booleans print in upper case, and a computed coordinate prints as a real: the midpoint of
  // 0 and 2 is "1.". The two touching cases put distances 2 and 4 on either side of the tolerance
  // 3.0. In both consistency cases v = (0, 1) answers the question, as A.v = 0 and C.v = 1. The
  // two squares of the last case are 10 apart, beyond 3.0, so no contact is found.
  const caldratest::ConsoleCase cases[] = {
      {"midpoint", "(#(LINE-SEGMENT #(0 0) #(2 2)))", "#(1. 1.)"},
      {"swap-endpoints", "(#(LINE-SEGMENT #(0 0) #(2 2)))", "#(LINE-SEGMENT #(2 2) #(0 0))"},
      {"point-touches-point?", "(#(0 0) #(2 0) 3.0)", "#T"},
      {"point-touches-point?", "(#(0 0) #(4 0) 3.0)", "#F"},
      {"transitive-closure", "(#(#(#f #t #f) #(#f #f #t) #(#f #f #f)))", "#(#(#F #T #T) #(#F #F #T) #(#F #F #F))"},
      {"vector-remove", "(#(a b c) 1)", "#(A C)"},
      {"matrix-append", "(#(#(#(1) #(2)) #(#(3) #(4))))", "#(#(1 3) #(2 4))"},
      {"lp-solve-consistent?", "((#(1 0)) () #(0 1))", "#T"},
      {"numrec-consistent?", "((#(1 0)) () #(0 1))", "#T"},
      {"make-contact", "(#(0 10) #(LINE-SEGMENT #(10 10) #(0 10)) #(LINE-SEGMENT #(0 20) #(0 10)) 0 1)",
       "#(CONTACT #(0 10) #(LINE-SEGMENT #(10 10) #(0 10)) #(LINE-SEGMENT #(0 20) #(0 10)) 0 1)"},
      {"kinematic-model-ground?", "(#(KINEMATIC-MODEL #(#(#F)) #() #() #() #(#T)))", "#(#T)"},
      {"all-contacts", "((#(#(0 0) #(10 0) #(10 10) #(0 10)) #(#(20 0) #(30 0) #(30 10) #(20 10))) 3.0)", "()"},
  };
  caldratest::expect_console_cases(table(), cases);
}

TEST(StabilityConsoleOps, SimplexChangesItsTableau) {
  // Maximise x subject to x <= 2: one pivot.
  Value tableau = caldrakit::read_from_string("#(#(0 1) #(2 -1) #(0 0))");
  // The counts 1, 0, 0 declare one less-or-equal row; the third row of the tableau is the work
  // row.
  Value r = caldratest::apply_operation(table(), "patched-simplex", {tableau, Value(1), Value(0), Value(0)});
  EXPECT_TRUE(caldrakit::pair_p(r)) << caldrakit::write_to_string(r);
  // The optimum is read from the caller's own value, which shows that the operation wrote back
  // into it. The pivot brings x to 2, so the objective's constant goes from 0 to 0 + 1 * 2 = 2.
  EXPECT_EQ(caldrakit::number_value(caldrakit::vector_ref(caldrakit::vector_ref(tableau, 0), 0)), 2.0)
      << caldrakit::write_to_string(tableau);
}

// The rows of the stability program of a frame of line segments, as the
// library builds them, and the sizes of the matrices and vectors that go
// with the segments checked at the entry.
TEST(StabilityConsoleOps, LineSegmentRowsByName) {
  // Both sides start from this one text: the operation gets it as an argument, and the library
  // gets the segments converted from it below, so the coordinates agree.
  const char* segments_text = "(#(LINE-SEGMENT #(0 0) #(10 0)) #(LINE-SEGMENT #(0 0) #(0 10)))";
  LineSegments segments;
  for (const Value& l : caldrakit::list_to_vector(caldrakit::read_from_string(segments_text)))
    segments.push_back(caldrakit::line_segment_from_value(l));
  // Boxes the numbers as reals, so that they print in the form the operation's own results have.
  auto reals = [](const double* x, int n) {
    std::vector<Value> out;
    for (int k = 0; k < n; ++k) out.push_back(caldrakit::make_flonum(x[k]));
    return caldrakit::make_vector(std::move(out));
  };
  // Prints a matrix as a list of row vectors; one without rows prints as "()".
  auto rows = [&](const LpMatrix& m) {
    std::vector<Value> out;
    for (int r = 0; r < m.rows; ++r) out.push_back(reals(m.row(r), m.cols));
    return caldrakit::write_to_string(caldrakit::list_from(out));
  };
  // The same matrix as the text #(#(#f #t) #(#f #f)) passed to the operations below: a single
  // joint, from segment 0 to segment 1. The two must be changed together.
  const BoolMatrix joints = {{0, 1}, {0, 0}};
  // The segments' text is itself a parenthesised list, so inside the outer parentheses it counts
  // as one argument, followed by whatever `rest` holds.
  auto args = [&](const char* rest) { return caldratest::console_arguments((std::string("(") + segments_text + " " + rest + ")").c_str()); };
  auto call = [&](const char* name, const char* rest) {
    return caldrakit::write_to_string(caldratest::apply_operation(table(), name, args(rest)));
  };
  // The text passed holds no switches, so the library's side takes those of the current options;
  // the comparison relies on the operation building its rows under the same ones.
  EXPECT_EQ(call("make-inequalities-for-line-segments-on-same-layer", "#(#(#f #t) #(#f #f))"),
            rows(make_inequalities_for_line_segments_on_same_layer(segments, joints, marlib::current_stability_options().switches)));
  EXPECT_EQ(call("make-equations-for-joints-with-i-rigid", "#(#(#f #t) #(#f #f))"),
            rows(make_equations_for_joints_with_i_rigid(segments, joints, marlib::current_stability_options().switches)));
  EXPECT_EQ(call("make-equations-for-joints-with-j-rigid", "#(#(#f #t) #(#f #f))"),
            rows(make_equations_for_joints_with_j_rigid(segments, joints, marlib::current_stability_options().switches)));
  EXPECT_EQ(call("make-equations-for-joints-with-w-rigid", "#(#(#f #t) #(#f #f))"),
            rows(make_equations_for_joints_with_w_rigid(segments, joints, marlib::current_stability_options().switches)));
  EXPECT_EQ(call("make-equations-for-ground", "#(#t #f)"), rows(make_equations_for_ground(segments, BoolVector{1, 0})));
  // This one gives a single vector and takes the segments alone, so it goes round `call` and is
  // printed by `reals`.
  std::vector<double> dpe = make_equation_for_dpe(segments);
  EXPECT_EQ(caldrakit::write_to_string(caldratest::apply_operation(
                table(), "make-equation-for-dpe", caldratest::console_arguments((std::string("(") + segments_text + ")").c_str()))),
            caldrakit::write_to_string(reals(dpe.data(), int(dpe.size()))));
  // Two empty lists would also compare equal above, so this makes sure that the joint really
  // yields rows.
  EXPECT_NE(call("make-equations-for-joints-with-i-rigid", "#(#(#f #t) #(#f #f))"), "()");
}

// Each refusal ends the process with status 1, so each call runs in a death test's child process,
// and the pattern is matched against its error output.
TEST(StabilityConsoleOpsDeathTest, LineSegmentRowsRefuseMatricesOfAnotherSize) {
  const std::string two = "(#(LINE-SEGMENT #(0 0) #(10 0)) #(LINE-SEGMENT #(0 0) #(0 10))) ";
  auto run = [&](const char* name, const std::string& rest) {
    caldratest::apply_operation(table(), name, caldratest::console_arguments(("(" + two + rest + ")").c_str()));
  };
  // One flag for two segments; the message ends with the refused argument as the printer writes
  // it.
  EXPECT_EXIT(run("make-equations-for-ground", "#(#t)"), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* MAKE-EQUATIONS-FOR-GROUND Argument does not match the number of line segments: #\\(#T\\)");
  // Square, but 3 by 3 where two segments need 2 by 2.
  EXPECT_EXIT(run("make-equations-for-joints-with-w-rigid", "#(#(#f #f #f) #(#f #f #f) #(#f #f #f))"),
              testing::ExitedWithCode(1), "MAKE-EQUATIONS-FOR-JOINTS-WITH-W-RIGID Argument does not match");
  // The number of rows is right and only the second row is short, so a check of the row count
  // alone would let this through.
  EXPECT_EXIT(run("make-inequalities-for-line-segments-on-same-layer", "#(#(#f #f) #(#f))"), testing::ExitedWithCode(1),
              "MAKE-INEQUALITIES-FOR-LINE-SEGMENTS-ON-SAME-LAYER Argument does not match");
}

}  // namespace
}  // namespace marlib
