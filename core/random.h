// Random numbers and random choices, a microsecond sleep, a table-driven
// gamma function and a trapezoid integral.
//
// Every draw comes from the system library's rand(), which the library never
// seeds, so every run of a program draws the same sequence.  The operations
// below draw in the order they state; callers (the initial partitions of the
// clustering code, the estimator's noise) depend on that order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/search.h"  // FunctionRef, Partition
#include "core/value.h"

namespace caldrakit {

// Suspends the process for n microseconds; n <= 0 returns at once.
void usleep(std::int64_t n);

// The next value of the generator, 0 ... 2147483647.  (As a value it leaves
// the integer range above 2^29 - 1 and becomes a floating-point number.)
std::int64_t rand();
// rand() / (rand_max + 1.0): in [0, 1).
double random_real();
// floor(random_real() * n), 0 ... n-1; one draw, also for n = 1.
std::int64_t random_integer(std::int64_t n);
// random_real() >= 0.5.
bool random_boolean();
// Draws random_boolean as many times as the process identifier.
void randomize();

// The element at position random_integer(length of l).
Value random_member(const Value& l);
// n elements drawn without replacement, the one drawn last first; more than
// l holds stops with the panic "Not enough elements".
Value n_random_elements_without_replacement(std::int64_t n, const Value& l);
// A random permutation of l.
Value deal(const Value& l);
// k non-empty classes holding the elements of l, 1 <= k <= length of l: the
// first element's class, one class for each of the first k-1 elements of
// the dealt rest, then each further element joins a class drawn at random,
// which moves to the front.
Value random_partition_of_size(std::int64_t k, const Value& l);

// The 101 entries T[k] = Gamma(1 + k/100) to five decimals.
const std::vector<double>& gamma_table();
// Gamma(x) for x >= 1 from the table used as a step function, reduced to
// [1, 2] by (x - 1) Gamma(x - 1).  Below 1, not a number or infinite is the
// run-time error of GAMMA.
double gamma(double x);
double log_gamma(double x);

// The composite trapezoid rule over n equal intervals, h = (b - a) / n by the
// generic arithmetic (an exact integer when it divides), ordinates f(a + k h)
// for k = 0 ... n each computed once.
Value integrate(FunctionRef<Value(const Value&)> f, const Value& a, const Value& b, std::int64_t n);
double integrate(FunctionRef<double(double)> f, double a, double b, std::int64_t n);

// ---------------------------------------------------------------------------
// Typed versions drawing in the same order.

namespace detail {
[[noreturn]] void not_enough_elements();
[[noreturn]] void random_count_out_of_range(const char* op, std::int64_t n);
}  // namespace detail

template <class T>
const T& random_member(const std::vector<T>& l) {
  std::int64_t i = random_integer(std::int64_t(l.size()));
  if (l.empty()) detail::random_count_out_of_range("RANDOM-MEMBER", i);
  return l[std::size_t(i)];
}

template <class T>
std::vector<T> n_random_elements_without_replacement(std::int64_t n, const std::vector<T>& l) {
  if (std::int64_t(l.size()) < n) detail::not_enough_elements();
  if (n < 0) detail::random_count_out_of_range("N-RANDOM-ELEMENTS-WITHOUT-REPLACEMENT", n);
  std::vector<T> pool = l, drawn;
  drawn.reserve(std::size_t(n));
  for (; n > 0; --n) {
    std::int64_t i = random_integer(std::int64_t(pool.size()));
    drawn.push_back(std::move(pool[std::size_t(i)]));
    pool.erase(pool.begin() + i);
  }
  return std::vector<T>(drawn.rbegin(), drawn.rend());
}

template <class T>
std::vector<T> deal(const std::vector<T>& l) {
  return n_random_elements_without_replacement(std::int64_t(l.size()), l);
}

template <class T>
Partition<T> random_partition_of_size(std::int64_t k, const std::vector<T>& l) {
  if (k < 1 || std::size_t(k) > l.size()) detail::random_count_out_of_range("RANDOM-PARTITION-OF-SIZE", k);
  std::vector<T> shuffled = deal(std::vector<T>(l.begin() + 1, l.end()));
  // Classes are kept reversed (their first element last) while they grow.
  Partition<T> classes;
  classes.push_back({l[0]});
  for (std::int64_t i = 0; i < k - 1; ++i) classes.push_back({shuffled[std::size_t(i)]});
  for (std::size_t i = std::size_t(k - 1); i < shuffled.size(); ++i) {
    std::int64_t j = random_integer(k);
    classes[std::size_t(j)].push_back(shuffled[i]);
    std::rotate(classes.begin(), classes.begin() + j, classes.begin() + j + 1);
  }
  for (auto& c : classes) std::reverse(c.begin(), c.end());
  return classes;
}

}  // namespace caldrakit
