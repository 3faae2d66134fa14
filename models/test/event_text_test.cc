/*
 * Checks how an event and its interval texts become one line, and how object indices in the event
 * turn into names. The global colours selects the naming: false or the empty list gives characters
 * counted from A, and another value is indexed as a vector of names.
 */
#include "models/event_text.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/reader.h"
#include "models/parameters.h"
#include "test_util.h"

namespace marlib {
namespace {

using caldrakit::intern;
using caldrakit::make_vector;
using caldrakit::read_from_string;

// Since colours is global, it is reset on both sides of each test so that no palette carries over
// into another.
struct EventTextTest : ::testing::Test {
  void SetUp() override { colours = caldrakit::kFalse; }
  void TearDown() override { colours = caldrakit::kFalse; }
};

TEST_F(EventTextTest, LettersWithoutColours) {
  Value pick_up = read_from_string("(PICK-UP 0 1 2)");
  EXPECT_EQ(format_event(pick_up, {"[1,5]", "[7,9]"}), "(PICK-UP A B C)@{[1,5], [7,9]}");
  EXPECT_EQ(format_event(pick_up, {"[1,5]"}), "(PICK-UP A B C)@{[1,5]}");
  EXPECT_EQ(format_event(pick_up, {}), "(PICK-UP A B C)@{}");
  EXPECT_EQ(format_event(read_from_string("(SUPPORTED? 3)"), {"x"}), "(SUPPORTED? D)@{x}");
  // The empty list counts as false.
  colours = caldrakit::kNil;
  EXPECT_EQ(format_event(read_from_string("(ATTACHED? 0 25)"), {}), "(ATTACHED? A Z)@{}");
}

TEST_F(EventTextTest, NamesPastZFollowTheCharacterTable) {
  struct Case {
    long k;
    const char* written;
  } cases[] = {{0, "A"}, {25, "Z"}, {26, "\\["}, {30, "_"}, {31, "\\`"}, {32, "\\a"}, {190, "\\\xff"}};
  // The character code is 65 + k: 26 gives 91, the bracket, and 190 gives 255, the last 8-bit
  // code. The backslashes come from the written form of the symbol.
  for (const auto& c : cases)
    EXPECT_EQ(caldrakit::write_to_string(colour_of(c.k)), c.written) << c.k;
}

TEST_F(EventTextTest, ColoursNameTheObjects) {
  colours = make_vector({intern("RED"), intern("GREEN"), intern("BLUE")});
  EXPECT_EQ(format_event(read_from_string("(PICK-UP 0 1 2)"), {"i"}),
            "(PICK-UP RED GREEN BLUE)@{i}");
  EXPECT_EQ(format_event(read_from_string("(SUPPORTS? 2 0)"), {}), "(SUPPORTS? BLUE RED)@{}");
  // Elements read from a colours file keep their own text form.
  colours = make_vector({Value("red"), intern("MOVING")});
  // Names appear in written form, so a string keeps its quotes while a symbol stands bare.
  EXPECT_EQ(format_event(read_from_string("(CONTACTS? 0 1)"), {}), "(CONTACTS? \"red\" MOVING)@{}");
}

TEST_F(EventTextTest, BadIndicesAndColours) {
  EXPECT_RUNTIME_ERROR(
      {
        colours = make_vector({intern("RED")});
        colour_of(1);
      },
      "VECTOR-REF Index is not in bounds: 1");
  // A value that is neither false nor empty is indexed without falling back to letters, even a
  // number.
  EXPECT_RUNTIME_ERROR(
      {
        colours = Value(5);
        colour_of(0);
      },
      "VECTOR-REF Argument is not a VECTOR: 5");
  // 65 + 191 = 256 is one past the last character. This check needs colours to be false, so the
  // assignments above must not outlast their own checks.
  EXPECT_RUNTIME_ERROR(colour_of(191), "INTEGER->CHAR Argument not an unsigned 8-bit INTEGER: 256");
}

}  // namespace
}  // namespace marlib
