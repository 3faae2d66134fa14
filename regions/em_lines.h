// EM grouping of 2-D line segments into m Gaussian groups.  Each segment
// stands for a point drawn uniformly along it and counts with its length
// divided by the shortest length; the expected log density over a segment
// is taken in closed form.  The fit lives in process-wide module state (one
// fit at a time), so a later fit can start from the parameters the last one
// left (a warm start).
//
// Stops, as the library's arithmetic would: a zero-length segment or an
// empty vector of segments is "Divisor is equal to 0: ~s"; a fit without a
// group count before any with one finds *m* false ("Argument is not a
// POSITIVE INTEGER <= ~s" of MAKE-MATRIX); a group whose responsibilities
// all become zero fails the next mean with the division error.
#pragma once

#include <optional>
#include <vector>

#include "core/record.h"
#include "core/value.h"
#include "geometry/ellipse.h"
#include "geometry/point.h"

namespace marlib {

using caldrakit::LineSegment;
using caldrakit::Value;

// *m*: the number of groups, false (empty) at start; only em:em sets it.
extern std::optional<std::int64_t> m;

// The module's globals (*n*, *lines*, *s*, *z*, *log-pi*, *mu-x*, *mu-y*,
// *sigma-xx*, *sigma-xy*, *sigma-yy*, *again?*, *p?*,
// *best-log-likelihood*), held together.
struct EmState {
  std::int64_t n = 0;
  std::vector<LineSegment> lines;
  std::vector<double> s;
  std::vector<std::vector<double>> z;  // n × m
  std::vector<double> log_pi, mu_x, mu_y, sigma_xx, sigma_xy, sigma_yy;
  bool again_p = false;
  bool p_p = false;  // trace each step on standard output
  double best_log_likelihood = 0;
};
EmState& em_state();

struct Group {
  caldrakit::Ellipse ellipse;
  std::vector<LineSegment> lines;
};
#define MARLIB_GROUP_FIELDS(F, R) F(R, ellipse, "ellipse") F(R, lines, "lines")
CALDRA_DEFINE_RECORD(group, "group", MARLIB_GROUP_FIELDS)

// Whether the state is one the steps below can work on: *n* lines, weights
// and rows of responsibilities, each row and each group vector one entry
// per group.  It is not after an em:em that stopped part-way (a segment of
// length zero, no group count), which leaves the old responsibilities
// beside the new lines.  The steps themselves do not check it.
bool em_state_complete();

double log_f(std::int64_t i, std::int64_t j);
double lem_log_likelihood();
void initial_s();
void initial_z();
void initial_pi();
void compute_z();
void compute_pi();
void compute_mu();
void compute_sigma();

// Fits `groups` groups (or, without, continues the last fit's groups).
void em_em(std::optional<std::int64_t> groups, const std::vector<LineSegment>& lines);
// The groups of the first of `restarts` fits (at least one) that reached
// the highest log-likelihood: each the ellipse of its mean and covariance
// and the segments whose responsibility is at least 0.5.
std::vector<Group> em_group(std::optional<std::int64_t> groups, const std::vector<LineSegment>& lines,
                            std::int64_t restarts);

// The value edge: lines a vector of line-segment records ("Argument is not a
// VECTOR: ~s" otherwise), the group count an integer or #F.
Value em_group(const Value& groups, const Value& lines, const Value& restarts);
Value em_em(const Value& groups, const Value& lines);

}  // namespace marlib
