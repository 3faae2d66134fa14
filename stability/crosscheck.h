// The stability question put to the outside programs maple and matlab, and
// two cross-checks that ask three solvers and return the majority answer.
// Nothing in either program calls these; they need maple and matlab on the
// command search path.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"
#include "stability/lp.h"

namespace marlib {

// The input texts, from the presolved question.
std::string maple_input_text(const Presolved& p);
std::string matlab_input_text(const Presolved& p);

// True when maple's simplex[feasible] finds the rows with C'.v = 1 feasible.
bool maple_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c);
// True when matlab's lp reports the program unbounded.
bool matlab_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c);
// matlab, maple and numrec-consistent?; a disagreement is reported on
// standard output.
bool check_consistent1_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c);
// matlab, maple and lp-solve-consistent?.
bool check_consistent2_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c,
                         const StabilityOptions& options);

// Writes the matrix (a vector of row vectors of numbers) as the matlab
// function file "/tmp/foo.m".
void write_matlab_matrix(const caldrakit::Value& matrix);

}  // namespace marlib
