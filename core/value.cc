#include "core/value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "core/exit.h"

namespace caldrakit {

Value::Value(int i) : Value(make_integer(i)) {}
Value::Value(long i) : Value(make_integer(i)) {}
Value::Value(long long i) : Value(make_integer(i)) {}
Value::Value(double d) : Value(make_flonum(d)) {}
Value::Value(const char* s) : Value(make_string(s)) {}
Value::Value(std::string_view s) : Value(make_string(std::string(s))) {}
Value::Value(const std::string& s) : Value(make_string(s)) {}

namespace {

// Pairs are made and dropped more than anything else: their blocks come
// from chunks of this thread, and a freed one goes back on the thread's
// list for the next cons (the chunks stay with the process).
union PairBlock {
  PairBlock* next;
  alignas(Pair) unsigned char bytes[sizeof(Pair)];
};
thread_local PairBlock* free_pairs = nullptr;

// The blocks a thread has free when it ends go to the next thread that
// needs some.
std::mutex spare_pairs_lock;
PairBlock* spare_pairs = nullptr;

void give_back_pairs() noexcept {
  if (!free_pairs) return;
  PairBlock* last = free_pairs;
  while (last->next) last = last->next;
  std::lock_guard<std::mutex> hold(spare_pairs_lock);
  last->next = spare_pairs;
  spare_pairs = free_pairs;
  free_pairs = nullptr;
}

// A list of pointers (or small records) that keeps its room: while there
// is room, a push is a store.  Its items are copied as bytes.
template <class T>
class WorkList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  WorkList() = default;
  WorkList(const WorkList&) = delete;
  WorkList& operator=(const WorkList&) = delete;
  ~WorkList() { std::free(items_); }
  [[gnu::always_inline]] void push(const T& x) {
    if (count_ == room_) [[unlikely]]
      grow();
    items_[count_++] = x;
  }
  T pop() { return items_[--count_]; }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  T& operator[](std::size_t k) { return items_[k]; }
  T* begin() { return items_; }
  T* end() { return items_ + count_; }
  void clear() { count_ = 0; }
  // Gives the room back once it is larger than a bound (the list empty).
  void release_above(std::size_t bound) {
    if (room_ <= bound) return;
    std::free(items_);
    items_ = nullptr;
    count_ = room_ = 0;
  }

