/*
 * Builds, prints and converts records that each describe a whole family of intervals. The builders
 * pass their bounds and flags down to push_extended_spanning_intervals, which tightens them and
 * appends one record or nothing, so an impossible combination comes back as an empty list.
 * Printing relies on the tightened form to pick a short notation. The conversions to and from
 * Value carry the ten fields across without tightening them again.
 */
#include "events/interval.h"

#include <limits>
#include <string>

#include "core/printer.h"

namespace marlib {

using caldrakit::format_string;

namespace {
// The core's infinities, as constants usable before its globals are set.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double minf = -std::numeric_limits<double>::infinity();
}  // namespace

Num minus_infinity_bound() { return Num(minf); }
Num infinity_bound() { return Num(inf); }

bool operator==(const ExtendedSpanningInterval& a, const ExtendedSpanningInterval& b) {
  auto same = [](Num x, Num y) { return x.v == y.v && x.exact == y.exact; };
  return same(a.i, b.i) && same(a.j, b.j) && same(a.k, b.k) && same(a.l, b.l) &&
         a.alpha_p == b.alpha_p && a.beta_p == b.beta_p && a.gamma_p == b.gamma_p &&
         a.delta_p == b.delta_p && a.epsilon_p == b.epsilon_p && a.zeta_p == b.zeta_p;
}

void push_extended_spanning_intervals(IntervalSet& out, Num i, Num j, Num k, Num l, bool alpha_p,
                                      bool beta_p, bool gamma_p, bool delta_p, bool epsilon_p,
                                      bool zeta_p) {
  // Narrow the end range to begin no earlier than the start range, and the
  // start range to end no later than the end range.
  Num k1 = k > i ? k : i;
  Num j1 = j < l ? j : l;
  // An infinite bound cannot be an endpoint, so a flag that would include one is cleared here and
  // in the next three lines.
  bool zeta1 = zeta_p && l.v != inf;
  // When k1 equals i, an interval ending there must also start there, so it is the single point i.
  // That needs i in the start range and both ends closed. With i = k1 = 3, alpha true and beta
  // false, epsilon1 is false and the ends begin just after 3.
  bool epsilon1 = epsilon_p && k1.v != minf && (k1 != i || (gamma_p && beta_p && alpha_p));
  // The mirror case: a start at j1 = l leaves only the point l. Testing zeta_p instead of zeta1 is
  // enough, since they differ only for an infinite l, where j1 = l has already failed the test
  // before it.
  bool delta1 = delta_p && j1.v != inf && (j1 != l || (zeta_p && alpha_p && beta_p));
  bool gamma1 = gamma_p && i.v != minf;
  if (i > j1) return;
  if (k1 > l) return;
  // A range shrunk to one value holds something only if both its flags survived, so this must come
  // after the flags are settled. For i = j = k = l = 4 with beta false, delta1 is false and
  // nothing is appended.
  if (i == j1 && !(gamma1 && delta1)) return;
  if (k1 == l && !(epsilon1 && zeta1)) return;
  if (i == l && !(alpha_p && beta_p)) return;
  // From here on a lower bound is never inf and an upper bound never -inf, which is why lower_text
  // and upper_text each look for one infinity only.
  if (i.v == inf) return;
  if (j1.v == minf) return;
  if (k1.v == inf) return;
  if (l.v == minf) return;
  out.push_back({i, j1, k1, l, alpha_p, beta_p, gamma1, delta1, epsilon1, zeta1});
}

IntervalSet extended_spanning_intervals(Num i, Num j, Num k, Num l, bool alpha_p, bool beta_p,
                                        bool gamma_p, bool delta_p, bool epsilon_p, bool zeta_p) {
  IntervalSet out;
  push_extended_spanning_intervals(out, i, j, k, l, alpha_p, beta_p, gamma_p, delta_p, epsilon_p,
                                   zeta_p);
  return out;
}

// Half-open intervals lose two range flags on the way: 3 and 9 with only beta false keep gamma and
// zeta but clear delta and epsilon, which prints as "[[3:9])".
IntervalSet spanning_intervals(Num i, Num j, bool alpha_p, bool beta_p, bool gamma_p, bool delta_p) {
  return extended_spanning_intervals(i, j, i, j, alpha_p, beta_p, gamma_p, delta_p, gamma_p, delta_p);
}

// Each range is a single value, so an infinite i or j gives the empty list: its flag is cleared
// and a one-value range needs both.
IntervalSet intervals(Num i, Num j, bool alpha_p, bool beta_p) {
  return extended_spanning_intervals(i, i, j, j, alpha_p, beta_p, true, true, true, true);
}

IntervalSet all_intervals() {
  IntervalSet out;
  for (bool alpha : {false, true})
    for (bool beta : {false, true}) {
      // Passing true for the range flags does no harm, as the infinite bounds clear them.
      IntervalSet one = spanning_intervals(minus_infinity_bound(), infinity_bound(), alpha, beta,
                                           true, true);
      out.insert(out.end(), one.begin(), one.end());
    }
  return out;
}

namespace {

// Infinities are filtered out before this is reached, since converting one to long long is
// undefined.
std::string number_text(Num n) {
  if (n.exact) return std::to_string(static_cast<long long>(n.v));
  return caldrakit::flonum_to_string(n.v);
}
std::string lower_text(Num n) {
  return n.v == minf ? std::string("-inf") : number_text(n);
}
std::string upper_text(Num n) {
  return n.v == inf ? std::string("inf") : number_text(n);
}

}  // namespace

std::string extended_spanning_interval_to_string(const ExtendedSpanningInterval& u) {
  const char* A = u.alpha_p ? "[" : "(";
  const char* B = u.beta_p ? "]" : ")";
  const char* G = u.gamma_p ? "[" : "(";
  const char* D = u.delta_p ? "]" : ")";
  const char* E = u.epsilon_p ? "[" : "(";
  const char* Z = u.zeta_p ? "]" : ")";
  const bool all_ranges = u.gamma_p && u.delta_p && u.epsilon_p && u.zeta_p;
  // The tests run from the most specific shape to the most general, and the order matters: a
  // closed single point would also match the next three.
  if (u.i == u.j && u.j == u.k && u.k == u.l && all_ranges && u.alpha_p && u.beta_p)
    return format_string("{{~a}}", number_text(u.i));
  if (u.i == u.j && u.k == u.l && all_ranges)
    return format_string("~a{~a},{~a}~a", A, number_text(u.i), number_text(u.k), B);
  if (u.i == u.j && u.gamma_p && u.delta_p)
    return format_string("~a{~a},~a~a,~a~a~a", A, number_text(u.i), E, lower_text(u.k),
                         upper_text(u.l), Z, B);
  if (u.k == u.l && u.epsilon_p && u.zeta_p)
    return format_string("~a~a~a,~a~a,{~a}~a", A, G, lower_text(u.i), upper_text(u.j), D,
                         number_text(u.k), B);
  // This is the flag pattern normalisation leaves for intervals closed at the start and open at
  // the end within one finite range, so it gets the short form although its two ranges differ in
  // their flags.
  if (u.i == u.k && u.j == u.l && u.alpha_p && !u.beta_p && u.gamma_p && !u.delta_p &&
      !u.epsilon_p && u.zeta_p)
    return format_string("[[~a:~a])", lower_text(u.i), upper_text(u.j));
  if (u.i == u.k && u.j == u.l && u.gamma_p == u.epsilon_p && u.delta_p == u.zeta_p)
    return format_string("~a~a~a:~a~a~a", A, G, lower_text(u.i), upper_text(u.j), D, B);
  return format_string("~a~a~a,~a~a,~a~a,~a~a~a", A, G, lower_text(u.i), upper_text(u.j), D, E,
                       lower_text(u.k), upper_text(u.l), Z, B);
}

Value extended_spanning_interval_to_value(const ExtendedSpanningInterval& u) {
  using caldrakit::num_to_value;
  return make_extended_spanning_interval(
      num_to_value(u.i), num_to_value(u.j), num_to_value(u.k), num_to_value(u.l),
      Value::boolean(u.alpha_p), Value::boolean(u.beta_p), Value::boolean(u.gamma_p),
      Value::boolean(u.delta_p), Value::boolean(u.epsilon_p), Value::boolean(u.zeta_p));
}

ExtendedSpanningInterval extended_spanning_interval_from_value(const Value& v) {
  using caldrakit::num_from_value;
  ExtendedSpanningInterval u;
  u.i = num_from_value(extended_spanning_interval_i(v));
  u.j = num_from_value(extended_spanning_interval_j(v));
  u.k = num_from_value(extended_spanning_interval_k(v));
  u.l = num_from_value(extended_spanning_interval_l(v));
  u.alpha_p = extended_spanning_interval_alpha_p(v).truthy();
  u.beta_p = extended_spanning_interval_beta_p(v).truthy();
  u.gamma_p = extended_spanning_interval_gamma_p(v).truthy();
  u.delta_p = extended_spanning_interval_delta_p(v).truthy();
  u.epsilon_p = extended_spanning_interval_epsilon_p(v).truthy();
  u.zeta_p = extended_spanning_interval_zeta_p(v).truthy();
  return u;
}

Value interval_set_to_value(const IntervalSet& set) {
  std::vector<Value> elements;
  elements.reserve(set.size());
  for (const auto& u : set) elements.push_back(extended_spanning_interval_to_value(u));
  return caldrakit::list_from(elements);
}

IntervalSet interval_set_from_value(const Value& v) {
  IntervalSet out;
  for (const Value& e : caldrakit::list_to_vector(v)) out.push_back(extended_spanning_interval_from_value(e));
  return out;
}

}  // namespace marlib
