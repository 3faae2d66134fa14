// The table of library operations and global variables that the console
// evaluates by name.
//
// Every subsystem adds its own entries from one registration function of
// its own (register_core_operations, register_image_operations, ...), which
// the console program calls explicitly; nothing registers itself from a
// static initialiser.  Names are the library's own, such as "rgb->hsv" or
// "*max-red*"; they are looked up without regard to case, as the reader
// folds symbols to upper case.
//
// An operation takes its arguments as values.  Operations defined from a
// typed callable convert each argument at the entry and stop with the
// run-time error of the operation, named in capitals, on a wrong one:
//
//   ops.define("rgb->cd", {"rgb"}, [](const Value& rgb) { return rgb_to_cd(rgb); });
//   ops.define("substring", {"string", "start", "end"},
//              [](std::string s, std::int64_t start, std::int64_t end) { ... });
//
// Parameter types and their checks (Arg<T>):
//   Value, const Value&   any value
//   std::int64_t, int     an exact integer ("Argument is not an INTEGER: ~s")
//   double, Num           a number ("Argument is not a NUMBER: ~s")
//   bool                  any value; #F and () are false
//   std::string           a string ("Argument is not a STRING: ~s")
// A subsystem may add its own types by specialising Arg<T> (a from function
// taking the value and the operation's name in capitals).
// Result types (Result<T>): Value, integers, double, Num, bool, std::string,
// and void, which gives the undefined value ("nothing").
//
// The wrong number of arguments is the run-time error that applying any
// procedure gives: "APPLY Wrong number of arguments to NAME".
//
// A body that names its own operation in a message takes an OperationName
// first, which is no argument and does not count in the arity; it holds
// the name the operation was registered under, so the text is not typed a
// second time:
//
//   ops.define("factorial", {"n"}, [](OperationName self, std::int64_t n) {
//     check_count(self.upper, n);  // "FACTORIAL"
//     ...
//   });
//   ops.define_raw("max", {}, 1, -1, [](OperationName self, std::span<const Value> a) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/num.h"
#include "core/search.h"
#include "core/value.h"

namespace caldrakit {

using OperationFn = std::function<Value(std::span<const Value>)>;
// The function of a nondeterministic operation (a choice point or
// generator): it delivers each value of one call to k, in its order (see
// core/search.h).
using NondeterministicFn = std::function<Flow(std::span<const Value>, Cont<const Value&>)>;

// The few operations the console's evaluator may run in place, without
// the call through the table, on the arguments they take without a
// question (a pair, two small integers, a vector and an index in its
// bounds); on anything else, or when the name has been given another
// operation, the call goes the ordinary way.
enum class Primitive : std::uint8_t {
  None, Car, Cdr, Cons, NullP, PairP, EqP, Not, Add, Sub, Mul, NumEq, Lt, Gt, Le, Ge,
  MakeVector, VectorRef, VectorSet
};

struct Operation {
  std::string name;                     // as registered, e.g. "rgb->hsv"
  std::string upper_name;               // the name in capitals, for messages
  std::vector<std::string> parameters;  // names shown by the debugger (may be empty)
  int min_args = 0;
  int max_args = 0;  // -1: any number
  OperationFn fn;
  NondeterministicFn nd = {};  // empty for a deterministic operation
  Primitive primitive = Primitive::None;
};

// The name of the operation whose body runs, handed to a body that asks
// for it (see above).  Both texts belong to the operation's function, so
// they last through the call; whatever the body keeps for later (a
// callback it installs) keeps a copy of its own.
struct OperationName {
  const char* upper;  // in capitals, as messages name an operation: "RGB->HSV"
  const char* name;   // as registered: "rgb->hsv"
};

struct GlobalVariable {
  std::string name;
  std::function<Value()> get;
  std::function<void(const Value&)> set;  // empty when the console may not assign it
};

// Converting an argument.
template <class T, class = void>
struct Arg;

template <>
struct Arg<Value> {
  static Value from(const Value& v, std::string_view) { return v; }
};
template <>
struct Arg<std::int64_t> {
  static std::int64_t from(const Value& v, std::string_view op) {
    if (!v.is_fixnum()) runtime_error(op, "Argument is not an INTEGER: ~s", v);
    return v.fixnum_value();
  }
};
template <>
struct Arg<int> {
  static int from(const Value& v, std::string_view op) { return int(Arg<std::int64_t>::from(v, op)); }
};
template <>
struct Arg<double> {
  static double from(const Value& v, std::string_view op) {
    if (!number_p(v)) runtime_error(op, "Argument is not a NUMBER: ~s", v);
    return number_value(v);
  }
};
template <>
struct Arg<Num> {
  static Num from(const Value& v, std::string_view op) {
    if (!number_p(v)) runtime_error(op, "Argument is not a NUMBER: ~s", v);
    return num_from_value(v);
  }
};
template <>
struct Arg<bool> {
  static bool from(const Value& v, std::string_view) { return v.truthy(); }
};
template <>
struct Arg<std::string> {
  static std::string from(const Value& v, std::string_view op) {
    if (!string_p(v)) runtime_error(op, "Argument is not a STRING: ~s", v);
    return string_chars(v);
  }
};

// Converting a result.
template <class T, class = void>
struct Result;

template <>
struct Result<Value> {
  static Value to(Value v) { return v; }
};
template <class T>
struct Result<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Value to(T i) { return make_integer(std::int64_t(i)); }
};
template <>
struct Result<bool> {
  static Value to(bool b) { return Value::boolean(b); }
};
template <>
struct Result<double> {
  static Value to(double d) { return make_flonum(d); }
};
template <>
struct Result<Num> {
  static Value to(Num n) { return num_to_value(n); }
};
template <>
struct Result<std::string> {
  static Value to(std::string s) { return make_string(std::move(s)); }
};

