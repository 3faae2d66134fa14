/*
 * Fits a mixture of Gaussians to line segments by expectation-maximisation, on one shared state
 * that em_state hands out. em_em loads the segments, draws a random first assignment, then repeats
 * compute_z, compute_pi, compute_mu and compute_sigma until the responsibilities settle. The order
 * matters: responsibilities are found from the old parameters, and covariances need the means just
 * computed. em_group runs several such fits and copies the best one out, since each run overwrites
 * the state. The overloads at the end convert library values.
 */
#include "regions/em_lines.h"

#include <cmath>

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/random.h"
#include "geometry/eigen.h"
#include "geometry/line_segment.h"
#include "images/pixel_stats.h"

namespace marlib {

using caldrakit::Num;

std::optional<std::int64_t> m;

EmState& em_state() {
  static EmState state;
  return state;
}

namespace {

EmState& st() { return em_state(); }
std::size_t groups_count() { return st().log_pi.size(); }

// The library's sum: f(n − 1) + … + f(0) from 0.
template <class F>
double sum(F f, std::int64_t n) {
  double total = 0;
  for (std::int64_t i = n - 1; i >= 0; --i) total += f(i);
  return total;
}

double divide(double a, double b) { return (Num(a) / Num(b)).v; }  // the division error at 0

// The trace.
void trace(const Value& v) {
  caldrakit::write(v);
  caldrakit::newline();
}
void trace_symbol(const char* name) { trace(caldrakit::intern(name)); }
Value doubles(const std::vector<double>& v) {
  std::vector<Value> out;
  for (double x : v) out.push_back(caldrakit::make_flonum(x));
  return caldrakit::make_vector(std::move(out));
}
Value z_matrix() {
  std::vector<Value> rows;
  for (const auto& row : st().z) rows.push_back(doubles(row));
  return caldrakit::make_vector(std::move(rows));
}

}  // namespace

// The length of log_pi sets the group count that the rows of z and the other five vectors must
// match. The untouched initial state, with n = 0 and all vectors empty, passes.
bool em_state_complete() {
  const EmState& e = st();
  const std::size_t n = std::size_t(e.n), k = groups_count();
  if (e.n < 0 || e.lines.size() != n || e.s.size() != n || e.z.size() != n) return false;
  for (const auto& row : e.z)
    if (row.size() != k) return false;
  for (const auto* v : {&e.mu_x, &e.mu_y, &e.sigma_xx, &e.sigma_xy, &e.sigma_yy})
    if (v->size() != k) return false;
  return true;
}

// Dividing by −6d leaves −log 2 − log π − ½ log d − q / (6d), times the segment's weight. With an
// identity covariance and both ends on the mean, d = 1 and q = 0, so the result is −log 2π, about
// −1.84, times the weight. The determinant d must be positive for its logarithm.
double log_f(std::int64_t i, std::int64_t j) {
  const EmState& e = st();
  const LineSegment& l = e.lines[std::size_t(i)];
  const std::size_t g = std::size_t(j);
  const double sxx = e.sigma_xx[g], sxy = e.sigma_xy[g], syy = e.sigma_yy[g];
  const double d = sxx * syy - sxy * sxy;
  // u and v are the segment's two ends measured from the group mean. Along the segment a squared
  // coordinate averages (u² + uv + v²) / 3, which is where the sums in q come from.
  const double ux = l.p.x.v - e.mu_x[g], uy = l.p.y.v - e.mu_y[g];
  const double vx = l.q.x.v - e.mu_x[g], vy = l.q.y.v - e.mu_y[g];
  const double q = syy * (ux * ux + ux * vx + vx * vx) - sxy * (2 * ux * uy + ux * vy + uy * vx + 2 * vx * vy) +
                   sxx * (uy * uy + uy * vy + vy * vy);
  return e.s[std::size_t(i)] *
         ((6 * d * std::log(2.0) + 6 * d * std::log(caldrakit::pi) + 3 * d * std::log(d) + q) / (-6 * d));
}

double lem_log_likelihood() {
  const std::int64_t k = std::int64_t(groups_count());
  return sum(
      [&](std::int64_t i) {
        return std::log(sum([&](std::int64_t j) { return std::exp(st().log_pi[std::size_t(j)] + log_f(i, j)); }, k));
      },
      st().n);
}

// Weights are relative to the shortest segment: lengths 2, 3 and 6 give 1, 1.5 and 3. e.s must
// already have one entry per segment.
void initial_s() {
  EmState& e = st();
  std::vector<Num> lengths;
  for (const LineSegment& l : e.lines) lengths.push_back(caldrakit::line_segment_length(l));
  if (lengths.empty()) return;
  Num least = lengths[0];
  for (std::size_t i = 1; i < lengths.size(); ++i) least = caldrakit::num_min(least, lengths[i]);
  for (std::size_t i = 0; i < lengths.size(); ++i) e.s[i] = (lengths[i] / least).v;
}

void initial_z() {
  EmState& e = st();
  const std::int64_t k = std::int64_t(e.z.empty() ? (m ? *m : 0) : e.z[0].size());
  for (auto& row : e.z) std::fill(row.begin(), row.end(), 0.0);
  std::vector<std::int64_t> all;
  // Taking max(n, k) indices gives at least one per group even when segments are fewer. The modulo
  // folds the surplus back: with n = 2 and k = 3, index 2 lands on segment 0, whose row may then
  // hold two ones.
  for (std::int64_t q = 0; q < std::max(e.n, k); ++q) all.push_back(q);
  caldrakit::Partition<std::int64_t> classes = caldrakit::random_partition_of_size(k, all);
  for (std::size_t j = 0; j < classes.size(); ++j)
    for (std::int64_t q : classes[j]) {
      // initial_s returns quietly for an empty input, so a fit without segments stops here, before
      // the modulo by zero.
      if (e.n == 0) caldrakit::runtime_error("MODULO", "Divisor is equal to 0: ~s", Value(0));
      e.z[std::size_t(q % e.n)][j] = 1.0;
    }
  if (e.p_p) {
    trace_symbol("Z");
    trace(z_matrix());
  }
}

void initial_pi() {
  EmState& e = st();
  for (double& l : e.log_pi) l = std::log(1.0 / double(groups_count()));
  if (e.p_p) {
    trace_symbol("PI");
    std::vector<double> w;
    for (double l : e.log_pi) w.push_back(std::exp(l));
    trace(doubles(w));
  }
}

// The expectation step: turns the current parameters into each segment's share in each group. It
// reads the old z just to see how far a value moves, and it sets again_p without ever clearing it,
// which is left to the caller.
void compute_z() {
  EmState& e = st();
  const std::int64_t k = std::int64_t(groups_count());
  if (e.p_p) {
    trace_symbol("LOG-PI/LOG-FIJ/LOG-PI+LOG-FIJ/EXP-LOG-PI+LOG-FIJ");
    for (std::int64_t i = 0; i < e.n; ++i) {
      std::vector<Value> items;
      for (std::int64_t j = 0; j < k; ++j) {
        double lp = e.log_pi[std::size_t(j)], lf = log_f(i, j);
        items.push_back(caldrakit::list({caldrakit::make_flonum(lp), caldrakit::make_flonum(lf),
                                         caldrakit::make_flonum(lp + lf), caldrakit::make_flonum(std::exp(lp + lf))}));
      }
      trace(caldrakit::list_from(items));
    }
  }
  for (std::int64_t i = 0; i < e.n; ++i) {
    double total = sum([&](std::int64_t j) { return std::exp(e.log_pi[std::size_t(j)] + log_f(i, j)); }, k);
    std::vector<double> fresh(std::size_t(k), 0.0);
    // Subtracting log(total) makes the row sum to 1: terms 0.1 and 0.3 become 0.25 and 0.75.
    if (total != 0) {
      for (std::int64_t j = 0; j < k; ++j)
        fresh[std::size_t(j)] = std::exp(e.log_pi[std::size_t(j)] + log_f(i, j) - std::log(total));
    } else {
      // Every term underflowed: wholly to the group of the nearest mean.
      const LineSegment& l = e.lines[std::size_t(i)];
      const double cx = (l.p.x.v + l.q.x.v) / 2, cy = (l.p.y.v + l.q.y.v) / 2;
      std::int64_t nearest = argmin_n(
          [&](std::int64_t j) {
            return caldrakit::make_flonum(std::hypot(cx - e.mu_x[std::size_t(j)], cy - e.mu_y[std::size_t(j)]));
          },
          k);
      fresh[std::size_t(nearest)] = 1.0;
    }
    for (std::int64_t j = 0; j < k; ++j) {
      double& z = e.z[std::size_t(i)][std::size_t(j)];
      if (std::fabs(fresh[std::size_t(j)] - z) > caldrakit::epsilon) e.again_p = true;
      z = fresh[std::size_t(j)];
    }
  }
  if (e.p_p) {
    trace_symbol("Z");
    trace(z_matrix());
  }
}

// A group's share is the mean of its column in z, so each segment counts once here, whatever its
// length. A column of 1, 0.5 and 0 gives log 0.5.
void compute_pi() {
  EmState& e = st();
  for (std::size_t j = 0; j < groups_count(); ++j)
    e.log_pi[j] = std::log(sum([&](std::int64_t i) { return e.z[std::size_t(i)][j]; }, e.n) / double(e.n));
  if (e.p_p) {
    trace_symbol("PI");
    std::vector<double> w;
    for (double l : e.log_pi) w.push_back(std::exp(l));
    trace(doubles(w));
  }
}

// The mean of the segment midpoints, weighted by length and responsibility: midpoints at x = 0 and
// x = 4 with weights 1 and 3 give 12 / 4 = 3.
void compute_mu() {
  EmState& e = st();
  for (std::size_t j = 0; j < groups_count(); ++j) {
    auto weight = [&](std::int64_t i) { return e.s[std::size_t(i)] * e.z[std::size_t(i)][j]; };
    double total = sum(weight, e.n);
    auto mid = [&](std::int64_t i, bool x) {
      const LineSegment& l = e.lines[std::size_t(i)];
      return x ? (l.p.x.v + l.q.x.v) / 2 : (l.p.y.v + l.q.y.v) / 2;
    };
    e.mu_x[j] = divide(sum([&](std::int64_t i) { return weight(i) * mid(i, true); }, e.n), total);
    e.mu_y[j] = divide(sum([&](std::int64_t i) { return weight(i) * mid(i, false); }, e.n), total);
  }
  if (e.p_p) {
    trace_symbol("MU");
    trace(doubles(e.mu_x));
    trace(doubles(e.mu_y));
  }
}

// Must follow compute_mu, because the ends are measured from the new means.
void compute_sigma() {
  EmState& e = st();
  for (std::size_t j = 0; j < groups_count(); ++j) {
    auto weight = [&](std::int64_t i) { return e.s[std::size_t(i)] * e.z[std::size_t(i)][j]; };
    double total = sum(weight, e.n);
    auto moment = [&](int which) {
      return divide(sum(
                        [&](std::int64_t i) {
                          const LineSegment& l = e.lines[std::size_t(i)];
                          const double ux = l.p.x.v - e.mu_x[j], uy = l.p.y.v - e.mu_y[j];
                          const double vx = l.q.x.v - e.mu_x[j], vy = l.q.y.v - e.mu_y[j];
                          // Second moments of a point spread evenly along the segment, not just of
                          // its midpoint. Ends at −1 and 1 give (1 − 1 + 1) / 3 = 1/3, though the
                          // midpoint is at 0.
                          double mm = which == 0   ? (ux * ux + ux * vx + vx * vx) / 3
                                      : which == 1 ? (2 * ux * uy + ux * vy + uy * vx + 2 * vx * vy) / 6
                                                   : (uy * uy + uy * vy + vy * vy) / 3;
                          return weight(i) * mm;
                        },
                        e.n),
                    total);
    };
    double sxx = moment(0), sxy = moment(1), syy = moment(2);
    caldrakit::Matrix clipped = caldrakit::clip_eigenvalues(
        caldrakit::Matrix{{Num(sxx), Num(sxy)}, {Num(sxy), Num(syy)}}, caldrakit::NumVector{Num(20.0), Num(20.0)});
    e.sigma_xx[j] = clipped[0][0].v;
    e.sigma_xy[j] = clipped[0][1].v;
    e.sigma_yy[j] = clipped[1][1].v;
  }
  if (e.p_p) {
    trace_symbol("SIGMA");
    trace(doubles(e.sigma_xx));
    trace(doubles(e.sigma_xy));
    trace(doubles(e.sigma_yy));
  }
}

// With a count, every parameter is reset; without one, the parameters of the previous fit stay and
// m must have been set before. The result is left in the shared state.
void em_em(std::optional<std::int64_t> groups, const std::vector<LineSegment>& lines) {
  EmState& e = st();
  e.n = std::int64_t(lines.size());
  e.lines = lines;
  e.s.assign(lines.size(), 0.0);
  initial_s();
  if (groups) m = groups;
  if (!m || *m < 1)
    caldrakit::runtime_error("MAKE-MATRIX", "Argument is not a POSITIVE INTEGER <= ~s",
                             m ? Value(*m) : Value::boolean(false));
  e.z.assign(lines.size(), std::vector<double>(std::size_t(*m), 0.0));
  if (groups) {
    for (auto* v : {&e.log_pi, &e.mu_x, &e.mu_y, &e.sigma_xx, &e.sigma_xy, &e.sigma_yy}) v->assign(std::size_t(*m), 0.0);
  }
  // In a cold start the first means and covariances are built from this random assignment. In a
  // warm start compute_z replaces it from the kept parameters, so it serves just as the first
  // values to compare with.
  initial_z();
  if (groups) {
    initial_pi();
    compute_mu();
    compute_sigma();
  }
  double l = lem_log_likelihood();
  caldrakit::OStream& out = caldrakit::standard_output();
  if (e.p_p) out.put("Initial log likelihood: " + caldrakit::write_to_string(caldrakit::make_flonum(l)) + "\n");
  // At least one round runs, and the loop ends after a round in which no entry of z moved by more
  // than epsilon.
  do {
    e.again_p = false;
    compute_z();
    compute_pi();
    compute_mu();
    compute_sigma();
    if (e.p_p) {
      // The likelihood is worked out in the loop for the trace alone; it has no say in when the
      // loop ends.
      double next = lem_log_likelihood();
      out.put("New log likelihood: " + caldrakit::write_to_string(caldrakit::make_flonum(next)));
      if (next < l) out.put(" decreasing");
      out.put("\n");
      l = next;
    }
  } while (e.again_p);
}

std::vector<Group> em_group(std::optional<std::int64_t> groups, const std::vector<LineSegment>& lines,
                            std::int64_t restarts) {
  struct Fit {
    std::vector<std::vector<double>> z;
    std::vector<double> mu_x, mu_y, sxx, sxy, syy;
  };
  auto keep = [] {
    const EmState& e = em_state();
    return Fit{e.z, e.mu_x, e.mu_y, e.sigma_xx, e.sigma_xy, e.sigma_yy};
  };
  em_em(groups, lines);
  st().best_log_likelihood = lem_log_likelihood();
  Fit best = keep();
  for (std::int64_t r = 1; r < restarts; ++r) {
    em_em(groups, lines);
    double l = lem_log_likelihood();
    // The strict comparison keeps the earlier fit on a tie. At the end the shared state holds the
    // last fit, while best_log_likelihood belongs to the best one.
    if (l > st().best_log_likelihood) {
      st().best_log_likelihood = l;
      best = keep();
    }
  }
  std::vector<Group> out;
  for (std::size_t j = 0; j < best.mu_x.size(); ++j) {
    Group g{create_ellipse(Num(best.mu_x[j]), Num(best.mu_y[j]), Num(best.sxx[j]), Num(best.sxy[j]), Num(best.syy[j])),
            {}};
    // Responsibilities of 0.5 and 0.5 put a segment in both groups, and 0.4, 0.3 and 0.3 put it in
    // none, so the groups need not divide up the input.
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (best.z[i][j] >= 0.5) g.lines.push_back(lines[i]);
    out.push_back(std::move(g));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

std::vector<LineSegment> lines_of(const Value& lines) {
  if (!caldrakit::vector_p(lines)) caldrakit::runtime_error("VECTOR-LENGTH", "Argument is not a VECTOR: ~s", lines);
  std::vector<LineSegment> out;
  for (const Value& l : caldrakit::vector_elements(lines)) out.push_back(caldrakit::line_segment_from_value(l));
  return out;
}

// #F becomes an empty count, which makes em_em carry on from the last fit.
std::optional<std::int64_t> groups_of(const Value& g) {
  if (!g.truthy()) return std::nullopt;
  if (!g.is_fixnum()) caldrakit::runtime_error("EM:EM", "Argument is not an INTEGER: ~s", g);
  return g.fixnum_value();
}

}  // namespace

Value em_em(const Value& groups, const Value& lines) {
  em_em(groups_of(groups), lines_of(lines));
  return Value::boolean(false);
}

// restarts is checked before the other arguments are converted, and a value below 1 still runs one
// fit.
Value em_group(const Value& groups, const Value& lines, const Value& restarts) {
  if (!restarts.is_fixnum()) caldrakit::runtime_error("EM:GROUP", "Argument is not an INTEGER: ~s", restarts);
  std::vector<Group> groups_found = em_group(groups_of(groups), lines_of(lines), restarts.fixnum_value());
  std::vector<Value> out;
  for (const Group& g : groups_found) {
    std::vector<Value> members;
    for (const LineSegment& l : g.lines) members.push_back(caldrakit::line_segment_to_value(l));
    out.push_back(make_group(caldrakit::ellipse_to_value(g.ellipse), caldrakit::list_from(members)));
  }
  return caldrakit::make_vector(std::move(out));
}

}  // namespace marlib
