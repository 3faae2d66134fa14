#include "core/console_ops.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base_ops.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/logic_variables.h"
#include "core/memoization.h"
#include "core/number_format.h"
#include "core/record_ops.h"
#include "core/sets.h"
#include "core/sort.h"
#include "core/system_id.h"
#include "core/trail.h"
#include "core/tries.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/ports.h"
#include "core/printer.h"
#include "core/random.h"
#include "core/reader.h"
#include "core/sequences.h"
#include "core/strings.h"
#include "core/list_accessors.h"

namespace caldrakit {

namespace {

// Folds of the generic arithmetic over any number of arguments, checked
// first so that a non-number names the operation.
void check_numbers(const char* op, std::span<const Value> args) {
  for (const Value& a : args)
    if (!number_p(a)) runtime_error(op, "Argument is not a NUMBER: ~s", a);
}

Value fold(const char* op, std::span<const Value> args, Value unit, Value (*f)(const Value&, const Value&)) {
  check_numbers(op, args);
  if (args.empty()) return unit;
  Value acc = args[0];
  for (std::size_t k = 1; k < args.size(); ++k) acc = f(acc, args[k]);
  return acc;
}

// A chain of comparisons, true when every neighbouring pair compares.
Value compare_chain(const char* op, std::span<const Value> args, bool (*f)(const Value&, const Value&)) {
  check_numbers(op, args);
  for (std::size_t k = 1; k < args.size(); ++k)
    if (!f(args[k - 1], args[k])) return kFalse;
  return kTrue;
}

void check_list(const char* op, const Value& l) {
  if (!list_p(l)) runtime_error(op, "Argument is not a LIST: ~s", l);
}
void check_vector(const char* op, const Value& v) {
  if (!vector_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
}
void check_symbol(const char* op, const Value& v) {
  if (!symbol_p(v)) runtime_error(op, "Argument is not a SYMBOL: ~s", v);
}
void check_index(const char* op, std::int64_t i, std::size_t size) {
  if (i < 0 || std::uint64_t(i) >= size) runtime_error(op, "Index is not in bounds: ~s", Value(long(i)));
}

Value member_by(const char* op, const Value& x, const Value& l, bool (*same)(const Value&, const Value&)) {
  check_list(op, l);
  for (Value p = l; pair_p(p); p = cdr(p))
    if (same(x, car(p))) return p;
  return kFalse;
}

Value assoc_by(const char* op, const Value& x, const Value& alist, bool (*same)(const Value&, const Value&)) {
  check_list(op, alist);
  for (Value p = alist; pair_p(p); p = cdr(p)) {
    const Value& entry = car(p);
    if (!pair_p(entry)) runtime_error(op, "Argument is not a PAIR: ~s", entry);
    if (same(x, car(entry))) return entry;
  }
  return kFalse;
}

std::string substring_of(const char* op, const std::string& s, std::int64_t start, std::int64_t end) {
  if (start < 0 || end < start || std::uint64_t(end) > s.size())
    runtime_error(op, "Index is not in bounds: ~s", list({Value(long(start)), Value(long(end))}));
  return s.substr(std::size_t(start), std::size_t(end - start));
}

}  // namespace

void register_more_core_operations(Operations& ops);
// core/search_console_ops.cc
void register_search_operations(Operations& ops);
// core/file_system_console_ops.cc
void register_file_system_operations(Operations& ops);
// core/sets_console_ops.cc
void register_set_operations(Operations& ops);

void register_core_operations(Operations& ops) {
  // Arithmetic.
  ops.define_raw("+", {}, 0, -1, [](std::span<const Value> a) { return fold("+", a, Value(0), add); });
  ops.define_raw("*", {}, 0, -1, [](std::span<const Value> a) { return fold("*", a, Value(1), mul); });
  ops.define_raw("-", {}, 1, -1, [](std::span<const Value> a) {
    if (a.size() == 1) {
      check_numbers("-", a);
      return negate(a[0]);
    }
    return fold("-", a, Value(0), sub);
  });
  ops.define_raw("/", {}, 1, -1, [](std::span<const Value> a) {
    if (a.size() == 1) {
      check_numbers("/", a);
      return div(Value(1), a[0]);
    }
    return fold("/", a, Value(1), div);
  });
  ops.define_raw("=", {}, 1, -1, [](std::span<const Value> a) { return compare_chain("=", a, num_eq); });
  ops.define_raw("<", {}, 1, -1, [](std::span<const Value> a) { return compare_chain("<", a, num_lt); });
  ops.define_raw(">", {}, 1, -1, [](std::span<const Value> a) { return compare_chain(">", a, num_gt); });
  ops.define_raw("<=", {}, 1, -1, [](std::span<const Value> a) { return compare_chain("<=", a, num_le); });
  ops.define_raw(">=", {}, 1, -1, [](std::span<const Value> a) { return compare_chain(">=", a, num_ge); });
  ops.define_raw("max", {}, 1, -1, [](std::span<const Value> a) { return fold("MAX", a, Value(), max_number); });
  ops.define_raw("min", {}, 1, -1, [](std::span<const Value> a) { return fold("MIN", a, Value(), min_number); });
  ops.define("quotient", {"n1", "n2"}, [](Num a, Num b) { return quotient(num_to_value(a), num_to_value(b)); });
  ops.define("remainder", {"n1", "n2"}, [](Num a, Num b) { return remainder(num_to_value(a), num_to_value(b)); });
  ops.define("modulo", {"n1", "n2"}, [](Num a, Num b) { return modulo(num_to_value(a), num_to_value(b)); });
  ops.define("abs", {"x"}, [](Num x) { return num_abs(x); });
  ops.define("sqrt", {"x"}, [](Num x) { return sqrt_value(num_to_value(x)); });
  ops.define("sqr", {"x"}, [](Num x) { return x * x; });
  ops.define("round", {"x"}, [](Num x) { return round_value(num_to_value(x)); });
  ops.define("exact->inexact", {"x"}, [](Num x) { return to_inexact(x); });
  ops.define("zero?", {"x"}, [](Num x) { return x.v == 0.0; });
  ops.define("positive?", {"x"}, [](Num x) { return x.v > 0.0; });
  ops.define("negative?", {"x"}, [](Num x) { return x.v < 0.0; });

  // Predicates and equality.
  ops.define("number?", {"x"}, [](const Value& x) { return number_p(x); });
  ops.define("integer?", {"x"}, [](const Value& x) { return integer_p(x); });
  ops.define("exact?", {"x"}, [](Num x) { return x.exact; });
  ops.define("inexact?", {"x"}, [](Num x) { return !x.exact; });
  ops.define("null?", {"x"}, [](const Value& x) { return null_p(x); });
  ops.define("pair?", {"x"}, [](const Value& x) { return pair_p(x); });
  ops.define("list?", {"x"}, [](const Value& x) { return list_p(x); });
  ops.define("vector?", {"x"}, [](const Value& x) { return vector_p(x); });
  ops.define("string?", {"x"}, [](const Value& x) { return string_p(x); });
  ops.define("symbol?", {"x"}, [](const Value& x) { return symbol_p(x); });
  ops.define("char?", {"x"}, [](const Value& x) { return char_p(x); });
  ops.define("boolean?", {"x"}, [](const Value& x) { return boolean_p(x); });
  ops.define("procedure?", {"x"}, [](const Value& x) { return procedure_p(x); });
  ops.define("not", {"x"}, [](bool x) { return !x; });
  ops.define("eq?", {"x", "y"}, [](const Value& x, const Value& y) { return eq_p(x, y); });
  ops.define("eqv?", {"x", "y"}, [](const Value& x, const Value& y) { return eqv_p(x, y); });
  ops.define("equal?", {"x", "y"}, [](const Value& x, const Value& y) { return equal_p(x, y); });

  // Lists.
  ops.define("cons", {"x", "y"}, [](const Value& x, const Value& y) { return cons(x, y); });
  ops.define("car", {"pair"}, [](const Value& p) { return car(p); });
  ops.define("cdr", {"pair"}, [](const Value& p) { return cdr(p); });
  ops.define_raw("list", {}, 0, -1, [](std::span<const Value> a) {
    return list_from(std::vector<Value>(a.begin(), a.end()));
  });
  ops.define("length", {"list"}, [](const Value& l) { return std::int64_t(length(l)); });
  ops.define_raw("append", {}, 0, -1, [](std::span<const Value> a) {
    if (a.empty()) return kNil;
    std::vector<Value> elements;
    for (std::size_t k = 0; k + 1 < a.size(); ++k) {
      check_list("APPEND", a[k]);
      for (const Value& x : list_to_vector(a[k])) elements.push_back(x);
    }
    Value out = a.back();
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) out = cons(*it, out);
    return out;
  });
  ops.define("reverse", {"list"}, [](const Value& l) {
    check_list("REVERSE", l);
    Value out = kNil;
    for (Value p = l; pair_p(p); p = cdr(p)) out = cons(car(p), out);
    return out;
  });
  ops.define("list-ref", {"list", "k"}, [](const Value& l, std::int64_t k) {
    check_list("LIST-REF", l);
    check_index("LIST-REF", k, length(l));
    return list_ref(l, std::size_t(k));
  });
  ops.define("list-tail", {"list", "k"}, [](const Value& l, std::int64_t k) {
    check_list("LIST-TAIL", l);
    if (k < 0 || std::uint64_t(k) > length(l)) runtime_error("LIST-TAIL", "Index is not in bounds: ~s", Value(long(k)));
    Value p = l;
    for (std::int64_t i = 0; i < k; ++i) p = cdr(p);
    return p;
  });
  ops.define("first", {"list"}, [](const Value& l) { return car(l); });
  ops.define("second", {"list"}, [](const Value& l) { return car(cdr(l)); });
  ops.define("third", {"list"}, [](const Value& l) { return car(cdr(cdr(l))); });
  ops.define("rest", {"list"}, [](const Value& l) { return cdr(l); });
  ops.define("last", {"list"}, [](const Value& l) {
    check_list("LAST", l);
    if (null_p(l)) runtime_error("LAST", "Argument is not a PAIR: ~s", l);
    return last(l);
  });
  ops.define("but-last", {"list"}, [](const Value& l) {
    check_list("BUT-LAST", l);
    return but_last(l);
  });
  ops.define("sublist", {"list", "start", "end"}, [](const Value& l, std::int64_t s, std::int64_t e) {
    check_list("SUBLIST", l);
    if (s < 0 || e < s || std::uint64_t(e) > length(l))
      runtime_error("SUBLIST", "Index is not in bounds: ~s", list({Value(long(s)), Value(long(e))}));
    return sublist(l, s, e);
  });
  ops.define("memq", {"x", "list"}, [](const Value& x, const Value& l) { return member_by("MEMQ", x, l, eq_p); });
  ops.define("member", {"x", "list"}, [](const Value& x, const Value& l) { return member_by("MEMBER", x, l, equal_p); });
  ops.define("assq", {"x", "alist"}, [](const Value& x, const Value& l) { return assoc_by("ASSQ", x, l, eq_p); });
  ops.define("assoc", {"x", "alist"}, [](const Value& x, const Value& l) { return assoc_by("ASSOC", x, l, equal_p); });
  ops.define("enumerate", {"n"}, [](std::int64_t n) { return enumerate(n); });  // () for n <= 0

