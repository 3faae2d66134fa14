// The dynamic value of the library: one word, cheap to copy.
//
// Immediates: small integers (-2^29 .. 2^29-1), characters and the constants
// #T, #F, (), end-of-file and undefined.  Everything else lives on the heap
// with an intrusive, non-atomic reference count: floating-point numbers
// (boxed, so identity matters), strings, interned symbols, pairs, vectors,
// procedures and opaque objects.
//
// The counts alone never free a cycle (a pair whose cdr leads back to it, a
// vector that holds itself).  Cycles are given back by trial deletion.  A
// new object refers only to older ones, so a cycle is always closed by a
// change made to an object after it was made (set_car, set_cdr,
// vector_set, vector_elements, a promise forced, an opaque object whose
// references change unannounced): every cycle holds at least one changed
// object.  A changed object is noted as a possible root and stays on the
// list while it lives.  Once enough work is done since the last collection
// (objects made, objects changed), the collector takes off every count the
// references among the objects the roots reach, keeps what a count from
// outside still holds (with everything it reaches) and frees the rest.
// References the collector cannot see (C++ variables, the library's
// tables, procedures of the library) count as coming from outside, so what
// it frees is never reachable.  The roots are noted per thread: a thread
// that hands values to another stops using them, as the counts already
// require.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/integer_range.h"
#include "core/num.h"

namespace caldrakit {

enum class Type : std::uint8_t {
  Fixnum,
  Flonum,
  Character,
  String,
  Symbol,
  True,
  False,
  Null,
  Pair,
  Vector,
  Procedure,
  EndOfFile,
  Undefined,
  Opaque,
};

struct Object;
class Value;

// A procedure takes its arguments as a span and returns one value.
using ProcedureFn = std::function<Value(std::span<const Value>)>;

class Value {
 public:
  // Immediate encodings.  Low two bits: 00 heap pointer, 01 fixnum,
  // 10 character, 11 constant.
  static constexpr std::uintptr_t tag_mask = 3, tag_ptr = 0, tag_fix = 1, tag_char = 2,
                                  tag_const = 3;

