// Cycles of values that nothing holds are given back by the collector of
// cycles, and what something still holds keeps its parts and its counts.
// A sentinel object in each structure tells, by its destructor, whether the
// structure was freed.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "core/value.h"

using namespace caldrakit;

namespace {

// Counts itself while it lives; holds nothing the collector follows.
struct Sentinel : Opaque {
  int* alive;
  explicit Sentinel(int* a) : alive(a) { ++*alive; }
  ~Sentinel() override { --*alive; }
};

// An opaque object that holds one value and shows it to the collector.
struct Box : Opaque {
  Value held;
  explicit Box(Value v) : held(std::move(v)) { may_hold_cycles(this); }
  void each_reference(ReferenceVisit visit, void* context) override { visit(held, context); }
};

// The same, hiding its value: what it holds counts as held from outside.
struct HiddenBox : Opaque {
  Value held;
  explicit HiddenBox(Value v) : held(std::move(v)) {}
};

Value sentinel(int* alive) { return Value::adopt(new Sentinel(alive)); }
Value box(Value v) { return Value::adopt(new Box(std::move(v))); }
Value box_content(const Value& b) { return static_cast<Box*>(b.object())->held; }
void set_box(const Value& b, Value v) { static_cast<Box*>(b.object())->held = std::move(v); }

// A ring of n pairs whose cars are s.
Value ring(std::size_t n, const Value& s) {
  Value head = cons(s, kNil), last = head;
  for (std::size_t k = 1; k < n; ++k) {
    Value p = cons(s, kNil);
    set_cdr(last, p);
    last = p;
  }
  set_cdr(last, head);
  return head;
}

struct Kind {
  const char* name;
  // Makes a structure that holds the sentinel s and refers to itself.
  std::function<Value(const Value& s)> make;
  // Whether a kept structure still has its shape.
  std::function<bool(const Value& x)> intact;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"pair whose cdr leads back to it",
       [](const Value& s) { return ring(3, s); },
       [](const Value& x) { return cdr(cdr(cdr(x))) == x && car(cdr(x)).is(Type::Opaque); }},
      {"long ring",
       [](const Value& s) { return ring(200000, s); },
       [](const Value& x) {
         Value p = cdr(x);
         std::size_t n = 1;
         for (; !(p == x); p = cdr(p)) ++n;
         return n == 200000;
       }},
      {"vector that holds itself",
       [](const Value& s) {
         Value v = make_vector(2, s);
         vector_set(v, 0, v);
         return v;
       },
       [](const Value& x) { return vector_ref(x, 0) == x && vector_ref(x, 1).is(Type::Opaque); }},
      {"box that holds itself",
       [](const Value& s) {
         Value b = box(s);
         set_box(b, list({b, s}));
         return b;
       },
       [](const Value& x) { return car(box_content(x)) == x; }},
      {"pair, vector and box in one cycle",
       [](const Value& s) {
         Value p = cons(s, kNil);
         Value v = make_vector(1, box(p));
         set_cdr(p, list({v, make_string("text"), Value(2.5)}));
         return p;
       },
       [](const Value& x) { return box_content(vector_ref(car(cdr(x)), 0)) == x; }},
      {"two cycles sharing a pair",
       [](const Value& s) {
         Value shared = cons(s, kNil);
         Value a = cons(Value(1), shared), b = make_vector(1, shared);
         set_cdr(shared, list({a, b}));
         return a;
       },
       [](const Value& x) { return car(cdr(cdr(x))) == x; }},
  };
  return table;
}

TEST(Cycles, ACycleNothingHoldsIsFreed) {
  for (const Kind& k : kinds()) {
    int alive = 0;
    k.make(sentinel(&alive));
    EXPECT_EQ(alive, 1) << k.name << ": the counts alone free no cycle";
    collect_cycles();
    EXPECT_EQ(alive, 0) << k.name;
  }
}

