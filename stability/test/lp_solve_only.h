// Sends every stability program of a test to lp_solve, for the tests of
// lp_solve's own behaviour (its iteration bound, its failures).
#pragma once

#include "stability/cone_certificate.h"

namespace marlib::test {

struct LpSolveOnly {
  bool saved = lp_certificates_p;
  LpSolveOnly() { lp_certificates_p = false; }
  ~LpSolveOnly() { lp_certificates_p = saved; }
  LpSolveOnly(const LpSolveOnly&) = delete;
  LpSolveOnly& operator=(const LpSolveOnly&) = delete;
};

}  // namespace marlib::test