  Value() noexcept : bits_(const_bits(Type::Undefined)) {}
  Value(int i);                      // integer; outside the range becomes a flonum
  Value(long i);
  Value(long long i);
  Value(double d);                   // always a new flonum
  Value(const char* s);              // new string
  Value(std::string_view s);         // new string
  Value(const std::string& s);       // new string
  Value(const Value& o) noexcept : bits_(o.bits_) { retain(); }
  Value(Value&& o) noexcept : bits_(o.bits_) { o.bits_ = const_bits(Type::Undefined); }
  Value& operator=(const Value& o) noexcept {
    if (bits_ != o.bits_) {
      Value tmp(o);
      swap(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    swap(o);
    return *this;
  }
  ~Value() { release(); }
  void swap(Value& o) noexcept { std::swap(bits_, o.bits_); }

  static Value boolean(bool b) noexcept { return from_bits(const_bits(b ? Type::True : Type::False)); }
  static Value character(unsigned char c) noexcept {
    return from_bits((std::uintptr_t(c) << 2) | tag_char);
  }
  static Value nil() noexcept { return from_bits(const_bits(Type::Null)); }
  static Value eof() noexcept { return from_bits(const_bits(Type::EndOfFile)); }
  static Value undefined() noexcept { return from_bits(const_bits(Type::Undefined)); }
  static Value fixnum(std::int64_t i) noexcept {
    return from_bits((std::uintptr_t(i) << 2) | tag_fix);
  }
  // Adopts a freshly made object (reference count already 1).
  static Value adopt(Object* o) noexcept { return from_bits(reinterpret_cast<std::uintptr_t>(o)); }

  Type type() const noexcept;
  bool is_fixnum() const noexcept { return (bits_ & tag_mask) == tag_fix; }
  bool is_char() const noexcept { return (bits_ & tag_mask) == tag_char; }
  bool is_heap() const noexcept { return (bits_ & tag_mask) == tag_ptr; }
  bool is(Type t) const noexcept { return type() == t; }

  // Truth: #F and () are false, everything else is true.
  bool truthy() const noexcept {
    return bits_ != const_bits(Type::False) && bits_ != const_bits(Type::Null);
  }
  explicit operator bool() const noexcept { return truthy(); }

  std::int64_t fixnum_value() const noexcept { return std::intptr_t(bits_) >> 2; }
  unsigned char char_value() const noexcept { return static_cast<unsigned char>(bits_ >> 2); }
  Object* object() const noexcept { return reinterpret_cast<Object*>(bits_); }
  std::uintptr_t raw() const noexcept { return bits_; }
  // Gives up this handle's reference without releasing it (heap values only).
  Object* detach() noexcept {
    Object* o = object();
    bits_ = const_bits(Type::Undefined);
    return o;
  }

  // Identity (eq?).
  friend bool operator==(const Value& a, const Value& b) noexcept { return a.bits_ == b.bits_; }

 private:
  static constexpr std::uintptr_t const_bits(Type t) noexcept {
    return (std::uintptr_t(t) << 2) | tag_const;
  }
  static Value from_bits(std::uintptr_t b) noexcept {
    Value v;
    v.bits_ = b;
    return v;
  }
  void retain() const noexcept;
  void release() noexcept;
  std::uintptr_t bits_;
};

// ---------------------------------------------------------------------------
// Heap objects.

struct Object {
  std::uint32_t refcount = 1;
  Type type;
  // The collector of cycles' state: cycle_free for an object that holds no
  // reference the collector follows; otherwise its colour, whether it is on
  // the list of possible roots (on_roots), and unchanged for one made
  // that way (the start of pairs and vectors).  0 is an object to note as a
  // root when its count drops (only once its thread has ended).
  std::uint8_t cycle_state;
  static constexpr std::uint8_t cycle_free = 0x80, unchanged = 0x40, on_roots = 0x04;
  explicit Object(Type t)
      : type(t), cycle_state(t == Type::Pair || t == Type::Vector ? unchanged : cycle_free) {}
  // The blocks of objects (pairs aside, which have their own) come from
  // blocks of the same size this thread freed before, when it has some.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t, void* block) noexcept { return block; }
  static void operator delete(void* block, std::size_t size) noexcept;
};

struct Flonum : Object {
  double value;
  explicit Flonum(double d) : Object(Type::Flonum), value(d) {}
};

struct String : Object {
  std::string chars;
  explicit String(std::string s) : Object(Type::String), chars(std::move(s)) {}
};

struct Symbol : Object {
  std::string name;
  explicit Symbol(std::string n) : Object(Type::Symbol), name(std::move(n)) {}
};

struct Pair : Object {
  Value car, cdr;
  Pair(Value a, Value d) : Object(Type::Pair), car(std::move(a)), cdr(std::move(d)) {}
};

struct Vector : Object {
  std::vector<Value> elements;
  explicit Vector(std::vector<Value> e) : Object(Type::Vector), elements(std::move(e)) {}
};

// A library may make procedures of its own kinds as subclasses, and tell
// them (and what it found out about any other procedure) by tag, which the
// value layer sets to 0 and gives no meaning.
struct Procedure : Object {
  mutable std::uint16_t tag = 0;
  std::string name;
  int arity;  // -1: any number of arguments
  ProcedureFn fn;
  Procedure(std::string n, int a, ProcedureFn f)
      : Object(Type::Procedure), name(std::move(n)), arity(a), fn(std::move(f)) {}
  virtual ~Procedure() = default;
  // The values a procedure marked by may_hold_cycles or holds_references
  // holds that may lead back to it (a closure of the language: its body
  // and environment), or none: the places where it holds their counts, the
  // same places every time.
  virtual std::span<Value> references() { return {}; }
};

// A procedure of the library that holds values (the procedures it calls,
// the table it keeps): they are kept in the procedure, shown to the
// collector of cycles, and handed to its function at each call, which
// holds no value of its own.
struct HoldingProcedure : Procedure {
  std::vector<Value> held;
  HoldingProcedure(std::string name, int arity, std::vector<Value> held);
  std::span<Value> references() override { return held; }
};

// Anything else the library keeps in a value (streams, native handles).
// One that holds values which may lead back to it calls may_hold_cycles on
// itself and shows them to the collector through each_reference; the
// others count as holding nothing.
struct Opaque : Object {
  Opaque() : Object(Type::Opaque) {}
  virtual ~Opaque() = default;
  using ReferenceVisit = void (*)(Value& reference, void* context);
  // Calls visit on each value the object holds a count of that may lead
  // back to it: the same values, in the same order, every time.
  virtual void each_reference(ReferenceVisit, void*) {}
};

void destroy_object(Object* o) noexcept;

// Called when the count of an object that may take part in a cycle drops
// to a value above zero.
void note_possible_root(Object* o) noexcept;

// Makes an opaque object or a procedure one the collector of cycles
// follows (each_reference, Procedure::references), whose references may
// change at any time without a word: a possible root while it lives.
void may_hold_cycles(Object* o) noexcept;

// The same for one that says when its references change (references_changed)
// and otherwise keeps those it was made with.
void holds_references(Object* o) noexcept;

// Called after a value that may lead back to o is stored in it.
void note_change(Object* o) noexcept;
inline void references_changed(Object* o) noexcept {
  if (!(o->cycle_state & (Object::cycle_free | Object::on_roots))) note_change(o);
}

// Frees every cycle of values that nothing outside it holds, among those
// reachable from the possible roots noted on this thread; the number of
// objects freed.  It runs by itself as roots are noted: a direct call is
// for tests and for the end of a thread.
std::size_t collect_cycles() noexcept;

inline Type Value::type() const noexcept {
  switch (bits_ & tag_mask) {
    case tag_fix:
      return Type::Fixnum;
    case tag_char:
      return Type::Character;
    case tag_const:
      return static_cast<Type>(bits_ >> 2);
    default:
      return object()->type;
  }
}
inline void Value::retain() const noexcept {
  if (is_heap()) ++object()->refcount;
}
inline void Value::release() noexcept {
  if (is_heap()) {
    Object* o = object();
    if (--o->refcount == 0) destroy_object(o);
    else if (o->cycle_state == 0) note_possible_root(o);
  }
}

// ---------------------------------------------------------------------------
// Constants, constructors and predicates.

inline const Value kTrue = Value::boolean(true);
inline const Value kFalse = Value::boolean(false);
inline const Value kNil = Value::nil();

Value intern(std::string_view name);  // the symbol of that name (case kept)
Value make_flonum(double d);
Value make_string(std::string s);
Value cons(Value a, Value d);
Value make_vector(std::vector<Value> elements);
Value make_vector(std::size_t n, const Value& fill);
Value make_procedure(std::string name, int arity, ProcedureFn fn);
// A procedure holding values, which fn is handed at each call.
using HoldingFn = Value (*)(std::span<const Value> held, std::span<const Value> args);
Value make_procedure(std::string name, int arity, std::vector<Value> held, HoldingFn fn);
Value list(std::initializer_list<Value> elements);
Value list_from(const std::vector<Value>& elements);
std::vector<Value> list_to_vector(const Value& list);  // checks it is a proper list

// A real number as an integer when it lies in the range, else a flonum.
Value make_integer(std::int64_t i);

// The types that only live on the heap, told by the object's header.
inline bool heap_type_p(const Value& v, Type t) { return v.is_heap() && v.object()->type == t; }

inline bool null_p(const Value& v) { return v == kNil; }
inline bool pair_p(const Value& v) { return heap_type_p(v, Type::Pair); }
inline bool vector_p(const Value& v) { return heap_type_p(v, Type::Vector); }
inline bool string_p(const Value& v) { return heap_type_p(v, Type::String); }
inline bool symbol_p(const Value& v) { return heap_type_p(v, Type::Symbol); }
inline bool char_p(const Value& v) { return v.is_char(); }
inline bool integer_p(const Value& v) { return v.is_fixnum(); }
inline bool flonum_p(const Value& v) { return v.is(Type::Flonum); }
inline bool number_p(const Value& v) { return v.is_fixnum() || v.is(Type::Flonum); }
inline bool boolean_p(const Value& v) { return v.is(Type::True) || v.is(Type::False); }
inline bool procedure_p(const Value& v) { return heap_type_p(v, Type::Procedure); }
inline bool eof_object_p(const Value& v) { return v.is(Type::EndOfFile); }
inline bool false_p(const Value& v) { return !v.truthy(); }
bool list_p(const Value& v);  // proper list

// The run-time error of the value layer about one value: "***** OP " and
// fmt with its one directive ~s replaced by v as written (core/error.cc,
// where every way out of the process is).
[[noreturn]] void value_error(std::string_view op, std::string_view fmt, const Value& v);

// Accessors with the run-time error of the value layer on a wrong type.
const Value& car(const Value& p);
const Value& cdr(const Value& p);
void set_car(const Value& p, Value v);
void set_cdr(const Value& p, Value v);
double flonum_value(const Value& v);
const std::string& string_chars(const Value& v);
std::string& string_chars_mut(const Value& v);
const std::string& symbol_name(const Value& v);
std::vector<Value>& vector_elements(const Value& v);
std::size_t vector_length(const Value& v);
const Value& vector_ref(const Value& v, std::int64_t i);
void vector_set(const Value& v, std::int64_t i, Value x);
std::size_t length(const Value& list);
// Calls a procedure value, or a symbol naming an operation of the console's
// table (see "Procedures as values" in core/operations.h, where it is
// defined).
Value call(const Value& proc, std::span<const Value> args);
Value call(const Value& proc, std::initializer_list<Value> args);

// Equality.
inline bool eq_p(const Value& a, const Value& b) { return a == b; }
bool eqv_p(const Value& a, const Value& b);
bool equal_p(const Value& a, const Value& b);

// ---------------------------------------------------------------------------
// Generic arithmetic on values: integer with integer stays an integer, an
// inexact quotient becomes a flonum, any flonum operand makes a flonum.

double number_value(const Value& v);  // as a double; error on a non-number
// A number as a typed number, and back: an integer stays exact, a flonum
// inexact, and an exact Num that is an integer in the range becomes an
// integer.
Num num_from_value(const Value& v);  // run-time error on a non-number
Value num_to_value(Num n);
std::int64_t integer_value(const Value& v);  // error on a non-integer
Value add(const Value& a, const Value& b);
Value sub(const Value& a, const Value& b);
Value mul(const Value& a, const Value& b);
Value div(const Value& a, const Value& b);
Value negate(const Value& a);
Value sqrt_value(const Value& a);
bool num_eq(const Value& a, const Value& b);
bool num_lt(const Value& a, const Value& b);
bool num_le(const Value& a, const Value& b);
bool num_gt(const Value& a, const Value& b);
bool num_ge(const Value& a, const Value& b);
Value max_number(const Value& a, const Value& b);  // returns the chosen argument
Value min_number(const Value& a, const Value& b);
bool zero_p(const Value& a);
Value quotient(const Value& a, const Value& b);
Value remainder(const Value& a, const Value& b);
Value modulo(const Value& a, const Value& b);
Value round_value(const Value& a);     // floor(x + 0.5) for flonums
Value truncate_to_integer(const Value& a);

}  // namespace caldrakit