namespace detail {
template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {};
template <class R, class... A>
struct CallableTraits<R (*)(A...)> {
  using result = R;
  using args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct CallableTraits<R (C::*)(A...) const> : CallableTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct CallableTraits<R (C::*)(A...)> : CallableTraits<R (*)(A...)> {};

// Whether a callable's parameters begin with an OperationName, and the
// parameters that are arguments.
template <class Args>
struct NamedParameters {
  static constexpr bool takes_name = false;
  using arguments = Args;
};
template <class A0, class... A>
struct NamedParameters<std::tuple<A0, A...>> {
  static constexpr bool takes_name = std::is_same_v<std::remove_cvref_t<A0>, OperationName>;
  using arguments = std::conditional_t<takes_name, std::tuple<A...>, std::tuple<A0, A...>>;
};

template <class F, class R, class... A, std::size_t... I>
Value call_converted(F& f, std::span<const Value> args, std::string_view op, std::tuple<A...>*,
                     std::index_sequence<I...>) {
  // Arguments are converted in order, left to right.
  (void)args;
  (void)op;
  std::tuple<std::remove_cvref_t<A>...> converted{Arg<std::remove_cvref_t<A>>::from(args[I], op)...};
  if constexpr (std::is_void_v<R>) {
    f(std::get<I>(converted)...);
    return Value::undefined();
  } else {
    return Result<std::remove_cvref_t<R>>::to(f(std::get<I>(converted)...));
  }
}
}  // namespace detail

class Operations {
 public:
  // Adds an operation, replacing one of the same name.
  void define_raw(std::string name, std::vector<std::string> parameters, int min_args, int max_args,
                  OperationFn fn);
  // The same, of a body that takes its operation's name first.
  template <class F>
  requires std::is_invocable_r_v<Value, F&, OperationName, std::span<const Value>>
  void define_raw(std::string name, std::vector<std::string> parameters, int min_args, int max_args, F f) {
    std::string upper = upper_case(name);
    std::string registered = name;
    define_raw(std::move(name), std::move(parameters), min_args, max_args,
               OperationFn([f = std::move(f), upper, registered](std::span<const Value> args) mutable -> Value {
                 return f(OperationName{upper.c_str(), registered.c_str()}, args);
               }));
  }