 private:
  // The lists grow where nothing may throw (while values are freed and
  // cycles collected): memory refused goes to the new-handler, as for
  // operator new, and without one the program ends as a program whose
  // memory ran out does, in one line.
  [[gnu::noinline]] void grow() noexcept {
    const std::size_t room = room_ ? 2 * room_ : 256;
    void* more = std::realloc(items_, room * sizeof(T));
    while (!more) {
      std::new_handler handler = std::get_new_handler();
      if (!handler) memory_ran_out();
      handler();
      more = std::realloc(items_, room * sizeof(T));
    }
    items_ = static_cast<T*>(more);
    room_ = room;
  }
  T* items_ = nullptr;
  std::size_t count_ = 0, room_ = 0;
};

// What a thread keeps for letting values go: the work list of the objects
// being freed, and the collector's possible roots with its own lists.
struct Heap {
  WorkList<Object*> work;
  bool freeing = false;
  // The possible roots: every object changed after it was made, while it
  // lives (and blocks of those freed since the last collection).
  std::vector<Object*> roots;
  // The work done since the last collection: objects noted as roots, pairs
  // taken from the system, vectors (with their elements) and procedures
  // made.  A collection starts once it reaches the threshold: at least the
  // minimum, and twice what the last one went through and found alive, so
  // that the collector costs a bounded amount for each unit of work, and
  // garbage cycles are bounded by the work done between collections.  The
  // minimum is small, so that the garbage a collection walks was made
  // recently and is still in the processor's caches.
  static constexpr std::size_t minimum_threshold = 2048;
  std::size_t done = 0;
  std::size_t threshold = minimum_threshold;
  bool collecting = false;
  std::size_t painted = 0;  // what the collection in progress marked gray (with vector elements)
  // The objects the collection in progress painted gray, in the order it
  // painted them, each with the end of its references in `references`: the
  // places of the values it holds that the collector follows, gathered once
  // as their counts are taken off, so that the passes after it neither ask
  // the object for them again nor walk the graph.  The lists keep their room
  // from one collection to the next.
  struct Gray {
    Object* object;
    std::size_t references_end;
  };
  WorkList<Gray> grays;
  WorkList<Value*> references;
  WorkList<Object*> blackening, garbage;
  std::vector<Object*> kept, next_roots;
};

thread_local Heap* heap = nullptr;
thread_local bool thread_ended = false;

// At the end of a thread its cycles are collected and what it kept is
// given back; values dropped later on it are freed as they go, and a
// possible root noted then is collected at once.
struct ThreadEnd {
  ~ThreadEnd();
};
thread_local ThreadEnd thread_end;

std::size_t collect(Heap& h) noexcept;

bool collection_due(const Heap& h) noexcept {
  return h.done >= h.threshold && !h.freeing && !h.collecting;
}

Heap* this_heap() noexcept {
  if (heap) [[likely]]
    return heap;
  if (thread_ended) return nullptr;
  (void)&thread_end;
  heap = new Heap();
  return heap;
}

// A build with the address sanitizer keeps no freed blocks, of pairs or of
// other objects: each is given back to the system's allocator, so that the
// sanitizer still sees a freed object used.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool recycle_blocks = false;
#else
constexpr bool recycle_blocks = true;
#endif

void* allocate_pair() {
  if constexpr (!recycle_blocks) {
    // Each pair is its own unit of work for the collector.
    if (heap) {
      heap->done += 1;
      if (collection_due(*heap)) collect(*heap);
    }
    return ::operator new(sizeof(PairBlock));
  }
  if (!free_pairs) {
    (void)&thread_end;  // the blocks are given back when this thread ends
    // Before the heap grows, the cycles dropped since the last collection.
    if (heap && collection_due(*heap)) collect(*heap);
  }
  if (!free_pairs) {
    constexpr std::size_t chunk = 4096;
    if (heap) heap->done += chunk;
    {
      std::lock_guard<std::mutex> hold(spare_pairs_lock);
      free_pairs = spare_pairs;
      spare_pairs = nullptr;
    }
    if (!free_pairs) {
      auto* blocks = static_cast<PairBlock*>(::operator new(chunk * sizeof(PairBlock)));
      for (std::size_t k = 0; k + 1 < chunk; ++k) blocks[k].next = &blocks[k + 1];
      blocks[chunk - 1].next = nullptr;
      free_pairs = blocks;
    }
  }
  PairBlock* b = free_pairs;
  free_pairs = b->next;
  // The list is in the order blocks were freed, scattered: the next one is
  // fetched while this one is filled.
  __builtin_prefetch(free_pairs, 1);
  return b;
}

// The blocks of other objects, by size in steps of 16 bytes up to 256:
// a freed block goes on this thread's list of its size, up to a bound of
// bytes for each size, and the next object of that size takes it.  Values
// dropped in a crowd (a collection of cycles) and made again at the same
// rate then cost the system's allocator nothing.  The lists are given back
// when the thread ends.
constexpr std::size_t block_step = 16, largest_recycled = 256, recycled_bytes_per_size = 512 * 1024;
struct FreeBlock {
  FreeBlock* next;
};
struct BlockList {
  FreeBlock* head = nullptr;
  std::size_t count = 0;
};
// The blocks kept of each size: the bound of bytes in blocks of that size.
constexpr auto blocks_kept_per_size = [] {
  std::array<std::size_t, largest_recycled / block_step> bound{};
  for (std::size_t k = 0; k < bound.size(); ++k) bound[k] = recycled_bytes_per_size / ((k + 1) * block_step);
  return bound;
}();
thread_local BlockList free_blocks[largest_recycled / block_step];

void give_back_blocks() noexcept {
  for (BlockList& l : free_blocks) {
    while (FreeBlock* b = l.head) {
      l.head = b->next;
      ::operator delete(b);
    }
    l.count = 0;
  }
}

// A pair block freed after its thread ended goes to the spare blocks.
[[gnu::noinline]] void give_back_pair(PairBlock* b) noexcept {
  std::lock_guard<std::mutex> hold(spare_pairs_lock);
  b->next = spare_pairs;
  spare_pairs = b;
}

[[gnu::always_inline]] inline void free_pair(Pair* p) noexcept {
  p->~Pair();
  if constexpr (!recycle_blocks) {
    ::operator delete(static_cast<void*>(p));
    return;
  }
  auto* b = reinterpret_cast<PairBlock*>(p);
  if (thread_ended) [[unlikely]] {
    give_back_pair(b);
    return;
  }
  b->next = free_pairs;
  free_pairs = b;
}

// The collector's colours (Object::cycle_state): black is alive (or not
// looked at), gray has had the counts of its references taken off (and is
// garbage if it is still gray once what lives is painted black), purple a
// possible root.
constexpr std::uint8_t black = 0, gray = 1, purple = 3, colour_bits = 3, on_roots = Object::on_roots;

std::uint8_t colour(const Object* o) { return o->cycle_state & colour_bits; }
void paint(Object* o, std::uint8_t c) { o->cycle_state = std::uint8_t((o->cycle_state & ~colour_bits) | c); }

// Calls f on each reference of an object that the collector follows: to
// an object that may itself take part in a cycle.  The children of pairs
// and vectors are read in place; procedures and opaque objects are asked.
template <class F>
[[gnu::always_inline]] inline void visit_followed(Value& v, F& f) {
  if (v.is_heap() && !(v.object()->cycle_state & Object::cycle_free)) f(v);
}

template <class F>
[[gnu::always_inline]] inline void each_child(Object* o, F&& f) {
  switch (o->type) {
    case Type::Pair: {
      auto* p = static_cast<Pair*>(o);
      visit_followed(p->car, f);
      visit_followed(p->cdr, f);
      break;
    }
    case Type::Vector:
      for (Value& v : static_cast<Vector*>(o)->elements) visit_followed(v, f);
      break;
    case Type::Procedure:
      for (Value& v : static_cast<Procedure*>(o)->references()) visit_followed(v, f);
      break;
    case Type::Opaque:
      static_cast<Opaque*>(o)->each_reference(
          [](Value& v, void* context) { visit_followed(v, *static_cast<std::remove_reference_t<F>*>(context)); },
          &f);
      break;
    default:
      break;
  }
}

// Takes a child out of a dying object: a child that only the object held is
// detached onto the work list instead of being freed recursively.  An
// immediate (or a reference the collector detached) is left as it is.
[[gnu::always_inline]] inline void take_child(Value& child, WorkList<Object*>& work) {
  if (!child.is_heap()) return;
  Object* c = child.object();
  if (c->refcount == 1 && c->type != Type::Symbol) {
    c->refcount = 0;
    work.push(child.detach());
  } else
    child = Value();
}

// Frees an object whose count is zero.  One on the list of possible roots
// lets go of what it holds but keeps its block, which the collector frees
// when it takes the object off the list.
// An object noted a moment ago is most often near the end of the list of
// roots: taken off there, it can be freed at once rather than kept.
bool taken_off_roots(Object* o) noexcept {
  if (!heap) return false;
  std::vector<Object*>& roots = heap->roots;
  const std::size_t n = roots.size(), last = n < 16 ? 0 : n - 16;
  for (std::size_t k = n; k-- > last;) {
    if (roots[k] == o) {
      roots[k] = roots.back();
      roots.pop_back();
      o->cycle_state = black;
      return true;
    }
  }
  return false;
}

[[gnu::noinline]] void free_other(Object* o, WorkList<Object*>& work) {
  const bool kept = (o->cycle_state & on_roots) && !taken_off_roots(o);
  switch (o->type) {
    case Type::Pair: {
      auto* p = static_cast<Pair*>(o);
      take_child(p->car, work);
      take_child(p->cdr, work);
      if (!kept) free_pair(p);
      break;
    }
    case Type::Flonum:
      delete static_cast<Flonum*>(o);
      break;
    case Type::String:
      delete static_cast<String*>(o);
      break;
    case Type::Symbol:
      // An interned symbol never gets here (the table holds a count of it);
      // one made outside the table (a logic variable's name) goes once its
      // count is zero.
      delete static_cast<Symbol*>(o);
      break;
    case Type::Vector: {
      auto* v = static_cast<Vector*>(o);
      for (Value& e : v->elements) take_child(e, work);
      if (kept) std::vector<Value>().swap(v->elements);
      else delete v;
      break;
    }
    case Type::Procedure:
      if (kept) {
        for (Value& v : static_cast<Procedure*>(o)->references()) take_child(v, work);
        static_cast<Procedure*>(o)->fn = nullptr;
      } else {
        delete static_cast<Procedure*>(o);
      }
      break;
    case Type::Opaque:
      if (kept)
        static_cast<Opaque*>(o)->each_reference(
            [](Value& v, void* w) { take_child(v, *static_cast<WorkList<Object*>*>(w)); }, &work);
      else delete static_cast<Opaque*>(o);
      break;
    default:
      break;
  }
  if (kept) paint(o, black);
}

// Pairs, the most of what is freed, in line; the rest by free_other.
[[gnu::always_inline]] inline void free_one(Object* o, WorkList<Object*>& work) {
  if (o->type == Type::Pair && !(o->cycle_state & on_roots)) [[likely]] {
    auto* p = static_cast<Pair*>(o);
    take_child(p->car, work);
    take_child(p->cdr, work);
    free_pair(p);
    return;
  }
  free_other(o, work);
}

// The block of an object that died on the list of roots.
void free_kept(Object* o) noexcept {
  o->cycle_state = black;
  switch (o->type) {
    case Type::Pair:
      free_pair(static_cast<Pair*>(o));
      break;
    case Type::Vector:
      delete static_cast<Vector*>(o);
      break;
    case Type::Procedure:
      delete static_cast<Procedure*>(o);
      break;
    case Type::Opaque:
      delete static_cast<Opaque*>(o);
      break;
    default:
      break;
  }
}

// Frees o, then what the work list gathers.
[[gnu::always_inline]] inline void drain_work(Heap& h, Object* o) noexcept {
  free_one(o, h.work);
  while (!h.work.empty()) free_one(h.work.pop(), h.work);
}

void free_with(Heap& h, Object* o) noexcept {
  h.freeing = true;
  drain_work(h, o);
  h.freeing = false;
}

// Trial deletion from each root: the counts of the references inside the
// graph it reaches taken off (gray).  Each object painted gray is listed
// once, with the places of its references.
void mark_gray(Heap& h, Object* root) {
  std::size_t k = h.grays.size();
  paint(root, gray);
  h.grays.push({root, 0});
  for (; k < h.grays.size(); ++k) {
    Object* o = h.grays[k].object;
    if (o->type == Type::Vector) h.painted += static_cast<Vector*>(o)->elements.size();
    each_child(o, [&h](Value& v) __attribute__((always_inline)) {
      h.references.push(&v);
      Object* t = v.object();
      --t->refcount;
      if (colour(t) != gray) {
        paint(t, gray);
        h.grays.push({t, 0});
      }
    });
    h.grays[k].references_end = h.references.size();
  }
}

// What a count from outside still holds is alive, with all it reaches: the
// counts taken off given back.
void scan_black(Heap& h, Object* o) {
  paint(o, black);
  h.blackening.push(o);
  while (!h.blackening.empty()) {
    Object* x = h.blackening.pop();
    each_child(x, [&h](Value& v) {
      Object* t = v.object();
      ++t->refcount;
      if (colour(t) != black) {
        paint(t, black);
        h.blackening.push(t);
      }
    });
  }
}

// A collection allocates for its lists: memory refused past the
// new-handler ends the program as on any exhausted heap.
std::size_t collect_unguarded(Heap& h);

std::size_t collect(Heap& h) noexcept {
  try {
    return collect_unguarded(h);
  } catch (const std::bad_alloc& e) {
    report_internal_error(e);
  }
}

std::size_t collect_unguarded(Heap& h) {
  if (h.collecting || h.freeing) return 0;
  h.collecting = true;
  std::vector<Object*> roots;
  roots.swap(h.roots);
  // Roots noted while the garbage is freed gather on a list of their own.
  h.roots.swap(h.next_roots);
  std::size_t live_roots = 0;
  h.painted = 0;
  // A root is purple while it lives (gray once an earlier root's walk has
  // reached it), black once freed by its count.
  for (Object* s : roots) {
    // A root freed by its count is black with a count of zero.  A live one
    // may be black too: the collection of another thread that reaches it
    // (a value both threads hold) paints what it finds alive black.  It is
    // a possible root as before.
    if (colour(s) == black && s->refcount > 0) paint(s, purple);
    if (colour(s) == black) {
      s->cycle_state &= std::uint8_t(~on_roots);
      h.kept.push_back(s);
      continue;
    }
    roots[live_roots++] = s;
    if (colour(s) == purple) mark_gray(h, s);
  }
  roots.resize(live_roots);
  h.painted += h.grays.size();
  // Every gray object is reached from a root; what a count from outside
  // holds (a gray one whose count stays above zero) is alive with all it
  // reaches.  What is still gray after that is garbage: nothing outside the
  // graph the roots reach holds it, nor anything alive.
  for (const Heap::Gray& g : h.grays)
    if (colour(g.object) == gray && g.object->refcount > 0) scan_black(h, g.object);
  // The roots found alive stay roots; the others are garbage.
  std::size_t survivors = 0;
  for (Object* s : roots) {
    if (colour(s) == gray) s->cycle_state &= std::uint8_t(~on_roots);
    else roots[survivors++] = s;
  }
  roots.resize(survivors);
  for (Object* s : roots) paint(s, purple);
  for (Object* s : h.kept) free_kept(s);
  h.kept.clear();
  // The garbage: the objects still gray.  The counts of the references
  // they hold to objects the collector follows were taken off already:
  // those references are cleared without a release (before anything is
  // freed, while every object they lead to still lives), then each object
  // is freed as any other (which lets go of what the collector does not
  // follow).  A root whose count drops to zero meanwhile keeps its block
  // until the next collection.
  // The work the garbage stood for is counted as it was painted (a vector
  // with its elements), so that the threshold counts only what lives.
  std::size_t from = 0, garbage_painted = 0;
  for (const Heap::Gray& g : h.grays) {
    if (colour(g.object) == gray) {
      paint(g.object, black);
      garbage_painted += 1;
      if (g.object->type == Type::Vector) garbage_painted += static_cast<Vector*>(g.object)->elements.size();
      for (std::size_t e = from; e < g.references_end; ++e) h.references[e]->detach();
      h.garbage.push(g.object);
    }
    from = g.references_end;
  }
  h.grays.clear();
  h.references.clear();
  const std::size_t garbage_count = h.garbage.size();
  h.freeing = true;
  for (Object* g : h.garbage) drain_work(h, g);
  h.freeing = false;
  h.garbage.clear();
  // Roots noted while the garbage was freed go after the others.
  roots.insert(roots.end(), h.roots.begin(), h.roots.end());
  h.roots.clear();
  h.next_roots.swap(h.roots);
  h.roots.swap(roots);
  h.threshold = std::max(Heap::minimum_threshold, 2 * (h.painted - std::min(h.painted, garbage_painted)));
  h.done = 0;
  // The lists keep their room for the next collection, unless one grew
  // large.
  constexpr std::size_t large = std::size_t(1) << 20;
  h.grays.release_above(large);
  h.references.release_above(large);
  h.garbage.release_above(large);
  h.collecting = false;
  return garbage_count;
}

// Makes what o reaches (o too) objects noted as roots when their counts
// drop: after the end of its thread, when no collection starts by itself.
void watch_all_reached(Object* o) noexcept {
  std::vector<Object*> todo;
  if (o->cycle_state & on_roots) return;
  o->cycle_state = 0;
  todo.push_back(o);
  while (!todo.empty()) {
    Object* x = todo.back();
    todo.pop_back();
    each_child(x, [&todo](Value& v) {
      Object* t = v.object();
      if (t->cycle_state != 0 && !(t->cycle_state & on_roots)) {
        t->cycle_state = 0;
        todo.push_back(t);
      }
    });
  }
}

ThreadEnd::~ThreadEnd() {
  // A process ending because memory ran out leaves its objects to the
  // system: collecting them needs memory.
  if (heap && !memory_ran_out_p()) {
    // Freeing garbage may drop counts and make new garbage: collected in
    // turn.
    for (int round = 0; round < 64 && collect(*heap) > 0; ++round) {
    }
    collect(*heap);
    // What is still alive is watched from now on: a count dropped on any
    // object a root reaches looks at it at once.
    std::vector<Object*> live;
    for (Object* s : heap->roots) {
      s->cycle_state &= std::uint8_t(~on_roots);
      if (colour(s) == black && s->refcount == 0) free_kept(s);
      else live.push_back(s);
    }
    for (Object* s : live) paint(s, black);
    for (Object* s : live) watch_all_reached(s);
    delete heap;
    heap = nullptr;
  }
  thread_ended = true;
  give_back_pairs();
  give_back_blocks();
}

}  // namespace

