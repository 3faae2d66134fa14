// Minimisation without derivatives: bracketing (mnbrak), Brent's method,
// line minimisation (linmin) and Powell's direction-set method, with the
// steps and constants of the published routines.  The globals *itmax-brent*,
// *itmax-powell*, *tol*, *glimit*, *tiny* and *zeps* are read at each use.
//
// mnbrak and brent hand their several results to a result procedure and
// return what it returns; plain forms returning a struct sit beside them.
#pragma once

#include <functional>
#include <vector>

namespace caldrakit {

using Function1 = std::function<double(double)>;
using FunctionN = std::function<double(const std::vector<double>&)>;

struct Bracket {
  double ax, fa, bx, fb, cx, fc;
};
// A bracket with bx between ax and cx, fb < fc and fb ≤ fa.  A function
// without a bracketed minimum along the search (constant, or falling without
// bound) drives the abscissas out of the finite numbers; that stops with the
// panic "MNBRAK: no minimum to bracket (function constant or unbounded
// below)".
Bracket mnbrak(double ax, double bx, const Function1& f);
template <class K>
auto mnbrak(double ax, double bx, const Function1& f, K k) {
  Bracket b = mnbrak(ax, bx, f);
  return k(b.ax, b.fa, b.bx, b.fb, b.cx, b.fc);
}

struct BrentResult {
  double fmin, xmin;
};
// Panics "Too many iterations in BRENT" after *itmax-brent* passes.
BrentResult brent(double ax, double bx, double cx, const Function1& f, double tol);
template <class K>
auto brent(double ax, double bx, double cx, const Function1& f, double tol, K k) {
  BrentResult r = brent(ax, bx, cx, f, tol);
  return k(r.fmin, r.xmin);
}

// The minimum of f along the line through p in direction xi; xi becomes
// xmin·xi and p becomes p + xmin·xi.
double linmin(std::vector<double>& p, std::vector<double>& xi, const FunctionN& f);

// Powell's method from p with the columns of xi as directions; p and xi are
// changed in place.  Panics "Too many iterations in routine POWELL" after
// *itmax-powell* passes.
double powell(std::vector<double>& p, std::vector<std::vector<double>>& xi, double ftol, const FunctionN& f);

}  // namespace caldrakit