  // Vectors.
  ops.define_raw("vector", {}, 0, -1, [](std::span<const Value> a) {
    return make_vector(std::vector<Value>(a.begin(), a.end()));
  });
  ops.define_raw("make-vector", {"k", "fill"}, 1, 2, [](std::span<const Value> a) {
    std::int64_t n = Arg<std::int64_t>::from(a[0], "MAKE-VECTOR");
    if (n < 0) runtime_error("MAKE-VECTOR", "Argument is not a non-negative INTEGER: ~s", a[0]);
    return make_vector(std::size_t(n), a.size() > 1 ? a[1] : kFalse);
  });
  ops.define("vector-length", {"vector"}, [](const Value& v) {
    check_vector("VECTOR-LENGTH", v);
    return std::int64_t(vector_length(v));
  });
  ops.define("vector-ref", {"vector", "k"}, [](const Value& v, std::int64_t k) { return vector_ref(v, k); });
  ops.define("vector-set!", {"vector", "k", "x"}, [](const Value& v, std::int64_t k, const Value& x) {
    vector_set(v, k, x);
  });
  ops.define("vector->list", {"vector"}, [](const Value& v) {
    check_vector("VECTOR->LIST", v);
    return list_from(vector_elements(v));
  });
  ops.define("list->vector", {"list"}, [](const Value& l) { return make_vector(list_to_vector(l)); });
  ops.define("subvector", {"vector", "start", "end"}, [](const Value& v, std::int64_t s, std::int64_t e) {
    check_vector("SUBVECTOR", v);
    if (s < 0 || e < s || std::uint64_t(e) > vector_length(v))
      runtime_error("SUBVECTOR", "Index is not in bounds: ~s", list({Value(long(s)), Value(long(e))}));
    return subvector(v, s, e);
  });
  ops.define("enumerate-vector", {"n"}, [](std::int64_t n) {
    if (n < 0) runtime_error("ENUMERATE-VECTOR", "Argument is not a non-negative INTEGER: ~s", Value(long(n)));
    return enumerate_vector(n);
  });