void* Object::operator new(std::size_t size) {
  if (!recycle_blocks || size == 0 || size > largest_recycled) return ::operator new(size);
  BlockList& l = free_blocks[(size - 1) / block_step];
  if (FreeBlock* b = l.head) [[likely]] {
    l.head = b->next;
    --l.count;
    return b;
  }
  (void)&thread_end;  // the lists are given back when this thread ends
  return ::operator new(((size - 1) / block_step + 1) * block_step);
}

void Object::operator delete(void* block, std::size_t size) noexcept {
  if (!recycle_blocks || size == 0 || size > largest_recycled || thread_ended) {
    ::operator delete(block);
    return;
  }
  const std::size_t k = (size - 1) / block_step;
  BlockList& l = free_blocks[k];
  if (l.count >= blocks_kept_per_size[k]) {
    ::operator delete(block);
    return;
  }
  if (!l.head) (void)&thread_end;  // a thread that only frees gives its list back too
  auto* b = static_cast<FreeBlock*>(block);
  b->next = l.head;
  l.head = b;
  ++l.count;
}

// Frees an object and everything only it held, with a work list instead of
// recursion, so that dropping a long list or a deeply nested value cannot
// overflow the stack.
void destroy_object(Object* o) noexcept {
  Heap* h = this_heap();
  if (!h) [[unlikely]] {  // the thread is ending
    WorkList<Object*> work;
    work.push(o);
    while (!work.empty()) free_one(work.pop(), work);
    return;
  }
  if (h->freeing) {  // already freeing: the outer loop takes it
    h->work.push(o);
    return;
  }
  free_with(*h, o);
  h->work.release_above(std::size_t(1) << 20);
}

