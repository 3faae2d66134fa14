/*
 * Checks set operations on lists and on std::vector, in particular which elements, order and
 * objects a result keeps. The comparison used depends on the variant: plain names compare
 * structure, q compares identity, v compares numbers by value, and p takes the caller's predicate.
 * The vt forms also accept #T in place of a list, standing for the universal set. Equivalence
 * classes are tested both with comparison against a representative and with closure over a
 * relation that need not be transitive.
 */
#include "core/sets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {
namespace {

Value rd(const char* s) { return read_from_string(s); }
std::string wr(const Value& v) { return write_to_string(v); }

// Wraps the bool of num_eq, as the p forms expect a predicate that returns a Value.
Value num_equal(const Value& a, const Value& b) { return Value::boolean(num_eq(a, b)); }

TEST(Sets, AdjoinReturnsItsListWhenPresent) {
  Value l = rd("(1 2 3)");
  EXPECT_TRUE(adjoinq(Value(2), l) == l);
  Value longer = adjoinq(Value(4), l);
  EXPECT_EQ(wr(longer), "(4 1 2 3)");
  // The new element goes into one new pair in front of the old list, which is shared and left
  // unchanged.
  EXPECT_TRUE(cdr(longer) == l);
  Value strings = list({Value("a")});
  EXPECT_TRUE(adjoin(Value("a"), strings) == strings);
  EXPECT_EQ(length(adjoinq(Value("a"), strings)), 2u);  // a different string object
  // Under num_equal the inexact 2.0 matches the exact 2, so the list comes back as it was.
  EXPECT_TRUE(adjoinp(num_equal, Value(2.0), l) == l);
}

TEST(Sets, ResultsKeepTheOrderOfTheFirstArgument) {
  struct Case {
    const char* name;
    // This pointer type selects the overloads over Value, since names such as union_ also exist
    // for std::vector.
    Value (*op)(const Value&, const Value&);
    const char* s;
    const char* t;
    const char* expected;
  } cases[] = {
      {"union", union_, "(1 2 3)", "(3 4)", "(1 2 3 4)"},
      {"union keeps s's duplicates", union_, "(1 1)", "(2)", "(1 1 2)"},
      {"intersection", intersection, "(3 1 2 3)", "(3 2)", "(3 2 3)"},
      {"set-difference", set_difference, "(3 1 2 3)", "(3 2)", "(1)"},
      {"unionq of symbols", unionq, "(b a c)", "(c d)", "(B A C D)"},
      {"intersectionv", intersectionv, "(2.5 1 3)", "(3 2.5)", "(2.5 3)"},
      {"set-differencev", set_differencev, "(2.5 1)", "(2.5)", "(1)"},
      {"structural union", union_, "((1) (2))", "((2))", "((1) (2))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wr(c.op(rd(c.s), rd(c.t))), c.expected);
  }
  Value t = rd("(3 4)");
  // Elements of s that also occur in t are dropped from the front part: 3 is left out, and 1 and 2
  // are put before t. Duplicates within s are not removed, as the row with (1 1) shows.
  Value u = union_(rd("(1 2 3)"), t);
  EXPECT_TRUE(cdr(cdr(u)) == t);  // t itself, not a copy
  // The earliest occurrence stays: of 2 1 2 3 1 the second 2 and the second 1 go.
  EXPECT_EQ(wr(remove_duplicates(rd("(2 1 2 3 1)"))), "(2 1 3)");
  EXPECT_EQ(wr(remove_duplicatesv(rd("(2.5 1 2.5)"))), "(2.5 1)");
  // The two 2.5 are read as separate objects, so comparison by identity keeps both, while the v
  // form above drops one.
  EXPECT_EQ(wr(remove_duplicatesq(rd("(2.5 1 2.5)"))), "(2.5 1 2.5)");
  EXPECT_EQ(wr(removeq(intern("A"), rd("(a b a)"))), "(B)");
  EXPECT_EQ(wr(remove_if_not([](const Value& x) { return Value::boolean(num_gt(x, Value(1))); }, rd("(1 2 0 3)"))),
            "(2 3)");
}

TEST(Sets, PositionFindCount) {
  // The earliest match counts, and positions start at 0.
  EXPECT_EQ(wr(position(Value(7), rd("(5 7 7)"))), "1");
  EXPECT_EQ(wr(position(Value(7), kNil)), "#F");
  EXPECT_EQ(count(Value(7), rd("(5 7 7)")), 2);
  EXPECT_EQ(wr(position(rd("(1 2)"), rd("(a (1 2))"))), "1");
  // The list looked for is equal in structure to the second element but is another object.
  EXPECT_EQ(wr(positionq(rd("(1 2)"), rd("(a (1 2))"))), "#F");

  // Matching floating-point values: v finds another object of the same value.
  Value l = list({Value(1), Value(2.5)});
  EXPECT_EQ(wr(positionv(Value(2.5), l)), "1");
  EXPECT_EQ(wr(positionq(Value(2.5), l)), "#F");
  // Taking the element out of the list itself gives the same object, so the identity search
  // succeeds where a fresh 2.5 failed.
  EXPECT_EQ(wr(positionq(car(cdr(l)), l)), "1");

  Value s = list({Value("x"), Value("y")});
  EXPECT_TRUE(find(Value("y"), s) == car(cdr(s)));  // the element itself
  EXPECT_EQ(wr(findq(Value("y"), s)), "#F");
  EXPECT_EQ(wr(find_if([](const Value& x) { return Value::boolean(num_gt(x, Value(1))); }, rd("(1 5 7)"))), "5");
  // Counts 1 and 0, neither of which is greater than 1.
  EXPECT_EQ(count_if_not([](const Value& x) { return Value::boolean(num_gt(x, Value(1))); }, rd("(1 5 0)")), 2);
  EXPECT_EQ(wr(position_if_not([](const Value& x) { return Value::boolean(num_gt(x, Value(1))); }, rd("(5 7 1)"))),
            "2");

  // The p forms ask p(value looked for, element) and only in that direction.
  std::vector<std::string> asked;
  auto less = [&](const Value& a, const Value& b) {
    asked.push_back(wr(a) + "<" + wr(b));
    return Value::boolean(num_lt(a, b));
  };
  EXPECT_EQ(wr(positionp(less, Value(2), rd("(1 2 3 4)"))), "2");
  // Stops at the first match, so 4 is never asked about. The swapped question would already
  // succeed for 1.
  EXPECT_EQ(asked, (std::vector<std::string>{"2<1", "2<2", "2<3"}));
}

TEST(Sets, SubsetsAndSetEquality) {
  EXPECT_TRUE(subset_p(kNil, rd("(1)")));
  EXPECT_TRUE(subset_p(kNil, kNil));
  EXPECT_FALSE(subset_p(rd("(1)"), kNil));
  // Duplicates and order do not matter, since only membership in both directions is tested.
  EXPECT_TRUE(set_equal_p(rd("(1 1 2)"), rd("(2 1)")));
  EXPECT_FALSE(set_equal_p(rd("(1 2)"), rd("(1 2 3)")));
  Value a = list({Value(2.5)}), b = list({Value(2.5)});
  EXPECT_TRUE(subsetv_p(a, b));
  EXPECT_FALSE(subsetq_p(a, b));

  // set-equal asks the second direction only when the first holds.
  int calls = 0;
  auto eq = [&](const Value& x, const Value& y) {
    ++calls;
    return Value::boolean(num_eq(x, y));
  };
  EXPECT_FALSE(set_equalp_p(eq, rd("(9)"), rd("(1 2)")));
  // Two calls compare 9 with 1 and with 2. Going on to the second direction would have raised the
  // count.
  EXPECT_EQ(calls, 2);
}

TEST(Sets, UniversalSetForms) {
  // A union with the universal set is that set again, whichever side it stands on.
  EXPECT_EQ(wr(unionvt(kTrue, rd("(1)"))), "#T");
  EXPECT_EQ(wr(unionvt(rd("(1)"), kTrue)), "#T");
  Value l = rd("(1 2)");
  EXPECT_TRUE(intersectionvt(kTrue, l) == l);
  EXPECT_TRUE(intersectionvt(l, kTrue) == l);
  EXPECT_EQ(wr(set_differencevt(l, kTrue)), "()");
  // Taking elements away from the universal set still gives #T, so the result does not record that
  // 1 and 2 were removed.
  EXPECT_EQ(wr(set_differencevt(kTrue, l)), "#T");
  EXPECT_EQ(wr(set_differencevt(rd("(1 2 3)"), rd("(2)"))), "(1 3)");
  EXPECT_FALSE(subsetvt_p(kTrue, l));
  EXPECT_TRUE(subsetvt_p(l, kTrue));
  // subsetvt? compares by identity, where subsetv? compares values.
  Value a = list({Value(2.5)}), b = list({Value(2.5)});
  EXPECT_FALSE(subsetvt_p(a, b));
  EXPECT_TRUE(subsetv_p(a, b));
}

// Symmetric but not transitive: 1 relates to 2 and 2 to 3, yet 1 does not relate to 3. Only a
// closure puts all three in one class.
Value differ_by_one(const Value& a, const Value& b) {
  return Value::boolean(std::abs(integer_value(a) - integer_value(b)) == 1);
}

TEST(Sets, EquivalenceClassesComeInTheOrderOfTheirEarliestElement) {
  struct Case {
    const char* name;
    // A std::function lets each row choose its overload and bind its own predicate inside a
    // lambda.
    std::function<Value(const Value&)> classes;
    const char* l;
    const char* expected;
  } cases[] = {
      {"by value", [](const Value& l) { return equivalence_classesv(l); }, "(1 2 1 3 2)", "((1 1) (2 2) (3))"},
      {"structural", [](const Value& l) { return equivalence_classes(l); }, "((a) b (a))", "(((A) (A)) (B))"},
      {"by identity keeps distinct floats apart", [](const Value& l) { return equivalence_classesq(l); }, "(2.5 2.5)", "((2.5) (2.5))"},
      {"by representative, equal parity",
       [](const Value& l) {
         // Equal parity is transitive, so comparing with one member of a class is enough: 3 joins
         // 1, and 4 joins 2.
         return transitive_equivalence_classesp(
             [](const Value& a, const Value& b) {
               return Value::boolean(integer_value(a) % 2 == integer_value(b) % 2);
             },
             l);
       },
       "(1 2 3 4)", "((1 3) (2 4))"},
      {"by closure, two components", [](const Value& l) { return equivalence_classesp(differ_by_one, l); },
       "(1 5 2 6)", "((1 2) (5 6))"},
      {"by closure, one chain", [](const Value& l) { return equivalence_classesp(differ_by_one, l); },
       "(3 1 5 2 4)", "((3 1 2 5 4))"},
      {"empty", [](const Value& l) { return equivalence_classes(l); }, "()", "()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the chain row no two neighbours in (3 1 5 2 4) differ by one, yet 2 links 1 with 3 and 4
    // links 3 with 5, so a single class results.
    EXPECT_EQ(wr(c.classes(rd(c.l))), c.expected);
  }
}

TEST(Sets, ClosureAsksOnlyFromAnEarlierClass) {
  // p is asked p(a, b) only with a's class before b's: a one-way relation
  // from 2 to 1 never joins them when 1 stands first.
  auto two_to_one = [](const Value& a, const Value& b) {
    return Value::boolean(integer_value(a) == 2 && integer_value(b) == 1);
  };
  // With 1 in front only p(1, 2) is asked, and it is false. With 2 in front p(2, 1) is asked and
  // joins them.
  EXPECT_EQ(wr(equivalence_classesp(two_to_one, rd("(1 2)"))), "((1) (2))");
  EXPECT_EQ(wr(equivalence_classesp(two_to_one, rd("(2 1)"))), "((2 1))");
}

TEST(Sets, TypedVersionsKeepTheSameOrders) {
  using V = std::vector<int>;
  EXPECT_EQ(union_(V{1, 2, 3}, V{3, 4}), (V{1, 2, 3, 4}));
  EXPECT_EQ(intersection(V{3, 1, 2, 3}, V{3, 2}), (V{3, 2, 3}));
  EXPECT_EQ(set_difference(V{3, 1, 2, 3}, V{3, 2}), (V{1}));
  EXPECT_EQ(remove_duplicates(V{2, 1, 2, 3, 1}), (V{2, 1, 3}));
  EXPECT_EQ(adjoin(4, V{1, 2}), (V{4, 1, 2}));
  // The typed form returns an optional index, so an absent element is an empty optional and cannot
  // be confused with position 0.
  EXPECT_EQ(position(7, V{5, 7, 7}), std::optional<std::size_t>(1));
  EXPECT_FALSE(position(7, V{}).has_value());
  EXPECT_TRUE(set_equal_p(V{1, 1, 2}, V{2, 1}));
  EXPECT_EQ(equivalence_classes(V{1, 2, 1, 3, 2}), (std::vector<V>{{1, 1}, {2, 2}, {3}}));
  auto near = [](int a, int b) { return std::abs(a - b) == 1; };
  EXPECT_EQ(equivalence_classesp(near, V{3, 1, 5, 2, 4}), (std::vector<V>{{3, 1, 2, 5, 4}}));
  EXPECT_EQ(equivalence_classesp(near, V{1, 5, 2, 6}), (std::vector<V>{{1, 2}, {5, 6}}));
  auto parity = [](int a, int b) { return a % 2 == b % 2; };
  EXPECT_EQ(transitive_equivalence_classesp(parity, V{1, 2, 3, 4}), (std::vector<V>{{1, 3}, {2, 4}}));
  // A caller's comparison, asked (element of s, element of t).
  auto same_tens = [](int a, int b) { return a / 10 == b / 10; };
  // 11 matches 19 and 31 matches 30 by their tens, while 25 has no partner. The result holds the
  // elements of the first set, not their partners.
  EXPECT_EQ(intersection(V{11, 25, 31}, V{19, 30}, same_tens), (V{11, 31}));
}

}  // namespace
}  // namespace caldrakit
