// What lp_solve keeps of the numbers it is given, and the answers found
// again for programs it keeps alike.
#include <gtest/gtest.h>

#include <lpsolve/lp_lib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "stability/lp.h"
#include "stability/lp_stored.h"
#include "stability/program_verdicts.h"

namespace marlib::test {
namespace {

struct Deleter {
  void operator()(lprec* lp) const { delete_lp(lp); }
};

// The values as lp_solve itself stores them when given, as the stability
// test gives them, as the objective and as one constraint row (row mode).
struct Stored {
  std::vector<double> objective, row;
};

Stored stored_by_lp_solve(const std::vector<double>& values) {
  const int n = int(values.size());
  std::unique_ptr<lprec, Deleter> lp(make_lp(0, n));
  set_verbose(lp.get(), NEUTRAL);
  std::vector<double> v = values;
  std::vector<int> columns;
  for (int j = 1; j <= n; ++j) columns.push_back(j);
  EXPECT_TRUE(set_obj_fnex(lp.get(), n, v.data(), columns.data()));
  set_add_rowmode(lp.get(), TRUE);
  EXPECT_TRUE(add_constraintex(lp.get(), n, v.data(), columns.data(), LE, 0.0));
  set_add_rowmode(lp.get(), FALSE);
  Stored s;
  for (int j = 1; j <= n; ++j) {
    s.objective.push_back(get_mat(lp.get(), 0, j));
    s.row.push_back(get_mat(lp.get(), 1, j));
  }
  return s;
}

void expect_stored_as_lp_solve_stores(const std::vector<double>& values) {
  Stored s = stored_by_lp_solve(values);
  for (std::size_t j = 0; j < values.size(); ++j) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << values[j]);
    EXPECT_EQ(lp_solve_stored_objective(values[j]), s.objective[j]);
    EXPECT_EQ(lp_solve_stored_entry(values[j]), s.row[j]);
    EXPECT_EQ(ProgramVerdicts::stored_objective(values[j]), s.objective[j]);
    EXPECT_EQ(ProgramVerdicts::stored_entry(values[j]), s.row[j]);
  }
}

TEST(LpSolveStored, EntriesAreRoundedAsLpSolveRoundsThem) {
  // The edges: what lp_solve drops (the row and the objective differ at
  // exactly its epsilon), integers with a residue of rounding on either
  // side, thirds, entries of fourteen digits, both signs.
  const double e = 1e-12;
  expect_stored_as_lp_solve_stores({1e-13, -1e-13, e, -e, std::nextafter(e, 1.0), std::nextafter(e, 0.0), 3e-12,
                                    3.0, std::nextafter(3.0, 0.0), std::nextafter(3.0, 4.0), 3.0 - 4e-13,
                                    -2.0 + 1e-14, 1.0 / 3.0, -200.0 / 3.0, 1.23456789012345e-7, 412.76543210987,
                                    4e5 + 0.123456789, 0.0});
  // And values of every magnitude from 1e-14 to 1e7.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-14.0, 7.0), sign(-1.0, 1.0);
  for (int k = 0; k < 200; ++k) {
    std::vector<double> values;
    for (int j = 0; j < 10; ++j) values.push_back(std::copysign(std::pow(10.0, exponent(random)), sign(random)));
    expect_stored_as_lp_solve_stores(values);
  }
}

// The store's own rounding, which keys its programs, is lp_solve's bit for
// bit, over values of every magnitude and those just beside integers,
// multiples of the epsilon and the epsilon itself.
TEST(LpSolveStored, TheStoresRoundingIsLpSolves) {
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> exponent(-13.0, 17.0), unit(-1.0, 1.0);
  std::uniform_int_distribution<int> steps(-40, 40);
  auto expect_same = [](double v) {
    const std::uint64_t entry = std::bit_cast<std::uint64_t>(ProgramVerdicts::stored_entry(v)),
                        objective = std::bit_cast<std::uint64_t>(ProgramVerdicts::stored_objective(v));
    if (entry != std::bit_cast<std::uint64_t>(lp_solve_stored_entry(v)) ||
        objective != std::bit_cast<std::uint64_t>(lp_solve_stored_objective(v)))
      ADD_FAILURE() << std::hexfloat << v;
  };
  for (int k = 0; k < 300000; ++k) {
    const double v = std::copysign(std::pow(10.0, exponent(random)), unit(random));
    expect_same(v);
    // Beside an integer, and a few units in the last place away.
    double near = std::round(v) + unit(random) * 2e-12;
    for (int s = steps(random); s != 0; s += s > 0 ? -1 : 1) near = std::nextafter(near, s > 0 ? 1e300 : -1e300);
    expect_same(near);
    expect_same(std::round(v));
  }
  const double e = 1e-12;
  for (double v : {e, -e, 2 * e, 0.5, 1.0, 1.5e-12, 0.0, -0.0, 1e19, -3e19, 4503599627370495.5, 1e300})
    for (int s = -3; s <= 3; ++s) {
      double x = v;
      for (int t = 0; t < std::abs(s); ++t) x = std::nextafter(x, s > 0 ? 1e308 : -1e308);
      expect_same(x);
    }
}

