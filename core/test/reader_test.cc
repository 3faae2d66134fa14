/*
 * Checks the reader from text to value, largely by writing the value back with the printer and
 * comparing texts, so the two are tested as a pair. Malformed text is looked at in two ways:
 * try_read returns the message in its result, while read_from_string prints it and ends the
 * process with status 1. Later tests push size and variety: nesting deeper than the C stack could
 * hold, very long tokens and lists, random values sent through write and read, and random text
 * that must end in a value or a known message. The random tests use fixed seeds, so a failure can
 * be repeated.
 */
#include "core/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include <sys/resource.h>

#include "core/globals.h"
#include "core/printer.h"

using namespace caldrakit;

namespace {


// Reads the text and writes the value back, so that kinds are compared too
// (1 and 1. differ in text).
std::string reread(const std::string& text) { return write_to_string(read_from_string(text)); }

struct ReadCase {
  const char* text;
  const char* written;  // the value read, as write gives it
};

TEST(Read, Tokens) {
  // Integers run from -2^29 = -536870912 to 2^29 - 1 = 536870911; the next value on either side is
  // read as a float. Unescaped letters in symbols are upcased, while a backslash keeps the next
  // character as it is. A dot just before the closing parenthesis is an ordinary symbol, and (. b)
  // is simply B. In a string a backslash also takes the next character literally, so \n there is
  // the letter n.
  const ReadCase cases[] = {
      {"1", "1"},
      {"1.", "1."},
      {"1.0", "1."},
      {"1e0", "1."},
      {".1e1", "1."},
      {"536870911", "536870911"},
      {"536870912", "536870912."},
      {"-536870912", "-536870912"},
      {"-536870913", "-536870913."},
      {"+5", "5"},
      {"-5", "-5"},
      {"+.5", "0.5"},
      {"-.5", "-0.5"},
      {"-#x1F", "-31"},
      {"#xff", "255"},
      {"#b101", "5"},
      {"#o17", "15"},
      {"#d12", "12"},
      {"-0.", "0."},
      {"abc", "ABC"},
      {"\\a\\b\\c", "\\a\\b\\c"},
      {"a\\ b", "A\\ B"},
      {"\\1+", "\\1+"},
      {"+", "+"},
      {"-", "-"},
      {"-A", "\\-A"},
      {"...", "\\..."},
      {"(a . b)", "(A . B)"},
      {"(a .)", "(A \\.)"},
      {"(. b)", "B"},
      {"(1 (2 3) #(4))", "(1 (2 3) #(4))"},
      {"#t", "#T"},
      {"#T", "#T"},
      {"#f", "#F"},
      {"#F", "#F"},
      {"#()", "#()"},
      {"()", "()"},
      {"'x", "'X"},
      {"`x", "`X"},
      {",x", ",X"},
      {",@x", ",@X"},
      {"#\\space", "#\\space"},
      {"#\\SPACE", "#\\space"},
      {"#\\Space", "#\\space"},
      {"#\\ ", "#\\space"},
      {"#\\a", "#\\a"},
      {"#\\A", "#\\A"},
      {"#\\(", "#\\("},
      {"#\\linefeed", "#\\newline"},
      {"#\\tab", "#\\tab"},
      {"\"a\\\"b\"", "\"a\\\"b\""},
      {"\"a\nb\"", "\"a\nb\""},
      {"\"\\n\"", "\"n\""},
      {"  ; comment\n 7", "7"},
      {"inf.", "INF."},
      {"-inf.", "\\-INF."},
      {"nan.", "NAN."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reread(c.text), c.written) << c.text;
  }
}

TEST(Read, LookaheadLeavesTheRest) {
  // The quote ends the token a but belongs to the next datum, so it has to stay in the stream.
  StringIStream s("a'b");
  EXPECT_EQ(write_to_string(read(s)), "A");
  EXPECT_EQ(write_to_string(read(s)), "'B");
  EXPECT_TRUE(eof_object_p(read(s)));
  // One letter after # decides; the rest is a new token and reads as the symbol RUE.
  StringIStream t("#true");
  EXPECT_EQ(write_to_string(read(t)), "#T");
  EXPECT_EQ(write_to_string(read(t)), "RUE");
  // A list is complete at its ")": nothing after it is looked at.
  StringIStream u("(1 2)X");
  EXPECT_EQ(write_to_string(read(u)), "(1 2)");
  EXPECT_EQ(u.peek(), 'X');
}

TEST(Read, EndOfFileValue) {
  EXPECT_TRUE(eof_object_p(read_from_string("")));
  // The newline matters: a comment cut off by the end of the text is an error, as the table of
  // messages below shows.
  EXPECT_TRUE(eof_object_p(read_from_string("  ; only a comment\n\t ")));
  StringIStream s("");
  EXPECT_TRUE(eof_object_p(read(s)));
  EXPECT_TRUE(eof_object_p(read(s)));
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST(Read, MalformedTextMessages) {
  // Messages that quote the text do not all treat it alike: -#q1 shows a lower-case q, #q shows Q,
  // and #xff.0 leaves out the base prefix. A sign is accepted before the prefix but not after it,
  // so #x-1F is refused where -#x1F is -31.
  const ErrorCase cases[] = {
      {"(1 2", "Unexpected end-of-file"},
      {"#", "Unexpected end-of-file"},
      {"#\\", "Unexpected end-of-file"},
      {"\\", "Unexpected end-of-file"},
      {"\"abc", "Unexpected end-of-file"},
      {"; no newline", "Unexpected end-of-file"},
      {",", "Unexpected end-of-file"},
      {"#(1", "Unexpected end-of-file"},
      {")", "Poorly formed DATUM: (RIGHT-PAREN)"},
      {"#(1 . 2)", "Poorly formed DATUM: (PERIOD)"},
      {". ", "Poorly formed DATUM: (PERIOD)"},
      {"(a . b c)", "Poorly formed LIST"},
      {"#q", "Invalid # option: Q"},
      {"#*PROCEDURE*", "Invalid # option: *"},
      {"#\\ab", "Unrecognized CHARACTER NAME: AB"},
      {"-#q1", "Invalid number base: q"},
      {"#x-1F", "Illegal digit(s) in integer: -1F"},
      {"#xff.0", "Floating point numbers must be base 10: ff.0"},
      {"1e", "Illegal floating point number: 1e"},
      {"12abc", "Illegal digit(s) in integer: 12abc"},
      {"@x", "Illegal digit(s) in integer: @x"},
      {"1+", "Illegal digit(s) in integer: 1+"},
      {"1.2.3", "Illegal floating point number: 1.2.3"},
  };
  for (const auto& c : cases) {
    StringIStream s(c.text);
    ReadResult r = try_read(s);
    ASSERT_TRUE(r.error.has_value()) << c.text;
    EXPECT_EQ(*r.error, c.message) << c.text;
  }
}

TEST(ReadDeathTest, MalformedTextStopsWithStatusOne) {
  EXPECT_EXIT(read_from_string("(a . b c)"), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* READ Poorly formed LIST\n");
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Deep nesting is read, written, laid out, compared and freed without the C
// stack: run in a child whose stack may not grow past 512 KB, a depth of
// 200,000 would overflow it many times over if any of them recursed.
TEST(ReadDeathTest, DeepNestingNeedsNoStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int depth = 200000;
  auto run = [&] {
    struct rlimit limit;
    ::getrlimit(RLIMIT_STACK, &limit);
    // Only the soft limit is lowered. Linux checks it as the main stack grows, so it takes effect
    // in the running process.
    limit.rlim_cur = 512 * 1024;
    // Each step that can fail has a status of its own, 2 to 7, so the exit code tells which one
    // did.
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) std::exit(2);
    struct Case {
      std::string text, written;
      bool layout;  // pretty-write too (one element a level keeps it on one line)
    };
    // The last text nests in the cdr, so it is one chain of 200000 As ending in B and is written
    // without inner parentheses.
    const Case cases[] = {
        {repeated("(", depth) + "x" + repeated(")", depth), repeated("(", depth) + "X" + repeated(")", depth),
         true},
        {repeated("#(", depth) + repeated(")", depth), repeated("#(", depth) + repeated(")", depth), true},
        {repeated("'", depth) + "x", repeated("'", depth) + "X", false},
        {repeated("(#('", depth) + "1.5" + repeated("))", depth), repeated("(#('", depth) + "1.5" + repeated("))", depth),
         false},
        {repeated("(a . ", depth) + "b" + repeated(")", depth), "(A" + repeated(" A", depth - 1) + " . B)", true},
    };
    for (const Case& c : cases) {
      Value v = read_from_string(c.text);
      if (write_to_string(v) != c.written) std::exit(3);
      if (!equal_p(v, read_from_string(c.written))) std::exit(4);
      if (c.layout) {
        StringOStream s;
        pretty_write(v, s);
        if (!equal_p(v, read_from_string(s.str()))) std::exit(5);
      }
    }
    // Equal down to the innermost element, which differs.
    if (equal_p(read_from_string(cases[3].text), read_from_string(repeated("(#('", depth) + "2.5" + repeated("))", depth))))
      std::exit(6);
    // Unclosed nesting ends in the reader's message.
    StringIStream open(repeated("(", depth));
    // read_from_string would end the process itself here, so try_read is used to get at the
    // message.
    ReadResult r = try_read(open);
    if (!r.error || *r.error != "Unexpected end-of-file") std::exit(7);
    std::exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(Values, DroppingDeepValuesDoesNotRecurse) {
  Value v = kNil;
  // Each round wraps the former value as element 0, so releasing the outermost vector releases a
  // million levels in turn.
  for (int i = 0; i < 1000000; ++i) v = make_vector({v, Value(1.5)});
  int depth = 0;
  for (Value p = v; vector_p(p); p = vector_ref(p, 0)) ++depth;
  EXPECT_EQ(depth, 1000000);
  // Dropping the last reference frees the vector chain here, before the same is tried with pairs
  // nested in the car.
  v = kNil;
  for (int i = 0; i < 1000000; ++i) v = cons(v, cons(Value("x"), kNil));
  EXPECT_EQ(length(v), 2u);
  v = kNil;  // freeing both chains must not overflow the stack
}

TEST(Read, HugeTokenAndLongList) {
  std::string big(1 << 20, '7');
  StringIStream s(big);
  ReadResult r = try_read(s);
  ASSERT_FALSE(r.error.has_value());
  EXPECT_TRUE(flonum_p(r.value));
  std::string long_list = "(";
  for (int i = 0; i < 200000; ++i) long_list += "1 ";
  long_list += ")";
  Value l = read_from_string(long_list);
  EXPECT_EQ(length(l), 200000u);
}

struct NumberCase {
  const char* text;
  int radix;
  const char* result;  // written, or "#F"
};

TEST(StringToNumber, Cases) {
  // Text that is not one number gives #F instead of an error. Blanks around it are allowed, a
  // second number is not. A base prefix overrides the radix argument, so -#x10 in radix 10 is -16,
  // but after several signs a prefix is no longer accepted.
  const NumberCase cases[] = {
      {"30", 10, "30"},   {" 30 ", 10, "30"}, {"2.5", 10, "2.5"}, {"-5", 10, "-5"},
      {"+5", 10, "5"},    {"-ff", 16, "-255"},
      // Leading signs are skipped and the last one counts.
      {"--5", 10, "-5"},  {"+-5", 10, "-5"},  {"-+5", 10, "5"},   {"--", 10, "#F"},
      {"++-.5", 10, "-0.5"}, {"-+ff", 16, "255"}, {"+--#x10", 10, "#F"}, {"- 5", 10, "#F"},
      {"ff", 16, "255"},  {"abc", 10, "#F"},  {"", 10, "#F"},     {"+", 10, "#F"},
      {"12 13", 10, "#F"}, {"1e", 10, "#F"},  {"101", 2, "5"},    {"-#x10", 10, "-16"},
      {"x", 10, "#F"},    {"(1)", 10, "#F"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(write_to_string(string_to_number(c.text, c.radix)), c.result) << c.text;
}

TEST(StringToNumberDeathTest, BadRadix) {
  EXPECT_EXIT(string_to_number("1", 3), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* STRING->NUMBER Argument is not a RADIX: 3\n");
}

// ---------------------------------------------------------------------------
// Round trip: whatever write gives reads back equal.

class RandomValues {
 public:
  explicit RandomValues(unsigned seed) : rng_(seed) {}
  // Kinds 0 to 7 are leaves and 8 to 10 hold further values made one level deeper. From depth 4 on
  // only leaves can be picked, which ends the recursion.
  Value make(int depth) {
    int kind = pick(depth > 3 ? 8 : 11);
    switch (kind) {
      case 0:
        // 1 << 29 is 536870912, so these bounds are exactly the integer range and no value slips
        // into the floats.
        return Value(int(range(-(1 << 29), (1 << 29) - 1)));
      case 1: {
        double mantissa = std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
        int exponent = int(range(-30, 30));
        // Values that 16 digits single out exactly: round to 15 digits first.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", std::ldexp(mantissa, exponent));
        return Value(std::strtod(buf, nullptr));
      }
      case 2: {
        std::string s;
        int n = int(range(0, 6));
        // Zero is left out, but quotes, backslashes and newlines can occur, so the escaping done
        // by write is exercised.
        for (int i = 0; i < n; ++i) s.push_back(char(range(1, 255)));
        return Value(s);
      }
      case 3: {
        std::string s;
        int n = int(range(1, 6));
        for (int i = 0; i < n; ++i) s.push_back(char(range(1, 255)));
        return intern(s);
      }
      case 4: {
        int c = int(range(0, 5));
        static const unsigned char named[] = {9, 10, 12, 13, 32};
        return Value::character(c == 5 ? static_cast<unsigned char>(range(33, 126)) : named[c]);
      }
      case 5:
        return Value::character(static_cast<unsigned char>(range(33, 126)));
      case 6:
        return pick(2) ? kTrue : kFalse;
      case 7:
        return kNil;
      case 8: {
        std::vector<Value> e;
        int n = int(range(0, 4));
        for (int i = 0; i < n; ++i) e.push_back(make(depth + 1));
        return list_from(e);
      }
      case 9: {
        std::vector<Value> e;
        int n = int(range(0, 4));
        for (int i = 0; i < n; ++i) e.push_back(make(depth + 1));
        return make_vector(std::move(e));
      }
      default:
        // The cdr can be of any kind, so this yields improper lists as well as proper ones.
        return cons(make(depth + 1), make(depth + 1));
    }
  }

 private:
  int pick(int n) { return int(range(0, n - 1)); }
  long range(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng_); }
  std::mt19937 rng_;
};

TEST(RoundTrip, RandomValuesReadBackEqual) {
  RandomValues gen(12345);
  for (int i = 0; i < 3000; ++i) {
    Value v = gen.make(0);
    std::string text = write_to_string(v);
    Value back = read_from_string(text);
    ASSERT_TRUE(equal_p(v, back)) << text << " came back as " << write_to_string(back);
    // The 80-column layout reads back equal too.
    StringOStream s;
    pretty_write(v, s);
    ASSERT_TRUE(equal_p(v, read_from_string(s.str()))) << s.str();
  }
}

TEST(RoundTrip, NamedExceptions) {
  // Seventeen digits are not kept; negative zero comes back positive;
  // infinities come back as symbols.
  EXPECT_EQ(reread(write_to_string(Value(0.1 + 0.2))), "0.3");
  // Comparing with 0.0 would not tell the two zeros apart, so the sign bit is examined.
  Value z = read_from_string(write_to_string(Value(-0.0)));
  EXPECT_FALSE(std::signbit(flonum_value(z)));
  EXPECT_TRUE(symbol_p(read_from_string(write_to_string(Value(infinity)))));
  // A character written #\??? reads as ? followed by the symbol ??.
  StringIStream s(write_to_string(Value::character(200)));
  EXPECT_EQ(write_to_string(read(s)), "#\\?");
  EXPECT_EQ(write_to_string(read(s)), "??");
}

// ---------------------------------------------------------------------------
// Random input never crashes, hangs or overflows the reader: every text ends
// in a value, the end-of-file value, or one of the reader's messages.

TEST(ReaderFuzz, RandomTextEndsInValueOrMessage) {
  std::mt19937 rng(4242);
  // Mostly syntax characters, digits and a few letters; about one character in twenty is an
  // arbitrary byte instead, zero included.
  const std::string alphabet = "()#\\\"';.,@`+-0123456789abcdefxXeE \n\t|[]{}*?!tfTF";
  // Entries ending in a colon and a blank are prefixes: the offending text follows them in the
  // real message.
  const std::vector<std::string> messages = {
      "Unexpected end-of-file", "Poorly formed DATUM: (RIGHT-PAREN)",
      "Poorly formed DATUM: (PERIOD)", "Poorly formed LIST", "Invalid # option: ",
      "Unrecognized CHARACTER NAME: ", "Illegal digit(s) in integer: ",
      "Floating point numbers must be base 10: ", "Illegal floating point number: ",
      "Invalid number base: "};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int k = 0; k < n; ++k) {
      if (rng() % 20 == 0)
        text.push_back(char(rng() % 256));
      else
        text.push_back(alphabet[rng() % alphabet.size()]);
    }
    StringIStream s(text);
    // A text has at most 40 characters, so 100 reads are more than enough to reach its end if each
    // read moves forward.
    for (int reads = 0; reads < 100; ++reads) {
      ReadResult r = try_read(s);
      if (r.error) {
        bool known = false;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        for (const auto& m : messages)
          if (r.error->rfind(m, 0) == 0) known = true;
        ASSERT_TRUE(known) << "text: " << text << " message: " << *r.error;
        break;
      }
      if (eof_object_p(r.value)) break;
    }
  }
}

}  // namespace
