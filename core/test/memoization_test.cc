#include "core/memoization.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// Reachability written left-recursively: the waiting call made inside f has
// returned, empty-handed, before f finds B; B still reaches it, and what it
// makes of B (C) is delivered before the producer's own caller receives B.
TEST(Memoize, ResultsFoundAfterAWaitingCallReturnedStillReachIt) {
  struct Case {
    const char* edges;
    const char* found;
    const char* stored;  // newest first, as a later call receives them
  } cases[] = {
      {"((a . b) (b . c))", "(C B)", "(C B)"},
      {"((a . b) (b . c) (c . d))", "(D C B)", "(D C B)"},
      {"((a . b) (a . c) (b . d))", "(D B C)", "(C D B)"},
      {"((b . c))", "()", "()"},
  };
  for (const Case& c : cases) {
    Value edges = read_from_string(c.edges);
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
    EXPECT_EQ(text(all_of(reach, list({intern("A")}))), c.found) << c.edges;
    EXPECT_EQ(text(entry_results(car(reach.table()))), c.stored) << c.edges;
    EXPECT_EQ(text(all_of(reach, list({intern("A")}))), c.stored) << c.edges;
  }
}

// Two calls in one computation, f yielding 1 then 2: the second call has
// returned with (1 1) when 2 comes, and 2 is still its further value, before
// the first call's own 2.
TEST(Memoize, ALaterResultResumesEveryReturnedWaitingCall) {
  Memoized g = memoize([](const Value&, Cont<const Value&> k) { return a_member_of(read_from_string("(1 2)"), k); });
  Value pairs = collect_all([&](Cont<const Value&> k) {
    return g({Value(0)}, [&](const Value& x) {
      return g({Value(0)}, [&](const Value& y) { return k(list({x, y})); });
    });
  });
  EXPECT_EQ(text(pairs), "((1 1) (1 2) (2 2) (2 1))");

  // Three deep: resuming the innermost call runs again through the middle
  // one, which has returned too.
  Memoized h = memoize([](const Value&, Cont<const Value&> k) { return a_member_of(read_from_string("(1 2)"), k); });
  Value triples = collect_all([&](Cont<const Value&> k) {
    return h({Value(0)}, [&](const Value& x) {
      return h({Value(0)}, [&](const Value& y) {
        return h({Value(0)}, [&](const Value& z) { return k(list({x, y, z})); });
      });
    });
  });
  EXPECT_EQ(text(triples), "((1 1 1) (1 1 2) (1 2 2) (1 2 1) (2 2 2) (2 2 1) (2 1 2) (2 1 1))");
  EXPECT_EQ(text(entry_results(car(h.table()))), "(2 1)");
}

// A resumed call sees the backtrackable locations as they are when the
// result comes: the assignment made before the call has been undone by then.
TEST(Memoize, AResumedCallSeesTheLocationsAsTheyAreNow) {
  Memoized g = memoize([](const Value&, Cont<const Value&> k) { return a_member_of(read_from_string("(1 2)"), k); });
  Value v = make_vector({Value(0)});
  Value seen = collect_all([&](Cont<const Value&> k) {
    return g({Value(0)}, [&](const Value& x) {
      local_vector_set(v, 0, x);
      return g({Value(0)}, [&](const Value& y) { return k(list({x, y, vector_ref(v, 0)})); });
    });
  });
  EXPECT_EQ(text(seen), "((1 1 1) (1 2 0) (2 2 2) (2 1 2))");
  EXPECT_EQ(text(v), "#(0)");
}

