// Pairs and lists: making and taking them apart, the compositions of car
// and cdr to four levels, the elements by position, sublists, appending
// and reversing (also destructively), changing pairs and lists, the last
// pair, and the searches by eq?, eqv? and equal?.
#include <string>
#include <vector>

#include "core/base_ops.h"
#include "core/list_accessors.h"
#include "core/sequences.h"

namespace caldrakit {

namespace {

using V = const Value&;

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

// c[ad]{2,4}r: the path read from right to left, each step taking the car
// (a) or the cdr (d) of a pair; a step on anything else is the error of the
// operation, showing its argument.
void define_car_cdr_compositions(Operations& ops) {
  for (int levels = 2; levels <= 4; ++levels)
    for (int bits = 0; bits < (1 << levels); ++bits) {
      std::string path;
      for (int k = levels - 1; k >= 0; --k) path += (bits >> k) & 1 ? 'd' : 'a';
      define_named(ops, "c" + path + "r", {"pair"}, [path](const std::string& op) {
        return [path, op](const Value& x) {
          Value p = x;
          for (auto step = path.rbegin(); step != path.rend(); ++step) {
            if (!pair_p(p)) runtime_error(op, "Argument not a PAIR: ~s", x);
            p = *step == 'a' ? car(p) : cdr(p);
          }
          return p;
        };
      });
    }
}

}  // namespace

void register_list_operations(Operations& ops) {
  // Making lists and taking them apart, the elements by position, sublists.
  ops.define("cons", {"x", "y"}, [](const Value& x, const Value& y) { return cons(x, y); });
  ops.define("car", {"pair"}, [](const Value& p) { return car(p); });
  ops.define("cdr", {"pair"}, [](const Value& p) { return cdr(p); });
  ops.mark_primitive("cons", Primitive::Cons);
  ops.mark_primitive("car", Primitive::Car);
  ops.mark_primitive("cdr", Primitive::Cdr);
  ops.define_raw("list", {}, 0, -1, [](std::span<const Value> a) {
    return list_from(std::vector<Value>(a.begin(), a.end()));
  });
  ops.define("length", {"list"}, [](const Value& l) { return std::int64_t(length(l)); });
  ops.define_raw("append", {}, 0, -1, [](OperationName self, std::span<const Value> a) {
    if (a.empty()) return kNil;
    std::vector<Value> elements;
    for (std::size_t k = 0; k + 1 < a.size(); ++k) {
      check_list(self.upper, a[k]);
      for (const Value& x : list_to_vector(a[k])) elements.push_back(x);
    }
    Value out = a.back();
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) out = cons(*it, out);
    return out;
  });
  ops.define("reverse", {"list"}, [](OperationName self, const Value& l) {
    check_list(self.upper, l);
    Value out = kNil;
    for (Value p = l; pair_p(p); p = cdr(p)) out = cons(car(p), out);
    return out;
  });
  ops.define("list-ref", {"list", "k"}, [](OperationName self, const Value& l, std::int64_t k) {
    check_list(self.upper, l);
    check_bounds(self.upper, k, length(l));
    return list_ref(l, std::size_t(k));
  });
  ops.define("list-tail", {"list", "k"}, [](OperationName self, const Value& l, std::int64_t k) {
    check_list(self.upper, l);
    if (k < 0 || std::uint64_t(k) > length(l)) runtime_error(self.upper, "Index is not in bounds: ~s", Value(long(k)));
    Value p = l;
    for (std::int64_t i = 0; i < k; ++i) p = cdr(p);
    return p;
  });
  ops.define("first", {"list"}, [](const Value& l) { return car(l); });
  ops.define("second", {"list"}, [](const Value& l) { return car(cdr(l)); });
  ops.define("third", {"list"}, [](const Value& l) { return car(cdr(cdr(l))); });
  ops.define("fourth", {"list"}, [](V l) { return fourth(l); });
  ops.define("fifth", {"list"}, [](V l) { return fifth(l); });
  ops.define("sixth", {"list"}, [](V l) { return sixth(l); });
  ops.define("seventh", {"list"}, [](V l) { return seventh(l); });
  ops.define("eighth", {"list"}, [](V l) { return eighth(l); });
  ops.define("ninth", {"list"}, [](V l) { return ninth(l); });
  ops.define("tenth", {"list"}, [](V l) { return tenth(l); });
  ops.define("eleventh", {"list"}, [](V l) { return eleventh(l); });
  ops.define("twelfth", {"list"}, [](V l) { return twelfth(l); });
  ops.define("rest", {"list"}, [](const Value& l) { return cdr(l); });
  ops.define("last", {"list"}, [](OperationName self, const Value& l) {
    check_list(self.upper, l);
    if (null_p(l)) runtime_error(self.upper, "Argument is not a PAIR: ~s", l);
    return last(l);
  });
  ops.define("but-last", {"list"}, [](OperationName self, const Value& l) {
    check_list(self.upper, l);
    return but_last(l);
  });
  ops.define("sublist", {"list", "start", "end"},
             [](OperationName self, const Value& l, std::int64_t s, std::int64_t e) {
               check_list(self.upper, l);
               if (s < 0 || e < s || std::uint64_t(e) > length(l))
                 runtime_error(self.upper, "Index is not in bounds: ~s", list({Value(long(s)), Value(long(e))}));
               return sublist(l, s, e);
             });
  define_car_cdr_compositions(ops);

