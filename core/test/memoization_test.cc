#include "core/memoization.h"

#include <gtest/gtest.h>

#include <string>

#include "core/printer.h"
#include "core/reader.h"
#include "core/search.h"

namespace caldrakit {
namespace {

std::string text(const Value& x) { return write_to_string(x); }

Value all_of(const Memoized& g, const Value& arguments) {
  return collect_all([&](Cont<const Value&> k) { return g(arguments, k); });
}

TEST(Memoize, DeterministicProcedureIsAppliedOnce) {
  int applied = 0;
  Memoized g = memoize([&](const Value& args, Cont<const Value&> k) {
    ++applied;
    return k(mul(car(args), car(args)));
  });
  Value first = first_value<Value>([&](Cont<const Value&> k) { return g({Value(3)}, k); }, kFalse);
  EXPECT_EQ(first, Value(9));
  EXPECT_EQ(applied, 1);
  // Another search: the stored result, and no more on backtracking.
  EXPECT_EQ(text(all_of(g, list({Value(3)}))), "(9)");
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(text(all_of(g, list({Value(4)}))), "(16)");
  EXPECT_EQ(applied, 2);
}

TEST(Memoize, LaterCallsGetTheStoredResultsNewestFirst) {
  int applied = 0;
  Memoized g = memoize([&](const Value&, Cont<const Value&> k) {
    ++applied;
    return a_member_of(read_from_string("(1 2)"), k);
  });
  EXPECT_EQ(text(all_of(g, list({Value(0)}))), "(1 2)");
  EXPECT_EQ(text(all_of(g, list({Value(0)}))), "(2 1)");
  EXPECT_EQ(applied, 1);
  const Value& entry = car(g.table());
  EXPECT_TRUE(entry_p(entry));
  EXPECT_EQ(text(entry_results(entry)), "(2 1)");
  EXPECT_EQ(length(entry_continuations(entry)), 2u);  // the consumer, then the producer
}

TEST(Memoize, ArgumentListsAreComparedWithEqual) {
  int applied = 0;
  Memoized g = memoize([&](const Value& args, Cont<const Value&> k) {
    ++applied;
    return k(car(args));
  });
  all_of(g, list({read_from_string("(1 2)")}));
  all_of(g, list({read_from_string("(1 2)")}));
  EXPECT_EQ(applied, 1);
  all_of(g, list({Value(1)}));
  all_of(g, list({Value(1.0)}));
  EXPECT_EQ(applied, 3);
  EXPECT_EQ(length(g.table()), 3u);
  EXPECT_EQ(text(entry_arguments(car(g.table()))), "(1.)");  // newest entry first
}

TEST(Memoize, AProcedureThatFailsLeavesAnEmptyEntry) {
  int applied = 0;
  Memoized g = memoize([&](const Value&, Cont<const Value&>) {
    ++applied;
    return Flow::Fail;
  });
  EXPECT_EQ(text(all_of(g, list({Value(5)}))), "()");
  EXPECT_EQ(text(all_of(g, list({Value(5)}))), "()");
  EXPECT_FALSE(first_value<Value>([&](Cont<const Value&> k) { return g({Value(5)}, k); }, kFalse).truthy());
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(text(entry_results(car(g.table()))), "()");
}

TEST(Memoize, ResultsAreSharedNotCopied) {
  Memoized g = memoize([](const Value&, Cont<const Value&> k) { return k(make_vector({Value(1)})); });
  Value a = first_value<Value>([&](Cont<const Value&> k) { return g({}, k); }, kFalse);
  Value b = first_value<Value>([&](Cont<const Value&> k) { return g({}, k); }, kFalse);
  EXPECT_TRUE(vector_p(a));
  EXPECT_EQ(a, b);
}

// Reachability in a graph without cycles, left-recursive: a call with the
// same arguments made while the first one runs receives the results found
// after it joined, as further values of its call.
TEST(Memoize, WaitingCallReceivesLaterResultsWhileItRuns) {
  Value edges = read_from_string("((a . b) (b . c) (c . d))");
  int applied = 0;
  Memoized* self = nullptr;
  Memoized reach = memoize([&](const Value& args, Cont<const Value&> k) {
    ++applied;
    const Value& from = car(args);
    auto step = [&](const Value& x, Cont<const Value&> deliver) {
      return a_member_of(edges, [&](const Value& e) { return car(e) == x ? deliver(cdr(e)) : Flow::Fail; });
    };
    return either([&] { return step(from, k); },
                  [&] { return (*self)({from}, [&](const Value& z) { return step(z, k); }); });
  });
  self = &reach;
  // C reaches the waiting call first, whose D reaches the producer before C
  // itself does.
  EXPECT_EQ(text(all_of(reach, list({intern("A")}))), "(B D C)");
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(text(all_of(reach, list({intern("A")}))), "(D C B)");
}

// A result produced after a waiting call has returned passes that call by,
// but stays in the entry for every later call.
TEST(Memoize, ResultsFoundAfterAWaitingCallReturnedReachLaterCalls) {
  Value edges = read_from_string("((a . b) (b . c))");
  Memoized* self = nullptr;
  Memoized reach = memoize([&](const Value& args, Cont<const Value&> k) {
    const Value& from = car(args);
    auto step = [&](const Value& x, Cont<const Value&> deliver) {
      return a_member_of(edges, [&](const Value& e) { return car(e) == x ? deliver(cdr(e)) : Flow::Fail; });
    };
    return either([&] { return (*self)({from}, [&](const Value& z) { return step(z, k); }); },
                  [&] { return step(from, k); });
  });
  self = &reach;
  EXPECT_EQ(text(all_of(reach, list({intern("A")}))), "(B)");
  EXPECT_EQ(text(all_of(reach, list({intern("A")}))), "(B)");
}

TEST(Memoize, FirstValueStopsTheProducer) {
  int yielded = 0;
  Memoized g = memoize([&](const Value&, Cont<const Value&> k) {
    return a_member_of(read_from_string("(1 2 3)"), [&](const Value& x) {
      ++yielded;
      return k(x);
    });
  });
  EXPECT_EQ(first_value<Value>([&](Cont<const Value&> k) { return g({}, k); }, kFalse), Value(1));
  EXPECT_EQ(yielded, 1);
  EXPECT_EQ(text(all_of(g, kNil)), "(1)");
}

}  // namespace
}  // namespace caldrakit