  // Strings and symbols.
  ops.define("string-length", {"string"}, [](std::string s) { return std::int64_t(s.size()); });
  ops.define_raw("string-append", {}, 0, -1, [](std::span<const Value> a) {
    std::string out;
    for (const Value& s : a) out += Arg<std::string>::from(s, "STRING-APPEND");
    return make_string(std::move(out));
  });
  ops.define("substring", {"string", "start", "end"}, [](std::string s, std::int64_t b, std::int64_t e) {
    return substring_of("SUBSTRING", s, b, e);
  });
  ops.define("string=?", {"s1", "s2"}, [](std::string a, std::string b) { return a == b; });
  ops.define("string<?", {"s1", "s2"}, [](std::string a, std::string b) { return a < b; });
  ops.define("string->symbol", {"string"}, [](std::string s) { return intern(s); });
  ops.define("symbol->string", {"symbol"}, [](const Value& s) {
    check_symbol("SYMBOL->STRING", s);
    return symbol_name(s);
  });
  ops.define_raw("number->string", {"number", "radix"}, 1, 2, [](std::span<const Value> a) {
    check_numbers("NUMBER->STRING", a.first(1));
    return make_string(a.size() > 1 ? number_to_string(a[0], a[1]) : number_to_string(a[0]));
  });
  ops.define("string-reverse", {"string"}, [](std::string s) { return string_reverse(s); });
  ops.define("prefix?", {"prefix", "string"}, [](std::string p, std::string s) { return prefix_p(p, s); });
  ops.define("suffix?", {"suffix", "string"}, [](std::string p, std::string s) { return suffix_p(p, s); });
  ops.define("number-of-fields", {"string"}, [](std::string s) { return number_of_fields(s); });
  ops.define("field-ref", {"string", "n"}, [](std::string s, std::int64_t n) { return field_ref(s, n); });
  ops.define("fields", {"string"}, [](std::string s) {
    std::vector<Value> out;
    for (std::string& f : fields(s)) out.push_back(make_string(std::move(f)));
    return list_from(out);
  });
  ops.define_raw("format", {"destination", "format-string"}, 2, -1, [](std::span<const Value> a) {
    std::string fmt = Arg<std::string>::from(a[1], "FORMAT");
    std::vector<Value> args(a.begin() + 2, a.end());
    if (output_port_p(a[0])) return format(make_ostream_value(&output_port_stream(a[0], "FORMAT")), fmt, args);
    if (!(boolean_p(a[0]) || string_p(a[0])))
      runtime_error("FORMAT", "Argument is not a BOOLEAN or a STRING: ~s", a[0]);
    return format(a[0], fmt, args);
  });