// Left recursion through a second memoized procedure: the waiting call was
// made inside the other procedure's producer, which has itself returned.
TEST(Memoize, ResumptionRunsAgainThroughAnotherProcedure) {
  Value edges = read_from_string("((a . b) (b . c))");
  auto step = [&](const Value& x, Cont<const Value&> deliver) {
    return a_member_of(edges, [&](const Value& e) { return car(e) == x ? deliver(cdr(e)) : Flow::Fail; });
  };
  Memoized* g_self = nullptr;
  Memoized h = memoize([&](const Value& args, Cont<const Value&> k) { return (*g_self)(args, k); });
  Memoized g = memoize([&](const Value& args, Cont<const Value&> k) {
    const Value& from = car(args);
    return either([&] { return h({from}, [&](const Value& z) { return step(z, k); }); },
                  [&] { return step(from, k); });
  });
  g_self = &g;
  EXPECT_EQ(text(all_of(g, list({intern("A")}))), "(C B)");
  EXPECT_EQ(text(entry_results(car(g.table()))), "(C B)");
  EXPECT_EQ(text(entry_results(car(h.table()))), "(C B)");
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

// ---------------------------------------------------------------------------
// Against the algorithm as it reads, with continuations that outlive their
// calls (copied closures): every waiting call keeps its continuation and
// each later result is simply passed to it.

class ReferenceMemo {
 public:
  using K = std::function<Flow(const Value&)>;
  using F = std::function<Flow(const Value&, K)>;
  explicit ReferenceMemo(F f) : f_(std::move(f)) {}

  Flow operator()(const Value& arguments, K k) {
    for (auto& e : table_) {
      if (!equal_p(e->arguments, arguments)) continue;
      e->waiting.insert(e->waiting.begin(), k);
      std::vector<Value> results = e->results;
      for (const Value& r : results)
        if (k(r) == Flow::Stop) return Flow::Stop;
      return Flow::Fail;
    }
    auto e = std::make_shared<Entry>();
    e->arguments = arguments;
    e->waiting.push_back(k);
    table_.insert(table_.begin(), e);
    // The table owns the entry; the waiting continuations refer to it.
    Entry* entry = e.get();
    return f_(arguments, [entry](const Value& r) {
      entry->results.insert(entry->results.begin(), r);
      std::vector<K> waiting = entry->waiting;
      for (const K& w : waiting)
        if (w(r) == Flow::Stop) return Flow::Stop;
      return Flow::Fail;
    });
  }

 private:
  struct Entry {
    Value arguments;
    std::vector<K> waiting;      // newest first
    std::vector<Value> results;  // newest first
  };
  F f_;
  std::vector<std::shared_ptr<Entry>> table_;
};

// Reachability over a graph without cycles, each node's values made by its
// alternatives in order: its edges, itself left-recursively, its successors'
// values, another node's values followed by one edge, or for each value of
// one node every value of another.
struct Graph {
  enum Kind { Edge, Left, Right, Via, Both };
  struct Alternative {
    Kind kind;
    int other, second;  // Via, Both
  };
  std::vector<std::vector<int>> successors;
  std::vector<std::vector<Alternative>> alternatives;
};

template <class K>
Flow successors_of(const Graph* graph, const Value& x, K k) {
  for (int s : graph->successors[x.fixnum_value()])
    if (k(Value(s)) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}

template <class Memo>
auto reach_procedure(const Graph* graph, Memo** self) {
  return [graph, self](const Value& arguments, auto k) -> Flow {
    const Value& x = car(arguments);
    for (const Graph::Alternative& a : graph->alternatives[x.fixnum_value()]) {
      Flow flow = Flow::Fail;
      switch (a.kind) {
        case Graph::Edge:
          flow = successors_of(graph, x, k);
          break;
        case Graph::Left:
          flow = (**self)(arguments, [=](const Value& z) { return successors_of(graph, z, k); });
          break;
        case Graph::Right:
          flow = successors_of(graph, x, [=](const Value& y) { return (**self)(list({y}), k); });
          break;
        case Graph::Via:
          flow = (**self)(list({Value(a.other)}), [=](const Value& z) { return successors_of(graph, z, k); });
          break;
        case Graph::Both:
          flow = (**self)(list({Value(a.other)}), [=](const Value&) { return (**self)(list({Value(a.second)}), k); });
          break;
      }
      if (flow == Flow::Stop) return Flow::Stop;
    }
    return Flow::Fail;
  };
}

// The triples (x y z) of values of a, b and c, then a's values again.
template <class Memo>
std::string triples_then_again(Memo& m, int a, int b, int c) {
  Value triples = collect_all([&](Cont<const Value&> k) {
    return m(list({Value(a)}), [&m, b, c, k](const Value& x) {
      return m(list({Value(b)}), [&m, c, x, k](const Value& y) {
        return m(list({Value(c)}), [x, y, k](const Value& z) { return k(list({x, y, z})); });
      });
    });
  });
  Value again = collect_all([&](Cont<const Value&> k) { return m(list({Value(a)}), k); });
  return text(triples) + " " + text(again);
}

TEST(Memoize, AgreesWithContinuationsThatOutliveTheirCalls) {
  std::mt19937 rng(1187);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  int compared = 0;
  for (int round = 0; round < 2000; ++round) {
    Graph graph;
    int n = 2 + pick(4);
    graph.successors.resize(n);
    graph.alternatives.resize(n);
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j)
        if (pick(2)) graph.successors[i].push_back(j);
      int count = 1 + pick(3);
      for (int c = 0; c < count; ++c) {
        auto kind = Graph::Kind(pick(5));
        if (i + 1 == n && (kind == Graph::Via || kind == Graph::Both)) kind = Graph::Left;
        int later = i + 1 == n ? 0 : i + 1 + pick(n - i - 1);
        int another = i + 1 == n ? 0 : i + 1 + pick(n - i - 1);
        graph.alternatives[i].push_back({kind, later, another});
      }
    }
    int a = pick(n), b = pick(n), c = pick(n);

    ReferenceMemo* reference_self = nullptr;
    ReferenceMemo reference(reach_procedure(&graph, &reference_self));
    reference_self = &reference;
    std::string expected = triples_then_again(reference, a, b, c);
    if (expected.size() > 20000) continue;  // keep the rounds small

    const Memoized* self = nullptr;
    Memoized memoized = memoize(reach_procedure(&graph, &self));
    self = &memoized;
    ASSERT_EQ(triples_then_again(memoized, a, b, c), expected) << "round " << round;
    ++compared;
  }
  EXPECT_GT(compared, 1500); fprintf(stderr, "compared %d\n", compared);
}

}  // namespace
}  // namespace caldrakit
