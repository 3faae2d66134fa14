// The entries of a program as lp_solve stores them when it is given them:
// lp_solve drops a constraint entry of magnitude at most its epsilon
// (1e-12) and an objective entry below it, and rounds every other entry to
// some twelve significant digits (an entry within 1e-12 of an integer
// becomes that integer).  Its arithmetic then sees only what it stored.
// The driver (lp.h) gives lp_solve the entries as they are; the verdicts
// kept for programs stored alike (program_verdicts.h) compare them so.
#pragma once

namespace marlib {

double lp_solve_stored_entry(double v);
double lp_solve_stored_objective(double v);
// lp_solve's epsilon for the entries it is given.
double lp_solve_epsilon();

}  // namespace marlib
