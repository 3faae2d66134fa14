#include "core/value.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <unordered_map>

#include "core/error.h"
#include "core/num.h"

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

struct PairsGivenBack {
  ~PairsGivenBack() {
    if (!free_pairs) return;
    PairBlock* last = free_pairs;
    while (last->next) last = last->next;
    std::lock_guard<std::mutex> hold(spare_pairs_lock);
    last->next = spare_pairs;
    spare_pairs = free_pairs;
    free_pairs = nullptr;
  }
};
thread_local PairsGivenBack pairs_given_back;

void* allocate_pair() {
  if (!free_pairs) {
    (void)&pairs_given_back;  // given back when this thread ends
    {
      std::lock_guard<std::mutex> hold(spare_pairs_lock);
      free_pairs = spare_pairs;
      spare_pairs = nullptr;
    }
    if (!free_pairs) {
      constexpr std::size_t chunk = 4096;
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

PairWatch pair_watch = nullptr;

void free_pair(Pair* p) noexcept {
  p->~Pair();
  auto* b = reinterpret_cast<PairBlock*>(p);
  b->next = free_pairs;
  free_pairs = b;
}

// Takes a child out of a dying object: a child that only the object held is
// detached onto the work list instead of being freed recursively.
void take_child(Value& child, std::vector<Object*>& work) {
  if (child.is_heap() && child.object()->refcount == 1 && child.object()->type != Type::Symbol)
    work.push_back(child.detach());
  else
    child = Value();
}

void free_one(Object* o, std::vector<Object*>& work) {
  switch (o->type) {
    case Type::Flonum:
      delete static_cast<Flonum*>(o);
      break;
    case Type::String:
      delete static_cast<String*>(o);
      break;
    case Type::Symbol:
      break;  // symbols are interned for the life of the process
    case Type::Pair: {
      auto* p = static_cast<Pair*>(o);
      if (p->evaluator_marks && pair_watch) pair_watch(p, true);
      take_child(p->car, work);
      take_child(p->cdr, work);
      free_pair(p);
      break;
    }
    case Type::Vector: {
      auto* v = static_cast<Vector*>(o);
      for (Value& e : v->elements) take_child(e, work);
      delete v;
      break;
    }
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

}  // namespace

// Frees an object and everything only it held, with a work list instead of
// recursion, so that dropping a long list or a deeply nested value cannot
// overflow the stack.
void destroy_object(Object* o) noexcept {
  // One work list per thread, kept from one call to the next (and never
  // destroyed: values may still be dropped while the thread ends).
  static thread_local std::vector<Object*>* list = nullptr;
  static thread_local bool freeing = false;
  if (freeing) {  // already freeing: the outer loop takes it
    list->push_back(o);
    return;
  }
  if (!list) list = new std::vector<Object*>();
  freeing = true;
  free_one(o, *list);
  while (!list->empty()) {
    Object* next = list->back();
    list->pop_back();
    free_one(next, *list);
  }
  freeing = false;
  if (list->capacity() > (std::size_t(1) << 20)) std::vector<Object*>().swap(*list);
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
Value make_vector(std::vector<Value> elements) { return Value::adopt(new Vector(std::move(elements))); }
Value make_vector(std::size_t n, const Value& fill) {
  return make_vector(std::vector<Value>(n, fill));
}
Value make_procedure(std::string name, int arity, ProcedureFn fn) {
  return Value::adopt(new Procedure(std::move(name), arity, std::move(fn)));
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
  if (!end || !null_p(*end)) runtime_error("LIST->VECTOR", "Argument is not a LIST: ~s", l);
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
  if (!pair_p(p)) runtime_error("CAR", "Argument not a PAIR: ~s", p);
  return static_cast<Pair*>(p.object())->car;
}
const Value& cdr(const Value& p) {
  if (!pair_p(p)) runtime_error("CDR", "Argument not a PAIR: ~s", p);
  return static_cast<Pair*>(p.object())->cdr;
}
void set_pair_watch(PairWatch watch) { pair_watch = watch; }

void set_car(const Value& p, Value v) {
  if (!pair_p(p)) runtime_error("SET-CAR!", "Argument not a PAIR: ~s", p);
  if (p.object()->evaluator_marks && pair_watch) pair_watch(p.object(), false);
  static_cast<Pair*>(p.object())->car = std::move(v);
}
void set_cdr(const Value& p, Value v) {
  if (!pair_p(p)) runtime_error("SET-CDR!", "Argument not a PAIR: ~s", p);
  if (p.object()->evaluator_marks && pair_watch) pair_watch(p.object(), false);
  static_cast<Pair*>(p.object())->cdr = std::move(v);
}
double flonum_value(const Value& v) {
  if (!flonum_p(v)) runtime_error("FLONUM", "Argument is not a FLONUM: ~s", v);
  return static_cast<Flonum*>(v.object())->value;
}
const std::string& string_chars(const Value& v) {
  if (!string_p(v)) runtime_error("STRING", "Argument is not a STRING: ~s", v);
  return static_cast<String*>(v.object())->chars;
}
std::string& string_chars_mut(const Value& v) {
  if (!string_p(v)) runtime_error("STRING", "Argument is not a STRING: ~s", v);
  return static_cast<String*>(v.object())->chars;
}
const std::string& symbol_name(const Value& v) {
  if (!symbol_p(v)) runtime_error("SYMBOL->STRING", "Argument is not a SYMBOL: ~s", v);
  return static_cast<Symbol*>(v.object())->name;
}
std::vector<Value>& vector_elements(const Value& v) {
  if (!vector_p(v)) runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", v);
  return static_cast<Vector*>(v.object())->elements;
}
std::size_t vector_length(const Value& v) {
  if (!vector_p(v)) runtime_error("VECTOR-LENGTH", "Argument is not a VECTOR: ~s", v);
  return static_cast<Vector*>(v.object())->elements.size();
}
const Value& vector_ref(const Value& v, std::int64_t i) {
  if (!vector_p(v)) runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", v);
  auto& e = static_cast<Vector*>(v.object())->elements;
  if (i < 0 || std::size_t(i) >= e.size())
    runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(static_cast<long long>(i)));
  return e[i];
}
void vector_set(const Value& v, std::int64_t i, Value x) {
  if (!vector_p(v)) runtime_error("VECTOR-SET!", "Argument is not a VECTOR: ~s", v);
  auto& e = static_cast<Vector*>(v.object())->elements;
  if (i < 0 || std::size_t(i) >= e.size())
    runtime_error("VECTOR-SET!", "Index is not in bounds: ~s", Value(static_cast<long long>(i)));
  e[i] = std::move(x);
}
std::size_t length(const Value& l) {
  std::size_t n = 0;
  const Value* end = walk_list(l, [&](const Value&) { ++n; });
  if (!end || !null_p(*end)) runtime_error("LENGTH", "Argument is not a LIST: ~s", l);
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
  runtime_error("NUMBER", "Argument is not a NUMBER: ~s", v);
}
std::int64_t integer_value(const Value& v) {
  if (!v.is_fixnum()) runtime_error("INTEGER", "Argument is not an INTEGER: ~s", v);
  return v.fixnum_value();
}

Num num_from_value(const Value& v) {
  if (v.is_fixnum()) return Num(double(v.fixnum_value()), true);
  if (flonum_p(v)) return Num(static_cast<Flonum*>(v.object())->value, false);
  runtime_error("NUMBER", "Argument is not a NUMBER: ~s", v);
}
Value num_to_value(Num n) {
  if (n.exact && n.v >= double(fixnum_min) && n.v <= double(fixnum_max) && std::floor(n.v) == n.v)
    return Value::fixnum(std::int64_t(n.v));
  return make_flonum(n.v);
}

[[noreturn]] void num_divide_by_zero(double divisor, bool exact) {
  runtime_error("/", "Divisor is equal to 0: ~s", exact ? Value::fixnum(0) : make_flonum(divisor));
}

[[noreturn]] void num_negative_sqrt(Num a) {
  runtime_error("SQRT", "Argument must be a non-negative NUMBER: ~s", num_to_value(a));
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
  if (y.v == 0.0) runtime_error("/", "Divisor is equal to 0: ~s", b);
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
    if (b.fixnum_value() == 0) runtime_error("QUOTIENT", "Divisor is equal to 0: ~s", b);
    return make_integer(a.fixnum_value() / b.fixnum_value());
  }
  double y = number_value(b);
  if (y == 0.0) runtime_error("QUOTIENT", "Divisor is equal to 0: ~s", b);
  return make_flonum(std::trunc(number_value(a) / y));
}
Value remainder(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum()) {
    if (b.fixnum_value() == 0) runtime_error("REMAINDER", "Divisor is equal to 0: ~s", b);
    return make_integer(a.fixnum_value() % b.fixnum_value());
  }
  double y = number_value(b);
  if (y == 0.0) runtime_error("REMAINDER", "Divisor is equal to 0: ~s", b);
  return make_flonum(std::fmod(number_value(a), y));
}
Value modulo(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum()) {
    std::int64_t y = b.fixnum_value();
    if (y == 0) runtime_error("MODULO", "Divisor is equal to 0: ~s", b);
    std::int64_t r = a.fixnum_value() % y;
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    return make_integer(r);
  }
  double y = number_value(b);
  if (y == 0.0) runtime_error("MODULO", "Divisor is equal to 0: ~s", b);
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
