/*
 * Checks the search forms by the order in which generators deliver values and by what the trail
 * undoes. Generators pass each value to a continuation, whose Flow result asks for the next
 * alternative or ends the search; collect_all gathers what reaches it. Two tables pair a search
 * with its expected text, and further tests compare the typed generators with those over Value.
 * The trail, fail_p and program are shared between tests, so the trail tests check or clear what
 * they leave and the death-test fixture resets program.
 */
#include "core/search.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {
namespace {

// Symbols come out in upper case: the text (a b c) is read and then written as (A B C), which is
// why expected strings differ in case from their input.
Value read_text(const std::string& s) { return read_from_string(s); }

// ---------------------------------------------------------------------------
// The orders in which the generators deliver their values.

struct OrderCase {
  const char* name;
  // Stored as a function, so building the table runs no search; the work happens inside the test
  // loop, under the row's trace.
  std::function<Value()> collect;
  const char* expected;
};

// The pointer type of gen selects the overload over Value, since names such as a_member_of also
// accept C++ containers. The list l is a local that outlives the search, because the lambda refers
// to it until collect_all returns.
Value collect_over(Flow (*gen)(const Value&, Cont<const Value&>), const char* text) {
  Value l = read_text(text);
  return collect_all([&](Cont<const Value&> k) { return gen(l, k); });
}

// Separate from collect_over because a_partition_of_size takes the size ahead of the list and so
// does not fit that function pointer type.
Value collect_partitions_of_size(std::int64_t size, const char* text) {
  Value l = read_text(text);
  return collect_all([&](Cont<const Value&> k) { return a_partition_of_size(size, l, k); });
}

// The first n values of an unbounded generator.
Value first_n(int n, Flow (*gen)(Cont<std::int64_t>)) {
  // Counts the values offered, not those kept. With n = 4 the first four calls see 0 to 3 and pass
  // their value on; the fifth sees 4 and stops.
  int delivered = 0;
  return collect_all([&](Cont<const Value&> k) {
    return gen([&](std::int64_t i) {
      // Stop ends the whole search. Fail would only ask for the next integer, and an unbounded
      // generator would go on for ever.
      if (delivered++ == n) return Flow::Stop;
      return k(Value(static_cast<long long>(i)));
    });
  });
}

const std::vector<OrderCase>& order_cases() {
  // The expected texts show how each order is built from the tail of the list. Subsets of (1 2 3)
  // take each subset of (2 3), first with 1 and then without. Permutations insert 1 at each place
  // of (2 3), then of (3 2). Partitions take each partition of (2 3) and put 1 in a block of its
  // own first, then into each block in turn.
  static const std::vector<OrderCase> cases = {
      {"integers between 2 and 5",
       [] { return collect_all([](Cont<const Value&> k) { return an_integer_between(Value(2), Value(5), k); }); },
       "(2 3 4 5)"},
      {"integers between 5 and 2",
       [] { return collect_all([](Cont<const Value&> k) { return an_integer_between(Value(5), Value(2), k); }); },
       "()"},
      {"an integer", [] { return first_n(9, an_integer); }, "(0 1 -1 2 -2 3 -3 4 -4)"},
      {"integers above -2", [] { return first_n(4, [](Cont<std::int64_t> k) { return an_integer_above(-2, k); }); },
       "(-2 -1 0 1)"},
      {"integers below 2", [] { return first_n(4, [](Cont<std::int64_t> k) { return an_integer_below(2, k); }); },
       "(2 1 0 -1)"},
      {"members of a list", [] { return collect_over(a_member_of, "(a b c)"); }, "(A B C)"},
      {"members of a vector", [] { return collect_over(a_member_of, "#(1 2)"); }, "(1 2)"},
      {"members of ()", [] { return collect_over(a_member_of, "()"); }, "()"},
      {"members of #()", [] { return collect_over(a_member_of, "#()"); }, "()"},
      {"subsets of (1 2 3)", [] { return collect_over(a_subset_of, "(1 2 3)"); },
       "((1 2 3) (2 3) (1 3) (3) (1 2) (2) (1) ())"},
      {"subsets of ()", [] { return collect_over(a_subset_of, "()"); }, "(())"},
      {"splits of (1 2 3)", [] { return collect_over(a_split_of, "(1 2 3)"); },
       "((() (1 2 3)) ((1) (2 3)) ((1 2) (3)) ((1 2 3) ()))"},
      {"splits of ()", [] { return collect_over(a_split_of, "()"); }, "((() ()))"},
      {"permutations of (1 2 3)", [] { return collect_over(a_permutation_of, "(1 2 3)"); },
       "((1 2 3) (2 1 3) (2 3 1) (1 3 2) (3 1 2) (3 2 1))"},
      {"permutations of ()", [] { return collect_over(a_permutation_of, "()"); }, "(())"},
      {"partitions of (1 2 3)", [] { return collect_over(a_partition_of, "(1 2 3)"); },
       "(((1) (2) (3)) ((1 2) (3)) ((1 3) (2)) ((1) (2 3)) ((1 2 3)))"},
      {"partitions of ()", [] { return collect_over(a_partition_of, "()"); }, "(())"},
      {"partitions of size 2 of (1 2 3)", [] { return collect_partitions_of_size(2, "(1 2 3)"); },
       "(((1 2) (3)) ((1 3) (2)))"},
      {"partitions of size 2 of (1 2 3 4)", [] { return collect_partitions_of_size(2, "(1 2 3 4)"); },
       "(((1 2 3) (4)) ((1 4) (2 3)) ((1 2 4) (3)) ((1 3) (2 4)))"},
      {"partitions of size 0 of ()", [] { return collect_partitions_of_size(0, "()"); }, "(())"},
      {"partitions of size 0 of (1)", [] { return collect_partitions_of_size(0, "(1)"); }, "()"},
      {"partitions of size 3 of (1 2)", [] { return collect_partitions_of_size(3, "(1 2)"); }, "()"},
      {"partitions of size 3 of (1 2 3)", [] { return collect_partitions_of_size(3, "(1 2 3)"); },
       "(((1) (2) (3)))"},
      {"partitions of size 1 of (1 2 3)", [] { return collect_partitions_of_size(1, "(1 2 3)"); },
       "(((1 2 3)))"},
      {"nested choices: the later varies fastest",
       [] {
         Value a = read_text("(1 2)"), b = read_text("(8 9)");
         // The outer choice is held while the inner one runs through its values: x = 1 meets 8 and
         // 9, and only when b is used up does x become 2.
         return collect_all([&](Cont<const Value&> k) {
           return a_member_of(a, [&](const Value& x) {
             return a_member_of(b, [&](const Value& y) { return k(list({x, y})); });
           });
         });
       },
       "((1 8) (1 9) (2 8) (2 9))"},
      {"three-way choice by nesting",
       [] {
         return collect_all([](Cont<const Value&> k) {
           // either takes two alternatives, so the third comes from a second either placed in the
           // later branch. X is therefore delivered before the inner choice is entered.
           return either([&] { return k(intern("X")); },
                         [&] { return either([&] { return k(intern("Y")); }, [&] { return k(intern("Z")); }); });
         });
       },
       "(X Y Z)"},
      {"a boolean", [] { return collect_all([](Cont<const Value&> k) { return a_boolean([&](bool b) { return k(Value::boolean(b)); }); }); },
       "(#T #F)"},
  };
  return cases;
}

TEST(SearchOrder, EveryGeneratorDeliversInItsOrder) {
  for (const auto& c : order_cases()) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(write_to_string(c.collect()), c.expected);
  }
}