void note_possible_root(Object* o) noexcept {
  Heap* h = this_heap();
  if (!h) [[unlikely]] {
    // The thread is ending (values dropped by the destructors of statics
    // and of thread-local values): the root is looked at at once.
    Heap late;
    o->cycle_state = purple | on_roots;
    late.roots.push_back(o);
    collect(late);
    for (Object* s : late.roots) {
      s->cycle_state &= std::uint8_t(~on_roots);
      if (colour(s) == black && s->refcount == 0) free_kept(s);
      else s->cycle_state = 0;
    }
    return;
  }
  o->cycle_state = purple | on_roots;
  h->roots.push_back(o);
  ++h->done;
  if (collection_due(*h)) collect(*h);
}

void note_change(Object* o) noexcept {
  Heap* h = this_heap();
  if (!h) [[unlikely]] {
    watch_all_reached(o);
    return;
  }
  o->cycle_state = std::uint8_t((o->cycle_state & Object::unchanged) | purple | on_roots);
  h->roots.push_back(o);
  ++h->done;
}

void holds_references(Object* o) noexcept {
  o->cycle_state = Object::unchanged;
  if (heap) ++heap->done;
}

void may_hold_cycles(Object* o) noexcept {
  holds_references(o);
  note_change(o);
}

namespace {
// Called where a collection may start: after a change, and where values
// are made.
void collect_if_due() noexcept {
  if (heap && collection_due(*heap)) collect(*heap);
}

// Whether a value stored into an object may lead back to it.
bool followed(const Value& v) { return v.is_heap() && !(v.object()->cycle_state & Object::cycle_free); }

void changed(Object* o, const Value& stored) noexcept {
  if (!followed(stored)) return;
  references_changed(o);
  collect_if_due();
}
}  // namespace

