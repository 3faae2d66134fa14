/*
 * Random choices, a table-driven gamma function, trapezoid integration and a microsecond sleep.
 * The random numbers come from the C library's rand, so random_real, random_integer,
 * random_boolean and randomize all advance one process-wide sequence, and the order of calls
 * affects what later ones return. The list forms of sampling and partitioning convert to a vector,
 * pass it to the overload that works on vectors, and turn the result back into lists. gamma and
 * log_gamma share one table for arguments from 1 to 2 and bring larger arguments down to it by the
 * recurrence.
 */
#include "core/random.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

namespace detail {
void not_enough_elements() { panic("Not enough elements"); }
void random_count_out_of_range(const char* op, std::int64_t n) {
  runtime_error(op, "Argument is out of range: ~s", Value(static_cast<long long>(n)));
}
}  // namespace detail

void usleep(std::int64_t n) {
  if (n <= 0) return;
  // The system's usleep may refuse a second or more at once.
  while (n >= 1000000) {
    ::usleep(999999);
    // Each pass leaves at least 1, so the final call gets 1 to 999999: 2500000 is slept as 999999,
    // 999999 and 500002.
    n -= 999999;
  }
  ::usleep(useconds_t(n));
}

std::int64_t rand() { return ::rand(); }

double random_real() { return double(::rand()) / (rand_max + 1.0); }

// For positive n the result runs from 0 to n - 1: with n = 6, a draw of 0.5 gives 3.
std::int64_t random_integer(std::int64_t n) { return std::int64_t(std::floor(random_real() * double(n))); }

bool random_boolean() { return random_real() >= 0.5; }

// The list needs at least one element: for an empty one the index is 0 and car is applied to the
// empty list itself.
Value random_member(const Value& l) {
  std::int64_t i = random_integer(std::int64_t(length(l)));
  Value p = l;
  for (std::int64_t k = 0; k < i; ++k) p = cdr(p);
  return car(p);
}

// Sets no seed: it discards as many draws as the process id, so where the sequence resumes depends
// on that id and on the draws made before.
void randomize() {
  for (pid_t i = getpid(); i > 0; --i) random_boolean();
}

Value n_random_elements_without_replacement(std::int64_t n, const Value& l) {
  std::vector<Value> pool = list_to_vector(l);
  return list_from(n_random_elements_without_replacement(n, pool));
}

Value deal(const Value& l) { return n_random_elements_without_replacement(std::int64_t(length(l)), l); }

Value random_partition_of_size(std::int64_t k, const Value& l) {
  Partition<Value> classes = random_partition_of_size(k, list_to_vector(l));
  std::vector<Value> out;
  out.reserve(classes.size());
  for (const auto& c : classes) out.push_back(list_from(c));
  return list_from(out);
}

const std::vector<double>& gamma_table() {
  // Gamma(1 + k/100) rounded to five decimals, but T[73], which has always
  // been 0.91466.
  static const std::vector<double> table = {
    1.0, 0.99433, 0.98884, 0.98355, 0.97844, 0.9735, 0.96874, 0.96415,
    0.95973, 0.95546, 0.95135, 0.9474, 0.94359, 0.93993, 0.93642, 0.93304,
    0.9298, 0.9267, 0.92373, 0.92089, 0.91817, 0.91558, 0.91311, 0.91075,
    0.90852, 0.9064, 0.9044, 0.9025, 0.90072, 0.89904, 0.89747, 0.896,
    0.89464, 0.89338, 0.89222, 0.89115, 0.89018, 0.88931, 0.88854, 0.88785,
    0.88726, 0.88676, 0.88636, 0.88604, 0.88581, 0.88566, 0.8856, 0.88563,
    0.88575, 0.88595, 0.88623, 0.88659, 0.88704, 0.88757, 0.88818, 0.88887,
    0.88964, 0.89049, 0.89142, 0.89243, 0.89352, 0.89468, 0.89592, 0.89724,
    0.89864, 0.90012, 0.90167, 0.9033, 0.905, 0.90678, 0.90864, 0.91057,
    0.91258, 0.91466, 0.91683, 0.91906, 0.92137, 0.92376, 0.92623, 0.92877,
    0.93138, 0.93408, 0.93685, 0.93969, 0.94261, 0.94561, 0.94869, 0.95184,
    0.95507, 0.95838, 0.96177, 0.96523, 0.96877, 0.9724, 0.9761, 0.97988,
    0.98374, 0.98768, 0.99171, 0.99581, 1.0,
  };
  return table;
}

