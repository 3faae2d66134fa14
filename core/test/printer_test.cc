/*
 * Pins down the exact text the printer gives for values, numbers, format templates and multi-line
 * layouts. Tests hand a value to a printing function and compare the returned string whole, so a
 * change of one blank or digit shows. A refused argument ends the process, so those calls run in a
 * child through EXPECT_EXIT, which checks the exit status and stderr. The layout tests also rest
 * on the stream counting its column, because where a line breaks depends on where the text starts.
 */
#include "core/printer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "core/globals.h"
#include "core/reader.h"

using namespace caldrakit;

namespace {

// intern keeps the case it is given, unlike the reader, so sym("hello") has lower-case letters and
// must be written with escapes.
Value sym(const char* s) { return intern(s); }

struct WriteCase {
  const char* label;
  Value value;
  const char* written;
  const char* displayed;
};

TEST(Write, TextOfEveryKind) {
  // Floats are given with 16 significant digits, so 0.1+0.2 comes out as 0.3 and 1e-11 as
  // 9.999999999999999e-12; a whole float keeps a bare point to stay apart from the integer.
  // Lower-case letters in a symbol are escaped because the reader would upcase them, and 1+
  // because it would be refused as a number. The quote shorthands appear only in written form and
  // only for two-element lists.
  const WriteCase cases[] = {
      {"integer", Value(42), "42", "42"},
      {"negative integer", Value(-7), "-7", "-7"},
      {"1.0", Value(1.0), "1.", "1."},
      {"100.0", Value(100.0), "100.", "100."},
      {"30.0", Value(30.0), "30.", "30."},
      {"0.15", Value(0.15), "0.15", "0.15"},
      {"1e16", Value(1e16), "1e+16", "1e+16"},
      {"1e15", Value(1e15), "1000000000000000.", "1000000000000000."},
      {"1e-11", Value(1e-11), "9.999999999999999e-12", "9.999999999999999e-12"},
      {"2.5e-05", Value(2.5e-05), "2.5e-05", "2.5e-05"},
      {"1e-06", Value(1e-06), "1e-06", "1e-06"},
      {"0.1+0.2", Value(0.1 + 0.2), "0.3", "0.3"},
      {"negative zero", Value(-0.0), "-0.", "-0."},
      {"infinity", Value(infinity), "inf.", "inf."},
      {"minus infinity", Value(minus_infinity), "-inf.", "-inf."},
      {"string with quote", Value("a\"b"), "\"a\\\"b\"", "a\"b"},
      {"string with backslash", Value("a\\b"), "\"a\\\\b\"", "a\\b"},
      {"string with newline", Value("a\nb"), "\"a\nb\"", "a\nb"},
      {"char space", Value::character(' '), "#\\space", " "},
      {"char a", Value::character('a'), "#\\a", "a"},
      {"char newline", Value::character('\n'), "#\\newline", "\n"},
      {"char tab", Value::character('\t'), "#\\tab", "\t"},
      {"char return", Value::character('\r'), "#\\return", "\r"},
      {"char formfeed", Value::character('\f'), "#\\formfeed", "\f"},
      {"char 127", Value::character(127), "#\\???", "\x7f"},
      {"symbol +", sym("+"), "+", "+"},
      {"symbol -", sym("-"), "-", "-"},
      {"symbol 1+", sym("1+"), "\\1+", "1+"},
      {"symbol hello", sym("hello"), "\\h\\e\\l\\l\\o", "hello"},
      {"symbol HELLO", sym("HELLO"), "HELLO", "HELLO"},
      {"symbol SUPPORTED?", sym("SUPPORTED?"), "SUPPORTED?", "SUPPORTED?"},
      {"symbol ...", sym("..."), "\\...", "..."},
      {"symbol -INF", sym("-INF"), "\\-INF", "-INF"},
      {"symbol with space", sym("A B"), "A\\ B", "A B"},
      {"true", kTrue, "#T", "#T"},
      {"false", kFalse, "#F", "#F"},
      {"empty list", kNil, "()", "()"},
      {"quote", list({sym("QUOTE"), sym("X")}), "'X", "(QUOTE X)"},
      {"quasiquote", list({sym("QUASIQUOTE"), sym("X")}), "`X", "(QUASIQUOTE X)"},
      {"unquote", list({sym("UNQUOTE"), sym("X")}), ",X", "(UNQUOTE X)"},
      {"unquote-splicing", list({sym("UNQUOTE-SPLICING"), sym("X")}), ",@X",
       "(UNQUOTE-SPLICING X)"},
      {"three-element quote", list({sym("QUOTE"), sym("X"), sym("Y")}), "(QUOTE X Y)",
       "(QUOTE X Y)"},
      {"improper false tail", cons(sym("A"), kFalse), "(A . #F)", "(A . #F)"},
      {"empty vector", make_vector({}), "#()", "#()"},
      {"vector of empty list", make_vector({kNil}), "#(())", "#(())"},
      {"segment record",
       make_vector({sym("LINE-SEGMENT"), make_vector({Value(1.0), Value(2.0)}),
                    make_vector({Value(3.0), Value(4.0)})}),
       "#(LINE-SEGMENT #(1. 2.) #(3. 4.))", "#(LINE-SEGMENT #(1. 2.) #(3. 4.))"},
      {"list of strings", list({Value("x"), Value(3)}), "(\"x\" 3)", "(x 3)"},
      {"procedure", make_procedure("P", 0, [](std::span<const Value>) { return kNil; }),
       "#*PROCEDURE*", "#*PROCEDURE*"},
      {"eof", Value::eof(), "#*END-OF-FILE*", "#*END-OF-FILE*"},
      {"undefined", Value::undefined(), "#*UNDEFINED*", "#*UNDEFINED*"},
      {"other object", make_ostream_value(&standard_output()), "#*??????*", "#*??????*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_to_string(c.value), c.written) << c.label;
    EXPECT_EQ(display_to_string(c.value), c.displayed) << c.label;
  }
}

TEST(Write, NanIsSpelledWithPoint) {
  // A NaN can carry a sign bit, so either spelling passes.
  std::string t = write_to_string(Value(caldrakit::nan));
  EXPECT_TRUE(t == "nan." || t == "-nan.") << t;
}

struct NumberCase {
  Value x;
  // Either an integer radix or a descriptor list such as (FIX 2).
  Value d;
  const char* text;
};

TEST(NumberToString, BasesAndDescriptors) {
  // Ties go to the even digit: INT gives 2 for 2.5 and 4 for 3.5. The count after FIX is decimals,
  // the count after SCI is significant digits, so 123.5 with (SCI 3) is 1.24e+02 and with (SCI 1)
  // is 1e+02. The value -536870912 is -2^29, the lowest exact integer, whose magnitude has no
  // positive counterpart in the integer range.
  const NumberCase cases[] = {
      {Value(255), Value(16), "ff"},
      {Value(-5), Value(2), "-101"},
      {Value(8), Value(8), "10"},
      {Value(0), Value(2), "0"},
      {Value(2.5), list({intern("INT")}), "2"},
      {Value(3.5), list({intern("INT")}), "4"},
      {Value(3.14159), list({intern("FIX"), Value(2)}), "3.14"},
      {Value(2.5), list({intern("FIX"), Value(0)}), "2"},
      {Value(123.5), list({intern("SCI"), Value(3)}), "1.24e+02"},
      {Value(123.5), list({intern("SCI"), Value(1)}), "1e+02"},
      {Value(1.5), Value(10), "1.5"},
      {Value(-536870912), Value(16), "-20000000"},
      // An integer has no sign, also when the value rounds from below zero.
      {Value(-0.4), list({intern("INT")}), "0"},
      {Value(-0.5), list({intern("INT")}), "0"},
      {Value(-0.6), list({intern("INT")}), "-1"},
      {Value(-1.5), list({intern("FIX"), Value(0)}), "-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_to_string(c.x, c.d), c.text) << write_to_string(c.d);
}

// Formats take any number of digits.
TEST(NumberToString, ManyDigits) {
  // 0.5 supplies the first of the 150 decimals and the zeros the other 149; with SCI the leading 5
  // counts as one of the 120 digits.
  EXPECT_EQ(number_to_string(Value(0.5), list({intern("FIX"), Value(150)})), "0.5" + std::string(149, '0'));
  EXPECT_EQ(number_to_string(Value(0.5), list({intern("SCI"), Value(120)})),
            "5." + std::string(119, '0') + "e-01");
  // 1e300 has 301 digits before the point. The nearest double is not exactly that power of ten, so
  // only the leading 16 digits are compared.
  std::string big = number_to_string(Value(1e300), list({intern("INT")}));
  EXPECT_EQ(big.size(), 301u);
  EXPECT_EQ(big.substr(0, 16), "1000000000000000");
}

TEST(NumberToStringDeathTest, Errors) {
  EXPECT_EXIT(number_to_string(Value("x")), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* NUMBER->STRING Argument is not a NUMBER: \"x\"\n");
  EXPECT_EXIT(number_to_string(Value(3), Value(7)), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* NUMBER->STRING Argument is not a RADIX or FORMAT DESCRIPTOR: 7\n");
  EXPECT_EXIT(number_to_string(Value(1.5), list({intern("FIX"), Value(-1)})), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* NUMBER->STRING Argument is not a RADIX or FORMAT DESCRIPTOR: \\(FIX -1\\)\n");
  // Digits in a base only for exact integers: never a cast of a float.
  struct Refused {
    double x;
    int base;
    const char* shown;
  } refused[] = {{NAN, 16, "nan\\."}, {INFINITY, 2, "inf\\."}, {1e300, 8, "1e\\+300"},
                 {255.0, 16, "255\\."}, {2.5, 2, "2\\.5"}};
  // Even the whole 255.0 is refused in base 16, while base 10 takes a float, as 1.5 does in the
  // table above. The optional minus in the pattern lets a NaN print with either sign.
  for (const auto& r : refused)
    EXPECT_EXIT(number_to_string(Value(r.x), Value(r.base)), testing::ExitedWithCode(1),
                std::string("^\\*\\*\\*\\*\\* NUMBER->STRING Argument is not an INTEGER: -?") + r.shown + "\n")
        << r.x;
}

TEST(Format, Directives) {
  EXPECT_EQ(format_string("~a-~s", "x", "y"), "x-\"y\"");
  EXPECT_EQ(format_string("~A-~S", "x", "y"), "x-\"y\"");
  EXPECT_EQ(format_string("~c~C", Value::character('q'), Value::character('r')), "qr");
  EXPECT_EQ(format_string("a~%b~~"), "a\nb~");
  // With #F or the empty list as destination the text comes back as a string value instead of
  // going to a stream.
  Value r = format(kFalse, "~a", {Value(3)});
  EXPECT_EQ(string_chars(r), "3");
  Value r2 = format(kNil, "~s", {intern("hello")});
  EXPECT_EQ(string_chars(r2), "\\h\\e\\l\\l\\o");
}

TEST(Format, StreamDestinationKeepsColumn) {
  StringOStream s;
  Value dest = make_ostream_value(&s);
  EXPECT_EQ(format(dest, "ab~%cd", {}), kFalse);
  EXPECT_EQ(s.str(), "ab\ncd");
  // A newline resets the column, so only cd counts. The tab then moves from 2 to 8, not to 3.
  EXPECT_EQ(s.column(), 2);
  s.put('\t');
  EXPECT_EQ(s.column(), 8);
}

TEST(FormatDeathTest, Errors) {
  EXPECT_EXIT(format_string("~q"), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* FORMAT Unrecognized OUTPUT DESCRIPTOR in \"~q\"\n");
  EXPECT_EXIT(format_string("~a"), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* FORMAT Too few ARGUMENTS for \"~a\"\n");
  EXPECT_EXIT(format_string("x~"), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* FORMAT FORM ends with a ~:  \"x~\"\n");
  EXPECT_EXIT(format_string("x", 1), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* FORMAT Too many ARGUMENTS for \"x\"\n");
  EXPECT_EXIT(format_string("~c", 1), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* FORMAT Argument is not a CHARACTER: 1\n");
  EXPECT_EXIT(format(Value(3), "x", {}), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* FORMAT Illegal arguments: \\(3 \"x\"\\)\n");
}

std::string pretty(const Value& v) {
  StringOStream s;
  pretty_write(v, s);
  return s.take();
}

Value point(double x, double y) { return make_vector({Value(x), Value(y)}); }

TEST(PrettyWrite, PolygonMovieLayout) {
  Value p1 = make_vector({point(12, 40.5), point(60, 40.5), point(60, 80), point(12, 80)});
  Value p2 = make_vector({point(100.25, 140), point(160, 140), point(160, 199.75), point(100.25, 199.75)});
  // On one line a frame takes 1 + 48 + 1 + 62 + 1 = 113 columns and must break, while its polygons
  // of 48 and 62 columns stay whole.
  Value frame = list({p1, p2});
  // Both slots hold the same frame, and a shared value is written out in full each time.
  Value movie = make_vector({frame, frame});
  // The first element follows its opener directly; later ones stand 3 columns past the start of a
  // vector and 2 past the start of a list. The second frame starts at column 3, so its second
  // polygon is at 3 + 2 = 5.
  EXPECT_EQ(pretty(movie),
            "#((#(#(12. 40.5) #(60. 40.5) #(60. 80.) #(12. 80.))\n"
            "    #(#(100.25 140.) #(160. 140.) #(160. 199.75) #(100.25 199.75)))\n"
            "   (#(#(12. 40.5) #(60. 40.5) #(60. 80.) #(12. 80.))\n"
            "     #(#(100.25 140.) #(160. 140.) #(160. 199.75) #(100.25 199.75))))");
}

TEST(PrettyWrite, KinematicModelLayout) {
  Value model = make_vector({intern("KINEMATIC-MODEL"),
                             make_vector({make_vector({kFalse, kTrue}), make_vector({kFalse, kFalse})}),
                             make_vector({kTrue, kFalse, kTrue}), make_vector({kFalse, kFalse, kTrue}),
                             make_vector({kTrue, kTrue, kFalse}), make_vector({kTrue, kFalse})});
  // Its one-line text is 84 characters, so it breaks.
  ASSERT_EQ(write_to_string(model).size(), 84u);
  // Once a vector breaks, each of its elements takes a line, although several of these would fit
  // side by side.
  EXPECT_EQ(pretty(model),
            "#(KINEMATIC-MODEL\n"
            "   #(#(#F #T) #(#F #F))\n"
            "   #(#T #F #T)\n"
            "   #(#F #F #T)\n"
            "   #(#T #T #F)\n"
            "   #(#T #F))");
}

TEST(PrettyWrite, EightyColumnsFitEightyOneBreak) {
  // A list of one string: "(" + quoted string + ")" = n + 4 characters.
  Value fits = list({Value(std::string(76, 'x'))});
  ASSERT_EQ(write_to_string(fits).size(), 80u);
  EXPECT_EQ(pretty(fits), write_to_string(fits));
  // Two quoted strings of 39 columns, a blank and the parentheses make 81. Two elements are needed
  // here, since a single one would follow the opening parenthesis in any case and leave nowhere to
  // break.
  Value two = list({Value(std::string(37, 'x')), Value(std::string(37, 'y'))});
  ASSERT_EQ(write_to_string(two).size(), 81u);
  EXPECT_EQ(pretty(two), "(\"" + std::string(37, 'x') + "\"\n  \"" + std::string(37, 'y') + "\")");
}

TEST(PrettyWrite, BrokenImproperTailStandsOnItsOwnLine) {
  // On one line this would take 1 + 42 + 1 + 42 + 6 = 92 columns; broken, the dot and the tail
  // share a line with the indent of an element.
  Value v = cons(Value(std::string(40, 'a')), cons(Value(std::string(40, 'b')), kFalse));
  EXPECT_EQ(pretty(v), "(\"" + std::string(40, 'a') + "\"\n  \"" + std::string(40, 'b') +
                           "\"\n  . #F)");
}

TEST(PrettyWrite, StartsAtTheStreamColumn) {
  StringOStream s;
  s.put(std::string(70, ' '));
  // The list is only 11 columns wide, but from column 70 it would end at 81, one too many. Its
  // later elements stand at 70 + 2 = 72.
  pretty_write(list({Value(1), Value(2), Value(3), Value(4), Value(5)}), s);
  std::string pad(72, ' ');
  EXPECT_EQ(s.str().substr(70), "(1\n" + pad + "2\n" + pad + "3\n" + pad + "4\n" + pad + "5)");
}

}  // namespace