  // An operation of a typed callable: its arity is the callable's, each
  // argument is converted as its parameter type says.  A first parameter
  // of type OperationName receives the operation's name instead.
  template <class F>
  void define(std::string name, std::vector<std::string> parameters, F f) {
    using Traits = detail::CallableTraits<std::decay_t<F>>;
    using Named = detail::NamedParameters<typename Traits::args>;
    using Args = typename Named::arguments;
    using R = typename Traits::result;
    constexpr int n = int(std::tuple_size_v<Args>);
    std::string upper = upper_case(name);
    if constexpr (Named::takes_name) {
      std::string registered = name;
      define_raw(std::move(name), std::move(parameters), n, n,
                 OperationFn([f = std::move(f), upper, registered](std::span<const Value> args) mutable {
                   OperationName self{upper.c_str(), registered.c_str()};
                   auto named = [&](auto&&... a) -> decltype(auto) { return f(self, std::forward<decltype(a)>(a)...); };
                   return detail::call_converted<decltype(named), R>(named, args, upper, static_cast<Args*>(nullptr),
                                                                     std::make_index_sequence<n>{});
                 }));
    } else {
      define_raw(std::move(name), std::move(parameters), n, n,
                 OperationFn([f = std::move(f), upper](std::span<const Value> args) mutable {
                   return detail::call_converted<F, R>(f, args, upper, static_cast<Args*>(nullptr),
                                                       std::make_index_sequence<n>{});
                 }));
    }
  }

  // A nondeterministic operation: `nd` delivers every value of a call.
  // Called for one value (Operations::apply, `call`) it gives the first
  // (see call_nondeterministic below).
  void define_nondeterministic(std::string name, std::vector<std::string> parameters, int min_args,
                               int max_args, NondeterministicFn nd);
  // The same, of a body that takes its operation's name first.
  template <class F>
  requires std::is_invocable_r_v<Flow, F&, OperationName, std::span<const Value>, Cont<const Value&>>
  void define_nondeterministic(std::string name, std::vector<std::string> parameters, int min_args, int max_args, F f) {
    std::string upper = upper_case(name);
    std::string registered = name;
    define_nondeterministic(std::move(name), std::move(parameters), min_args, max_args,
                            NondeterministicFn([f = std::move(f), upper, registered](
                                                   std::span<const Value> args, Cont<const Value&> k) mutable -> Flow {
                              return f(OperationName{upper.c_str(), registered.c_str()}, args, k);
                            }));
  }

  // A global variable read through `get` and, when `set` is given,
  // assignable.
  void define_global(std::string name, std::function<Value()> get,
                     std::function<void(const Value&)> set = {});
  // A global held in a C++ variable of one of the argument types.
  template <class T>
  void define_variable(std::string name, T* variable) {
    std::string upper = upper_case(name);
    define_global(
        std::move(name), [variable] { return Result<T>::to(*variable); },
        [variable, upper](const Value& v) { *variable = Arg<T>::from(v, upper); });
  }

  // Marks the operation of that name, as it is now, as one the evaluator
  // may run in place (a new definition of the name is not marked).
  void mark_primitive(std::string_view name, Primitive p);

  const Operation* find(std::string_view name) const;
  const GlobalVariable* find_global(std::string_view name) const;
  bool remove(std::string_view name);

  // Calls an operation, checking the number of arguments first.
  static Value apply(const Operation& op, std::span<const Value> args);

  // Every operation and every global, sorted by name.
  std::vector<const Operation*> operations() const;
  std::vector<const GlobalVariable*> globals() const;

  static std::string upper_case(std::string_view name);

  // Grows at every change of the table, so that a cache of look-ups can
  // tell when it is stale.
  std::uint64_t version() const { return version_; }

