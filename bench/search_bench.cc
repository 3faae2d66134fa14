// The nondeterministic search: choice points and undo records per second,
// and heap allocations per choice point (there should be none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/search.h"
#include "core/value.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The counting operator new below hands out malloc'ed memory, which the
// matching deletes free; GCC cannot see that they pair up once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
using namespace caldrakit;

// n alternatives of one choice point, each failed back into.
void BM_IntegerBetween(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  long choice_points = 0;
  long before = allocations.load();
  for (auto _ : state) {
    run_for_effects([&](Cont0 k) {
      return an_integer_between(1, n, [&](std::int64_t i) {
        benchmark::DoNotOptimize(i);
        ++choice_points;
        return k();
      });
    });
  }
  state.counters["choice_points/s"] = benchmark::Counter(double(choice_points), benchmark::Counter::kIsRate);
  state.counters["allocs/choice_point"] = double(allocations.load() - before) / double(choice_points);
}
BENCHMARK(BM_IntegerBetween)->Arg(1000)->Arg(100000);

// A complete binary tree of a_boolean choices, `depth` deep.
Flow tree(int depth, Cont0 k) {
  if (depth == 0) return k();
  return a_boolean([&](bool) { return tree(depth - 1, k); });
}

void BM_BooleanTree(benchmark::State& state) {
  const int depth = int(state.range(0));
  long choice_points = 0;
  long before = allocations.load();
  for (auto _ : state) {
    run_for_effects([&](Cont0 k) { return tree(depth, k); });
    choice_points += (1L << depth) - 1;
  }
  state.counters["choice_points/s"] = benchmark::Counter(double(choice_points), benchmark::Counter::kIsRate);
  state.counters["allocs/choice_point"] = double(allocations.load() - before) / double(choice_points);
}
BENCHMARK(BM_BooleanTree)->Arg(10)->Arg(16);

// Nested members of a typed vector, the shape of the model search's loops.
void BM_NestedMembers(benchmark::State& state) {
  std::vector<int> xs(std::size_t(state.range(0)));
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = int(i);
  long choice_points = 0;
  long before = allocations.load();
  for (auto _ : state) {
    run_for_effects([&](Cont0 k) {
      return a_member_of(xs, [&](const int& a) {
        ++choice_points;
        return a_member_of(xs, [&](const int& b) {
          ++choice_points;
          benchmark::DoNotOptimize(a + b);
          return k();
        });
      });
    });
  }
  state.counters["choice_points/s"] = benchmark::Counter(double(choice_points), benchmark::Counter::kIsRate);
  state.counters["allocs/choice_point"] = double(allocations.load() - before) / double(choice_points);
}
BENCHMARK(BM_NestedMembers)->Arg(300);

// One backtrackable assignment of a vector element per value, undone on
// failing back.
void BM_UndoRecords(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  Value v = make_vector(8, Value(0));
  long records = 0;
  for (auto _ : state) {
    run_for_effects([&](Cont0 k) {
      return an_integer_between(1, n, [&](std::int64_t i) {
        local_vector_set(v, i & 7, Value::fixnum(i));
        ++records;
        return k();
      });
    });
  }
  state.counters["undo_records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UndoRecords)->Arg(100000);

// A chain of assignments kept until the form returns, then undone at once.
void BM_UndoChain(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  Value v = make_vector(8, Value(0));
  long records = 0;
  for (auto _ : state) {
    run_for_effects([&](Cont0 k) {
      for (std::int64_t i = 0; i < n; ++i) local_vector_set(v, i & 7, Value::fixnum(i));
      records += n;
      return k();
    });
  }
  state.counters["undo_records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UndoChain)->Arg(100000);

// Backtrackable assignment of a typed location.
void BM_TypedUndoRecords(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  int location = 0;
  long records = 0;
  for (auto _ : state) {
    run_for_effects([&](Cont0 k) {
      return an_integer_between(1, n, [&](std::int64_t i) {
        local_set(location, int(i));
        ++records;
        return k();
      });
    });
  }
  benchmark::DoNotOptimize(location);
  state.counters["undo_records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TypedUndoRecords)->Arg(100000);

// The existence test of the model search: first_value with a default over a
// body that fails unless its test holds.
void BM_ExistenceTest(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  long choice_points = 0;
  for (auto _ : state) {
    bool found = first_value(
        [&](Cont<const bool&> k) {
          return an_integer_between(1, n, [&](std::int64_t i) {
            ++choice_points;
            return i == n ? k(true) : Flow::Fail;
          });
        },
        false);
    benchmark::DoNotOptimize(found);
  }
  state.counters["choice_points/s"] = benchmark::Counter(double(choice_points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExistenceTest)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