  // Writing values to standard output or to an output port.
  ops.define_raw("write", {"x", "port"}, 1, 2, [](std::span<const Value> a) {
    write(a[0], a.size() == 2 ? output_port_stream(a[1], "WRITE") : standard_output());
    return Value::undefined();
  });
  ops.define_raw("display", {"x", "port"}, 1, 2, [](std::span<const Value> a) {
    display(a[0], a.size() == 2 ? output_port_stream(a[1], "DISPLAY") : standard_output());
    return Value::undefined();
  });
  ops.define_raw("newline", {"port"}, 0, 1, [](std::span<const Value> a) {
    newline(a.size() == 1 ? output_port_stream(a[0], "NEWLINE") : standard_output());
    return Value::undefined();
  });

  // Ports over files.
  ops.define("open-input-file", {"pathname"}, [](std::string p) { return open_input_file_port(p); });
  ops.define("open-output-file", {"pathname"}, [](std::string p) { return open_output_file_port(p); });
  ops.define("close-input-port", {"port"}, [](const Value& p) { close_input_port(p); });
  ops.define("close-output-port", {"port"}, [](const Value& p) { close_output_port(p); });
  ops.define("call-with-input-file", {"pathname", "procedure"}, [](std::string p, ProcedureArg procedure) {
    Value port = open_input_file_port(p);
    struct Close {
      Value port;
      ~Close() { close_input_port(port); }
    } close{port};
    return procedure({port});
  });
  // The file is put in place once the procedure has returned; when it stops
  // with an error instead, the target is left as it was.
  ops.define("call-with-output-file", {"pathname", "procedure"}, [](std::string p, ProcedureArg procedure) {
    Value port = open_output_file_port(p);
    struct Abandon {
      Value port;
      ~Abandon() { abandon_output_port(port); }
    } abandon{port};
    Value result = procedure({port});
    close_output_port(port, "CALL-WITH-OUTPUT-FILE");
    return result;
  });
  ops.define("flush-buffer", {"port"}, [](const Value& p) { output_port_stream(p, "FLUSH-BUFFER").flush(); });
  ops.define("eof-object?", {"x"}, [](const Value& x) { return eof_object_p(x); });
  ops.define("char-ready?", {"port"}, [](const Value& p) { return char_ready_p(p); });

  // Text-line files and value files.
  ops.define("read-file", {"pathname"}, [](std::string p) { return read_file(p); });
  ops.define("write-file", {"lines", "pathname"}, [](const Value& lines, std::string p) {
    check_list("WRITE-FILE", lines);
    for (const Value& line : list_to_vector(lines))
      if (!string_p(line)) runtime_error("WRITE-FILE", "Argument is not a STRING: ~s", line);
    return write_file(lines, p);
  });
  ops.define("read-object-from-file", {"pathname"}, [](std::string p) { return read_object_from_file(p); });
  ops.define("write-object-to-file", {"object", "pathname"}, [](const Value& v, std::string p) {
    write_object_to_file(v, p);
  });
  ops.define("read-from-string", {"string"}, [](std::string s) { return read_from_string(s); });
  ops.define("write-to-string", {"x"}, [](const Value& x) { return write_to_string(x); });

  // Pathnames and the process.
  ops.define("strip-extension", {"pathname"}, [](std::string p) { return strip_extension(p); });
  ops.define("default-extension", {"pathname", "extension"}, [](std::string p, std::string e) {
    return default_extension(p, e);
  });
  ops.define("replace-extension", {"pathname", "extension"}, [](std::string p, std::string e) {
    return replace_extension(p, e);
  });
  ops.define("usleep", {"n"}, [](std::int64_t n) { usleep(n); });
  ops.define_raw("exit", {"status"}, 0, 1, [](std::span<const Value> a) -> Value {
    int status = a.empty() ? 0 : int(Arg<std::int64_t>::from(a[0], "EXIT"));
    close_stdout();
    std::exit(status);
  });

  // Globals of the core library and the numerics.
  ops.define_variable("*panic?*", &panic_p);
  ops.define_variable("*fail?*", &fail_p);
  ops.define_variable("*epsilon*", &epsilon);
  ops.define_global("*program*", [] { return program; }, [](const Value& v) { program = v; });
  ops.define_variable("*tmp*", &tmp_);
  ops.define_global("pi", [] { return make_flonum(pi); });
  ops.define_global("two-pi/360", [] { return make_flonum(two_pi_over_360); });
  ops.define_global("three-sixty/two-pi", [] { return make_flonum(three_sixty_over_two_pi); });
  ops.define_global("log-math-precision", [] { return make_flonum(log_math_precision); });
  ops.define_variable("*rand-max*", &rand_max);
  // The processor clock's state (read-clock, clock-time-out, clock-time-in).
  ops.define_variable("*clock-time*", &clock_time);
  ops.define_variable("*clock-in-time-out*", &clock_in_time_out);
  ops.define_variable("*start-time-out*", &start_time_out);
  ops.define_variable("*time-out-time*", &time_out_time);

