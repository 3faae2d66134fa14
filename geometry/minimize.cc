/*
 * Minimises functions from their values alone, in layers. powell calls linmin along one direction
 * after another; linmin reduces an n-variable function to one of a step length t, has mnbrak
 * enclose a minimum with three points and passes those to brent to narrow down. The results return
 * through callbacks, where linmin moves the caller's point in place.
 */
#include "geometry/minimize.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

namespace {
constexpr double gold = 1.61803399;
constexpr double cgold = 0.381966;

// |a| when b > 0, −|a| otherwise (a zero b gives the negative value).
double sign(double a, double b) { return b > 0.0 ? std::fabs(a) : -std::fabs(a); }
}  // namespace

Bracket mnbrak(double ax, double bx, const Function1& f) {
  double fa = f(ax), fb = f(bx);
  if (fb > fa) {
    std::swap(ax, bx);
    std::swap(fa, fb);
  }
  double cx = bx + gold * (bx - ax), fc = f(cx);
  while (fb >= fc) {
    // With a constant function fb >= fc stays true, so the loop cannot end by itself; the points
    // move apart by gold each pass until an abscissa overflows and this test stops the search.
    if (!std::isfinite(ax) || !std::isfinite(bx) || !std::isfinite(cx))
      panic("MNBRAK: no minimum to bracket (function constant or unbounded below)");
    double r = (bx - ax) * (fb - fc);
    double q = (bx - cx) * (fb - fa);
    // u is the turning point of the parabola through the three points. For f(t) = (t − 3)² started
    // at 0 and 1, cx is 2.618, r is 3.854 and q is 8.09, which gives u = 3.
    double u = bx - ((bx - cx) * q - (bx - ax) * r) / (2.0 * sign(std::max(std::fabs(q - r), tiny), q - r));
    double ulim = bx + glimit * (cx - bx);
    double fu;
    if ((bx - u) * (u - cx) > 0.0) {
      fu = f(u);
      if (fu < fc) return Bracket{bx, fb, u, fu, cx, fc};
      if (fu > fb) return Bracket{ax, fa, bx, fb, u, fu};
      u = cx + gold * (cx - bx);
      fu = f(u);
    } else if ((cx - u) * (u - ulim) > 0.0) {
      fu = f(u);
      if (fu < fc) {
        bx = cx;
        cx = u;
        u = cx + gold * (cx - bx);
        fb = fc;
        fc = fu;
        fu = f(u);
      }
    } else if ((u - ulim) * (ulim - cx) >= 0.0) {
      u = ulim;
      fu = f(u);
    } else {
      u = cx + gold * (cx - bx);
      fu = f(u);
    }
    ax = bx;
    bx = cx;
    cx = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
  return Bracket{ax, fa, bx, fb, cx, fc};
}

BrentResult brent(double ax, double bx, double cx, const Function1& f, double tol) {
  double a = std::min(ax, cx), b = std::max(ax, cx);
  double x = bx, w = bx, v = bx;
  double fx = f(bx), fw = fx, fv = fx;
  double d = 0.0, e = 0.0;
  for (int pass = 0;; ++pass) {
    if (pass == itmax_brent) panic("Too many iterations in BRENT");
    double xm = 0.5 * (a + b);
    double tol1 = tol * std::fabs(x) + zeps;
    double tol2 = 2.0 * tol1;
    // Holds once neither end of [a, b] is further than tol2 from x.
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) return BrentResult{fx, x};
    bool parabolic = false;
    if (std::fabs(e) > tol1) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      double etemp = e;
      // A parabolic step is taken only if it is under half the step before last and stays within
      // [a, b]. The strict comparison also fails for q = 0, so p / q never divides by 0.
      if (std::fabs(p) < std::fabs(0.5 * q * etemp) && p > q * (a - x) && p <= q * (b - x)) {
        parabolic = true;
        e = d;
        d = p / q;
        double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = sign(tol1, xm - x);
      }
    }
    if (!parabolic) {
      // Golden section into the larger part: a = 0, b = 10 and x = 2 give e = 8 and d = 3.06.
      e = x >= xm ? a - x : b - x;
      d = cgold * e;
    }
    double u = std::fabs(d) >= tol1 ? x + d : x + sign(tol1, d);
    double fu = f(u);
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w, w = x, x = u;
      fv = fw, fw = fx, fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      // w and v hold the runners-up to x. The equality tests let new points replace the copies of
      // bx that both start with, even when fu is no better.
      if (fu <= fw || w == x) {
        v = w, w = u;
        fv = fw, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
}

double linmin(std::vector<double>& p, std::vector<double>& xi, const FunctionN& f) {
  std::size_t n = p.size();
  if (xi.size() < n) runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(static_cast<long long>(xi.size())));
  const std::vector<double> p0 = p, xi0 = xi;
  std::vector<double> point(n);
  auto g = [&](double t) {
    for (std::size_t j = 0; j < n; ++j) point[j] = p0[j] + t * xi0[j];
    return f(point);
  };
  return mnbrak(0.0, 1.0, g, [&](double ax, double, double bx, double, double cx, double) {
    return brent(ax, bx, cx, g, tol, [&](double fmin, double xmin) {
      for (std::size_t j = 0; j < n; ++j) {
        // xi is scaled first because p adds the scaled value: p = 1, xi = 2 and xmin = 1.5 give xi
        // = 3 and p = 4.
        xi[j] = xi[j] * xmin;
        p[j] = p[j] + xi[j];
      }
      return fmin;
    });
  });
}

double powell(std::vector<double>& p, std::vector<std::vector<double>>& xi, double ftol, const FunctionN& f) {
  std::size_t n = p.size();
  if (xi.size() < n)
    runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(static_cast<long long>(xi.size())));
  for (const auto& row : xi)
    if (row.size() < n) runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(static_cast<long long>(row.size())));
  std::vector<double> ptt(n), xit(n);
  double fret = f(p);
  std::vector<double> pt = p;
  for (int pass = 0;; ++pass) {
    double fp = fret, del = 0.0;
    std::size_t ibig = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // linmin rescales the direction it is given, so it gets a copy of column i and xi keeps its
      // own.
      for (std::size_t j = 0; j < n; ++j) xit[j] = xi[j][i];
      double fptt = fret;
      fret = linmin(p, xit, f);
      if (std::fabs(fptt - fret) > del) {
        del = std::fabs(fptt - fret);
        ibig = i;
      }
    }
    if (2.0 * std::fabs(fp - fret) <= ftol * (std::fabs(fp) + std::fabs(fret))) return fret;
    if (pass == itmax_powell) panic("Too many iterations in routine POWELL");
    for (std::size_t j = 0; j < n; ++j) {
      ptt[j] = 2.0 * p[j] - pt[j];
      xit[j] = p[j] - pt[j];
      pt[j] = p[j];
    }
    double fptt = f(ptt);
    if (fptt < fp) {
      auto sq = [](double a) { return a * a; };
      // With fp = 10, fret = 4, fptt = 1 and del = 5, t is 6 − 405, so the pass's overall move
      // replaces the direction that changed f the most.
      double t = 2.0 * (fp - 2.0 * fret + fptt) * sq(fp - fret - del) - del * sq(fp - fptt);
      if (t < 0.0) {
        fret = linmin(p, xit, f);
        for (std::size_t j = 0; j < n; ++j) xi[j][ibig] = xit[j];
      }
    }
  }
}

}  // namespace caldrakit
