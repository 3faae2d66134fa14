/*
 * Computes the motion features of ellipses, their partial derivatives, and the conversion of
 * library movies into flat arrays of doubles. Small helpers give distance, direction, area and
 * eccentricity with their partials; feature_value and column_partial combine them in a switch over
 * the feature. Both switches depend on the same argument order, earlier frames first and object A
 * before B, which feature_argument and derivative_name also encode. The overloads on library
 * values convert their arguments and call the typed ones. A change to a feature's formula needs
 * the matching change in its partials.
 */
#include "motion/features.h"

#include <cctype>
#include <cmath>
#include <numbers>

#include "core/error.h"
#include "core/globals.h"
#include "core/num.h"
#include "geometry/ellipse.h"
#include "geometry/minimize.h"
#include "geometry/point.h"

namespace marlib {

using caldrakit::make_flonum;
using caldrakit::number_value;

namespace {

constexpr double kPi = std::numbers::pi;
using F = Feature;
using E = EllipseD;

E operator+(const E& u, const E& v) { return {u.x0 + v.x0, u.y0 + v.y0, u.t0 + v.t0, u.a + v.a, u.b + v.b}; }
// The scaled ellipse k·u; k = −1 is written 0.0 − x, so that a zero field
// stays +0.0.
E scale(double k, const E& u) {
  // A product would not do here, since -1.0 * 0.0 is -0.0 while 0.0 - 0.0 is +0.0.
  if (k == -1.0) return {0.0 - u.x0, 0.0 - u.y0, 0.0 - u.t0, 0.0 - u.a, 0.0 - u.b};
  return {k * u.x0, k * u.y0, k * u.t0, k * u.a, k * u.b};
}
E neg(const E& u) { return scale(-1.0, u); }
// A partial that is zero except in t0, for values that depend directly on an ellipse's own
// orientation.
E T(double k) { return {0, 0, k, 0, 0}; }
const E kZero{};

// D and θ between the centres of P and Q.
double dist(const E& p, const E& q) {
  double dx = q.x0 - p.x0, dy = q.y0 - p.y0;
  return std::sqrt(dx * dx + dy * dy);
}
double theta(const E& p, const E& q) { return orientation(p.x0, p.y0, q.x0, q.y0); }
double rd(double a, double b) { return caldrakit::radial_distance(a, b); }
double srd(double a, double b) { return symmetric_radial_distance(a, b); }
double area(const E& e) { return kPi * (e.a * e.b); }
double ecc(const E& e) {
  // Tested before the division, which in doubles would yield an infinity or a NaN instead of an
  // error; the test also catches -0.0.
  if (e.b == 0.0) caldrakit::num_divide_by_zero(e.b, false);
  return e.a / e.b;
}

// The partials of D(P, Q) and θ(P, Q) with respect to P (of_q false) or Q.
// Both are zero in the degenerate cases: coincident centres for D, equal x0
// for θ (a zero squared distance counts too, so nothing divides by zero).
bool distance_degenerate(const E& p, const E& q) { return dist(p, q) == 0.0; }
// The second test is not redundant: with dx = 1e-200 and dy = 0 the x0 differ, yet the square
// underflows to zero and d_theta would divide by it.
bool direction_degenerate(const E& p, const E& q) {
  double dx = q.x0 - p.x0, dy = q.y0 - p.y0;
  return p.x0 == q.x0 || dx * dx + dy * dy == 0.0;
}
// Callers test distance_degenerate first, because d is the divisor. For centres (0, 0) and (3, 4),
// d is 5 and the partial is (0.6, 0.8) for Q and (-0.6, -0.8) for P.
E d_dist(const E& p, const E& q, bool of_q) {
  double dx = q.x0 - p.x0, dy = q.y0 - p.y0, d = std::sqrt(dx * dx + dy * dy);
  return of_q ? E{dx / d, dy / d, 0, 0, 0} : E{(0.0 - dx) / d, (0.0 - dy) / d, 0, 0, 0};
}
// Differentiates atan2(py - qy, qx - px), whose reversed y difference decides the signs. For
// centres (0, 0) and (3, 4), s is 25 and the partial for Q is (0.16, -0.12). Callers test
// direction_degenerate first, because s is the divisor.
E d_theta(const E& p, const E& q, bool of_q) {
  double dx = q.x0 - p.x0, dy = q.y0 - p.y0, s = dx * dx + dy * dy;
  return of_q ? E{dy / s, (0.0 - dx) / s, 0, 0, 0} : E{(0.0 - dy) / s, dx / s, 0, 0, 0};
}
E d_area(const E& e) { return {0, 0, 0, kPi * e.b, kPi * e.a}; }
// For a = 4 and b = 2 the eccentricity is 2 and the partials are 1/2 for a and -4/4 = -1 for b.
E d_ecc(const E& e) {
  if (e.b == 0.0) caldrakit::num_divide_by_zero(e.b, false);
  return {0, 0, 0, 1.0 / e.b, (0.0 - e.a) / (e.b * e.b)};
}

}  // namespace

EllipseD ellipse_d_of(const Value& e) {
  return {number_value(caldrakit::ellipse_x0(e)), number_value(caldrakit::ellipse_y0(e)),
          number_value(caldrakit::ellipse_t0(e)), number_value(caldrakit::ellipse_a(e)),
          number_value(caldrakit::ellipse_b(e))};
}

Value partial_to_value(const EllipseD& d) {
  // Zero fields share one 0.0, as the constant fields of a zero ellipse
  // would: most partials of a derivative matrix are zero ellipses.
  static const Value zero = make_flonum(0.0);
  // The comparison also holds for -0.0, so a negative zero comes out as the shared 0.0. Sharing
  // concerns the fields; the ellipse record is made anew on each call.
  auto number = [](double x) { return x == 0.0 ? zero : make_flonum(x); };
  return caldrakit::make_ellipse(number(d.x0), number(d.y0), number(d.t0), number(d.a), number(d.b));
}

// The y difference is p minus q while the x difference is q minus p, so a q with the larger y lies
// at a negative angle: from (0, 0) to (0, 1) the result is -π/2.
double orientation(double px, double py, double qx, double qy) {
  // + 0.0: a difference of −0.0 would give −π for a direction of π.
  return std::atan2((py - qy) + 0.0, (qx - px) + 0.0);
}

Value orientation(const Value& p, const Value& q) {
  caldrakit::Point a = caldrakit::point_from_value(p), b = caldrakit::point_from_value(q);
  return make_flonum(orientation(a.x.v, a.y.v, b.x.v, b.y.v));
}

// A tie gives y, so min_abs(-2, 2) is 2 and min_abs(2, -2) is -2.
double min_abs(double x, double y) { return std::fabs(x) < std::fabs(y) ? x : y; }

// Compares as doubles but returns the argument itself, so an exact number is not turned into a
// float.
Value min_abs(const Value& x, const Value& y) {
  return std::fabs(number_value(x)) < std::fabs(number_value(y)) ? x : y;
}

// Treats alpha and alpha + π as the same axis and keeps the smaller turn. The partials below take
// rd(a, b) as b - a up to whole turns; on that reading alpha = 0 and beta = 3 offer 3 and 3 - π,
// about -0.14, and the second is returned.
double symmetric_radial_distance(double alpha, double beta) {
  return min_abs(rd(alpha, beta), rd(alpha + kPi, beta));
}

int feature_arity(Feature f) {
  const FeatureInfo& info = feature_info(f);
  if (info.kind == FeatureKind::per_object) return info.frames;
  return 2 * info.frames;
}

// Frames count backwards here: frame 0 is the latest, while the arguments run from the earliest.
// For a feature with arguments (r p q), frame 0 is argument 2 and frame 2 is argument 0. A frame
// or object that the feature does not take gives -1.
int feature_argument(Feature f, int frame, char object) {
  const FeatureInfo& info = feature_info(f);
  if (info.kind == FeatureKind::per_object) {
    if (object != 'a' || frame < 0 || frame >= info.frames) return -1;
    return info.frames - 1 - frame;  // (p q) or (r p q)
  }
  if ((object != 'a' && object != 'b') || frame < 0 || frame >= info.frames) return -1;
  int within = object == 'a' ? 0 : 1;  // (A B) or (A1 B1 A B)
  return info.frames == 1 ? within : (frame == 1 ? within : 2 + within);
}

// Inverts feature_argument by trying each frame and object. Argument 0 of a three-frame feature is
// found at frame 2, object a, and its name ends in d-ellipse2a; argument 3 of a two-frame pair
// feature ends in d-ellipse0b. An argument without a match gives the empty string.
std::string derivative_name(Feature f, int argument) {
  std::string lower = feature_info(f).name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (int frame = 0; frame < 3; ++frame)
    for (char object : {'a', 'b'})
      if (feature_argument(f, frame, object) == argument)
        return "d-" + lower + "/d-ellipse" + char('0' + frame) + object;
  return {};
}

// The first switch returns for the features of two ellipses, so args[2] and args[3] are read only
// once the feature is known to have them. Moving those reads up would run past the end of a
// shorter span.
double feature_value(Feature f, std::span<const EllipseD* const> args) {
  const E& x = *args[0];
  const E& y = *args[1];
  switch (f) {
    case F::magnitude_of_the_velocity_vector:
      return dist(x, y);
    case F::orientation_of_the_velocity_vector:
      return theta(x, y);
    case F::angular_velocity:
      return srd(x.t0, y.t0);
    case F::finite_difference_of_the_area:
      return area(y) - area(x);
    case F::finite_difference_of_the_eccentricity:
      return ecc(y) - ecc(x);
    case F::distance_between_ellipse_centres:
      return dist(x, y);
    case F::orientation_of_the_vector_between_ellipse_centres:
      return theta(x, y);
    case F::difference_between_the_orientations_of_the_major_axes:
      return srd(x.t0, y.t0);
    case F::mouthful:
      return srd(x.t0, theta(x, y));
    default:
      break;
  }
  const E& z = *args[2];
  // Three frames: x, y, z are r, p, q.
  switch (f) {
    case F::finite_difference_of_the_magnitude_of_the_velocity_vector:
      return dist(y, z) - dist(x, y);
    case F::finite_difference_of_the_orientation_of_the_velocity_vector:
      return rd(theta(x, y), theta(y, z));
    case F::finite_difference_of_the_angular_velocity:
      return rd(srd(x.t0, y.t0), srd(y.t0, z.t0));
    case F::second_finite_difference_of_the_area:
      // A difference of differences, equal to z - 2y + x: areas 1, 4 and 9 give 5 - 3 = 2.
      return (area(z) - area(y)) - (area(y) - area(x));
    case F::second_finite_difference_of_the_eccentricity:
      return (ecc(z) - ecc(y)) - (ecc(y) - ecc(x));
    default:
      break;
  }
  // Two frames of a pair: x, y, z, w are A1, B1, A, B.
  const E& w = *args[3];
  switch (f) {
    case F::finite_difference_of_the_distance_between_ellipse_centres:
      return dist(z, w) - dist(x, y);
    case F::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres:
      return rd(theta(x, y), theta(z, w));
    case F::finite_difference_of_the_difference_between_the_orientations_of_the_major_axes:
      return rd(srd(x.t0, y.t0), srd(z.t0, w.t0));
    case F::finite_difference_of_mouthful:
      return rd(srd(x.t0, theta(x, y)), srd(z.t0, theta(z, w)));
    default:
      break;
  }
  return 0.0;
}

// The doubling belongs to the matrix column, not the feature, so callers of feature_value get the
// plain number.
double column_value(Feature f, std::span<const EllipseD* const> args) {
  double v = feature_value(f, args);
  return feature_info(f).doubled ? 2.0 * v : v;
}

// Gives the partial for the ellipse at position argument, with any factor of 2 already included,
// as no caller here multiplies it in later. Angle wrapping is ignored: within a branch the wrapped
// difference has the slope of the plain one. As in feature_value, the early cases must return
// before args[2] and args[3] are read.
EllipseD column_partial(Feature f, int argument, std::span<const EllipseD* const> args) {
  const int n = argument;
  switch (f) {
    case F::magnitude_of_the_velocity_vector:
    case F::distance_between_ellipse_centres:
      return distance_degenerate(*args[0], *args[1]) ? kZero : d_dist(*args[0], *args[1], n == 1);
    case F::orientation_of_the_velocity_vector:
    case F::orientation_of_the_vector_between_ellipse_centres:
      return direction_degenerate(*args[0], *args[1]) ? kZero : d_theta(*args[0], *args[1], n == 1);
    case F::angular_velocity:
    case F::difference_between_the_orientations_of_the_major_axes:
      return T(n == 0 ? -2.0 : 2.0);
    case F::finite_difference_of_the_area:
      return n == 0 ? neg(d_area(*args[0])) : d_area(*args[1]);
    case F::finite_difference_of_the_eccentricity:
      return n == 0 ? neg(d_ecc(*args[0])) : d_ecc(*args[1]);
    case F::mouthful:
      // Without a defined direction the whole partial is zero, the constant t0 term included.
      // Otherwise A acts through both its centre and its own t0, and B through its centre alone.
      if (direction_degenerate(*args[0], *args[1])) return kZero;
      return n == 0 ? scale(2.0, d_theta(*args[0], *args[1], false)) + T(-2.0)
                    : scale(2.0, d_theta(*args[0], *args[1], true));
    default:
      break;
  }
  const E& r = *args[0];
  const E& p = *args[1];
  const E& q = *args[2];
  switch (f) {
    case F::finite_difference_of_the_magnitude_of_the_velocity_vector: {
      bool rp = distance_degenerate(r, p), pq = distance_degenerate(p, q);
      if (n == 0) return rp ? kZero : neg(d_dist(r, p, false));
      // The middle ellipse p belongs to both steps, so either coincident pair makes the whole
      // partial zero, not just its own term. The outer ellipses each depend on a single step and
      // test only that one.
      if (n == 1) return rp || pq ? kZero : d_dist(p, q, false) + neg(d_dist(r, p, true));
      return pq ? kZero : d_dist(p, q, true);
    }
    case F::finite_difference_of_the_orientation_of_the_velocity_vector: {
      bool rp = direction_degenerate(r, p), pq = direction_degenerate(p, q);
      if (n == 0) return rp ? kZero : neg(d_theta(r, p, false));
      if (n == 1) return rp || pq ? kZero : d_theta(p, q, false) + neg(d_theta(r, p, true));
      return pq ? kZero : d_theta(p, q, true);
    }
    case F::finite_difference_of_the_angular_velocity:
      // The value is (q - p) - (p - r) in the orientations, hence 1, -2, 1 for r, p, q.
      return T(n == 1 ? -2.0 : 1.0);
    case F::second_finite_difference_of_the_area:
      return n == 0 ? d_area(r) : n == 1 ? scale(-2.0, d_area(p)) : d_area(q);
    case F::second_finite_difference_of_the_eccentricity:
      return n == 0 ? d_ecc(r) : n == 1 ? scale(-2.0, d_ecc(p)) : d_ecc(q);
    default:
      break;
  }
  // A1 B1 A B: arguments 0 and 1 are the earlier pair, 2 and 3 the later.
  const E& a1 = *args[0];
  const E& b1 = *args[1];
  const E& a = *args[2];
  const E& b = *args[3];
  // For n = 2 (A), later is true and of_b false, so from and to are A and B and the partial is the
  // one for from. The earlier pair enters the difference with a minus sign, which the cases below
  // apply by neg.
  const bool later = n >= 2, of_b = n % 2 == 1;
  const E& from = later ? a : a1;
  const E& to = later ? b : b1;
  switch (f) {
    case F::finite_difference_of_the_distance_between_ellipse_centres: {
      if (distance_degenerate(from, to)) return kZero;
      E d = d_dist(from, to, of_b);
      return later ? d : neg(d);
    }
    case F::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres: {
      if (direction_degenerate(from, to)) return kZero;
      E d = d_theta(from, to, of_b);
      return later ? d : neg(d);
    }
    case F::finite_difference_of_the_difference_between_the_orientations_of_the_major_axes:
      return T(later == of_b ? 1.0 : -1.0);  // A1 +1, B1 −1, A −1, B +1
    case F::finite_difference_of_mouthful: {
      if (direction_degenerate(from, to)) return kZero;
      E d = d_theta(from, to, of_b);
      if (!later) d = neg(d);
      // Only the A ellipses contribute their own t0. The angle is measured from it, giving -1 in
      // the later pair, and the minus sign of the earlier pair turns that into +1.
      if (!of_b) d = d + T(later ? -1.0 : 1.0);
      return d;
    }
    default:
      break;
  }
  return kZero;
}

namespace {
std::vector<EllipseD> ellipses_of(std::span<const Value> args) {
  std::vector<EllipseD> out;
  out.reserve(args.size());
  for (const Value& v : args) out.push_back(ellipse_d_of(v));
  return out;
}
// The pointers refer to the elements of es, so that vector must outlive them and must not grow
// while they are in use.
std::vector<const EllipseD*> pointers(const std::vector<EllipseD>& es) {
  std::vector<const EllipseD*> out;
  for (const EllipseD& e : es) out.push_back(&e);
  return out;
}
}  // namespace

Value feature_value(Feature f, std::span<const Value> args) {
  std::vector<EllipseD> es = ellipses_of(args);
  return make_flonum(feature_value(f, pointers(es)));
}

Value column_partial(Feature f, int argument, std::span<const Value> args) {
  std::vector<EllipseD> es = ellipses_of(args);
  return partial_to_value(column_partial(f, argument, pointers(es)));
}

// Frames are lists, and each has to be as long as the first. A movie with no frames stops here,
// since there is no first frame to measure; a movie of empty frames gives 0.
int ellipse_movie_kk(const Value& movie) {
  std::size_t frames = caldrakit::vector_length(movie);
  if (frames == 0) caldrakit::panic("Can't get number of ellipses from empty ellipse movie");
  const auto& elements = caldrakit::vector_elements(movie);
  std::size_t kk = caldrakit::length(elements[0]);
  for (std::size_t f = 1; f < frames; ++f)
    if (caldrakit::length(elements[f]) != kk) caldrakit::panic("Frames don't all have same number of ellipses");
  return int(kk);
}

EllipseMovie ellipse_movie_of(const Value& movie) {
  EllipseMovie m;
  // Checked before flattening: once the frames are laid end to end, an uneven one could no longer
  // be told apart.
  m.kk = ellipse_movie_kk(movie);
  const auto& elements = caldrakit::vector_elements(movie);
  m.frames = int(elements.size());
  m.ellipses.reserve(std::size_t(m.frames) * std::size_t(m.kk));
  for (const Value& frame : elements)
    for (Value rest = frame; !caldrakit::null_p(rest); rest = caldrakit::cdr(rest))
      m.ellipses.push_back(ellipse_d_of(caldrakit::car(rest)));
  return m;
}

// Measures between one point of each ellipse, at phase t0 + π, rather than between the centres.
// With t0 = 0, centres (0, 0) and (10, 0) and a = 2 and 1, the points are at x = -2 and 9 and the
// result is 11.
double new_distance_between_ellipse_centres(const EllipseD& e1, const EllipseD& e2) {
  double x1 = e1.x0 - e1.a * std::cos(e1.t0), y1 = e1.y0 - e1.b * std::sin(e1.t0);
  double x2 = e2.x0 - e2.a * std::cos(e2.t0), y2 = e2.y0 - e2.b * std::sin(e2.t0);
  double dx = x2 - x1, dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

// Minimizes the distance between a point on each ellipse over the two phases phi, starting from
// phi = (0, 0). At phi = (π, π) the function f equals new_distance_between_ellipse_centres.
double newer_distance_between_ellipse_centres(const EllipseD& e1, const EllipseD& e2) {
  caldrakit::FunctionN f = [&](const std::vector<double>& phi) {
    double x1 = e1.x0 + e1.a * std::cos(e1.t0 + phi[0]), y1 = e1.y0 + e1.b * std::sin(e1.t0 + phi[0]);
    double x2 = e2.x0 + e2.a * std::cos(e2.t0 + phi[1]), y2 = e2.y0 + e2.b * std::sin(e2.t0 + phi[1]);
    double dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
  };
  // A direction-set search of its own: an absolute tolerance, and the
  // extrapolated point is twice the displacement of the pass.
  std::vector<double> p{0.0, 0.0}, pt = p, ptt(2), xit(2);
  std::vector<std::vector<double>> xi{{1.0, 0.0}, {0.0, 1.0}};
  double fret = f(p);
  for (int pass = 0;; ++pass) {
    double fp = fret, del = 0.0;
    int ibig = 0;
    for (int i = 0; i < 2; ++i) {
      // Directions are the columns of xi, so direction i is copied out across the rows.
      for (int j = 0; j < 2; ++j) xit[std::size_t(j)] = xi[std::size_t(j)][std::size_t(i)];
      double fptt = fret;
      fret = caldrakit::linmin(p, xit, f);
      if (std::fabs(fptt - fret) > del) {
        del = std::fabs(fptt - fret);
        ibig = i;
      }
    }
    // Compares a whole pass with its start, and comes before the pass limit so that a search
    // settling in the last allowed pass still returns.
    if (std::fabs(fp - fret) <= 0.001) return fret;
    if (pass == caldrakit::itmax_powell) caldrakit::panic("Too many iterations in routine POWELL");
    // xit becomes the net displacement of the pass, and pt must be overwritten last because both
    // lines before it need the old start.
    for (std::size_t j = 0; j < 2; ++j) {
      ptt[j] = 2.0 * (p[j] - pt[j]);
      xit[j] = p[j] - pt[j];
      pt[j] = p[j];
    }
    double fptt = f(ptt);
    if (fptt < fp) {
      // Decides whether the net displacement should replace the direction of largest decrease.
      // With fp = 10, fret = 6, del = 3 and fptt = 5, t is 2 * 3 * 1 - 3 * 25 = -69, so it does.
      // With fret = 9, del = 0.9 and fptt = 9.9, t is about 0.038 - 0.009, which is positive, and
      // the directions stay.
      double t = 2.0 * (fp - 2.0 * fret + fptt) * (fp - fret - del) * (fp - fret - del) -
                 del * (fp - fptt) * (fp - fptt);
      if (t < 0.0) {
        fret = caldrakit::linmin(p, xit, f);
        for (std::size_t j = 0; j < 2; ++j) xi[j][std::size_t(ibig)] = xit[j];
      }
    }
  }
}

}  // namespace marlib
