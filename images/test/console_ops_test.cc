// The image operations as the console calls them: records built and
// changed through their families, arguments converted at the entry, the
// in-place filters changing the matrix they are given.
#include "images/console_ops.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/test/console_cases.h"

namespace caldrakit {
namespace {

// One table shared by the tests that only call operations. It is const, so a test that defines an
// operation of its own must build another table.
const Operations& table() { return caldratest::registered_operations<register_image_operations>(); }

TEST(ImageConsoleOps, CallsThroughTheTable) {
  // Results are compared as printed text, hence the upper-case symbols. Points hold the column
  // before the row: the #T in row 0, column 1 comes out as (1 0). The point order looks at the row
  // first, so (5 1) precedes (0 2). Movie frame 0 is numbered 00001 in its pathname.
  const caldratest::ConsoleCase cases[] = {
      {"make-pgm", "(#f 255 #(#(1 2) #(3 4)))", "#(PGM #F 255 #(#(1 2) #(3 4)))"},
      {"pgm-grey", "(#(PGM #F 255 #(#(1 2))))", "#(#(1 2))"},
      {"ppm?", "(#(PPM #F 255 #(#(1)) #(#(2)) #(#(3))))", "#T"},
      {"ppm-rgb-ref", "(#(PPM #F 255 #(#(1 4)) #(#(2 5)) #(#(3 6))) 0 1)", "#(4 5 6)"},
      {"point<", "(#(5 1) #(0 2))", "#T"},
      {"point<", "(#(0 2) #(5 1))", "#F"},
      {"pbm->points", "(#(PBM #F #(#(#F #T) #(#T #F))))", "(#(1 0) #(0 1))"},
      {"mode", "((1 2 2 3))", "2"},
      {"quantize", "(17 5)", "15"},
      {"pnm-movie-frame-pathname", "(\"movie.pgm\" 0)", "\"movie_00001.pgm\""},
  };
  for (const auto& c : cases) EXPECT_EQ(caldratest::run_console_case(table(), c), c.expected) << c.operation << c.arguments;
}

// The filters change the image matrix they are given and give #F, so the
// result is seen in the matrix afterwards.
TEST(ImageConsoleOps, InPlaceFiltersChangeTheirMatrix) {
  // With three taps the centre is tap 1. The kernel 1 0 0 takes the left neighbour, so the row 0 1
  // 2 becomes 0 0 1; 0 0 1 along y takes the row below, and the last row becomes zeros. The kernel
  // 0 1 0 keeps the values but makes them floats. A null text asks only that the matrix has
  // changed.
  struct Case {
    const char* operation;
    const char* extra;  // the arguments after the matrix
    const char* after;
  } cases[] = {
      {"image-filter-x!", "(#(0 1 0))", "#(#(0. 1. 2.) #(3. 4. 5.))"},
      {"image-filter-x!", "(#(1 0 0))", "#(#(0. 0. 1.) #(0. 3. 4.))"},
      {"image-filter-y!", "(#(0 0 1))", "#(#(3. 4. 5.) #(0. 0. 0.))"},
      {"smooth-image!", "(1)", nullptr},
  };
  for (const auto& c : cases) {
    // Read afresh for each case, since the operation overwrites it; args refers to the same
    // matrix, so the change shows here.
    Value matrix = read_from_string("#(#(0 1 2) #(3 4 5))");
    std::vector<Value> args{matrix};
    for (const Value& a : caldratest::console_arguments(c.extra)) args.push_back(a);
    EXPECT_EQ(write_to_string(caldratest::apply_operation(table(), c.operation, args)), "#F") << c.operation;
    if (c.after)
      EXPECT_EQ(write_to_string(matrix), c.after) << c.operation << c.extra;
    else
      EXPECT_NE(write_to_string(matrix), "#(#(0 1 2) #(3 4 5))") << c.operation;
  }
  // The filters are registered only under names ending in an exclamation mark, so a lookup without
  // it must find nothing.
  for (const char* old_name : {"image-filter-x", "image-filter-y", "image-diff-x", "image-diff-y", "smooth-image"})
    EXPECT_EQ(table().find(old_name), nullptr) << old_name;
}

// The record setters store into the record itself.
TEST(ImageConsoleOps, RecordSettersRoundTrip) {
  Value pgm = read_from_string("#(PGM #F 255 #(#(1)))");
  caldratest::apply_operation(table(), "set-pgm-maxval!", {pgm, Value(15)});
  caldratest::apply_operation(table(), "set-pgm-raw?!", {pgm, kTrue});
  // The maxval is checked through its getter and the raw flag in the printed record, where they
  // stand third and second.
  EXPECT_EQ(write_to_string(caldratest::apply_operation(table(), "pgm-maxval", {pgm})), "15");
  EXPECT_EQ(write_to_string(pgm), "#(PGM #T 15 #(#(1)))");
}

// A procedure argument: an operation of the table taken as a value.
TEST(ImageConsoleOps, ProcedureArguments) {
  Operations ops;
  register_image_operations(ops);
  // For i = 0 .. 4 the values are 4, 1, 0, 1, 4, so the minimum 0 lies at 2. The maximum 4 also
  // shows that the bound 5 is excluded, as i = 5 would give 9.
  ops.define("square", {"i"}, [](std::int64_t i) { return (i - 2) * (i - 2); });
  Value square = caldratest::operation_value(ops, "square");
  EXPECT_EQ(write_to_string(caldratest::apply_operation(ops, "argmin-n", {square, Value(5)})), "2");
  EXPECT_EQ(write_to_string(caldratest::apply_operation(ops, "min-n", {square, Value(5)})), "0");
  EXPECT_EQ(write_to_string(caldratest::apply_operation(ops, "max-n", {square, Value(5)})), "4");
}

TEST(ImageConsoleOpsDeathTest, ArgumentsAreCheckedAtTheEntry) {
  // Just one argument has the wrong type: 1.5 in third place here, and the string in seventh place
  // in the next check.
  EXPECT_DEATH(caldratest::apply_operation(table(), "clip-mpeg", caldratest::console_arguments("(\"a\" \"b\" 1.5 2)")),
               "CLIP-MPEG.*Argument is not an INTEGER");
  EXPECT_DEATH(caldratest::apply_operation(table(), "pnm->pgm-edges", caldratest::console_arguments("(#(PGM #F 255 #(#(1))) 1 1 1 1 1 \"x\" 1)")),
               "PNM->PGM-EDGES.*Argument is not an INTEGER");
}

}  // namespace
}  // namespace caldrakit