TEST(SearchOrder, PartitionsOfFourElements) {
  Value all = collect_over(a_partition_of, "(1 2 3 4)");
  std::vector<Value> v = list_to_vector(all);
  // Four elements have 15 partitions. ASSERT ends the test on another count, before the indexing
  // below could pass the end of v.
  ASSERT_EQ(v.size(), 15u);
  // The first four come from ((2) (3) (4)): 1 alone, then 1 added to each of the three blocks. The
  // next two come from ((2 3) (4)), with 1 alone and then inside (2 3).
  const char* beginning[] = {"((1) (2) (3) (4))", "((1 2) (3) (4))", "((1 3) (2) (4))",
                             "((1 4) (2) (3))",   "((1) (2 3) (4))", "((1 2 3) (4))"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(write_to_string(v[i]), beginning[i]);
  // The last two come from the single block (2 3 4): 1 beside it, then 1 inside it.
  EXPECT_EQ(write_to_string(v[13]), "((1) (2 3 4))");
  EXPECT_EQ(write_to_string(v[14]), "((1 2 3 4))");
}

// The typed generators give the same orders as those over values.
Value to_value(const std::vector<int>& v) {
  // The range constructor converts each int to a Value, keeping the order.
  std::vector<Value> e(v.begin(), v.end());
  return list_from(e);
}
// Block order and the order inside each block are both kept, as the comparison is made on written
// text and a reordering must show up.
Value to_value(const Partition<int>& p) {
  std::vector<Value> blocks;
  for (const auto& b : p) blocks.push_back(to_value(b));
  return list_from(blocks);
}
Value to_value(const Split<int>& s) { return list({to_value(s.first), to_value(s.second)}); }

TEST(SearchOrder, TypedGeneratorsMatchTheGenericOnes) {
  // Includes the empty list, which has one subset, one permutation, one split and one partition
  // rather than none.
  for (const std::vector<int>& l : {std::vector<int>{}, {1}, {1, 2, 3}, {1, 2, 3, 4}}) {
    Value lv = to_value(l);
    SCOPED_TRACE(write_to_string(lv));
    // Naming the element type gives a std::vector<Value> instead of a list, hence the list_from
    // below. The typed subset is turned into a Value inside the continuation, before it goes to k.
    auto subsets = collect_all<Value>([&](Cont<const Value&> k) {
      return a_subset_of(l, [&](const std::vector<int>& s) { return k(to_value(s)); });
    });
    // The generic side reads lv back from its own text, which works because lists of integers read
    // back as they were written.
    EXPECT_EQ(write_to_string(list_from(subsets)), write_to_string(collect_over(a_subset_of, write_to_string(lv).c_str())));
    auto splits = collect_all<Value>([&](Cont<const Value&> k) {
      return a_split_of(l, [&](const Split<int>& s) { return k(to_value(s)); });
    });
    EXPECT_EQ(write_to_string(list_from(splits)), write_to_string(collect_over(a_split_of, write_to_string(lv).c_str())));
    auto perms = collect_all<Value>([&](Cont<const Value&> k) {
      return a_permutation_of(l, [&](const std::vector<int>& s) { return k(to_value(s)); });
    });
    EXPECT_EQ(write_to_string(list_from(perms)),
              write_to_string(collect_over(a_permutation_of, write_to_string(lv).c_str())));
    auto parts = collect_all<Value>([&](Cont<const Value&> k) {
      return a_partition_of(l, [&](const Partition<int>& s) { return k(to_value(s)); });
    });
    EXPECT_EQ(write_to_string(list_from(parts)),
              write_to_string(collect_over(a_partition_of, write_to_string(lv).c_str())));
    // Runs past the longest list, so that both versions are also compared when the size exceeds
    // the number of elements.
    for (int size = 0; size <= 5; ++size) {
      auto sized = collect_all<Value>([&](Cont<const Value&> k) {
        return a_partition_of_size(size, l, [&](const Partition<int>& s) { return k(to_value(s)); });
      });
      EXPECT_EQ(write_to_string(list_from(sized)),
                write_to_string(collect_partitions_of_size(size, write_to_string(lv).c_str())))
          << "size " << size;
    }
  }
}

TEST(SearchOrder, TypedMembersAndIntegers) {
  std::vector<std::string> names = {"a", "b", "c"};
  auto got = collect_all<std::string>([&](Cont<const std::string&> k) { return a_member_of(names, k); });
  EXPECT_EQ(got, names);
  const int arr[] = {4, 5};
  // A span over a plain array goes through the same name as the vector above.
  auto from_span = collect_all<int>([&](Cont<const int&> k) { return a_member_of(std::span<const int>(arr), k); });
  EXPECT_EQ(from_span, (std::vector<int>{4, 5}));
  auto ints = collect_all<std::int64_t>([](Cont<const std::int64_t&> k) {
    // The lambda bridges two continuation types: the generator passes its integer by value, while
    // k takes a const reference. Both bounds are included, so 3 to 6 gives four values.
    return an_integer_between(3, 6, [&](std::int64_t i) { return k(i); });
  });
  EXPECT_EQ(ints, (std::vector<std::int64_t>{3, 4, 5, 6}));
}

// ---------------------------------------------------------------------------
// The trail: what the forms undo and what they keep.

struct TrailCase {
  const char* name;
  // Runs a search over the vector #(0) and returns what it observed.
  std::function<std::string(const Value& v)> run;
  const char* expected;  // the observation, then " / " and the vector afterwards
};

const std::vector<TrailCase>& trail_cases() {
  // Rows that assign through the local_ setters depend on the old contents being recorded; an
  // ordinary C++ assignment, such as the one to seen, is not undone.
  static const std::vector<TrailCase> cases = {
      {"collect-all undoes the assignments of its body",
       [](const Value& v) {
         Value r = collect_all([&](Cont<const Value&> k) {
           return a_member_of(read_text("(1 2 3)"), [&](const Value& x) {
             local_vector_set(v, 0, x);
             return k(vector_ref(v, 0));
           });
         });
         return write_to_string(r);
       },
       "(1 2 3) / #(0)"},
      {"run-for-effects undoes the assignments and keeps ordinary state",
       [](const Value& v) {
         Value seen = kNil;  // ordinary state, extended once per value
         run_for_effects([&](Cont0 k) {
           return a_member_of(read_text("(a b)"), [&](const Value& x) {
             local_vector_set(v, 0, x);
             // Each value goes on the front, so the result reads backwards: a then b gives (B A).
             seen = cons(vector_ref(v, 0), seen);
             return k();
           });
         });
         return write_to_string(seen);
       },
       "(B A) / #(0)"},
      {"first-value keeps the assignments made on the way to its value",
       [](const Value& v) {
         Value r = first_value<Value>([&](Cont<const Value&> k) {
           return a_member_of(read_text("(1 2 3)"), [&](const Value& x) {
             local_vector_set(v, 0, x);
             // For x = 1 the slot already holds 1 when this fails, and that assignment is undone.
             // For x = 2 the search ends at k, so the slot keeps 2.
             if (num_lt(x, Value(2))) return Flow::Fail;
             return k(x);
           });
         }).value();
         return write_to_string(r);
       },
       "2 / #(2)"},
      {"first-value's assignments survive an enclosing search backtracking past it",
       [](const Value& v) {
         Value r = collect_all([&](Cont<const Value&> k) {
           return a_member_of(read_text("(10 20)"), [&](const Value& x) {
             bool found = first_value([&](Cont<const bool&> k2) {
               // Adds to whatever the slot holds, which makes survival visible. The first round
               // gives 0 + 10 = 10; the second starts from 10 and gives 30. Had the outer
               // backtracking undone it, the second round would give 20.
               local_vector_set(v, 0, add(vector_ref(v, 0), x));
               return k2(true);
             }, false);
             return found ? k(vector_ref(v, 0)) : Flow::Fail;
           });
         });
         return write_to_string(r);
       },
       "(10 30) / #(30)"},
      {"first-value without a value undoes its body and gives the default",
       [](const Value& v) {
         // The continuation is unnamed because it is never called: the body assigns and then
         // fails, so the default kFalse is the result.
         Value r = first_value([&](Cont<const Value&>) {
           local_vector_set(v, 0, Value(7));
           return Flow::Fail;
         }, kFalse);
         return write_to_string(r);
       },
       "#F / #(0)"},
      {"two assignments to one location restore the older value",
       [](const Value& v) {
         Value r = collect_all([&](Cont<const Value&> k) {
           local_vector_set(v, 0, Value(1));
           return a_boolean([&](bool) {
             // The slot goes 1, 2, 3 in each branch. Undoing must run newest first, 3 to 2 to 1;
             // the other way round would leave 2 behind.
             local_vector_set(v, 0, Value(2));
             local_vector_set(v, 0, Value(3));
             return k(vector_ref(v, 0));
           });
         });
         return write_to_string(r);
       },
       "(3 3) / #(0)"},
      {"a choice point undoes to its own mark before its next alternative",
       [](const Value& v) {
         Value r = collect_all([&](Cont<const Value&> k) {
           local_vector_set(v, 0, Value(5));
           return a_boolean([&](bool b) {
             // Reads 5 in both branches. The assignment of 6 is undone between them, but that of 5
             // came before the choice and stays until collect_all ends.
             Value before = vector_ref(v, 0);
             if (b) local_vector_set(v, 0, Value(6));
             return k(list({before, vector_ref(v, 0)}));
           });
         });
         return write_to_string(r);
       },
       "((5 6) (5 5)) / #(0)"},
      {"values are collected by reference",
       [](const Value& v) {
         std::string during;
         Value r = collect_all([&](Cont<const Value&> k) {
           local_vector_set(v, 0, Value(9));
           // Written as text at once, while the slot still holds 9. The collected v is the vector
           // itself and shows #(0) once the search has undone its work.
           during = write_to_string(v);
           return k(v);
         });
         return during + " " + write_to_string(r);
       },
       "#(9) (#(0)) / #(0)"},
      {"an inner collect-all leaves the enclosing body's assignments alone",
       [](const Value& v) {
         Value r = first_value<Value>([&](Cont<const Value&> k) {
           local_vector_set(v, 0, Value(4));
           Value inner = collect_all([&](Cont<const Value&> k2) {
             return a_member_of(read_text("(1 2)"), [&](const Value& x) {
               // Starts from the enclosing 4 each time: 4 + 1 = 5, back to 4, then 4 + 2 = 6.
               // Afterwards the slot reads 4 again, not 0.
               local_vector_set(v, 0, add(vector_ref(v, 0), x));
               return k2(vector_ref(v, 0));
             });
           });
           return k(list({inner, vector_ref(v, 0)}));
         }).value();
         return write_to_string(r);
       },
       "((5 6) 4) / #(4)"},
      {"backtrackable setters of pairs and strings",
       [](const Value& v) {
         Value p = cons(Value(1), Value(2));
         Value s = make_string("abc");
         Value r = collect_all([&](Cont<const Value&> k) {
           local_set_car(p, Value(8));
           local_set_cdr(p, Value(9));
           local_string_set(s, 1, Value::character('z'));
           // Builds a new pair and a new string from the current contents. Collecting p and s
           // themselves would show their restored contents instead.
           return k(list({cons(car(p), cdr(p)), make_string(string_chars(s))}));
         });
         return write_to_string(r) + " " + write_to_string(list({p, s, v}));
       },
       "(((8 . 9) \"azc\")) ((1 . 2) \"abc\" #(0)) / #(0)"},
      {"typed locations are restored too",
       [](const Value&) {
         // Declared outside the search because undoing writes to it after the continuation has
         // returned. Each round starts again from 0, so the sums are 1, 2, 3 and not 1, 3, 6.
         int counter = 0;
         std::vector<int> seen = collect_all<int>([&](Cont<const int&> k) {
           return an_integer_between(1, 3, [&](std::int64_t i) {
             local_set(counter, counter + int(i));
             return k(counter);
           });
         });
         return std::to_string(seen[0]) + std::to_string(seen[1]) + std::to_string(seen[2]) + " " +
                std::to_string(counter);
       },
       "123 0 / #(0)"},
  };
  return cases;
}

TEST(SearchTrail, FormsUndoOrKeepAsSpecified) {
  for (const auto& c : trail_cases()) {
    SCOPED_TRACE(c.name);
    Value v = read_text("#(0)");
    std::size_t mark = trail_mark();
    std::string seen = c.run(v);
    // The vector is written after the search has returned, so the part after the slash shows what
    // was kept.
    EXPECT_EQ(seen + " / " + write_to_string(v), c.expected);
    // A depth other than 0 would mean that a form was left without being closed, and later tests
    // would no longer run at top level.
    EXPECT_EQ(search_form_depth(), 0);
    drop_trail_to(mark);  // the first-value cases leave nothing; be tidy regardless
  }
}

TEST(SearchTrail, UnwindTrailUndoesEverythingAtTopLevel) {
  Value v = read_text("#(0 0)");
  local_vector_set(v, 0, Value(1));
  local_vector_set(v, 1, Value(2));
  EXPECT_EQ(write_to_string(v), "#(1 2)");
  EXPECT_TRUE(unwind_trail());
  EXPECT_EQ(write_to_string(v), "#(0 0)");
  EXPECT_TRUE(fail_p);
  EXPECT_EQ(trail_mark(), 0u);
  EXPECT_TRUE(unwind_trail());  // nothing left: still true, still fail_p
  EXPECT_TRUE(fail_p);
}

TEST(SearchTrail, UnwindTrailInsideAFormUndoesOnlyThatForm) {
  Value v = read_text("#(0 0)");
  local_vector_set(v, 0, Value(1));  // outside every form
  Value r = collect_all([&](Cont<const Value&> k) {
    local_vector_set(v, 1, Value(2));
    // Undoes back to the start of the enclosing form only: slot 1 returns to 0, while slot 0 keeps
    // the 1 assigned before the form.
    EXPECT_TRUE(unwind_trail());
    // Collects a string of the contents at this moment, independent of later changes to v.
    return k(make_string(write_to_string(v)));
  });
  EXPECT_EQ(write_to_string(r), "(\"#(1 0)\")");
  EXPECT_TRUE(fail_p);
  EXPECT_EQ(write_to_string(v), "#(1 0)");
  // The record of the outer assignment is still on the trail after collect_all, so a top-level
  // unwind can undo it.
  EXPECT_TRUE(unwind_trail());
  EXPECT_EQ(write_to_string(v), "#(0 0)");
}

TEST(SearchTrail, UnwedgeTrailDropsWithoutUndoing) {
  Value v = read_text("#(0)");
  local_vector_set(v, 0, Value(1));
  unwedge_trail();
  EXPECT_EQ(trail_mark(), 0u);
  // The 1 is now permanent, as the record needed to restore 0 is gone.
  EXPECT_EQ(write_to_string(v), "#(1)");
  EXPECT_TRUE(fail_p);
}

TEST(SearchTrail, TopLevelFailInUnwindingModeReturnsTrue) {
  // Cleared first, so that the check below proves that top_level_fail itself set it. This test
  // gives program no value, whereas SearchDeathTest sets it and sees the process exit.
  fail_p = false;
  EXPECT_TRUE(top_level_fail());
  EXPECT_TRUE(fail_p);
}

TEST(SearchTrail, FirstValueWithoutDefaultInsideAFormPassesTheFailureOn) {
  Value r = collect_all([](Cont<const Value&> k) {
    return a_member_of(read_text("(1 2 3)"), [&](const Value& x) {
      std::optional<Value> y = first_value<Value>([&](Cont<const Value&> k2) {
        return num_eq(x, Value(2)) ? Flow::Fail : k2(x);
      });
      // An empty result means that the inner search had no value, and it must be tested before the
      // dereference. Inside a form fail() just asks for the next x, so 2 is skipped and (1 3)
      // remains.
      if (!y) return fail();
      return k(*y);
    });
  });
  EXPECT_EQ(write_to_string(r), "(1 3)");
}

// ---------------------------------------------------------------------------
// Failing outside every form.

class SearchDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style GoogleTest starts the test binary afresh for each death statement, and SetUp
    // runs there too, so program is also set in the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Appears as the prefix of the expected message.
    program = intern("ostrel");
  }
  // program is global, so it is reset to keep other tests in the same process from seeing the
  // name.
  void TearDown() override { program = kFalse; }
};