TEST(Cycles, ACycleSomethingHoldsKeepsItsPartsAndCounts) {
  for (const Kind& k : kinds()) {
    int alive = 0;
    Value kept = k.make(sentinel(&alive));
    const std::uint32_t count = kept.object()->refcount;
    collect_cycles();
    EXPECT_EQ(alive, 1) << k.name;
    EXPECT_TRUE(k.intact(kept)) << k.name;
    EXPECT_EQ(kept.object()->refcount, count) << k.name << ": the counts taken off are given back";
    // Noted as a root again and looked at once more, then let go.
    { Value copy = kept; }
    collect_cycles();
    EXPECT_EQ(alive, 1) << k.name;
    EXPECT_TRUE(k.intact(kept)) << k.name;
    kept = Value();
    collect_cycles();
    EXPECT_EQ(alive, 0) << k.name;
  }
}

TEST(Cycles, WhatHoldsACycleFromOutsideKeepsIt) {
  struct Case {
    const char* name;
    std::function<Value(const Value& cycle)> holder;
  };
  const Case cases[] = {
      {"a list outside the cycle", [](const Value& c) { return list({Value(1), c}); }},
      {"an object the collector does not look into",
       [](const Value& c) { return Value::adopt(new HiddenBox(c)); }},
      {"a vector held by an unseen object",
       [](const Value& c) { return Value::adopt(new HiddenBox(make_vector(1, c))); }},
  };
  for (const Case& c : cases) {
    int alive = 0;
    Value holder = c.holder(ring(4, sentinel(&alive)));
    collect_cycles();
    EXPECT_EQ(alive, 1) << c.name;
    holder = Value();
    collect_cycles();
    EXPECT_EQ(alive, 0) << c.name;
  }
}

TEST(Cycles, GarbageLetsGoOfTheLiveValuesItHeld) {
  int alive = 0, live_alive = 0;
  Value live = ring(2, sentinel(&live_alive));
  const std::uint32_t count = live.object()->refcount;
  {
    Value garbage = ring(3, sentinel(&alive));
    set_car(cdr(garbage), live);
  }
  EXPECT_EQ(live.object()->refcount, count + 1);
  collect_cycles();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(live_alive, 1);
  EXPECT_EQ(live.object()->refcount, count);
  EXPECT_EQ(cdr(cdr(live)), live);
  live = Value();
  collect_cycles();
  EXPECT_EQ(live_alive, 0);
}

TEST(Cycles, ObjectsFreedByTheirCountsWhileNotedAsRoots) {
  // Each is noted (a count dropped above zero), then freed by its count
  // while on the list of roots; the collector frees its block later.
  int alive = 0;
  {
    Value p = cons(sentinel(&alive), kNil), v = make_vector(1, sentinel(&alive)), b = box(sentinel(&alive));
    for (const Value& x : {p, v, b}) {
      Value copy = x;
    }
  }
  EXPECT_EQ(alive, 0) << "what an object held goes with its count";
  collect_cycles();
  // The blocks reused for new values, which live as any other.
  Value q = ring(2, sentinel(&alive));
  collect_cycles();
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(cdr(cdr(q)), q);
  q = Value();
  collect_cycles();
  EXPECT_EQ(alive, 0);
}

TEST(Cycles, ACycleIsFreedWhenTheLastOutsideReferenceIsOnAnUnchangedMember) {
  // In each, m is changed to close the cycle and e, made after it, is not;
  // m's own handle goes first, e's last.
  struct Case {
    const char* change;
    std::function<Value(const Value& s)> make;  // returns e
    std::function<bool(const Value& e)> intact;
  };
  const Case cases[] = {
      {"set_car",
       [](const Value& s) {
         Value m = cons(kNil, kNil), e = cons(s, m);
         set_car(m, e);
         return e;
       },
       [](const Value& e) { return car(cdr(e)) == e; }},
      {"set_cdr",
       [](const Value& s) {
         Value m = cons(kNil, kNil), e = cons(s, m);
         set_cdr(m, e);
         return e;
       },
       [](const Value& e) { return cdr(cdr(e)) == e; }},
      {"vector_set",
       [](const Value& s) {
         Value m = make_vector(1, kNil), e = cons(s, m);
         vector_set(m, 0, e);
         return e;
       },
       [](const Value& e) { return vector_ref(cdr(e), 0) == e; }},
      {"a write through vector_elements",
       [](const Value& s) {
         Value m = make_vector(2, kNil), e = cons(s, m);
         vector_elements(m)[1] = e;
         return e;
       },
       [](const Value& e) { return vector_ref(cdr(e), 1) == e; }},
      {"an opaque object changed without a word",
       [](const Value& s) {
         Value m = box(kNil), e = cons(s, m);
         set_box(m, e);
         return e;
       },
       [](const Value& e) { return box_content(cdr(e)) == e; }},
  };
  for (const Case& c : cases) {
    int alive = 0;
    Value e = c.make(sentinel(&alive));
    collect_cycles();
    EXPECT_EQ(alive, 1) << c.change;
    EXPECT_TRUE(c.intact(e)) << c.change;
    e = Value();
    collect_cycles();
    EXPECT_EQ(alive, 0) << c.change;
  }
}

