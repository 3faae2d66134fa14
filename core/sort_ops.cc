// Sorting and selection: sort and merge by a predicate (and a key), whether
// a sequence is sorted, every
// other element, the least element by a predicate, and the topological
// sort of a list under a precedence predicate.
#include "core/base_ops.h"
#include "core/sort.h"

namespace caldrakit {

namespace {

using V = const Value&;

}  // namespace

void register_sort_operations(Operations& ops) {
  ops.define_raw("sort", {"list", "p", "key"}, 2, 3, [](OperationName self, std::span<const Value> a) {
    if (!list_p(a[0]) && !vector_p(a[0])) runtime_error(self.upper, "Argument is not a LIST: ~s", a[0]);
    P2 p{Arg<ProcedureArg>::from(a[1], self.upper)};
    if (a.size() == 3) {
      P1 k{Arg<ProcedureArg>::from(a[2], self.upper)};
      return sort(a[0], p, k);
    }
    auto k = [](const Value& x) { return x; };
    return sort(a[0], p, k);
  });
  ops.define_raw("merge", {"s", "t", "p", "key"}, 3, 4, [](OperationName self, std::span<const Value> a) {
    P2 p{Arg<ProcedureArg>::from(a[2], self.upper)};
    if (a.size() == 4) {
      P1 k{Arg<ProcedureArg>::from(a[3], self.upper)};
      return merge(a[0], a[1], p, k);
    }
    auto k = [](const Value& x) { return x; };
    return merge(a[0], a[1], p, k);
  });
  ops.define("sorted?", {"sequence", "less?"}, [](V s, V l) { return sorted_p(s, l); });
  ops.define("every-other", {"list"}, [](OperationName self, V l) {
    check_list(self.upper, l);
    return every_other(l);
  });
  ops.define("minp", {"p", "list"}, [](OperationName self, ProcedureArg p, V l) {
    check_list(self.upper, l);
    if (null_p(l)) runtime_error(self.upper, "Argument is not a PAIR: ~s", l);
    return minp(P2{p}, l);
  });
  ops.define("topological-sort", {"p", "list"}, [](OperationName self, ProcedureArg p, V l) {
    check_list(self.upper, l);
    return topological_sort(P2{p}, l);
  });
}

}  // namespace caldrakit