namespace caldrakit {
namespace {

// The subset choice delivers every sub-list of n elements, those keeping
// earlier elements first.
TEST(ImageConsoleOps, SubsetsOfASize) {
  // Size 0 delivers one empty subset, printed (()), even from an empty list. A size above the
  // length or below zero delivers nothing at all, printed ().
  const caldratest::ConsoleCase cases[] = {
      {"a-subset-of-size", "(2 (p q r))", "((P Q) (P R) (Q R))"},
      {"a-subset-of-size", "(2 (0 1 2 3))", "((0 1) (0 2) (0 3) (1 2) (1 3) (2 3))"},
      {"a-subset-of-size", "(3 (p q r))", "((P Q R))"},
      {"a-subset-of-size", "(0 (p q r))", "(())"},
      {"a-subset-of-size", "(0 ())", "(())"},
      {"a-subset-of-size", "(4 (p q r))", "()"},
      {"a-subset-of-size", "(-1 (p q r))", "()"},
  };
  caldratest::expect_delivered_values(caldratest::registered_operations<register_image_operations>(), cases);
}

TEST(ImageConsoleOpsDeathTest, SubsetsOfASizeCheckTheirArguments) {
  const Operations& ops = caldratest::registered_operations<register_image_operations>();
  EXPECT_EXIT(caldratest::delivered_values(ops, "a-subset-of-size", {Value(1), Value(2)}), testing::ExitedWithCode(1),
              "A-SUBSET-OF-SIZE Argument is not a LIST: 2");
  // The size is checked even though the list is empty. The exit status must be exactly 1, as for a
  // run-time error.
  EXPECT_EXIT(caldratest::delivered_values(ops, "a-subset-of-size", {intern("N"), kNil}), testing::ExitedWithCode(1),
              "A-SUBSET-OF-SIZE Argument is not an INTEGER: N");
}

}  // namespace
}  // namespace caldrakit