std::size_t collect_cycles() noexcept {
  Heap* h = this_heap();
  return h ? collect(*h) : 0;
}

namespace {
std::unordered_map<std::string, Symbol*>& symbol_table() {
  static auto* table = new std::unordered_map<std::string, Symbol*>();
  return *table;
}
}  // namespace

Value intern(std::string_view name) {
  auto& table = symbol_table();
  auto it = table.find(std::string(name));
  Symbol* s;
  if (it == table.end()) {
    s = new Symbol(std::string(name));
    table.emplace(s->name, s);
  } else {
    s = it->second;
  }
  ++s->refcount;
  return Value::adopt(s);
}

Value make_flonum(double d) { return Value::adopt(new Flonum(d)); }
Value make_string(std::string s) { return Value::adopt(new String(std::move(s))); }
Value cons(Value a, Value d) { return Value::adopt(new (allocate_pair()) Pair(std::move(a), std::move(d))); }
Value make_vector(std::vector<Value> elements) {
  const std::size_t n = elements.size();
  Value v = Value::adopt(new Vector(std::move(elements)));
  if (Heap* h = this_heap()) {
    h->done += 1 + n;
    collect_if_due();
  }
  return v;
}
Value make_vector(std::size_t n, const Value& fill) {
  return make_vector(std::vector<Value>(n, fill));
}
Value make_procedure(std::string name, int arity, ProcedureFn fn) {
  return Value::adopt(new Procedure(std::move(name), arity, std::move(fn)));
}

