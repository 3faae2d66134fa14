// Sums of probabilities held as natural logarithms; minus infinity stands
// for the probability 0.
#pragma once

#include <functional>

#include "core/num.h"

namespace caldrakit {

// log(exp(e1) + exp(e2)), offset by floor of the smaller term; the smaller
// term is dropped once the two differ by more than log-math-precision.
Num add_exp(Num e1, Num e2);
// log of the sum of exp(f(i)) for i = 0 .. n−1, f called from n−1 down to 0;
// minus infinity when n is not positive.
Num log_sum(const std::function<Num(std::int64_t)>& f, std::int64_t n);

}  // namespace caldrakit