TEST(Cycles, AStructureThatIsNeverChangedIsLeftAlone) {
  // Lists made and dropped without a change: freed by their counts, never
  // looked at by a collection.
  collect_cycles();
  int alive = 0;
  Value kept = list({sentinel(&alive), Value(1)});
  for (int k = 0; k < 1000; ++k) {
    Value l = cons(kept, list({Value(k), kept}));
    Value copy = cdr(l);
  }
  EXPECT_EQ(kept.object()->refcount, 1u);
  EXPECT_EQ(collect_cycles(), 0u);
  EXPECT_EQ(alive, 1);
  kept = Value();
  EXPECT_EQ(alive, 0);
}

TEST(Cycles, ACycleThatSomethingAliveLeadsBackIntoLives) {
  // A ring whose last pair holds a live pair that leads back into the
  // ring's middle: the middle has no count from outside the ring and is
  // reached before the live pair, which keeps it and the whole ring.
  int alive = 0;
  Value live;
  {
    Value r = ring(3, sentinel(&alive));
    live = cons(cdr(r), kNil);
    set_car(cdr(cdr(r)), live);
  }
  const std::uint32_t count = live.object()->refcount;
  collect_cycles();
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(live.object()->refcount, count);
  Value middle = car(live);
  EXPECT_EQ(car(cdr(middle)), live);
  EXPECT_EQ(cdr(cdr(cdr(middle))), middle);
  middle = Value();
  live = Value();
  collect_cycles();
  EXPECT_EQ(alive, 0);
}

TEST(Cycles, ACycleNotedBeforeOneThatLivesIsFreed) {
  // The dropped ring's pairs are noted as roots before the held ring's, so
  // the held ones are packed into their places on the list of roots.
  collect_cycles();
  int dropped = 0, held = 0;
  ring(2, sentinel(&dropped));
  Value kept = ring(2, sentinel(&held));
  collect_cycles();
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(kept.object()->refcount, 2u);
  EXPECT_EQ(cdr(cdr(kept)), kept);
  kept = Value();
  collect_cycles();
  EXPECT_EQ(held, 0);
}

TEST(Cycles, TheCollectorRunsByItselfAsCyclesAreDropped) {
  int alive = 0;
  for (int k = 0; k < 100000; ++k) ring(2, sentinel(&alive));
  // Some are still waiting for the next collection, not all of them.
  EXPECT_LT(alive, 50000);
  collect_cycles();
  EXPECT_EQ(alive, 0);
}

}  // namespace

// A value noted as a possible root on one thread and reached, alive, by the
// collection another thread makes when it ends (through a value that
// thread held): the first thread's next collection keeps it and what it
// holds.
TEST(Cycles, ARootReachedByTheCollectionOfAnotherThreadLives) {
  int alive = 0;
  Value p = cons(Value(1), kNil);
  set_cdr(p, cons(sentinel(&alive), kNil));  // p is a possible root here
  Value q;
  std::thread other([&q, &p] {
    Value held = cons(p, kNil);
    set_cdr(held, cons(Value(2), kNil));  // a possible root of this thread
    q = held;
  });
  other.join();  // its end collected from q, reaching p alive
  collect_cycles();
  ASSERT_EQ(alive, 1);
  EXPECT_EQ(car(p), Value(1));
  EXPECT_EQ(car(q), p);
  Value fresh = cons(Value(3), kNil);
  EXPECT_NE(fresh.object(), p.object());
  q = Value();
  p = Value();
  collect_cycles();
  EXPECT_EQ(alive, 0);
}