HoldingProcedure::HoldingProcedure(std::string name, int arity, std::vector<Value> held_)
    : Procedure(std::move(name), arity, nullptr), held(std::move(held_)) {
  holds_references(this);
}

Value make_procedure(std::string name, int arity, std::vector<Value> held, HoldingFn fn) {
  auto* p = new HoldingProcedure(std::move(name), arity, std::move(held));
  p->fn = [p, fn](std::span<const Value> args) { return fn(p->held, args); };
  return Value::adopt(p);
}

Value make_integer(std::int64_t i) {
  if (i >= fixnum_min && i <= fixnum_max) return Value::fixnum(i);
  return make_flonum(double(i));
}

Value list(std::initializer_list<Value> elements) {
  Value result = kNil;
  for (auto it = std::rbegin(elements); it != std::rend(elements); ++it) result = cons(*it, result);
  return result;
}
Value list_from(const std::vector<Value>& elements) {
  Value result = kNil;
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) result = cons(*it, result);
  return result;
}
namespace {
inline const Value& cdr_of_pair(const Value& p) { return static_cast<Pair*>(p.object())->cdr; }

// The pairs a chain of cdrs is walked alone before a second pointer joins.
constexpr int short_chain = 32;

// Walks the cdr chain from p on, calling each(car) for every pair: the end
// of the chain (a non-pair), or nullptr when the chain runs into a cycle.
// A second pointer follows at half the speed, and meets the first inside a
// cycle.
template <class F>
const Value* walk_long_list(const Value* p, F&& each) {
  const Value* fast = p;
  const Value* slow = p;
  for (;;) {
    for (int k = 0; k < 2; ++k) {
      if (!pair_p(*fast)) return fast;
      each(static_cast<Pair*>(fast->object())->car);
      fast = &cdr_of_pair(*fast);
    }
    slow = &cdr_of_pair(*slow);
    if (*fast == *slow && pair_p(*fast)) return nullptr;
  }
}

// The same from the start of a list: its first pairs alone, then with the
// second pointer.
template <class F>
const Value* walk_list(const Value& l, F&& each) {
  const Value* p = &l;
  for (int k = 0; k < short_chain; ++k) {
    if (!pair_p(*p)) return p;
    each(static_cast<Pair*>(p->object())->car);
    p = &cdr_of_pair(*p);
  }
  return walk_long_list(p, each);
}
}  // namespace

std::vector<Value> list_to_vector(const Value& l) {
  std::vector<Value> out;
  const Value* end = walk_list(l, [&](const Value& x) { out.push_back(x); });
  if (!end || !null_p(*end)) value_error("LIST->VECTOR", "Argument is not a LIST: ~s", l);
  return out;
}

bool list_p(const Value& v) {
  // Asked of every call the console evaluates: the first pairs in a
  // straight line of code.
  const Value* p = &v;
#pragma GCC unroll 32
  for (int k = 0; k < short_chain; ++k) {
    if (!pair_p(*p)) return null_p(*p);
    p = &cdr_of_pair(*p);
  }
  const Value* end = walk_long_list(p, [](const Value&) {});
  return end && null_p(*end);
}