TEST_F(SearchDeathTest, FailOutsideEveryFormIsTopLevelFail) {
  EXPECT_EXIT(fail(), ::testing::ExitedWithCode(255), "^ostrel: Top-level fail\n$");
}

TEST_F(SearchDeathTest, FirstValueWithoutDefaultAtTopLevel) {
  // With no enclosing form to hand the failure to, the missing value becomes a top-level fail. Its
  // exit code is 255, where the runtime errors below exit with 1.
  EXPECT_EXIT(first_value<Value>([](Cont<const Value&>) { return Flow::Fail; }),
              ::testing::ExitedWithCode(255), "^ostrel: Top-level fail\n$");
}

TEST_F(SearchDeathTest, FirstValueWithDefaultDoesNotFailOn) {
  EXPECT_EQ(first_value([](Cont<const bool&>) { return Flow::Fail; }, false), false);
  EXPECT_EQ(search_form_depth(), 0);
}

TEST_F(SearchDeathTest, NegativePartitionSizeIsARuntimeError) {
  // The two versions report differently: the generic one ends in a CDR of the empty list, while
  // the typed one names itself and the size.
  EXPECT_EXIT(collect_partitions_of_size(-1, "(1 2)"), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* CDR Argument not a PAIR: \\(\\)\n");
  std::vector<int> l = {1, 2};
  EXPECT_EXIT(a_partition_of_size(-1, l, [](const Partition<int>&) { return Flow::Fail; }),
              ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* A-PARTITION-OF-SIZE Argument is out of range: -1\n");
}

TEST_F(SearchDeathTest, NonIntegerBoundIsARuntimeError) {
  EXPECT_EXIT(collect_all([](Cont<const Value&> k) { return an_integer_between(Value(1.5), Value(3), k); }),
              ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* INTEGER Argument is not an INTEGER: 1.5\n");
}

}  // namespace
}  // namespace caldrakit