 private:
  std::uint64_t version_ = 0;
  std::map<std::string, Operation, std::less<>> operations_;
  std::map<std::string, GlobalVariable, std::less<>> globals_;
};

// The table the console evaluates through.
Operations& console_operations();

// ---------------------------------------------------------------------------
// Procedures as values.
//
// A procedure argument of a library operation is called through one entry
// point, `call` of core/value.h (call(proc, {a, b}) or with a span).  It
// takes any procedure value: a procedure the library made, an operation of
// the table taken as a value (an operation's name evaluated in the console
// gives one: `(sorted? v <)`), or a closure of the console (`(lambda (a b)
// ...)`, a procedure value like the others, whose call runs the console's
// evaluator).  A symbol naming an operation of console_operations() is
// called as that operation too, so `(sorted? v '<)` works as well.
// Anything else is "APPLY Argument is not a PROCEDURE: ~s"; the wrong
// number of arguments is "APPLY Wrong number of arguments to NAME".
//
// An operation that keeps a procedure for later (a service, a hook) takes
// its argument as a ProcedureArg, which checks it at the entry and turns a
// symbol into the operation's procedure value:
//
//   ops.define("sorted?", {"sequence", "less?"},
//              [](const Value& s, ProcedureArg less) { return sorted_p(s, less.value); });

// The operation as a procedure value, named by the operation's name in
// capitals; calling it checks the number of arguments as
// Operations::apply does.  The procedure's function is an OperationCall,
// which holds its own copy of the operation (so a procedure value outlives
// any change of the table, and the console can show its parameters).
struct OperationCall {
  Operation op;
  Value operator()(std::span<const Value> args) const { return Operations::apply(op, args); }
};
Value operation_procedure(const Operation& op);

// v as a procedure value: a procedure as it is, a symbol naming an
// operation of console_operations() as that operation's procedure; else
// the run-time error "Argument is not a PROCEDURE: ~s" of `op`.
Value procedure_value(const Value& v, std::string_view op);

// A parameter type of Operations::define: a procedure value, made by
// procedure_value at the entry.
struct ProcedureArg {
  Value value;
  Value operator()(std::span<const Value> args) const { return call(value, args); }
  Value operator()(std::initializer_list<Value> args) const { return call(value, args); }
};
template <>
struct Arg<ProcedureArg> {
  static ProcedureArg from(const Value& v, std::string_view op) { return ProcedureArg{procedure_value(v, op)}; }
};

// ---------------------------------------------------------------------------
// Nondeterministic procedures.
//
// A procedure may deliver any number of values, as the choice points and
// generators of the search do.  call_nondeterministic hands every value of a
// call to k, as a generator does: a nondeterministic operation or procedure
// runs its own function, a console closure runs its body in the console's
// evaluator (which delivers each value its body yields), and any other
// procedure delivers its one result.  `call` of a nondeterministic
// procedure gives its first value; when it has none, inside a search form
// the call throws SearchFailure (which call_nondeterministic and the
// console's evaluator turn back into failing), and outside every form it
// is the top-level fail ("Top-level fail").
struct SearchFailure {};

Flow call_nondeterministic(const Value& proc, std::span<const Value> args, Cont<const Value&> k);
inline Flow call_nondeterministic(const Value& proc, std::initializer_list<Value> args, Cont<const Value&> k) {
  return call_nondeterministic(proc, std::span<const Value>(args.begin(), args.size()), k);
}

// The first value of a nondeterministic call for a caller that wants one.
Value first_value_of(const NondeterministicFn& nd, std::span<const Value> args);

// A procedure value of the library that delivers its values through nd.
struct NondeterministicCall {
  NondeterministicFn nd;
  Value operator()(std::span<const Value> args) const { return first_value_of(nd, args); }
};
Value make_nondeterministic_procedure(std::string name, int arity, NondeterministicFn nd);
// The same for one that holds values (HoldingProcedure, core/value.h):
// nd is handed them at each call.
using HoldingNondeterministicFn = Flow (*)(std::span<const Value> held, std::span<const Value> args,
                                           Cont<const Value&> k);
Value make_nondeterministic_procedure(std::string name, int arity, std::vector<Value> held,
                                      HoldingNondeterministicFn nd);

// The evaluator of the console makes its closures nondeterministic through
// this hook: it returns true, with the flow in *flow, for a procedure it
// runs itself.
using NondeterministicHook = bool (*)(const Value& proc, std::span<const Value> args, Cont<const Value&> k,
                                      Flow* flow);
void set_nondeterministic_hook(NondeterministicHook hook);

// While it lives, the entry of one name holds another operation; the old
// entry (or its absence) comes back at the end of the scope.
class OperationOverride {
 public:
  OperationOverride(Operations& table, Operation replacement);
  ~OperationOverride();
  OperationOverride(const OperationOverride&) = delete;
  OperationOverride& operator=(const OperationOverride&) = delete;

 private:
  Operations& table_;
  std::string name_;
  bool had_old_ = false;
  Operation old_;
};

}  // namespace caldrakit