const Value& car(const Value& p) {
  if (!pair_p(p)) value_error("CAR", "Argument not a PAIR: ~s", p);
  return static_cast<Pair*>(p.object())->car;
}
const Value& cdr(const Value& p) {
  if (!pair_p(p)) value_error("CDR", "Argument not a PAIR: ~s", p);
  return static_cast<Pair*>(p.object())->cdr;
}

void set_car(const Value& p, Value v) {
  if (!pair_p(p)) value_error("SET-CAR!", "Argument not a PAIR: ~s", p);
  Value& car = static_cast<Pair*>(p.object())->car;
  car = std::move(v);
  changed(p.object(), car);
}
void set_cdr(const Value& p, Value v) {
  if (!pair_p(p)) value_error("SET-CDR!", "Argument not a PAIR: ~s", p);
  Value& cdr = static_cast<Pair*>(p.object())->cdr;
  cdr = std::move(v);
  changed(p.object(), cdr);
}
double flonum_value(const Value& v) {
  if (!flonum_p(v)) value_error("FLONUM", "Argument is not a FLONUM: ~s", v);
  return static_cast<Flonum*>(v.object())->value;
}
const std::string& string_chars(const Value& v) {
  if (!string_p(v)) value_error("STRING", "Argument is not a STRING: ~s", v);
  return static_cast<String*>(v.object())->chars;
}
std::string& string_chars_mut(const Value& v) {
  if (!string_p(v)) value_error("STRING", "Argument is not a STRING: ~s", v);
  return static_cast<String*>(v.object())->chars;
}
const std::string& symbol_name(const Value& v) {
  if (!symbol_p(v)) value_error("SYMBOL->STRING", "Argument is not a SYMBOL: ~s", v);
  return static_cast<Symbol*>(v.object())->name;
}
std::vector<Value>& vector_elements(const Value& v) {
  if (!vector_p(v)) value_error("VECTOR-REF", "Argument is not a VECTOR: ~s", v);
  // The elements may be changed through the reference.
  references_changed(v.object());
  return static_cast<Vector*>(v.object())->elements;
}
std::size_t vector_length(const Value& v) {
  if (!vector_p(v)) value_error("VECTOR-LENGTH", "Argument is not a VECTOR: ~s", v);
  return static_cast<Vector*>(v.object())->elements.size();
}
const Value& vector_ref(const Value& v, std::int64_t i) {
  if (!vector_p(v)) value_error("VECTOR-REF", "Argument is not a VECTOR: ~s", v);
  auto& e = static_cast<Vector*>(v.object())->elements;
  if (i < 0 || std::size_t(i) >= e.size())
    value_error("VECTOR-REF", "Index is not in bounds: ~s", Value(static_cast<long long>(i)));
  return e[i];
}
void vector_set(const Value& v, std::int64_t i, Value x) {
  if (!vector_p(v)) value_error("VECTOR-SET!", "Argument is not a VECTOR: ~s", v);
  auto& e = static_cast<Vector*>(v.object())->elements;
  if (i < 0 || std::size_t(i) >= e.size())
    value_error("VECTOR-SET!", "Index is not in bounds: ~s", Value(static_cast<long long>(i)));
  e[i] = std::move(x);
  changed(v.object(), e[i]);
}
std::size_t length(const Value& l) {
  std::size_t n = 0;
  const Value* end = walk_list(l, [&](const Value&) { ++n; });
  if (!end || !null_p(*end)) value_error("LENGTH", "Argument is not a LIST: ~s", l);
  return n;
}

bool eqv_p(const Value& a, const Value& b) {
  if (a == b) return true;
  if (flonum_p(a) && flonum_p(b)) {
    // Floating-point numbers match when their values are equal.
    return flonum_value(a) == flonum_value(b);
  }
  return false;
}

