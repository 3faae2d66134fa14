/*
 * Adds probabilities in log space: log_sum folds its terms through add_exp, which shifts both
 * exponents by a common offset before exponentiating.
 */
#include "geometry/logsum.h"

#include <cmath>

#include "core/globals.h"

namespace caldrakit {

Num add_exp(Num e1, Num e2) {
  Num m = num_max(e1, e2), s = num_min(e1, e2);
  Num k(std::floor(s.v), s.exact);
  // Without this exit, two minus infinities would make m - k a NaN.
  if (m.v == minus_infinity) return Num(minus_infinity);
  if ((m - k).v > log_math_precision) return m;
  return Num(std::log(std::exp((m - k).v) + std::exp((s - k).v))) + k;
}

Num log_sum(const std::function<Num(std::int64_t)>& f, std::int64_t n) {
  if (n <= 0) return Num(minus_infinity);
  Num running = f(n - 1);
  for (std::int64_t i = n - 2; i >= 0; --i) running = add_exp(f(i), running);
  return running;
}

}  // namespace caldrakit