Presolved program(std::vector<std::vector<double>> rows, std::vector<double> c) {
  Presolved p;
  p.a = LpMatrix::from_rows(rows, int(c.size()));
  p.c = std::move(c);
  return p;
}

TEST(LpSolveStored, ProgramsStoredAlikeAreSolvedOnce) {
  // The objective is x0: x0 - x1 <= 0 with x1 <= 0 bounds it.
  const Presolved bounded = program({{1, -1}, {0, 1}}, {1, 0});
  Presolved residues = bounded;  // what a cancellation leaves: lp_solve drops it
  residues.a.at(1, 0) = 3e-17;
  residues.c[1] = -2e-13;
  Presolved rounding = bounded;  // beyond lp_solve's twelve digits
  rounding.a.at(0, 1) = std::nextafter(-1.0, 0.0);
  Presolved other = bounded;  // a different program: x1 >= 0, so x0 may grow with it
  other.a.at(1, 1) = -1.0;

  ProgramVerdicts answers(std::size_t(1) << 20);
  long calls = lp_solve_calls();
  EXPECT_FALSE(presolved_consistent_p(bounded, StabilityOptions{}, &answers));
  EXPECT_EQ(lp_solve_calls(), calls + 1);
  EXPECT_FALSE(presolved_consistent_p(residues, StabilityOptions{}, &answers));
  EXPECT_FALSE(presolved_consistent_p(rounding, StabilityOptions{}, &answers));
  EXPECT_EQ(lp_solve_calls(), calls + 1);
  // The same as lp_solve's own answers to them.
  EXPECT_FALSE(presolved_consistent_p(residues, StabilityOptions{}));
  EXPECT_FALSE(presolved_consistent_p(rounding, StabilityOptions{}));
  calls = lp_solve_calls();
  EXPECT_TRUE(presolved_consistent_p(other, StabilityOptions{}, &answers));
  EXPECT_EQ(lp_solve_calls(), calls + 1);
  EXPECT_TRUE(presolved_consistent_p(other, StabilityOptions{}));
  // A shape of its own is another program, whatever its numbers.
  calls = lp_solve_calls();
  presolved_consistent_p(program({{1, -1}, {0, 1}, {0, 0}}, {1, 0}), StabilityOptions{}, &answers);
  EXPECT_EQ(lp_solve_calls(), calls + 1);
  EXPECT_EQ(answers.size(), 3u);
}

// Past its bound the store lets its programs go: a program met again is
// solved again, with the same answer, and what is kept stays within the
// bound.  A program too large for the bound is never kept.
TEST(LpSolveStored, KeptProgramsAreBoundedAndSolvedAgainPastTheBound) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::vector<Presolved> programs;
  std::vector<bool> answers;
  for (int k = 0; k < 40; ++k) {
    std::vector<std::vector<double>> rows(12, std::vector<double>(8));
    for (auto& r : rows)
      for (double& x : r) x = entry(random);
    std::vector<double> c(8);
    for (double& x : c) x = entry(random);
    programs.push_back(program(rows, c));
    answers.push_back(presolved_consistent_p(programs.back(), StabilityOptions{}));
  }
  const std::size_t bound = std::size_t(1) << 20;  // two chunks of entries, and the tables
  ProgramVerdicts kept(bound);
  long calls = lp_solve_calls();
  for (int round = 0; round < 3; ++round)
    for (std::size_t k = 0; k < programs.size(); ++k) {
      EXPECT_EQ(presolved_consistent_p(programs[k], StabilityOptions{}, &kept), answers[k]) << k;
      EXPECT_LE(kept.bytes(), bound);
    }
  EXPECT_EQ(lp_solve_calls(), calls + long(programs.size())) << "all fit: each solved once";
  EXPECT_EQ(kept.let_go(), 0);

  // Room for a few programs only: they are let go again and again.
  ProgramVerdicts small(std::size_t(600) << 10);
  calls = lp_solve_calls();
  for (int round = 0; round < 2; ++round)
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Presolved wide = programs[k];
      // 8 columns by 400 rows: 26 kB a program, twenty to a chunk.
      for (int r = 0; r < 388; ++r) {
        double* row = wide.a.add_row();
        for (int j = 0; j < 8; ++j) row[j] = wide.a.at(r % 12, j);
      }
      EXPECT_EQ(presolved_consistent_p(wide, StabilityOptions{}, &small), answers[k]) << k;
      EXPECT_LE(small.bytes(), std::size_t(600) << 10);
    }
  EXPECT_GT(small.let_go(), 0);
  EXPECT_GT(lp_solve_calls(), calls + long(programs.size()));

  ProgramVerdicts none(1024);
  calls = lp_solve_calls();
  EXPECT_EQ(presolved_consistent_p(programs[0], StabilityOptions{}, &none), answers[0]);
  EXPECT_EQ(presolved_consistent_p(programs[0], StabilityOptions{}, &none), answers[0]);
  EXPECT_EQ(lp_solve_calls(), calls + 2);
  EXPECT_EQ(none.size(), 0u);
}

}  // namespace
}  // namespace marlib::test