bool equal_p(const Value& a, const Value& b) {
  // Along list spines in a loop; the elements of a pair's first half and of
  // vectors wait on a heap stack, so that deep values cannot overflow the C
  // stack.
  std::vector<std::pair<const Value*, const Value*>> pending;
  const Value* x = &a;
  const Value* y = &b;
  while (true) {
    bool same = true;
    if (!eqv_p(*x, *y)) {
      Type tx = x->type(), ty = y->type();
      if (tx != ty) return false;
      switch (tx) {
        case Type::String:
          same = string_chars(*x) == string_chars(*y);
          break;
        case Type::Vector: {
          auto& ex = static_cast<Vector*>(x->object())->elements;
          auto& ey = static_cast<Vector*>(y->object())->elements;
          if (ex.size() != ey.size()) return false;
          for (std::size_t i = ex.size(); i-- > 0;) pending.emplace_back(&ex[i], &ey[i]);
          break;
        }
        case Type::Pair: {
          auto* px = static_cast<Pair*>(x->object());
          auto* py = static_cast<Pair*>(y->object());
          pending.emplace_back(&px->cdr, &py->cdr);
          x = &px->car;
          y = &py->car;
          continue;
        }
        default:
          same = false;
      }
    }
    if (!same) return false;
    if (pending.empty()) return true;
    std::tie(x, y) = pending.back();
    pending.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Arithmetic.

double number_value(const Value& v) {
  if (v.is_fixnum()) return double(v.fixnum_value());
  if (flonum_p(v)) return static_cast<Flonum*>(v.object())->value;
  value_error("NUMBER", "Argument is not a NUMBER: ~s", v);
}
std::int64_t integer_value(const Value& v) {
  if (!v.is_fixnum()) value_error("INTEGER", "Argument is not an INTEGER: ~s", v);
  return v.fixnum_value();
}

Num num_from_value(const Value& v) {
  if (v.is_fixnum()) return Num(double(v.fixnum_value()), true);
  if (flonum_p(v)) return Num(static_cast<Flonum*>(v.object())->value, false);
  value_error("NUMBER", "Argument is not a NUMBER: ~s", v);
}
Value num_to_value(Num n) {
  if (n.exact && n.v >= double(fixnum_min) && n.v <= double(fixnum_max) && std::floor(n.v) == n.v)
    return Value::fixnum(std::int64_t(n.v));
  return make_flonum(n.v);
}

[[noreturn]] void num_divide_by_zero(double divisor, bool exact) {
  value_error("/", "Divisor is equal to 0: ~s", exact ? Value::fixnum(0) : make_flonum(divisor));
}

[[noreturn]] void num_negative_sqrt(Num a) {
  value_error("SQRT", "Argument must be a non-negative NUMBER: ~s", num_to_value(a));
}

Value add(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum()) return make_integer(a.fixnum_value() + b.fixnum_value());
  return num_to_value(num_from_value(a) + num_from_value(b));
}
Value sub(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum()) return make_integer(a.fixnum_value() - b.fixnum_value());
  return num_to_value(num_from_value(a) - num_from_value(b));
}
Value mul(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum()) return make_integer(a.fixnum_value() * b.fixnum_value());
  return num_to_value(num_from_value(a) * num_from_value(b));
}
Value div(const Value& a, const Value& b) {
  Num x = num_from_value(a), y = num_from_value(b);
  if (y.v == 0.0) value_error("/", "Divisor is equal to 0: ~s", b);
  return num_to_value(x / y);
}
Value negate(const Value& a) { return num_to_value(-num_from_value(a)); }
Value sqrt_value(const Value& a) { return num_to_value(num_sqrt(num_from_value(a))); }
bool num_eq(const Value& a, const Value& b) { return number_value(a) == number_value(b); }
bool num_lt(const Value& a, const Value& b) { return number_value(a) < number_value(b); }
bool num_le(const Value& a, const Value& b) { return number_value(a) <= number_value(b); }
bool num_gt(const Value& a, const Value& b) { return number_value(a) > number_value(b); }
bool num_ge(const Value& a, const Value& b) { return number_value(a) >= number_value(b); }
Value max_number(const Value& a, const Value& b) { return num_lt(a, b) ? b : a; }
Value min_number(const Value& a, const Value& b) { return num_lt(b, a) ? b : a; }
bool zero_p(const Value& a) { return number_value(a) == 0.0; }

Value quotient(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum()) {
    if (b.fixnum_value() == 0) value_error("QUOTIENT", "Divisor is equal to 0: ~s", b);
    return make_integer(a.fixnum_value() / b.fixnum_value());
  }
  double y = number_value(b);
  if (y == 0.0) value_error("QUOTIENT", "Divisor is equal to 0: ~s", b);
  return make_flonum(std::trunc(number_value(a) / y));
}
Value remainder(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum()) {
    if (b.fixnum_value() == 0) value_error("REMAINDER", "Divisor is equal to 0: ~s", b);
    return make_integer(a.fixnum_value() % b.fixnum_value());
  }
  double y = number_value(b);
  if (y == 0.0) value_error("REMAINDER", "Divisor is equal to 0: ~s", b);
  return make_flonum(std::fmod(number_value(a), y));
}
Value modulo(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum()) {
    std::int64_t y = b.fixnum_value();
    if (y == 0) value_error("MODULO", "Divisor is equal to 0: ~s", b);
    std::int64_t r = a.fixnum_value() % y;
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    return make_integer(r);
  }
  double y = number_value(b);
  if (y == 0.0) value_error("MODULO", "Divisor is equal to 0: ~s", b);
  double r = std::fmod(number_value(a), y);
  if (r != 0.0 && ((r < 0) != (y < 0))) r += y;
  return make_flonum(r);
}
Value round_value(const Value& a) {
  if (a.is_fixnum()) return a;
  return make_flonum(std::floor(number_value(a) + 0.5));
}
Value truncate_to_integer(const Value& a) {
  if (a.is_fixnum()) return a;
  double t = std::trunc(number_value(a));
  return make_integer(std::int64_t(t));
}

}  // namespace caldrakit
