// The native model library's random numbers, the logarithms of the modified
// Bessel functions I0 and I1, and Ridders' root finder.
//
// The generator: the system library's 48-bit linear congruential generator
// (nrand48), each word XORed with one word of each of five tables of 5000
// fixed random words, chosen by the digits of a base-5000 counter that
// advances like an odometer.  The first draw of a process, or of a state
// record, seeds with 1, so the random starting points of training repeat
// from run to run.  One state record is current for the whole process.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace marlib::native {

struct RandState {
  std::int32_t seed = 0;                 // the value last given to rand_seed
  std::int32_t counter[5] = {};          // base-5000 digits, least significant first
  unsigned short lcg[3] = {};            // nrand48's state, in its own word order
};

// Five tables of 5000 words, indexed by counter digit i.
using RandTable = std::array<std::array<std::uint32_t, 5000>, 5>;

// Seeds the current state (seed ≥ 0: "rand_seed(): precondition failed:
// seed>=0").
void rand_seed(int seed);
// From now on every draw uses and advances *state, which the caller keeps
// alive while it is in use.
void rand_use_state(RandState* state);
RandState* rand_get_state();

int rand_word();         // 0 .. 2^31 − 1
double rand_uniform();   // [0, 1): word · 2^−31
double rand_uniopen();   // (0, 1): (word + 0.5) · 2^−31
int rand_int(int n);     // rand_uniform · n truncated toward zero
double rand_gaussian();  // cos(2π·u1)·√(−2 ln u2), u1 uniform then u2 uniopen
double rand_exp();       // −ln(rand_uniopen)
double rand_cauchy();    // tan(π·(rand_uniopen − 0.5))
double rand_gamma(double a);
double rand_beta(double a, double b);
// An index j of weights 0 .. n − 1 with probability w[j] / sum.  A negative
// weight or a sum that is not positive ends the process with abort() and no
// message; the float form also refuses a zero weight.
int rand_pickd(std::span<const double> w, int n);
int rand_pickf(std::span<const float> w, int n);

// The table the generator draws with, fixed when the program is built.
const RandTable& rand_builtin_table();
// Draws with another table from now on (nullptr: the built-in one).  For
// tests: with an all-zero table a word is nrand48's own.
void rand_use_table(const RandTable* table);

// ln I0(x) and ln I1(x) (x ≥ 0, "lbessi1(): precondition failed: x>=0.0"),
// single precision, by the polynomials of Abramowitz and Stegun 9.8.1 to
// 9.8.4; large arguments never form e^x.
float lbessi0(float x);
float lbessi1(float x);

// A root of f between x1 and x2 by Ridders' method in single precision, to
// within xacc.  Stops with "root must be bracketed in zriddr. (l, h) = %f %f"
// when f(x1) and f(x2) have the same sign and neither is 0, and with
// "zriddr exceed maximum iterations" after 60 rounds.
float zriddr(float (*f)(float), float x1, float x2, float xacc);

}  // namespace marlib::native