namespace {
// Beyond this the recurrence below would take minutes, and from 2^53 on
// x - 1 is x and it would never end.
constexpr double largest_argument = 2147483648.0;

// The recurrence's arguments x - 1, x - 2, ... down to the first in [1, 2],
// as it subtracts them: their number.  Each subtraction is exact below
// 2^53, so the i-th is x - i.
std::int64_t reduce_to_table(const char* op, double x) {
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(x >= 1.0) || std::isinf(x) || x > largest_argument)
    runtime_error(op, "Argument is out of range: ~s", Value(x));
  std::int64_t n = 0;
  while (!(x <= 2.0)) {
    x = x - 1.0;
    ++n;
  }
  return n;
}
// Needs y in [1, 2]; y is cut down to a hundredth, not interpolated, and y = 2 takes the last
// entry, index 100.
double table_entry(double y) { return gamma_table()[std::size_t(std::floor(100.0 * (y - 1.0)))]; }
}  // namespace

double gamma(double x) {
  if (x >= 1.0 && x <= 2.0) return table_entry(x);
  // Every factor is at least 1, so from here on the product overflows.
  if (x > 200.0 && !std::isinf(x)) return HUGE_VAL;
  const std::int64_t n = reduce_to_table("GAMMA", x);
  // (x-1) * ((x-2) * ... * T), innermost first.
  double r = table_entry(x - double(n));
  // For x = 3.5, n is 2 and the table gives 0.88623 at 1.5; multiplying by 1.5 and then 2.5 gives
  // about 3.32336.
  for (std::int64_t i = n; i >= 1; --i) r = (x - double(i)) * r;
  return r;
}

double log_gamma(double x) {
  if (x >= 1.0 && x <= 2.0) return std::log(table_entry(x));
  const std::int64_t n = reduce_to_table("LOG-GAMMA", x);
  double r = std::log(table_entry(x - double(n)));
  // Adding logarithms instead of multiplying factors keeps the result finite for arguments where
  // gamma itself overflows.
  for (std::int64_t i = n; i >= 1; --i) r = std::log(x - double(i)) + r;
  return r;
}

Value integrate(FunctionRef<Value(const Value&)> f, const Value& a, const Value& b, std::int64_t n) {
  Value h = div(sub(b, a), make_integer(n));
  std::vector<Value> ys;
  for (std::int64_t k = 0; k <= n; ++k) ys.push_back(f(add(a, mul(make_integer(k), h))));
  // Starting from a flonum makes the result a flonum even when f returns exact integers.
  Value s = make_flonum(0.0);
  Value half = make_flonum(0.5);
  for (std::int64_t k = 1; k <= n; ++k) s = add(s, mul(half, mul(add(ys[k - 1], ys[k]), h)));
  return s;
}

double integrate(FunctionRef<double(double)> f, double a, double b, std::int64_t n) {
  // Division of doubles by zero would give an infinity or NaN instead of an error, so zero is
  // refused here.
  if (n == 0) runtime_error("/", "Divisor is equal to 0: ~s", Value(0));
  double h = (b - a) / double(n);
  std::vector<double> ys;
  for (std::int64_t k = 0; k <= n; ++k) ys.push_back(f(a + double(k) * h));
  double s = 0.0;
  // With f(x) = x from 0 to 1 and n = 2, h is 0.5 and the two trapezoids add 0.125 and 0.375,
  // giving 0.5.
  for (std::int64_t k = 1; k <= n; ++k) s = s + 0.5 * ((ys[k - 1] + ys[k]) * h);
  return s;
}

}  // namespace caldrakit
