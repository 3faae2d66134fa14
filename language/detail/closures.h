// Closures, promises, the arguments of a call and the choices running
// (closures.cc; the functions of closures and of apply, map and for-each
// are in calls.cc; what a procedure is to the evaluator is in
// procedures.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/operations.h"
#include "core/search.h"
#include "language/detail/procedures.h"
#include "language/detail/top_level.h"
#include "language/evaluator.h"

namespace caldrakit::language_detail {

// What a lambda form's parameters and body give every closure made from
// it: worked out once for each form (closures.cc), held by its closures.
struct LambdaShape : Opaque {
  std::vector<Value> required;
  Value rest;                   // the symbol of the remaining arguments, or undefined
  std::vector<Value> internal;  // the variables the body defines
  int arity = 0;                // -1: any number of arguments
};

struct Closure;

// The function of a closure, for a library operation that calls it.
struct ClosureCall {
  Closure* self;
  Value operator()(std::span<const Value> args) const;
};

// A closure is one object: the procedure, with its body and environment
// (which the collector of cycles is shown) and the shape of its form.  Its
// name is the procedure's: LAMBDA until a define names it.
struct Closure : Procedure {
  Value held[2];  // the body (a non-empty list of forms) and the environment
  Value shape;    // a LambdaShape
  Closure(std::string name, const Value& shape, const Value& body, const Value& environment);
  std::span<Value> references() override { return held; }
  const Value& body() const { return held[0]; }
  const Value& environment() const { return held[1]; }
  const LambdaShape& parts() const { return *static_cast<const LambdaShape*>(shape.object()); }
};

// A closure, or null for any other value.
inline Closure* closure_data(const Value& v) {
  if (!procedure_p(v)) return nullptr;
  Procedure* p = static_cast<Procedure*>(v.object());
  return p->tag == closure_tag ? static_cast<Closure*>(p) : nullptr;
}

Value make_closure(const Value& form, const Value& parameters, const Value& body, const Value& environment,
                   std::string name);
// The closure of a lambda expression, (LAMBDA parameters . body).
inline Value lambda_closure(const Value& form, const Value& environment) {
  const Value& rest = tail_of(form);
  if (!pair_p(rest)) ill_formed(form);
  return make_closure(form, head_of(rest), tail_of(rest), environment, "LAMBDA");
}

// The bindings of a closure's call, and the environment of its body.
struct Bound {
  Value environment;
  std::size_t count;  // the bindings of the call, in front of the environment
};

std::string procedure_name(const Value& proc);
Bound bind_arguments(const Closure& c, std::span<const Value> args);
// A let-style body: the variables it defines are bound (to nothing yet) in
// front of the environment.
Value body_environment(const Value& body, Value environment);
Value reversed(Value l);

// The name of a procedure as the debugger's frames show it.
Value shown_name(const Value& proc);
// The symbols of an operation's parameters.
const std::vector<Value>& parameter_symbols(const Operation& op);

// The arguments of a call, library failures and choices.

// The arguments of a call: a few in place, more on the heap.  Only the
// places in use hold a value.
class Arguments {
 public:
  Arguments() = default;
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  ~Arguments() {
    if (n_ <= in_place) std::destroy_n(few(), n_);
  }
  // n places, each undefined; only on empty arguments.
  void resize(std::size_t n) {
    if (n > in_place) more_.resize(n);
    else std::uninitialized_value_construct_n(few(), n);
    n_ = n;
  }
  Value& operator[](std::size_t k) { return n_ > in_place ? more_[k] : few()[k]; }
  [[gnu::always_inline]] void push_back(Value v) {
    if (n_ < in_place) [[likely]] {
      new (few() + n_) Value(std::move(v));
      ++n_;
      return;
    }
    push_back_more(std::move(v));
  }
  std::span<const Value> view() const {
    return n_ > in_place ? std::span<const Value>(more_) : std::span<const Value>(few(), n_);
  }

 private:
  [[gnu::noinline]] void push_back_more(Value v) {
    if (n_ == in_place) {
      more_.assign(std::make_move_iterator(few()), std::make_move_iterator(few() + in_place));
      std::destroy_n(few(), in_place);
    }
    more_.push_back(std::move(v));
    ++n_;
  }
  static constexpr std::size_t in_place = 6;
  Value* few() { return std::launder(reinterpret_cast<Value*>(few_)); }
  const Value* few() const { return std::launder(reinterpret_cast<const Value*>(few_)); }
  alignas(Value) unsigned char few_[in_place * sizeof(Value)];
  std::vector<Value> more_;
  std::size_t n_ = 0;
};

// Library failures of an operation become errors of the console.
template <class F>
auto guarded(const Value& proc, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const InternalError& e) {
    evaluation_error(intern(e.tag), "~a", list({Value(e.what())}));
  } catch (const std::exception& e) {
    evaluation_error(intern(procedure_name(proc)), "~a", list({Value(e.what())}));
  }
}

// The number of choice points and nondeterministic calls now running in
// the evaluation.
extern int choices_running;

struct ChoiceScope {
  ChoiceScope() { ++choices_running; }
  ~ChoiceScope() { --choices_running; }
};

// Failing here: the top-level fail outside every search form and choice.
Flow fail_here();

// A promise of delay, and its value.
Value make_promise(const Value& thunk);
Value force(const Value& v);

}  // namespace caldrakit::language_detail
