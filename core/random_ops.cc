// Random numbers and sampling: the generator's raw numbers, reals,
// integers and booleans, a random member, samples without replacement,
// shuffles and random partitions.
#include "core/base_ops.h"
#include "core/globals.h"
#include "core/random.h"

namespace caldrakit {

namespace {

using V = const Value&;

}  // namespace

// Operations that take self pass self.upper to their checks and errors, so a message names the
// operation that was called. The argument tests run before the draw, so a rejected call leaves the
// generator's sequence where it was.
void register_random_operations(Operations& ops) {
  ops.define("rand", {}, [] { return rand(); });
  ops.define("random-real", {}, [] { return random_real(); });
  ops.define("random-integer", {"n"}, [](OperationName self, std::int64_t n) {
    // random_integer yields 0 ... n-1, a range that is empty for n = 0, so n must be at least 1.
    if (n <= 0) runtime_error(self.upper, "Argument is not a positive INTEGER: ~s", Value(long(n)));
    return random_integer(n);
  });
  ops.define("random-boolean", {}, [] { return random_boolean(); });
  ops.define("randomize", {}, [] { randomize(); });
  ops.define("random-member", {"list"}, [](OperationName self, V l) {
    check_list(self.upper, l);
    // An empty list has no member to return, so it stops here, before a draw over zero positions.
    if (null_p(l)) runtime_error(self.upper, "Argument is not a PAIR: ~s", l);
    return random_member(l);
  });
  ops.define("n-random-elements-without-replacement", {"n", "list"}, [](OperationName self, std::int64_t n, V l) {
    check_list(self.upper, l);
    return n_random_elements_without_replacement(n, l);
  });
  ops.define("deal", {"list"}, [](OperationName self, V l) {
    check_list(self.upper, l);
    return deal(l);
  });
  ops.define("random-partition-of-size", {"k", "list"}, [](OperationName self, std::int64_t k, V l) {
    check_list(self.upper, l);
    return random_partition_of_size(k, l);
  });
  ops.define_variable("*rand-max*", &rand_max);
}

}  // namespace caldrakit