  // Changing lists and pairs.
  ops.define("list-set!", {"list", "i", "x"}, [](OperationName self, V l, std::int64_t i, V x) {
    check_list(self.upper, l);
    check_bounds(self.upper, i, length(l));
    return list_set(l, i, x);
  });
  ops.define("list-remove", {"list", "i"}, [](OperationName self, V l, std::int64_t i) {
    check_list(self.upper, l);
    check_bounds(self.upper, i, length(l));
    return list_remove(l, i);
  });
  ops.define("set-car!", {"pair", "obj"}, [](PairArg p, const Value& x) { set_car(p.v, x); });
  ops.define("set-cdr!", {"pair", "obj"}, [](PairArg p, const Value& x) { set_cdr(p.v, x); });
  // The last pair of a list, proper or not; a circular list has none.
  ops.define("last-pair", {"list"}, [](OperationName self, PairArg l) {
    Value p = l.v, slow = l.v;
    for (bool step_slow = false; pair_p(cdr(p)); step_slow = !step_slow) {
      p = cdr(p);
      if (step_slow) slow = cdr(slow);
      if (p == slow) runtime_error(self.upper, "Argument is not a LIST: ~s", l.v);
    }
    return p;
  });
  ops.define("memv", {"obj", "list"},
             [](OperationName self, const Value& x, const Value& l) { return member_by(self.upper, x, l, eqv_p); });
  ops.define("assv", {"obj", "alist"},
             [](OperationName self, const Value& x, const Value& l) { return assoc_by(self.upper, x, l, eqv_p); });
  // append! list ...: the lists joined by changing the last cdr of each
  // non-empty one; the last argument may be any value, as with append.
  define_raw_named(ops, "append!", {"lists"}, 0, -1, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      for (std::size_t k = 0; k + 1 < a.size(); ++k)
        if (!list_p(a[k])) runtime_error(op, "Argument is not a LIST: ~s", a[k]);
      Value result = a.empty() ? kNil : a.back();
      for (std::size_t k = a.size(); k-- > 1;) {
        const Value& l = a[k - 1];
        if (null_p(l)) continue;
        Value p = l;
        while (pair_p(cdr(p))) p = cdr(p);
        set_cdr(p, result);
        result = l;
      }
      return result;
    };
  });
  // reverse! list: the list's own pairs in the other order.
  ops.define("reverse!", {"list"}, [](ListArg l) {
    Value done = kNil, p = l.v;
    while (pair_p(p)) {
      Value next = cdr(p);
      set_cdr(p, done);
      done = std::move(p);
      p = std::move(next);
    }
    return done;
  });

  // Searches by eq? and equal? (by eqv? above), and the integers below a count.
  ops.define("memq", {"x", "list"},
             [](OperationName self, const Value& x, const Value& l) { return member_by(self.upper, x, l, eq_p); });
  ops.define("member", {"x", "list"},
             [](OperationName self, const Value& x, const Value& l) { return member_by(self.upper, x, l, equal_p); });
  ops.define("assq", {"x", "alist"},
             [](OperationName self, const Value& x, const Value& l) { return assoc_by(self.upper, x, l, eq_p); });
  ops.define("assoc", {"x", "alist"},
             [](OperationName self, const Value& x, const Value& l) { return assoc_by(self.upper, x, l, equal_p); });
  ops.define("enumerate", {"n"}, [](std::int64_t n) { return enumerate(n); });  // () for n <= 0
}

}  // namespace caldrakit
