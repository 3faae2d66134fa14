// The cross-checks by outside solvers, with stand-ins for maple and matlab
// on the command search path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/printer.h"
#include "core/reader.h"
#include "stability/crosscheck.h"
#include "stability/test/scenes.h"

namespace marlib::test {
namespace {

LpMatrix rows(std::vector<std::vector<double>> r, int cols) { return LpMatrix::from_rows(r, cols); }

class CrossCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/Caldrakit-standins.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* name : {"maple", "matlab"})
      ASSERT_EQ(symlink(CALDRA_OUTSIDE_SOLVER, (dir_ + "/" + name).c_str()), 0);
    // Kept as a copy, since setenv below may invalidate the pointer from getenv and the teardown
    // needs the old value.
    path_ = std::getenv("PATH");
    setenv("PATH", (dir_ + ":" + path_).c_str(), 1);
  }
  static void TearDownTestSuite() {
    setenv("PATH", path_.c_str(), 1);
    // rmdir removes only an empty directory, so the links go first; unlink leaves their target
    // alone.
    for (const char* name : {"maple", "matlab"}) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  void TearDown() override {
    unsetenv("CALDRA_STANDIN_LIE");
    unsetenv("CALDRA_STANDIN_SAY");
  }
  static std::string dir_, path_;
};
std::string CrossCheck::dir_, CrossCheck::path_;

Presolved example() {
  Presolved p;
  p.a = rows({{1.0, -2.0}}, 2);
  p.c = {0.0, 1.0};
  return p;
}

TEST(CrossCheckText, MapleInput) {
  // Zero coefficients are left out. The rows form a cone, where a motion with a positive objective
  // can be scaled until it is exactly 1, so the question is put as an equation.
  EXPECT_EQ(maple_input_text(example()), "simplex[feasible]({+1.*X0-2.*X1<=0,\n+1.*X1=1},UNRESTRICTED);\n");
  Presolved p = example();
  p.a = rows({{0, 0}, {-2.5, 0.5}}, 2);
  EXPECT_EQ(maple_input_text(p), "simplex[feasible]({<=0,\n-2.5*X0+0.5*X1<=0,\n+1.*X1=1},UNRESTRICTED);\n");
}

TEST(CrossCheckText, MatlabInput) {
  // lp minimizes, so the objective (0, 1) is written negated. The right side has one 0 for each
  // row.
  EXPECT_EQ(matlab_input_text(example()), "lp([0., ...\n-1.], ...\n[1., ...\n-2.], ...\n[0],[],[],[],0)\n");
  Presolved p = example();
  p.a = rows({{1, 2}, {3, 4}}, 2);
  EXPECT_EQ(matlab_input_text(p), "lp([0., ...\n-1.], ...\n[1., ...\n2.; ...\n3., ...\n4.], ...\n[0; ...\n0],[],[],[],0)\n");
}

TEST(CrossCheckText, MatlabMatrixFile) {
  write_matlab_matrix(caldrakit::read_from_string("#(#(0 1.5) #(2 0))"));
  std::ifstream in("/tmp/foo.m");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "function a=foo()\na=zeros(2,2);\na(1,2)=1.5;\na(2,1)=2;\n");
}

struct Question {
  std::vector<std::vector<double>> a;
  std::vector<double> c;
  bool consistent;
};
// Consistent means that some x has a.x <= 0 and c.x > 0. In the fourth, x0 <= 2 x1 and x0 <= -2 x1
// add up to x0 <= 0, so x0 cannot be positive; the fifth asks for -x0, and x = (-1, 0) will do.
const Question questions[] = {
    {{{1, 0}}, {0, 1}, true},
    {{{1, 0}}, {-1, 0}, true},
    {{{1, 0}, {0, 1}}, {1, 1}, false},
    {{{1, -2}, {1, 2}}, {1, 0}, false},
    {{{1, -2}, {1, 2}}, {-1, 0}, true},
};

TEST_F(CrossCheck, OutsideSolversAnswer) {
  for (const Question& q : questions) {
    LpMatrix a = rows(q.a, 2), none(0, 2);
    EXPECT_EQ(maple_consistent_p(a, none, q.c), q.consistent);
    EXPECT_EQ(matlab_consistent_p(a, none, q.c), q.consistent);
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_consistent1_p(a, none, q.c), q.consistent);
    EXPECT_EQ(check_consistent2_p(a, none, q.c, StabilityOptions{}), q.consistent);
    caldrakit::flush_stdout();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no disagreement to report";
  }
}

TEST_F(CrossCheck, DisagreementsAreReportedAndOutvoted) {
  LpMatrix a = rows({{1, 0}, {0, 1}, {1, 1}}, 2), none(0, 2);
  std::vector<double> c{1, 1};  // not consistent
  // The report gives the differing answer, then the row counts of a and none, 3 and 0. The result
  // stays false although one solver says #T.
  struct Case {
    const char* liar;
    const char* report1;
    const char* report2;
  } cases[] = {
      {"matlab", "Matlab disagrees #T 3 0\n", "Matlab disagrees #T 3 0\n"},
      {"maple", "Maple disagrees #T 3 0\n", "Maple disagrees #T 3 0\n"},
  };
  for (const Case& k : cases) {
    setenv("CALDRA_STANDIN_LIE", k.liar, 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(check_consistent1_p(a, none, c));
    caldrakit::flush_stdout();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), k.report1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(check_consistent2_p(a, none, c, StabilityOptions{}));
    caldrakit::flush_stdout();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), k.report2);
  }
}

TEST_F(CrossCheck, NoRowsRunsNothing) {
  unsetenv("PATH");  // nothing could be started
  // Without rows every motion is allowed, so the answer depends on whether the objective has a
  // non-zero entry.
  EXPECT_TRUE(matlab_consistent_p(LpMatrix(0, 2), LpMatrix(0, 2), {0, 1}));
  EXPECT_FALSE(matlab_consistent_p(LpMatrix(0, 2), LpMatrix(0, 2), {0, 0}));
  setenv("PATH", (dir_ + ":" + path_).c_str(), 1);
}

TEST_F(CrossCheck, OnlyWholeFieldsCount) {
  LpMatrix a = rows({{1, 0}}, 2), none(0, 2);
  // None of these fields is exactly the word true. The matlab answer then falls to false, while
  // the maple one stops the program.
  setenv("CALDRA_STANDIN_SAY", "untrue true; unboundedness", 1);
  EXPECT_FALSE(matlab_consistent_p(a, none, {0, 1}));
  EXPECT_EXIT({ as_program(); maple_consistent_p(a, none, {0, 1}); }, ::testing::ExitedWithCode(255),
              exactly("test: This shouldn't happen"));
  // An earlier false does not keep a later true from counting.
  setenv("CALDRA_STANDIN_SAY", "false and then true", 1);
  EXPECT_TRUE(maple_consistent_p(a, none, {0, 1}));
}

TEST_F(CrossCheck, MissingProgramsMeanNoAnswer) {
  LpMatrix a = rows({{1, 0}}, 2), none(0, 2);
  setenv("PATH", "/usr/bin:/bin", 1);  // rm, but neither maple nor matlab
  EXPECT_FALSE(matlab_consistent_p(a, none, {0, 1})) << "empty output counts as false";
  EXPECT_EXIT({ as_program(); maple_consistent_p(a, none, {0, 1}); }, ::testing::ExitedWithCode(255),
              exactly("test: This shouldn't happen"));
  setenv("PATH", (dir_ + ":" + path_).c_str(), 1);
}

}  // namespace
}  // namespace marlib::test
