/*
 * Decides whether a scene of line segments stands still, by stating its possible motions as a
 * linear program. Segment k owns columns 3k to 3k + 2, and every row builder and the objective
 * keep to that layout, so that their results fit together. Contacts within a layer give
 * inequalities; joints and ground give equations. The stability test checks the model's shape
 * first, then builds and stacks the rows and hands them to lp_solve.
 */
#include "stability/segments.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/globals.h"
#include "stability/detail/tolerant.h"
#include "stability/motion.h"
#include "stability/relations.h"
#include "stability/tolerance.h"

namespace marlib {

using detail::D2;
using detail::Seg;

namespace {

// Collects rows in the order they are made. The builders write only the nonzero columns, so they
// count on a new row being all zeros, and they fill each row before adding the next.
class Rows {
 public:
  explicit Rows(std::size_t objects) : m_(0, int(3 * objects)) {}
  double* add() { return m_.add_row(); }
  LpMatrix newest_first() && {
    int n = m_.rows, c = m_.cols;
    // Reverses in place: of 5 rows, 0 swaps with 4 and 1 with 3, and row 2 stays.
    for (int r = 0; r < n / 2; ++r) std::swap_ranges(m_.row(r), m_.row(r) + c, m_.row(n - 1 - r));
    return std::move(m_);
  }