  register_more_core_operations(ops);
  register_search_operations(ops);
  register_number_operations(ops);
  register_list_operations(ops);
  register_char_string_operations(ops);
  register_vector_operations(ops);
  register_port_char_operations(ops);
}

namespace {

using V = const Value&;

// Calls of a procedure argument as the library's function references take
// them.
struct P1 {
  ProcedureArg p;
  Value operator()(const Value& a) const { return p({a}); }
};
struct P2 {
  ProcedureArg p;
  Value operator()(const Value& a, const Value& b) const { return p({a, b}); }
};
struct PI {
  ProcedureArg p;
  Value operator()(std::int64_t i) const { return p({Value(i)}); }
};
struct VI {
  ProcedureArg p;
  void operator()(std::int64_t i) const { p({Value(i)}); }
};

void check_count(const char* op, std::int64_t n) {
  if (n < 0) runtime_error(op, "Argument is not a non-negative INTEGER: ~s", Value(long(n)));
}

// One or two sequences: the procedure of one or two arguments over them.
template <class F1, class F2>
Value one_or_two(std::span<const Value> a, F1 f1, F2 f2) {
  ProcedureArg p = Arg<ProcedureArg>::from(a[0], "APPLY");
  if (a.size() == 2) {
    P1 g{p};
    return f1(g, a[1]);
  }
  P2 g{p};
  return f2(g, a[1], a[2]);
}

}  // namespace

void register_more_core_operations(Operations& ops) {
  // ---- Small utilities.
  ops.define_raw("panic", {"format-string", "arguments"}, 1, -1, [](std::span<const Value> a) -> Value {
    panic_values(Arg<std::string>::from(a[0], "PANIC"), std::vector<Value>(a.begin() + 1, a.end()));
  });
  ops.define("fuck-up", {}, []() -> Value { fuck_up(); });
  ops.define_raw("usage", {"format-string", "arguments"}, 1, -1, [](std::span<const Value> a) -> Value {
    usage_values(Arg<std::string>::from(a[0], "USAGE"), std::vector<Value>(a.begin() + 1, a.end()));
  });
  ops.define("fourth", {"list"}, [](V l) { return fourth(l); });
  ops.define("fifth", {"list"}, [](V l) { return fifth(l); });
  ops.define("sixth", {"list"}, [](V l) { return sixth(l); });
  ops.define("seventh", {"list"}, [](V l) { return seventh(l); });
  ops.define("eighth", {"list"}, [](V l) { return eighth(l); });
  ops.define("ninth", {"list"}, [](V l) { return ninth(l); });
  ops.define("tenth", {"list"}, [](V l) { return tenth(l); });
  ops.define("eleventh", {"list"}, [](V l) { return eleventh(l); });
  ops.define("twelfth", {"list"}, [](V l) { return twelfth(l); });
  ops.define("xor", {"a", "b"}, [](V a, V b) { return xor_(a, b); });
  ops.define("identity", {"x"}, [](V x) { return identity(x); });
  ops.define("nan?", {"x"}, [](V x) { return nan_p(x); });
  ops.define_raw("compose", {"procedures"}, 0, -1, [](std::span<const Value> a) {
    std::vector<Value> procedures;
    for (const Value& p : a) procedures.push_back(procedure_value(p, "COMPOSE"));
    return compose(procedures);
  });
  ops.define("pretty-write", {"x"}, [](V x) { pretty_write(x, standard_output()); });
  ops.define_raw("read", {"port"}, 0, 1, [](std::span<const Value> a) {
    return a.empty() ? read() : read(input_port_stream(a[0], "READ"));
  });
  ops.define_global("infinity", [] { return make_flonum(infinity); });
  ops.define_global("minus-infinity", [] { return make_flonum(minus_infinity); });

  // ---- Sequences.
  ops.define("list-set!", {"list", "i", "x"}, [](V l, std::int64_t i, V x) {
    check_list("LIST-SET!", l);
    check_index("LIST-SET!", i, length(l));
    return list_set(l, i, x);
  });
  ops.define("list-remove", {"list", "i"}, [](V l, std::int64_t i) {
    check_list("LIST-REMOVE", l);
    check_index("LIST-REMOVE", i, length(l));
    return list_remove(l, i);
  });
  ops.define("reduce", {"f", "list", "initial"}, [](ProcedureArg f, V l, V i) {
    check_list("REDUCE", l);
    return reduce(P2{f}, l, i);
  });
  ops.define("reduce-vector", {"f", "vector", "initial"}, [](ProcedureArg f, V v, V i) {
    check_vector("REDUCE-VECTOR", v);
    return reduce_vector(P2{f}, v, i);
  });
  ops.define("reduce-n", {"f", "n", "initial"}, [](ProcedureArg f, std::int64_t n, V i) {
    auto g = [&f](const Value& acc, std::int64_t k) { return f({acc, Value(k)}); };
    return reduce_n(g, n, i);
  });
  ops.define("sum", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { return sum(PI{f}, n); });
  ops.define("product", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { return product(PI{f}, n); });
  ops.define("factorial", {"n"}, [](std::int64_t n) {
    check_count("FACTORIAL", n);
    return factorial(n);
  });
  ops.define("choose", {"n", "k"}, [](V n, V k) { return choose(n, k); });
  auto quantifier = [&ops](const char* name, const char* vector_name, const char* n_name, auto over_list,
                           auto over_lists, auto over_vector, auto over_vectors, auto over_n) {
    ops.define_raw(name, {"p", "list", "list2"}, 2, 3, [over_list, over_lists, name](std::span<const Value> a) {
      for (std::size_t k = 1; k < a.size(); ++k)
        if (!list_p(a[k])) runtime_error(Operations::upper_case(name), "Argument is not a LIST: ~s", a[k]);
      return one_or_two(a, over_list, over_lists);
    });
    ops.define_raw(vector_name, {"p", "vector", "vector2"}, 2, 3,
                   [over_vector, over_vectors, vector_name](std::span<const Value> a) {
                     for (std::size_t k = 1; k < a.size(); ++k)
                       if (!vector_p(a[k]))
                         runtime_error(Operations::upper_case(vector_name), "Argument is not a VECTOR: ~s", a[k]);
                     return one_or_two(a, over_vector, over_vectors);
                   });
    ops.define(n_name, {"p", "n"}, [over_n](ProcedureArg p, std::int64_t n) { return over_n(PI{p}, n); });
  };
  quantifier(
      "some", "some-vector", "some-n", [](P1& p, V l) { return some(p, l); },
      [](P2& p, V l, V m) { return some(p, l, m); }, [](P1& p, V v) { return some_vector(p, v); },
      [](P2& p, V v, V w) { return some_vector(p, v, w); }, [](PI p, std::int64_t n) { return some_n(p, n); });
  quantifier(
      "every", "every-vector", "every-n", [](P1& p, V l) { return every(p, l); },
      [](P2& p, V l, V m) { return every(p, l, m); }, [](P1& p, V v) { return every_vector(p, v); },
      [](P2& p, V v, V w) { return every_vector(p, v, w); }, [](PI p, std::int64_t n) { return every_n(p, n); });
  quantifier(
      "one", "one-vector", "one-n", [](P1& p, V l) { return one(p, l); }, [](P2& p, V l, V m) { return one(p, l, m); },
      [](P1& p, V v) { return one_vector(p, v); }, [](P2& p, V v, V w) { return one_vector(p, v, w); },
      [](PI p, std::int64_t n) { return one_n(p, n); });
  ops.define("for-each-indexed", {"f", "list"}, [](ProcedureArg f, V l) {
    check_list("FOR-EACH-INDEXED", l);
    auto g = [&f](const Value& x, std::int64_t i) { f({x, Value(i)}); };
    for_each_indexed(g, l);
  });
  ops.define("for-each-n", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { for_each_n(VI{f}, n); });
  ops.define("for-each-from-a-up-to-b", {"f", "a", "b"},
             [](ProcedureArg f, std::int64_t a, std::int64_t b) { for_each_from_a_up_to_b(VI{f}, a, b); });
  ops.define("for-each-n-decreasing", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { for_each_n_decreasing(VI{f}, n); });
  ops.define_raw("for-each-vector", {"f", "vector", "vector2"}, 2, 3, [](std::span<const Value> a) {
    ProcedureArg f = Arg<ProcedureArg>::from(a[0], "FOR-EACH-VECTOR");
    for (std::size_t k = 1; k < a.size(); ++k) check_vector("FOR-EACH-VECTOR", a[k]);
    if (a.size() == 2) {
      auto g = [&f](const Value& x) { f({x}); };
      for_each_vector(g, a[1]);
    } else {
      auto g = [&f](const Value& x, const Value& y) { f({x, y}); };
      for_each_vector(g, a[1], a[2]);
    }
    return Value::undefined();
  });
  ops.define("map-indexed", {"f", "list"}, [](ProcedureArg f, V l) {
    check_list("MAP-INDEXED", l);
    auto g = [&f](const Value& x, std::int64_t i) { return f({x, Value(i)}); };
    return map_indexed(g, l);
  });
  ops.define("map-n", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { return map_n(PI{f}, n); });
  ops.define_raw("map-vector", {"f", "vector", "vector2"}, 2, 3, [](std::span<const Value> a) {
    for (std::size_t k = 1; k < a.size(); ++k) check_vector("MAP-VECTOR", a[k]);
    return one_or_two(a, [](P1& p, V v) { return map_vector(p, v); }, [](P2& p, V v, V w) { return map_vector(p, v, w); });
  });
  ops.define("map-n-vector", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { return map_n_vector(PI{f}, n); });
  ops.define("memp", {"p", "x", "list"}, [](ProcedureArg p, V x, V l) {
    check_list("MEMP", l);
    return memp(P2{p}, x, l);
  });
  ops.define("assp", {"p", "x", "alist"}, [](ProcedureArg p, V x, V l) {
    check_list("ASSP", l);
    return assp(P2{p}, x, l);
  });
  ops.define("pairwise?", {"p", "list"}, [](ProcedureArg p, V l) {
    check_list("PAIRWISE?", l);
    return pairwise_p(P2{p}, l);
  });

  // ---- Backtrackable setters: undone when a search fails back past them.
  ops.define("local-set-car!", {"pair", "x"}, [](V p, V x) {
    if (!pair_p(p)) runtime_error("LOCAL-SET-CAR!", "Argument is not a PAIR: ~s", p);
    local_set_car(p, x);
  });
  ops.define("local-set-cdr!", {"pair", "x"}, [](V p, V x) {
    if (!pair_p(p)) runtime_error("LOCAL-SET-CDR!", "Argument is not a PAIR: ~s", p);
    local_set_cdr(p, x);
  });
  ops.define("local-string-set!", {"string", "k", "char"}, [](V s, std::int64_t k, V c) {
    if (!string_p(s)) runtime_error("LOCAL-STRING-SET!", "Argument is not a STRING: ~s", s);
    check_index("LOCAL-STRING-SET!", k, string_chars(s).size());
    if (!char_p(c)) runtime_error("LOCAL-STRING-SET!", "Argument is not a CHARACTER: ~s", c);
    local_string_set(s, k, c);
  });
  ops.define("local-vector-set!", {"vector", "k", "x"}, [](V v, std::int64_t k, V x) {
    check_vector("LOCAL-VECTOR-SET!", v);
    check_index("LOCAL-VECTOR-SET!", k, vector_length(v));
    local_vector_set(v, k, x);
  });

  // ---- Sets (core/sets_console_ops.cc).
  register_set_operations(ops);

  // ---- Files and pathnames.
  ops.define_raw("read-line", {"port"}, 0, 1, [](std::span<const Value> a) {
    return a.empty() ? read_line() : read_line(input_port_stream(a[0], "READ-LINE"));
  });
  ops.define("has-directory?", {"pathname"}, [](std::string p) { return has_directory_p(p); });
  ops.define("directory", {"pathname"}, [](std::string p) { return directory(p); });
  ops.define("strip-directory", {"pathname"}, [](std::string p) { return strip_directory(p); });
  ops.define("has-extension?", {"pathname"}, [](std::string p) { return has_extension_p(p); });
  ops.define("extension", {"pathname"}, [](std::string p) { return extension(p); });
  ops.define("tmp", {"name"}, [](std::string n) { return tmp(n); });
  ops.define("can-open-file-for-input?", {"pathname"}, [](std::string p) { return can_open_file_for_input_p(p); });
  ops.define("directory-prefix?", {"directory", "pathname"},
             [](std::string d, std::string p) { return directory_prefix_p(d, p); });

  // ---- Sorting and selection.
  ops.define_raw("sort", {"list", "p", "key"}, 2, 3, [](std::span<const Value> a) {
    if (!list_p(a[0]) && !vector_p(a[0])) runtime_error("SORT", "Argument is not a LIST: ~s", a[0]);
    P2 p{Arg<ProcedureArg>::from(a[1], "SORT")};
    if (a.size() == 3) {
      P1 k{Arg<ProcedureArg>::from(a[2], "SORT")};
      return sort(a[0], p, k);
    }
    auto k = [](const Value& x) { return x; };
    return sort(a[0], p, k);
  });
  ops.define_raw("merge", {"s", "t", "p", "key"}, 3, 4, [](std::span<const Value> a) {
    P2 p{Arg<ProcedureArg>::from(a[2], "MERGE")};
    if (a.size() == 4) {
      P1 k{Arg<ProcedureArg>::from(a[3], "MERGE")};
      return merge(a[0], a[1], p, k);
    }
    auto k = [](const Value& x) { return x; };
    return merge(a[0], a[1], p, k);
  });
  ops.define("every-other", {"list"}, [](V l) { check_list("EVERY-OTHER", l); return every_other(l); });
  ops.define("minp", {"p", "list"}, [](ProcedureArg p, V l) {
    check_list("MINP", l);
    if (null_p(l)) runtime_error("MINP", "Argument is not a PAIR: ~s", l);
    return minp(P2{p}, l);
  });
  ops.define("topological-sort", {"p", "list"}, [](ProcedureArg p, V l) {
    check_list("TOPOLOGICAL-SORT", l);
    return topological_sort(P2{p}, l);
  });

  // ---- Random numbers, sampling, gamma and integration.
  ops.define("rand", {}, [] { return rand(); });
  ops.define("random-real", {}, [] { return random_real(); });
  ops.define("random-integer", {"n"}, [](std::int64_t n) {
    if (n <= 0) runtime_error("RANDOM-INTEGER", "Argument is not a positive INTEGER: ~s", Value(long(n)));
    return random_integer(n);
  });
  ops.define("random-boolean", {}, [] { return random_boolean(); });
  ops.define("random-member", {"list"}, [](V l) {
    check_list("RANDOM-MEMBER", l);
    if (null_p(l)) runtime_error("RANDOM-MEMBER", "Argument is not a PAIR: ~s", l);
    return random_member(l);
  });
  ops.define("n-random-elements-without-replacement", {"n", "list"}, [](std::int64_t n, V l) {
    check_list("N-RANDOM-ELEMENTS-WITHOUT-REPLACEMENT", l);
    return n_random_elements_without_replacement(n, l);
  });
  ops.define("deal", {"list"}, [](V l) { check_list("DEAL", l); return deal(l); });
  ops.define("random-partition-of-size", {"k", "list"}, [](std::int64_t k, V l) {
    check_list("RANDOM-PARTITION-OF-SIZE", l);
    return random_partition_of_size(k, l);
  });
  ops.define("gamma", {"x"}, [](double x) { return gamma(x); });
  ops.define("log-gamma", {"x"}, [](double x) { return log_gamma(x); });
  ops.define("integrate", {"f", "a", "b", "n"}, [](ProcedureArg f, V a, V b, std::int64_t n) {
    if (n <= 0) runtime_error("INTEGRATE", "Argument is not a positive INTEGER: ~s", Value(long(n)));
    check_numbers("INTEGRATE", std::vector<Value>{a, b});
    return integrate(P1{f}, a, b, n);
  });

  // ---- The processor clock and timing.
  ops.define("read-clock", {}, [] { return read_clock(); });
  ops.define("clock-reset", {}, [] { return clock_reset(); });
  ops.define("clock-sample", {}, [] { return clock_sample(); });
  ops.define("clock-time-out", {}, [] { return clock_time_out(); });
  ops.define("clock-time-in", {}, [] { return clock_time_in(); });
  ops.define_raw("rounded-number->string", {"x", "places"}, 1, 2, [](std::span<const Value> a) {
    check_numbers("ROUNDED-NUMBER->STRING", a.first(1));
    return make_string(a.size() == 1 ? rounded_number_to_string(a[0])
                                     : rounded_number_to_string(a[0], Arg<int>::from(a[1], "ROUNDED-NUMBER->STRING")));
  });
  ops.define("number->string-of-length", {"n", "width"}, [](Num n, int w) {
    return number_to_string_of_length(num_to_value(n), w);
  });
  ops.define("number->padded-string-of-length", {"n", "width"}, [](Num n, int w) {
    return number_to_padded_string_of_length(num_to_value(n), w);
  });
  ops.define("number->string-of-length-and-precision", {"x", "width", "digits"}, [](Num x, int w, int d) {
    return number_to_string_of_length_and_precision(num_to_value(x), w, d);
  });
  ops.define("time", {"format-string", "thunk"}, [](std::string f, ProcedureArg thunk) {
    return time(f, [&thunk] { return thunk({}); });
  });

  // ---- System identification.
  ops.define("cpu-type", {}, [] { return cpu_type_(); });
  ops.define("os-type", {}, [] { return os_type_(); });
  ops.define("os-version", {}, [] { return os_version_(); });
  ops.define("os-major-version", {}, [] { return os_major_version_(); });
  ops.define("os-minor-version", {}, [] { return os_minor_version_(); });
  ops.define("os-sub-version", {}, [] { return os_sub_version_(); });
  // Their caches: false until the operation first runs.
  ops.define_global("*cpu-type*", [] { return cpu_type; }, [](const Value& v) { cpu_type = v; });
  ops.define_global("*os-type*", [] { return os_type; }, [](const Value& v) { os_type = v; });
  ops.define_global("*os-version*", [] { return os_version; }, [](const Value& v) { os_version = v; });
  ops.define_global("*os-major-version*", [] { return os_major_version; }, [](const Value& v) { os_major_version = v; });
  ops.define_global("*os-minor-version*", [] { return os_minor_version; }, [](const Value& v) { os_minor_version = v; });
  ops.define_global("*os-sub-version*", [] { return os_sub_version; }, [](const Value& v) { os_sub_version = v; });

  // ---- File utilities (core/file_system_console_ops.cc).
  register_file_system_operations(ops);

  // ---- Logic variables.
  define_record_operations(ops, logic_variable_record_type());
  ops.define("create-logic-variable", {}, [] { return create_logic_variable(); });
  ops.define("value-of", {"x"}, [](V x) { return value_of(x); });
  ops.define("ground?", {"x"}, [](V x) { return ground_p(x); });
  ops.define("known?-equalv", {"x", "y"}, [](V x, V y) { return known_p_equalv(x, y); });
  // The three that can fail are choice points of one alternative: a
  // failure backtracks the console's search (and outside every choice and
  // form it is the top-level fail).
  ops.define_nondeterministic("attach-noticer!", {"x", "noticer"}, 2, 2, [](std::span<const Value> a, Cont<const Value&> k) {
    Value noticer = procedure_value(a[1], "ATTACH-NOTICER!");
    return attach_noticer(a[0], noticer, [&] { return k(kTrue); });
  });
  ops.define_nondeterministic("assert!-equalv", {"x", "y"}, 2, 2, [](std::span<const Value> a, Cont<const Value&> k) {
    return assert_equalv(a[0], a[1], [&] { return k(kTrue); });
  });
  ops.define_nondeterministic("assert!-notv-equalv", {"x", "y"}, 2, 2, [](std::span<const Value> a, Cont<const Value&> k) {
    return assert_notv_equalv(a[0], a[1], [&] { return k(kTrue); });
  });

  // ---- Memo entries and tries.
  define_record_operations(ops, entry_record_type());
  define_record_operations(ops, trie_record_type());
  define_record_operations(ops, trie_node_record_type());
  ops.define_raw("create-trie", {"n", "char->integer", "integer->char", "initial-value"}, 3, 4,
                 [](std::span<const Value> a) {
                   return create_trie(a[0], procedure_value(a[1], "CREATE-TRIE"), procedure_value(a[2], "CREATE-TRIE"),
                                      a.size() > 3 ? a[3] : kFalse);
                 });
  ops.define("trie-ref", {"trie", "key"}, [](V t, V k) { return trie_ref(t, k); });
  ops.define("trie-set!", {"trie", "key", "value"}, [](V t, V k, V v) { trie_set(t, k, v); });
  ops.define("for-each-trie-entry", {"procedure", "trie"},
             [](ProcedureArg p, V t) { for_each_trie_entry(p.value, t); });
  ops.define("trie->alist", {"trie"}, [](V t) { return trie_to_alist(t); });
  ops.define_raw("alist->trie", {"alist", "n", "char->integer", "integer->char", "initial-value"}, 4, 5,
                 [](std::span<const Value> a) {
                   check_list("ALIST->TRIE", a[0]);
                   return alist_to_trie(a[0], a[1], procedure_value(a[2], "ALIST->TRIE"),
                                        procedure_value(a[3], "ALIST->TRIE"), a.size() > 4 ? a[4] : kFalse);
                 });
}

}  // namespace caldrakit
