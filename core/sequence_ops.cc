// Procedures over sequences and counts: reduce, sum and product, the
// quantifiers some, every and one, for-each and map over lists, vectors
// and counts, the searches by a predicate (memp, assp, pairwise?), and
// compose.  Each sequence argument is checked at the entry.
#include <vector>

#include "core/base_ops.h"
#include "core/list_accessors.h"
#include "core/sequences.h"

namespace caldrakit {

namespace {

using V = const Value&;

// Calls of a procedure argument with an index, as the library's function
// references take them.
struct PI {
  ProcedureArg p;
  // Hands the procedure's answer back as a Value. That result type rules out the typed overloads
  // in sequences.h, so a call such as sum(PI{f}, n) reaches the version over values.
  Value operator()(std::int64_t i) const { return p({Value(i)}); }
};
// Drops the procedure's answer, since the for_each functions take a callable that returns nothing.
struct VI {
  ProcedureArg p;
  void operator()(std::int64_t i) const { p({Value(i)}); }
};

// One or two sequences: the procedure of one or two arguments over them.
template <class F1, class F2>
Value one_or_two(std::span<const Value> a, F1 f1, F2 f2) {
  // The callers check their sequences before they come here, so the procedure is converted last.
  ProcedureArg p = Arg<ProcedureArg>::from(a[0], "APPLY");
  // Two values are the procedure and one sequence. Reading a[2] below relies on the bounds 2 and 3
  // that the callers give to define_raw.
  if (a.size() == 2) {
    // The wrapper needs a name: the callbacks take P1& or P2&, which cannot bind to a temporary.
    P1 g{p};
    return f1(g, a[1]);
  }
  P2 g{p};
  return f2(g, a[1], a[2]);
}

}  // namespace

// Enters the operations into ops. The sequence operations check their list or vector arguments,
// wrap the procedure in a callable of the shape the library takes, and pass both on to
// sequences.h. The check has to come first, because the list walks there look only for the empty
// list as their end.
void register_sequence_operations(Operations& ops) {
  // Folds.
  ops.define("reduce", {"f", "list", "initial"}, [](OperationName self, ProcedureArg f, V l, V i) {
    check_list(self.upper, l);
    return reduce(P2{f}, l, i);
  });
  ops.define("reduce-vector", {"f", "vector", "initial"}, [](OperationName self, ProcedureArg f, V v, V i) {
    check_vector(self.upper, v);
    return reduce_vector(P2{f}, v, i);
  });
  ops.define("reduce-n", {"f", "n", "initial"}, [](ProcedureArg f, std::int64_t n, V i) {
    // reduce_n counts with a plain integer, so k is made a Value for the call. With n = 3 the
    // calls are f(initial, 0), f(acc, 1) and f(acc, 2).
    auto g = [&f](const Value& acc, std::int64_t k) { return f({acc, Value(k)}); };
    return reduce_n(g, n, i);
  });
  // A count of zero or less is no error: no call is made and the answer is 0, or 1 for product.
  ops.define("sum", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { return sum(PI{f}, n); });
  ops.define("product", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { return product(PI{f}, n); });

  // The quantifiers, each over one or two lists, one or two vectors, or the
  // integers below a count.
  auto quantifier = [&ops](const char* name, const char* vector_name, const char* n_name, auto over_list,
                           auto over_lists, auto over_vector, auto over_vectors, auto over_n) {
    // The callbacks and the name are captured by copy because the parameters of quantifier are
    // gone when the operation runs. The name is a bare pointer, so it must be a string literal or
    // live as long.
    ops.define_raw(name, {"p", "list", "list2"}, 2, 3, [over_list, over_lists, name](std::span<const Value> a) {
      // Index 0 is the procedure; the sequences start at 1.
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
  // The library functions are overloaded, so their bare names cannot be passed as auto arguments.
  // Each lambda picks one overload by its parameter types.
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

  // for-each and map over lists with their indices, vectors and counts.
  ops.define("for-each-indexed", {"f", "list"}, [](OperationName self, ProcedureArg f, V l) {
    check_list(self.upper, l);
    // The element comes first and its index, from 0, second; the answer of f is dropped.
    auto g = [&f](const Value& x, std::int64_t i) { f({x, Value(i)}); };
    for_each_indexed(g, l);
  });
  ops.define("for-each-n", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { for_each_n(VI{f}, n); });
  // b itself is left out: 2 and 5 give the calls 2, 3, 4, and a >= b gives none.
  ops.define("for-each-from-a-up-to-b", {"f", "a", "b"},
             [](ProcedureArg f, std::int64_t a, std::int64_t b) { for_each_from_a_up_to_b(VI{f}, a, b); });
  ops.define("for-each-n-decreasing", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { for_each_n_decreasing(VI{f}, n); });
  ops.define_raw("for-each-vector", {"f", "vector", "vector2"}, 2, 3, [](OperationName self, std::span<const Value> a) {
    // Here the procedure is converted before the vectors are checked, the reverse of map-vector.
    ProcedureArg f = Arg<ProcedureArg>::from(a[0], self.upper);
    for (std::size_t k = 1; k < a.size(); ++k) check_vector(self.upper, a[k]);
    // The two cases need separate lambdas because f is called with a different number of
    // arguments.
    if (a.size() == 2) {
      auto g = [&f](const Value& x) { f({x}); };
      for_each_vector(g, a[1]);
    } else {
      auto g = [&f](const Value& x, const Value& y) { f({x, y}); };
      for_each_vector(g, a[1], a[2]);
    }
    // A raw operation must return a Value itself, and the loop produces none.
    return Value::undefined();
  });
  ops.define("map-indexed", {"f", "list"}, [](OperationName self, ProcedureArg f, V l) {
    check_list(self.upper, l);
    auto g = [&f](const Value& x, std::int64_t i) { return f({x, Value(i)}); };
    return map_indexed(g, l);
  });
  ops.define("map-n", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { return map_n(PI{f}, n); });
  ops.define_raw("map-vector", {"f", "vector", "vector2"}, 2, 3, [](OperationName self, std::span<const Value> a) {
    for (std::size_t k = 1; k < a.size(); ++k) check_vector(self.upper, a[k]);
    return one_or_two(a, [](P1& p, V v) { return map_vector(p, v); }, [](P2& p, V v, V w) { return map_vector(p, v, w); });
  });
  // Unlike map-n, which gives the empty list for a negative count, this one ends in the range
  // error of map_n_vector.
  ops.define("map-n-vector", {"f", "n"}, [](ProcedureArg f, std::int64_t n) { return map_n_vector(PI{f}, n); });

  // Searches by a predicate.
  ops.define("memp", {"p", "x", "list"}, [](OperationName self, ProcedureArg p, V x, V l) {
    check_list(self.upper, l);
    return memp(P2{p}, x, l);
  });
  ops.define("assp", {"p", "x", "alist"}, [](OperationName self, ProcedureArg p, V x, V l) {
    check_list(self.upper, l);
    return assp(P2{p}, x, l);
  });
  ops.define("pairwise?", {"p", "list"}, [](OperationName self, ProcedureArg p, V l) {
    check_list(self.upper, l);
    return pairwise_p(P2{p}, l);
  });

  // Procedures made of procedures.
  ops.define_raw("compose", {"procedures"}, 0, -1, [](OperationName self, std::span<const Value> a) {
    std::vector<Value> procedures;
    // Each argument goes through procedure_value before compose is called, so the check happens at
    // composition and not at the first use of the result. With no arguments compose gets an empty
    // vector.
    for (const Value& p : a) procedures.push_back(procedure_value(p, self.upper));
    return compose(procedures);
  });
}

}  // namespace caldrakit
