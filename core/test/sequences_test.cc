/*
 * Checks list and vector operations by comparing their written results, and where it matters the
 * number and order of callback calls. Identity checks on pairs establish which results share
 * structure with their argument. Death tests pin the message and exit code of bad indices and of
 * unequal lengths. The last test repeats selected operations on std::vector and plain C++ values,
 * where predicates return bool and sums carry an exactness flag.
 */
#include "core/sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {
namespace {

Value rd(const char* s) { return read_from_string(s); }
std::string wr(const Value& v) { return write_to_string(v); }

TEST(Sequences, AccessAndCopying) {
  Value l = rd("(10 20 30 40)");
  // The end index is excluded: 1 to 3 takes the elements at 1 and 2. Equal bounds give an empty
  // result, even at the very end as in the vector case below.
  EXPECT_EQ(wr(sublist(l, 1, 3)), "(20 30)");
  EXPECT_EQ(wr(sublist(l, 2, 2)), "()");
  EXPECT_EQ(wr(subvector(rd("#(10 20 30 40)"), 1, 3)), "#(20 30)");
  EXPECT_EQ(wr(subvector(rd("#(10 20)"), 2, 2)), "#()");

  Value m = rd("(10 20 30)");
  Value removed = list_remove(m, 1);
  EXPECT_EQ(wr(removed), "(10 30)");
  EXPECT_EQ(wr(m), "(10 20 30)");
  // Comparing with == here tells whether both are the same pair. Only the elements before the
  // index are copied, so changing the shared tail through one list changes the other.
  EXPECT_TRUE(cdr(removed) == cdr(cdr(m)));  // the part after element 1 is shared
  Value removed_first = list_remove(m, 0);
  // With nothing before index 0 nothing is copied, and the result is the tail of m itself.
  EXPECT_TRUE(removed_first == cdr(m));

  EXPECT_EQ(wr(but_last(rd("(1)"))), "()");
  EXPECT_EQ(wr(but_last(rd("(1 2 3)"))), "(1 2)");

  Value s = rd("(1 2 3)");
  // Changes s in place and returns the stored value, not the list.
  EXPECT_EQ(wr(list_set(s, 2, Value(9))), "9");
  EXPECT_EQ(wr(s), "(1 2 9)");
}

// GoogleTest runs suites whose name ends in DeathTest ahead of the others. Each message names the
// operation that met the bad argument, so the texts also show whether an index is checked first or
// found out while walking the list.
TEST(SequencesDeathTest, IndexErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two steps along a list of two reach (), and storing there fails. The negative index in the
  // last case is instead rejected by range before such a store.
  EXPECT_EXIT(list_set(rd("(1 2)"), 2, Value(0)), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* SET-CAR! Argument not a PAIR: \\(\\)\n");
  EXPECT_EXIT(list_remove(rd("(1 2)"), 2), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* CDR Argument not a PAIR: \\(\\)\n");
  EXPECT_EXIT(but_last(kNil), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* BUT-LAST Argument is not a non-empty LIST: \\(\\)\n");
  // An end past the list is noticed only when the missing element is fetched, hence CAR. The
  // reversed bounds below are caught by a range check that reports the end, 1.
  EXPECT_EXIT(sublist(rd("(1 2)"), 1, 3), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* CAR Argument not a PAIR: \\(\\)\n");
  EXPECT_EXIT(sublist(rd("(1 2)"), 2, 1), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* SUBLIST Argument is out of range: 1\n");
  EXPECT_EXIT(subvector(rd("#(1 2)"), 1, 3), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* SUBVECTOR Argument is out of range: 3\n");
  EXPECT_EXIT(list_set(rd("(1 2)"), -1, Value(0)), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* LIST-SET! Argument is out of range: -1\n");
}

TEST(Sequences, Folds) {
  int calls = 0;
  auto minus = [&](const Value& a, const Value& b) {
    ++calls;
    return sub(a, b);
  };
  // Folds from the left: (1 - 2) - 3 = -4 with two calls. The third argument takes no part when
  // there are elements; starting from 0 would give -6.
  EXPECT_EQ(wr(reduce(minus, rd("(1 2 3)"), Value(0))), "-4");
  EXPECT_EQ(calls, 2);
  calls = 0;
  // A single element is returned as it is and an empty list gives the third argument, both without
  // calling minus.
  EXPECT_EQ(wr(reduce(minus, rd("(5)"), Value(0))), "5");
  EXPECT_EQ(wr(reduce(minus, kNil, Value(7))), "7");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(wr(reduce_vector(minus, rd("#(1 2 3)"), Value(0))), "-4");
  // Here the starting value does take part, unlike in reduce: 10 + 0 + 1 + 2 + 3 = 16.
  EXPECT_EQ(wr(reduce_n([](const Value& a, std::int64_t k) { return add(a, Value(static_cast<long long>(k))); }, 4,
                        Value(10))),
            "16");

  std::vector<std::int64_t> order;
  Value s = sum(
      [&](std::int64_t k) {
        order.push_back(k);
        return Value(static_cast<long long>(k));
      },
      4);
  EXPECT_EQ(wr(s), "6");
  // The order is part of the contract, from n - 1 down to 0, since rounding and side effects
  // depend on it.
  EXPECT_EQ(order, (std::vector<std::int64_t>{3, 2, 1, 0}));
  // With no terms the result is an exact 0, untouched by the inexact value that the function would
  // return. The product below gives an exact 1 in the same way.
  EXPECT_EQ(wr(sum([](std::int64_t) { return Value(1.5); }, 0)), "0");
  EXPECT_EQ(wr(product([](std::int64_t) { return Value(1.5); }, 0)), "1");
  EXPECT_EQ(wr(factorial(0)), "1");
  EXPECT_EQ(wr(factorial(5)), "120");
}

TEST(Sequences, ChooseKeepsTheExactnessOfItsQuotients) {
  struct Case {
    int n, k;
    const char* expected;
  } cases[] = {{4, 2, "6"}, {5, 2, "10."}, {7, 0, "1"}, {6, 3, "20."}, {5, 1, "5"}};
  // Compares text, not value: the final point in 10. marks an inexact number, so a result of plain
  // 10 would fail although it is numerically equal.
  for (const auto& c : cases) EXPECT_EQ(wr(choose(Value(c.n), Value(c.k))), c.expected) << c.n << " " << c.k;
}

TEST(Sequences, Quantifiers) {
  // Returns the element itself rather than #T, which separates forms that pass on the predicate's
  // value from those that give a plain boolean.
  auto even_self = [](const Value& x) { return integer_value(x) % 2 == 0 ? x : kFalse; };
  EXPECT_EQ(wr(some(even_self, rd("(1 4 6)"))), "4");
  EXPECT_EQ(wr(some(even_self, kNil)), "#F");
  EXPECT_EQ(wr(every(even_self, kNil)), "#T");
  EXPECT_EQ(wr(every(even_self, rd("(2 4)"))), "#T");  // the value true, not p's last value
  EXPECT_EQ(wr(one(even_self, kNil)), "#F");

  // Records the elements asked about, to show where each search stops.
  std::vector<std::string> asked;
  auto odd = [&](const Value& x) {
    asked.push_back(wr(x));
    return Value::boolean(integer_value(x) % 2 != 0);
  };
  EXPECT_EQ(wr(one(odd, rd("(2 3 4)"))), "#T");
  asked.clear();
  EXPECT_EQ(wr(one(odd, rd("(1 3)"))), "#F");
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "3"}));
  asked.clear();
  // The second match already settles the answer, so 5 is never asked about.
  EXPECT_EQ(wr(one(odd, rd("(1 3 5)"))), "#F");
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "3"}));

  auto eq2 = [](const Value& a, const Value& b) { return Value::boolean(num_eq(a, b)); };
  // Pairs 1 with 3 and 2 with 2; the extra 9 is ignored because the first list sets the length.
  EXPECT_EQ(wr(some(eq2, rd("(1 2)"), rd("(3 2 9)"))), "#T");
  EXPECT_EQ(wr(some_vector(eq2, rd("#(1 2)"), rd("#(3 2 9)"))), "#T");
  EXPECT_EQ(wr(every_vector(eq2, rd("#(1 2)"), rd("#(1 2 9)"))), "#T");
  EXPECT_EQ(wr(one_n([](std::int64_t k) { return Value::boolean(k == 3); }, 5)), "#T");
  // Indices run from 0 to 4, and the value returned for 3 is passed on as the result.
  EXPECT_EQ(wr(some_n([](std::int64_t k) { return k == 3 ? Value(7) : kFalse; }, 5)), "7");
  EXPECT_EQ(wr(every_n([](std::int64_t k) { return Value::boolean(k < 3); }, 5)), "#F");
  // () is false too.
  EXPECT_EQ(wr(every([](const Value&) { return kNil; }, rd("(1)"))), "#F");
}

TEST(SequencesDeathTest, ShorterSecondListIsAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto eq2 = [](const Value& a, const Value& b) { return Value::boolean(num_eq(a, b)); };
  // The pairs 1, 3 and 2, 4 must both differ, otherwise some would stop before it needs the
  // missing third element.
  EXPECT_EXIT(some(eq2, rd("(1 2 3)"), rd("(3 4)")), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* CAR Argument not a PAIR: \\(\\)\n");
  EXPECT_EXIT(some_vector(eq2, rd("#(1 2 3)"), rd("#(3 4)")), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: 2\n");
}

TEST(Sequences, IterationAndBuilding) {
  std::vector<std::int64_t> order;
  auto record = [&](std::int64_t k) { order.push_back(k); };
  for_each_n(record, 3);
  for_each_from_a_up_to_b(record, 5, 7);
  for_each_n_decreasing(record, 3);
  // The upper bound is excluded, so 5 to 7 gives 5 and 6; the decreasing form ends at 0.
  EXPECT_EQ(order, (std::vector<std::int64_t>{0, 1, 2, 5, 6, 2, 1, 0}));

  order.clear();
  EXPECT_EQ(wr(map_n(
                [&](std::int64_t k) {
                  order.push_back(k);
                  return Value(static_cast<long long>(k * k));
                },
                3)),
            "(0 1 4)");
  // The calls run in the same order as the results stand in the list, so a function with side
  // effects sees rising indices.
  EXPECT_EQ(order, (std::vector<std::int64_t>{0, 1, 2}));
  // A negative count behaves as zero and is no error.
  EXPECT_EQ(wr(map_n([](std::int64_t) { return kTrue; }, -2)), "()");
  EXPECT_EQ(wr(map_indexed([](const Value& x, std::int64_t k) { return list({x, Value(static_cast<long long>(k))}); },
                           rd("(a b)"))),
            "((A 0) (B 1))");
  // The first vector sets the length, so 30 is never used.
  EXPECT_EQ(wr(map_vector([](const Value& a, const Value& b) { return add(a, b); }, rd("#(1 2)"), rd("#(10 20 30)"))),
            "#(11 22)");
  EXPECT_EQ(wr(map_n_vector([](std::int64_t k) { return Value(static_cast<long long>(-k)); }, 3)), "#(0 -1 -2)");
  EXPECT_EQ(wr(enumerate(3)), "(0 1 2)");
  EXPECT_EQ(wr(enumerate(0)), "()");
  EXPECT_EQ(wr(enumerate_vector(3)), "#(0 1 2)");
  std::string seen;
  for_each_indexed([&](const Value& x, std::int64_t k) { seen += wr(x) + std::to_string(k); }, rd("(a b)"));
  for_each_vector([&](const Value& x, const Value& y) { seen += wr(x) + wr(y); }, rd("#(1 2)"), rd("#(3 4 5)"));
  // A0 and B1 come from the indexed loop, 13 and 24 from the pairs of the two vectors.
  EXPECT_EQ(seen, "A0B11324");
}

TEST(Sequences, SearchingWithAPredicate) {
  auto lt = [](const Value& a, const Value& b) { return Value::boolean(num_lt(a, b)); };
  auto eq = [](const Value& a, const Value& b) { return Value::boolean(num_eq(a, b)); };
  auto ne = [](const Value& a, const Value& b) { return Value::boolean(!num_eq(a, b)); };
  Value l = rd("(1 2 3 4)");
  // Asks whether 2 is less than the element, so 3 is the first match. With the arguments swapped,
  // 1 would match and the whole list would come back.
  Value tail = memp(lt, Value(2), l);
  EXPECT_EQ(wr(tail), "(3 4)");
  EXPECT_TRUE(tail == cdr(cdr(l)));
  EXPECT_EQ(wr(memp(lt, Value(9), l)), "#F");
  Value alist = rd("((1 . a) (2 . b) (2 . c))");
  // Two entries have the key 2; the first is returned, as the pair itself and not a copy.
  EXPECT_TRUE(assp(eq, Value(2), alist) == car(cdr(alist)));
  EXPECT_EQ(wr(assp(eq, Value(5), alist)), "#F");
  EXPECT_FALSE(pairwise_p(lt, rd("(1 3 2)")));
  // Only neighbours are compared: 1 and 2, then 2 and 1. The equal first and last elements never
  // meet. Lists of fewer than two elements hold trivially.
  EXPECT_TRUE(pairwise_p(ne, rd("(1 2 1)")));
  EXPECT_TRUE(pairwise_p(lt, rd("(5)")));
  EXPECT_TRUE(pairwise_p(lt, kNil));
}

TEST(Sequences, TypedVersionsKeepTheOrders) {
  std::vector<int> v = {1, 2, 3};
  EXPECT_EQ(reduce([](int a, int b) { return a - b; }, v, 0), -4);
  EXPECT_EQ(reduce([](int a, int b) { return a - b; }, std::vector<int>{5}, 0), 5);
  EXPECT_EQ(reduce_n([](int a, std::int64_t k) { return a + int(k); }, 4, 10), 16);
  // Floating-point sums are added from f(n-1) down to f(0).
  const double terms[] = {1e16, 1.0, -1e16};
  Num s = sum([&](std::int64_t k) { return terms[k]; }, 3);
  EXPECT_FALSE(s.exact);
  // Spelled out term by term, as floating-point addition is not associative and the grouping must
  // match that of sum.
  EXPECT_EQ(s.v, (0.0 + -1e16 + 1.0) + 1e16);
  Num e = sum([](std::int64_t k) { return int(k); }, 4);
  // Integer terms keep the result exact, although its value is held as a floating-point number.
  EXPECT_TRUE(e.exact);
  EXPECT_EQ(e.v, 6.0);
  EXPECT_EQ(product([](std::int64_t k) { return int(k + 1); }, 5).v, 120.0);
  EXPECT_TRUE(one([](int x) { return x % 2 == 1; }, std::vector<int>{2, 3, 4}));
  EXPECT_FALSE(one([](int x) { return x % 2 == 1; }, std::vector<int>{1, 3}));
  EXPECT_TRUE(some_n([](std::int64_t k) { return k == 2; }, 3));
  EXPECT_EQ(map_n([](std::int64_t k) { return int(k) * 2; }, 3), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(map_vector([](int x) { return x + 1; }, v), (std::vector<int>{2, 3, 4}));
}

}  // namespace
}  // namespace caldrakit
