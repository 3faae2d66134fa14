/*
 * Checks sorting, merging, least-element search and topological ordering on Lisp lists held as
 * Value and on C++ vectors. Elements are read from text, passed through the operation under test
 * and turned back into a string of names or a printed list, so each expectation is a short
 * literal. Ties matter as much as order: the same table drives the generic and the typed overloads
 * and demands one identical result from both. Death tests cover inputs with no answer and set the
 * global program name, which prefixes the fatal message.
 */
#include "core/sort.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/strings.h"

namespace caldrakit {
namespace {

// Symbols come out of the reader in upper case, so an element written as e1 is expected as E1.
Value rd(const std::string& s) { return read_from_string(s); }
std::string wr(const Value& v) { return write_to_string(v); }

Value lt(const Value& a, const Value& b) { return Value::boolean(num_lt(a, b)); }
Value le(const Value& a, const Value& b) { return Value::boolean(num_le(a, b)); }
Value key(const Value& e) { return car(e); }
Value self(const Value& e) { return e; }

// Elements (key name); the names of a list in order.
std::string names(const Value& l) {
  std::string out;
  for (Value a = l; !null_p(a); a = cdr(a)) out += concat(out.empty() ? "" : " ", wr(car(cdr(car(a)))));
  return out;
}

struct Keyed {
  int key;
  std::string name;
  bool operator==(const Keyed&) const = default;
};
std::string names(const std::vector<Keyed>& v) {
  std::string out;
  for (const auto& e : v) out += (out.empty() ? "" : " ") + e.name;
  return out;
}
// Copies a list of (key name) elements into a vector for the typed overloads. Names keep their
// printed upper-case form, so one expected string serves both representations.
std::vector<Keyed> keyed(const Value& l) {
  std::vector<Keyed> v;
  for (Value a = l; !null_p(a); a = cdr(a))
    v.push_back({int(integer_value(car(car(a)))), wr(car(cdr(car(a))))});
  return v;
}

// Which of equally ranked elements comes first, for the generic and the
// typed versions alike.
TEST(SortTies, SortMergeAndMinpBreakTiesByTheirFixedOrders) {
  // The sort orders agree with dealing alternate elements into two halves and merging them, the
  // second half winning when the test is false. For four equal keys under less-than, (e1 e3)
  // becomes e3 e1, (e2 e4) becomes e4 e2, and the merge gives e4 e2 e3 e1. Under less-or-equal a
  // tie passes the test, so three equal keys give e1 e3, then e2.
  struct Case {
    const char* name;
    const char* op;  // "sort<", "sort<=", "minp<", "minp<="
    const char* elements;
    const char* expected;
  } cases[] = {
      {"two equal keys", "sort<", "((0 e1) (0 e2))", "E2 E1"},
      {"three equal keys", "sort<", "((0 e1) (0 e2) (0 e3))", "E2 E3 E1"},
      {"four equal keys", "sort<", "((0 e1) (0 e2) (0 e3) (0 e4))", "E4 E2 E3 E1"},
      {"five equal keys", "sort<", "((0 e1) (0 e2) (0 e3) (0 e4) (0 e5))", "E4 E2 E3 E5 E1"},
      {"three equal keys, less-or-equal", "sort<=", "((0 e1) (0 e2) (0 e3))", "E1 E3 E2"},
      {"two keys twice", "sort<", "((1 e1) (0 e2) (1 e3) (0 e4))", "E4 E2 E3 E1"},
      {"least of keys 2 1 1 3, less-than", "minp<", "((2 e1) (1 e2) (1 e3) (3 e4))", "E3"},
      {"least of keys 2 1 1 3, less-or-equal", "minp<=", "((2 e1) (1 e2) (1 e3) (3 e4))", "E2"},
      {"least of equal keys, less-than", "minp<", "((5 e1) (5 e2) (5 e3))", "E3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value l = rd(c.elements);
    std::string op = c.op;
    // Only the last character separates the two tests: "sort<" ends in '<', while "sort<=" ends in
    // '='.
    bool strict = op.back() == '<';
    auto test = [&](const Value& a, const Value& b) { return strict ? lt(a, b) : le(a, b); };
    auto typed_test = [&](int a, int b) { return strict ? a < b : a <= b; };
    std::vector<Keyed> v = keyed(l);
    if (op.starts_with("sort")) {
      EXPECT_EQ(names(sort(l, test, key)), c.expected);
      EXPECT_EQ(names(sort(v, typed_test, [](const Keyed& e) { return e.key; })), c.expected);
    } else {
      // minp takes no key function, so the key lookup is folded into the predicate. With
      // less-than, a tie fails and the later element replaces the current best: keys 2 1 1 3 move
      // from e1 to e2 to e3, and e3 then holds against e4.
      auto by_key = [&](const Value& a, const Value& b) { return test(key(a), key(b)); };
      // minp returns a bare element, so it is wrapped in a one-element list for names to walk.
      EXPECT_EQ(names(list({minp(by_key, l)})), c.expected);
      EXPECT_EQ(minp([&](const Keyed& a, const Keyed& b) { return typed_test(a.key, b.key); }, v).name, c.expected);
    }
  }
}

TEST(SortTies, MergeTakesTheSecondListsElementOnATie) {
  Value s = rd("((5 a))"), t = rd("((5 b))");
  EXPECT_EQ(names(merge(s, t, lt, key)), "B A");
  EXPECT_EQ(names(merge(s, t, le, key)), "A B");
  std::vector<Keyed> ts = keyed(s), tt = keyed(t);
  EXPECT_EQ(names(merge(ts, tt, [](int a, int b) { return a < b; }, [](const Keyed& e) { return e.key; })), "B A");
}

TEST(Sort, OrdersByKey) {
  EXPECT_EQ(wr(sort(rd("(3 1 2)"), lt, self)), "(1 2 3)");
  EXPECT_EQ(wr(sort(rd("(4 3 2 1 0)"), lt, self)), "(0 1 2 3 4)");
  EXPECT_EQ(wr(sort(rd("(2.5 -1 7 0 2.5 3)"), lt, self)), "(-1 0 2.5 2.5 3 7)");
  Value one = rd("(1)");
  // One-element and empty lists come back as the argument itself, not as a copy.
  EXPECT_TRUE(sort(one, lt, self) == one);
  EXPECT_TRUE(sort(kNil, lt, self) == kNil);
  EXPECT_EQ(sort(std::vector<int>{3, 1, 2}, [](int a, int b) { return a < b; }), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(wr(merge(rd("(1 3)"), rd("(2 4)"), lt, self)), "(1 2 3 4)");
  Value rest = rd("(7 8)");
  Value m = merge(rd("(1)"), rest, lt, self);
  EXPECT_TRUE(cdr(m) == rest);  // the remaining list itself
  EXPECT_TRUE(merge(kNil, rest, lt, self) == rest);
}

TEST(Sort, KeysAreComputedAfreshForEveryComparison) {
  int key_calls = 0, comparisons = 0;
  auto counting_key = [&](const Value& e) {
    ++key_calls;
    return e;
  };
  auto counting_lt = [&](const Value& a, const Value& b) {
    ++comparisons;
    return lt(a, b);
  };
  // The four comparisons are 1 with 2, 3 with 2, 3 with 4 and 5 with 4. The second list is then
  // empty and 5 is attached without a test. Two key calls per comparison make eight, so a version
  // that cached keys would fail here.
  merge(rd("(1 3 5)"), rd("(2 4)"), counting_lt, counting_key);
  EXPECT_EQ(comparisons, 4);
  EXPECT_EQ(key_calls, 2 * comparisons);
}

TEST(Sort, EveryOther) {
  EXPECT_EQ(wr(every_other(rd("(a b c d e)"))), "(A C E)");
  EXPECT_EQ(wr(every_other(rd("(a b)"))), "(A)");
  Value one = rd("(a)");
  // With fewer than two elements there is nothing to skip, and the argument itself is returned.
  EXPECT_TRUE(every_other(one) == one);
  EXPECT_TRUE(every_other(kNil) == kNil);
}

// The predicate is called on pairs, so a single element must be returned with no call at all.
TEST(Sort, MinpOfOneElementDoesNotAsk) {
  int calls = 0;
  Value l = rd("(x)");
  EXPECT_EQ(wr(minp(
                [&](const Value&, const Value&) {
                  ++calls;
                  return kTrue;
                },
                l)),
            "X");
  EXPECT_EQ(calls, 0);
}

TEST(Sort, TopologicalSort) {
  auto before = [](const Value& y, const Value& x) { return lt(key(y), key(x)); };
  EXPECT_EQ(names(topological_sort(before, rd("((3 c) (1 a) (2 b))"))), "A B C");
  // With no constraints the input order survives, because the first unblocked element is taken
  // each time.
  EXPECT_EQ(names(topological_sort([](const Value&, const Value&) { return kFalse; }, rd("((3 c) (1 a) (2 b))"))),
            "C A B");
  // Only y before x constraints count: c must precede a, b is free and first in l.
  auto c_before_a = [](const Value& y, const Value& x) {
    return Value::boolean(wr(y) == "(0 C)" && wr(x) == "(0 A)");
  };
  // First a is blocked by c, so b goes out. The next scan still finds a blocked and takes c, which
  // frees a.
  EXPECT_EQ(names(topological_sort(c_before_a, rd("((0 a) (0 b) (0 c))"))), "B C A");
  // The same object twice is placed once.
  Value e = rd("(1 a)");
  EXPECT_EQ(names(topological_sort(before, list({e, rd("(0 z)"), e}))), "Z A");
  // In the typed version equal values count as the same element, so the second 1 disappears from
  // the result.
  EXPECT_EQ(topological_sort([](int y, int x) { return y < x; }, std::vector<int>{3, 1, 2, 1}),
            (std::vector<int>{1, 2, 3}));
}

// The threadsafe style runs each death statement in a freshly started process. The name set here
// is what the patterns expect before the colon, and TearDown puts back the false default for other
// tests.
class SortDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program = intern("quilmar");
  }
  void TearDown() override { program = kFalse; }
};

// Lists and vectors; equal neighbours are in order, a pair out of order
// anywhere is not.
TEST(Sort, SortedPOverListsAndVectors) {
  // sorted_p receives its predicate as a procedure Value, so the comparison is wrapped with its
  // name and an arity of two.
  const Value less = make_procedure("<", 2, [](std::span<const Value> a) { return lt(a[0], a[1]); });
  const struct {
    const char* sequence;
    bool sorted;
  } cases[] = {
      {"#(1 2 2 3)", true}, {"(1 2 2 3)", true}, {"#(3 2 1)", false}, {"(1 3 2)", false},
      {"()", true},         {"#()", true},       {"#(7)", true},      {"(7)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted_p(rd(c.sequence), less), c.sorted) << c.sequence;
}

TEST_F(SortDeathTest, ImpossibleStates) {
  EXPECT_EXIT(minp(lt, kNil), ::testing::ExitedWithCode(255), "^quilmar: This shouldn't happen\n$");
  EXPECT_EXIT(minp([](int a, int b) { return a < b; }, std::vector<int>{}), ::testing::ExitedWithCode(255),
              "^quilmar: This shouldn't happen\n$");
  // Answering true for every pair makes a and b each precede the other, so no element can be
  // placed first.
  auto each_first = [](const Value&, const Value&) { return kTrue; };
  EXPECT_EXIT(topological_sort(each_first, rd("(a b)")), ::testing::ExitedWithCode(255),
              "^quilmar: This shouldn't happen\n$");
}

}  // namespace
}  // namespace caldrakit
