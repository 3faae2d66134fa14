// Lists as sets in the console: every family in its four forms (q, v,
// plain and p, the predicate first), the -if forms, equivalence classes and
// the universal-set forms.  Each list argument is checked at the entry.
#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/operations.h"
#include "core/sets.h"

namespace caldrakit {

namespace {

using V = const Value&;

// The caller passes the console name, so a rejected argument is reported under the operation the
// user typed, put through upper_case, and not under the C++ function behind it.
void check_list(const std::string& op, const Value& l) {
  if (!list_p(l)) runtime_error(Operations::upper_case(op), "Argument is not a LIST: ~s", l);
}

// A set of the universal-set forms: a list, or true for every value.
void check_set(const std::string& op, const Value& s) {
  // The test for kTrue has to come first, because everything else goes on to the list check. An
  // argument that is neither kTrue nor a list, such as a number, is therefore reported just as in
  // the plain list operations.
  if (!(s == kTrue)) check_list(op, s);
}

// The procedure argument as the set functions call it.
struct Pred2 {
  // The procedure is held by value, and operator() is const because the registrations below take
  // the wrapper as const Pred2&. The argument order (a, b) passes through untouched, so the user's
  // procedure sees the value looked for first and the list element second.
  ProcedureArg p;
  Value operator()(const Value& a, const Value& b) const { return p({a, b}); }
};
// One-argument counterpart of Pred2, used by the -if and -if-not forms, where the procedure judges
// an element alone.
struct Pred1 {
  ProcedureArg p;
  Value operator()(const Value& a) const { return p({a}); }
};

// The four forms of a family over (x, list): q, v, plain by value, p with
// the predicate first.
template <class Q, class W, class E, class P>
void element_family(Operations& ops, const std::string& base, const char* plain, Q q, W v, E e, P p) {
  // The suffixed names are built from base: "adjoin" gives adjoinq, adjoinv and adjoinp. The plain
  // name comes separately as a pointer, since a family may lack that form.
  const std::string q_name = base + "q", v_name = base + "v", p_name = base + "p";
  // The function and its name are captured by copy. Both are locals of element_family and are gone
  // by the time the console calls the operation, so capturing by reference would dangle.
  ops.define(q_name, {"x", "list"}, [q, q_name](V x, V l) {
    check_list(q_name, l);
    return q(x, l);
  });
  ops.define(v_name, {"x", "list"}, [v, v_name](V x, V l) {
    check_list(v_name, l);
    return v(x, l);
  });
  // A null plain skips this registration, and e is then never called. It must still be supplied,
  // because the template type E is deduced from it.
  if (plain) {
    const std::string name = plain;
    ops.define(name, {"x", "list"}, [e, name](V x, V l) {
      check_list(name, l);
      return e(x, l);
    });
  }
  // The procedure comes first in the parameter names and in the lambda alike. The list is checked
  // before f is wrapped, so a bad list is reported without the user's procedure having been
  // called.
  ops.define(p_name, {"p", "x", "list"}, [p, p_name](ProcedureArg f, V x, V l) {
    check_list(p_name, l);
    Pred2 pred{f};
    return p(pred, x, l);
  });
}

// The four forms of a family over two lists (s, t).
template <class Q, class W, class E, class P>
void two_list_family(Operations& ops, const std::string& q_name, const std::string& v_name,
                     const std::string& plain, const std::string& p_name, Q q, W v, E e, P p) {
  // Both arguments are checked under the same operation name, s before t. The lambda returns
  // whatever q returns, so one template serves families giving a list (unionq) and families giving
  // a bool (subsetq_p).
  ops.define(q_name, {"s", "t"}, [q, q_name](V s, V t) {
    check_list(q_name, s);
    check_list(q_name, t);
    return q(s, t);
  });
  ops.define(v_name, {"s", "t"}, [v, v_name](V s, V t) {
    check_list(v_name, s);
    check_list(v_name, t);
    return v(s, t);
  });
  ops.define(plain, {"s", "t"}, [e, plain](V s, V t) {
    check_list(plain, s);
    check_list(plain, t);
    return e(s, t);
  });
  ops.define(p_name, {"p", "s", "t"}, [p, p_name](ProcedureArg f, V s, V t) {
    check_list(p_name, s);
    check_list(p_name, t);
    Pred2 pred{f};
    return p(pred, s, t);
  });
}

// The -if and -if-not forms over (p, list).
template <class F>
void if_form(Operations& ops, const std::string& name, F f) {
  // The name is given whole and registered as it stands. The -if-not forms need no negation here,
  // because each is bound to a library function of its own.
  ops.define(name, {"p", "list"}, [f, name](ProcedureArg p, V l) {
    check_list(name, l);
    Pred1 pred{p};
    return f(pred, l);
  });
}

// The forms over one list (l): q, v, plain and p.
template <class Q, class W, class E, class P>
void one_list_family(Operations& ops, const std::string& base, Q q, W v, E e, P p) {
  // Here base itself is the plain name and that form is always registered, unlike in
  // element_family. For example, "remove-duplicates" also yields remove-duplicatesq,
  // remove-duplicatesv and remove-duplicatesp.
  const std::string q_name = base + "q", v_name = base + "v", p_name = base + "p";
  ops.define(q_name, {"list"}, [q, q_name](V l) {
    check_list(q_name, l);
    return q(l);
  });
  ops.define(v_name, {"list"}, [v, v_name](V l) {
    check_list(v_name, l);
    return v(l);
  });
  ops.define(base, {"list"}, [e, base](V l) {
    check_list(base, l);
    return e(l);
  });
  // Although there is only one list, the predicate takes two arguments, as it compares elements of
  // that list with each other. Hence Pred2 and not Pred1.
  ops.define(p_name, {"p", "list"}, [p, p_name](ProcedureArg f, V l) {
    check_list(p_name, l);
    Pred2 pred{f};
    return p(pred, l);
  });
}

}  // namespace

// Each set function is wrapped in a lambda. Names such as adjoin, position and subset_p are also
// std::vector templates in core/sets.h, so passing the bare name would leave the template
// parameter undeducible.
void register_set_operations(Operations& ops) {
  element_family(
      ops, "adjoin", "adjoin", [](V x, V l) { return adjoinq(x, l); }, [](V x, V l) { return adjoinv(x, l); },
      [](V x, V l) { return adjoin(x, l); }, [](const Pred2& p, V x, V l) { return adjoinp(p, x, l); });
  // This family has no plain form: the null name keeps "remove" from being registered, and the
  // lambda returning kNil only fills the parameter for E.
  element_family(
      ops, "remove", nullptr, [](V x, V l) { return removeq(x, l); }, [](V x, V l) { return removev(x, l); },
      [](V, V) { return kNil; }, [](const Pred2& p, V x, V l) { return removep(p, x, l); });
  element_family(
      ops, "position", "position", [](V x, V l) { return positionq(x, l); },
      [](V x, V l) { return positionv(x, l); }, [](V x, V l) { return position(x, l); },
      [](const Pred2& p, V x, V l) { return positionp(p, x, l); });
  element_family(
      ops, "find", "find", [](V x, V l) { return findq(x, l); }, [](V x, V l) { return findv(x, l); },
      [](V x, V l) { return find(x, l); }, [](const Pred2& p, V x, V l) { return findp(p, x, l); });
  // The count functions return std::int64_t and not a Value, so ops.define receives lambdas with
  // an integer result here.
  element_family(
      ops, "count", "count", [](V x, V l) { return countq(x, l); }, [](V x, V l) { return countv(x, l); },
      [](V x, V l) { return count(x, l); }, [](const Pred2& p, V x, V l) { return countp(p, x, l); });

  if_form(ops, "remove-if", [](const Pred1& p, V l) { return remove_if(p, l); });
  if_form(ops, "remove-if-not", [](const Pred1& p, V l) { return remove_if_not(p, l); });
  if_form(ops, "position-if", [](const Pred1& p, V l) { return position_if(p, l); });
  if_form(ops, "position-if-not", [](const Pred1& p, V l) { return position_if_not(p, l); });
  if_form(ops, "find-if", [](const Pred1& p, V l) { return find_if(p, l); });
  if_form(ops, "find-if-not", [](const Pred1& p, V l) { return find_if_not(p, l); });
  if_form(ops, "count-if", [](const Pred1& p, V l) { return count_if(p, l); });
  if_form(ops, "count-if-not", [](const Pred1& p, V l) { return count_if_not(p, l); });

  // These names are spelled out because the form letter stands before the question mark:
  // "subsetq?" cannot be made by appending q to a base name.
  two_list_family(
      ops, "subsetq?", "subsetv?", "subset?", "subsetp?", [](V s, V t) { return subsetq_p(s, t); },
      [](V s, V t) { return subsetv_p(s, t); }, [](V s, V t) { return subset_p(s, t); },
      [](const Pred2& p, V s, V t) { return subsetp_p(p, s, t); });
  two_list_family(
      ops, "set-equalq?", "set-equalv?", "set-equal?", "set-equalp?", [](V s, V t) { return set_equalq_p(s, t); },
      [](V s, V t) { return set_equalv_p(s, t); }, [](V s, V t) { return set_equal_p(s, t); },
      [](const Pred2& p, V s, V t) { return set_equalp_p(p, s, t); });
  two_list_family(
      ops, "unionq", "unionv", "union", "unionp", [](V s, V t) { return unionq(s, t); },
      [](V s, V t) { return unionv(s, t); }, [](V s, V t) { return union_(s, t); },
      [](const Pred2& p, V s, V t) { return unionp(p, s, t); });
  two_list_family(
      ops, "intersectionq", "intersectionv", "intersection", "intersectionp",
      [](V s, V t) { return intersectionq(s, t); }, [](V s, V t) { return intersectionv(s, t); },
      [](V s, V t) { return intersection(s, t); }, [](const Pred2& p, V s, V t) { return intersectionp(p, s, t); });
  two_list_family(
      ops, "set-differenceq", "set-differencev", "set-difference", "set-differencep",
      [](V s, V t) { return set_differenceq(s, t); }, [](V s, V t) { return set_differencev(s, t); },
      [](V s, V t) { return set_difference(s, t); },
      [](const Pred2& p, V s, V t) { return set_differencep(p, s, t); });

  one_list_family(
      ops, "remove-duplicates", [](V l) { return remove_duplicatesq(l); }, [](V l) { return remove_duplicatesv(l); },
      [](V l) { return remove_duplicates(l); }, [](const Pred2& p, V l) { return remove_duplicatesp(p, l); });
  one_list_family(
      ops, "equivalence-classes", [](V l) { return equivalence_classesq(l); },
      [](V l) { return equivalence_classesv(l); }, [](V l) { return equivalence_classes(l); },
      [](const Pred2& p, V l) { return equivalence_classesp(p, l); });
  // This form differs from equivalence-classesp in comparing only with a class's first element.
  // Take (2 1 3) with a predicate true for numbers one apart, following the typed versions in
  // core/sets.h: 2 joins 1, but 3 is not one apart from 1, giving ((2 1) (3)). The merging form
  // then finds 2 related to 3 and gives ((2 1 3)).
  ops.define("transitive-equivalence-classesp", {"p", "list"}, [](OperationName self, ProcedureArg f, V l) {
    // The operation's name arrives through self, which is not among the listed parameters, so no
    // captured copy of the string is needed as in the family templates.
    check_list(self.name, l);
    Pred2 pred{f};
    return transitive_equivalence_classesp(pred, l);
  });

  // The universal-set forms: true stands for the set of every value.
  ops.define("unionvt", {"s", "t"}, [](OperationName self, V s, V t) {
    check_set(self.name, s);
    check_set(self.name, t);
    return unionvt(s, t);
  });
  // Either argument, or both, may be true, so each goes through check_set and not check_list.
  ops.define("intersectionvt", {"s", "t"}, [](OperationName self, V s, V t) {
    check_set(self.name, s);
    check_set(self.name, t);
    return intersectionvt(s, t);
  });
  ops.define("set-differencevt", {"s", "t"}, [](OperationName self, V s, V t) {
    check_set(self.name, s);
    check_set(self.name, t);
    return set_differencevt(s, t);
  });
  ops.define("subsetvt?", {"s", "t"}, [](OperationName self, V s, V t) {
    check_set(self.name, s);
    check_set(self.name, t);
    return subsetvt_p(s, t);
  });
}

}  // namespace caldrakit
