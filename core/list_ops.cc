// The base procedures on pairs and lists beside those of
// core/console_ops.cc: the compositions of car and cdr to four levels,
// changing pairs, the last pair, searches by eqv?, and the destructive
// append and reverse.
#include <string>
#include <vector>

#include "core/base_ops.h"

namespace caldrakit {

namespace {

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

// The first pair of list whose car is the same as x, or false.
Value member_eqv(const Value& x, const Value& list) {
  for (Value p = list; pair_p(p); p = cdr(p))
    if (eqv_p(x, car(p))) return p;
  return kFalse;
}

}  // namespace

void register_list_operations(Operations& ops) {
  define_car_cdr_compositions(ops);
  ops.define("set-car!", {"pair", "obj"}, [](PairArg p, const Value& x) { set_car(p.v, x); });
  ops.define("set-cdr!", {"pair", "obj"}, [](PairArg p, const Value& x) { set_cdr(p.v, x); });
  ops.define("last-pair", {"list"}, [](PairArg l) {
    Value p = l.v;
    while (pair_p(cdr(p))) p = cdr(p);
    return p;
  });
  ops.define("memv", {"obj", "list"}, [](const Value& x, ListArg l) { return member_eqv(x, l.v); });
  define_named(ops, "assv", {"obj", "alist"}, [](const std::string& op) {
    return [op](const Value& x, ListArg alist) {
      for (Value p = alist.v; pair_p(p); p = cdr(p)) {
        const Value& entry = car(p);
        if (!pair_p(entry)) runtime_error(op, "Argument is not a PAIR: ~s", entry);
        if (eqv_p(x, car(entry))) return entry;
      }
      return kFalse;
    };
  });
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
}

}  // namespace caldrakit