 private:
  LpMatrix m_;
};

std::vector<Seg> inexact(const LineSegments& segments) {
  std::vector<Seg> out;
  for (const LineSegment& s : segments) out.push_back(detail::seg(s));
  return out;
}

// The row that keeps end e of segment t (other end f) from moving against
// the tilted normal of segment s.
void tilt(const Seg& touching, bool end_is_p, int t, const Seg& touched, int s, double theta, double* row) {
  D2 e = end_is_p ? touching.p : touching.q, f = end_is_p ? touching.q : touching.p;
  D2 n = detail::orthogonal(touched.q - touched.p);
  double k = 1 / std::sqrt(detail::magnitude_squared(n));
  // A touched segment of no length has no normal; stop here, before an infinite factor spreads
  // into the row.
  if (!std::isfinite(k)) caldrakit::runtime_error("UNIT", "Divisor is equal to 0: ~s", caldrakit::Value(0.0));
  n = k * n;
  // The part of e - f along the normal, pointing from the touching segment's side towards s. As n
  // enters twice, its sign does not matter: with s on the x axis, e = (2, 0) and f = (2, 3), w is
  // (0, -3) either way.
  D2 w = detail::dot(n, e - f) * n;
  double c = std::cos(theta), sn = std::sin(theta);
  double ux = c * w.x + (0.0 - sn) * w.y, uy = sn * w.x + c * w.y;
  // Rows 0 and 1 of dt are for the end p, rows 2 and 3 for q.
  Mat<4, 3> dt = detail::d(touching);
  const auto& j0 = dt[end_is_p ? 0 : 2];
  const auto& j1 = dt[end_is_p ? 1 : 3];
  Mat<2, 3> je = detail::dlrhodalpha(detail::rho(e, touched), touched);
  // The row is the tilted direction times the velocity of e less that of the point of s beneath
  // it. Entries are assigned, not added, so t and s must be different segments.
  for (int j = 0; j < 3; ++j) {
    row[3 * t + j] = ux * j0[std::size_t(j)] + uy * j1[std::size_t(j)];
    row[3 * s + j] = ux * (-1 * je[0][std::size_t(j)]) + uy * (-1 * je[1][std::size_t(j)]);
  }
}

double degrees(double d) { return caldrakit::two_pi_over_360 * d; }

void require_square(const BoolMatrix& m) {
  if (!square_matrix_p(m)) caldrakit::panic("Matrix must be square");
}

enum class Held { i, j, w };

LpMatrix joint_rows(const LineSegments& segments, const BoolMatrix& joints, Held held, const SearchSwitches& switches) {
  require_square(joints);
  std::vector<Seg> s = inexact(segments);
  Rows rows(segments.size());
  for (std::size_t b = 0; b < joints.size(); ++b)
    for (std::size_t a = 0; a < b; ++a) {
      if (!joints[a][b]) continue;
      if (!detail::line_segments_intersect_p(s[a], s[b], switches.epsilon2))
        caldrakit::panic("Some joined line segments don't intersect");
      double* row;
      // Equal turning needs no crossing point, so this case comes before the collinear check. For
      // a = 0 and b = 2, column 2 gets 1 and column 8 gets -1.
      if (held == Held::w) {
        row = rows.add();
        row[3 * a + 2] = 1.0;
        row[3 * b + 2] = -1.0;
        continue;
      }
      if (!detail::lines_intersect_p(s[a], s[b])) caldrakit::panic("Cannot handle joined collinear line segments");
      LineSegment fa = inexactify_line_segment(segments[a]), fb = inexactify_line_segment(segments[b]);
      // Both calls read the unswapped fa and fb, so the second does not depend on what the first
      // did.
      LineSegment ma = maybe_swap_endpoints(fa, fb, switches.movak2001_bug),
                  mb = maybe_swap_endpoints(fb, fa, switches.movak2001_bug);
      std::size_t first = a, second = b;
      Vec6 d;
      if (held == Held::i) {
        d = detail::drhodalpha(detail::seg(ma), detail::seg(mb), switches.movak2001_bug);
      } else {
        // With the arguments exchanged, the first three derivatives belong to b, so the column
        // owners must be exchanged too. For a = 0 and b = 2, d[0] to d[2] then go to columns 6 to
        // 8 and the rest to columns 0 to 2.
        d = detail::drhodalpha(detail::seg(mb), detail::seg(ma), switches.movak2001_bug);
        std::swap(first, second);
      }
      row = rows.add();
      for (std::size_t t = 0; t < 3; ++t) {
        row[3 * first + t] = d[t];
        row[3 * second + t] = d[3 + t];
      }
    }
  return std::move(rows).newest_first();
}

}  // namespace

LpMatrix make_inequalities_for_line_segments_on_same_layer(const LineSegments& segments, const BoolMatrix& same,
                                                           const SearchSwitches& switches) {
  require_square(same);
  if (!upper_triangular_transitive_p(same)) caldrakit::panic("Matrix must be transitive");
  std::vector<Seg> s = inexact(segments);
  Rows rows(segments.size());
  for (std::size_t b = 0; b < same.size(); ++b)
    for (std::size_t a = 0; a < b; ++a) {
      if (!same[a][b]) continue;
      if (detail::line_segments_cross_p(s[a], s[b], switches.epsilon1, switches.epsilon2))
        caldrakit::panic("Some line segments on same layer cross");
      struct Case {
        std::size_t touching, touched;
        // Each end of either segment is tried against the other segment, so one pair can give
        // several contacts, with two rows for each.
        bool end_is_p;
      } cases[] = {{a, b, true}, {a, b, false}, {b, a, true}, {b, a, false}};
      for (const Case& c : cases) {
        const Seg& t = s[c.touching];
        D2 e = c.end_is_p ? t.p : t.q, f = c.end_is_p ? t.q : t.p;
        if (!detail::endpoint_touches_at_non_corner_p(e, f, s[c.touched], switches.epsilon1)) continue;
        // Two tilts make a wedge: a pure slide along the touched segment gets opposite signs in
        // the two rows, so bounding both on the same side rules it out, as friction would.
        for (double theta : {-20.0, 20.0})
          tilt(t, c.end_is_p, int(c.touching), s[c.touched], int(c.touched), degrees(theta), rows.add());
      }
    }
  return std::move(rows).newest_first();
}

LpMatrix make_equations_for_joints_with_i_rigid(const LineSegments& segments, const BoolMatrix& joints,
                                                const SearchSwitches& switches) {
  return joint_rows(segments, joints, Held::i, switches);
}
LpMatrix make_equations_for_joints_with_j_rigid(const LineSegments& segments, const BoolMatrix& joints,
                                                const SearchSwitches& switches) {
  return joint_rows(segments, joints, Held::j, switches);
}
LpMatrix make_equations_for_joints_with_w_rigid(const LineSegments& segments, const BoolMatrix& joints,
                                                const SearchSwitches& switches) {
  return joint_rows(segments, joints, Held::w, switches);
}

LpMatrix make_equations_for_ground(const LineSegments& segments, const BoolVector& ground) {
  Rows rows(segments.size());
  // Each grounded segment gets three rows with a single 1, one per velocity: segment 1 fixes
  // columns 3, 4 and 5.
  for (std::size_t k = 0; k < ground.size(); ++k)
    if (ground[k])
      for (std::size_t t = 0; t < 3; ++t) rows.add()[3 * k + t] = 1.0;
  return std::move(rows).newest_first();
}

std::vector<double> make_equation_for_dpe(const LineSegments& segments) {
  std::vector<double> c(3 * segments.size(), 0.0);
  // Only vy changes the energy, weighted by length: a segment of length 4 gets 2.0.
  for (std::size_t k = 0; k < segments.size(); ++k)
    c[3 * k + 1] = 0.5 * detail::distance(detail::d2(segments[k].p), detail::d2(segments[k].q));
  return c;
}

bool stable_p(const LineSegments& segments, const KinematicModel& model, const StabilityOptions& options) {
  for (const BoolMatrix* m : {&model.same_layer_p, &model.joint_i_matrix, &model.joint_j_matrix, &model.joint_w_matrix})
    if (!boolean_upper_triangular_p(*m)) caldrakit::panic("Some matrix is not boolean upper triangular");
  // The model must be one of these segments.
  std::size_t n = segments.size();
  // A matrix that is not square passes here and panics in its row builder. An empty one counts as
  // 0 x 0, so it is refused here unless there are no segments.
  for (const BoolMatrix* m : {&model.same_layer_p, &model.joint_i_matrix, &model.joint_j_matrix, &model.joint_w_matrix})
    if (square_matrix_p(*m) && m->size() != n)
      caldrakit::panic("The matrices of the kinematic model do not match the line segments");
  if (model.ground_p.size() != n)
    caldrakit::panic("The ground vector of the kinematic model does not match the line segments");
  LpMatrix a = make_inequalities_for_line_segments_on_same_layer(segments, model.same_layer_p, options.switches);
  LpMatrix b = make_equations_for_joints_with_i_rigid(segments, model.joint_i_matrix, options.switches);
  // All builders use the same 3n columns, so appending the entries stacks the rows. The braces
  // evaluate left to right, which fixes which panic comes first.
  for (const LpMatrix& more : {make_equations_for_joints_with_j_rigid(segments, model.joint_j_matrix, options.switches),
                               make_equations_for_joints_with_w_rigid(segments, model.joint_w_matrix, options.switches),
                               make_equations_for_ground(segments, model.ground_p)}) {
    b.a.insert(b.a.end(), more.a.begin(), more.a.end());
    b.rows += more.rows;
  }
  // A consistent program means that some admitted motion lowers the energy, hence the negation.
  return !lp_solve_consistent_p(a, b, make_equation_for_dpe(segments), options);
}

}  // namespace marlib
