// Scoring on library values: the densities, log I0, the forward algorithm,
// its exact and forward-difference gradients and the gradient with respect
// to the ellipses of a movie.
#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "events/series.h"
#include "geometry/ellipse.h"
#include "motion/likelihood.h"
#include "motion/test/motion_fixtures.h"
#include "motion/test/test_util.h"
#include "motion/training.h"

namespace motiontest {
namespace {

using caldratest::rd;
using marlib::FeatureMatrix;

TEST(LogBessel, SmallAndLargeArgumentsFollowTheTwoApproximations) {
  // log I0(0) is log 1, so the result must be exactly 0. The next two checks cover evenness with
  // one argument on each side of 3.75, where the approximation changes.
  EXPECT_EQ(marlib::lbessi0(0.0), 0.0);
  EXPECT_EQ(marlib::lbessi0(-2.5), marlib::lbessi0(2.5));
  EXPECT_EQ(marlib::lbessi0(-7.0), marlib::lbessi0(7.0));
  // 3.75 takes the upper approximation: e^a / sqrt(a) times its polynomial at y = 1.
  double p = 0.39894228 + 0.01328592 + 0.00225319 - 0.00157565 + 0.00916281 - 0.02057706 + 0.02635537 -
             0.01647633 + 0.00392377;
  // At a = 3.75 the polynomial's variable y = 3.75 / a is 1, so p is just the sum of the
  // coefficients. The log of e^a / sqrt(a) * p is then a - 0.5 log a + log p.
  EXPECT_DOUBLE_EQ(marlib::lbessi0(3.75), 3.75 - 0.5 * std::log(3.75) + std::log(p));
  // Against the standard library's Bessel function, to the accuracy of the
  // published approximations.
  for (double x : {0.1, 1.0, 3.0, 3.7499, 3.75, 5.0, 20.0, 100.0}) {
    // I0 grows roughly like e^x and would overflow a double a little above 700. All the arguments
    // listed stay below that, so the library value is used for each of them.
    double exact = x < 700 ? std::log(std::cyl_bessel_i(0.0, x)) : 0.0;
    // The tolerance is absolute while log I0 is below 1 and relative above it. At x = 100 the log
    // is about 96.8, which allows an error of about 1.9e-5.
    EXPECT_NEAR(marlib::lbessi0(x), exact, 2e-7 * std::max(1.0, exact)) << x;
  }
}

TEST(Densities, GaussianAndItsDerivativeAtAndAroundTheMean) {
  // At the mean the exponent vanishes and only the normaliser is left. In the next check the
  // exponent is (3 - 1)^2 / (2 * 2^2) = 0.5.
  EXPECT_DOUBLE_EQ(marlib::log_univariate_gaussian(2.0, 2.0, Num(0.5)), -std::log(0.5 * marlib::sqrt_two_pi));
  EXPECT_DOUBLE_EQ(marlib::log_univariate_gaussian(3.0, 1.0, Num(2)), -0.5 - std::log(2.0 * marlib::sqrt_two_pi));
  // The function returns the log of the slope, so its sign cannot be represented: a zero slope at
  // the mean gives minus infinity, and the negative slope above the mean gives NaN.
  EXPECT_EQ(marlib::log_d_univariate_gaussian_d_x(2.0, 2.0, Num(0.5)), -INFINITY);
  EXPECT_TRUE(std::isnan(marlib::log_d_univariate_gaussian_d_x(2.5, 2.0, Num(0.5))));
  // Below the mean: the density times (mu - x) / sigma^2.
  double x = 1.0, mu = 2.0, s = 0.5;
  // With these numbers (mu - x) / s^2 = 1 / 0.25 = 4, so the expected value is the log density
  // plus log 4.
  EXPECT_NEAR(marlib::log_d_univariate_gaussian_d_x(x, mu, Num(s)),
              marlib::log_univariate_gaussian(x, mu, Num(s)) + std::log((mu - x) / (s * s)), 1e-15);
}

TEST(Densities, VonMisesIntegratesToOneOverATurn) {
  // The concentrations lie below, at and above 3.75, the point where lbessi0 switches
  // approximation; I0(kappa) is the normaliser of this density.
  for (double kappa : {0.3, 1.0, 3.75, 10.0, 60.0}) {
    const int n = 20000;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      // Midpoint rule over one full turn. The 1e-6 tolerance leaves room for the Bessel
      // approximation's own error, not just that of the sum.
      double x = -M_PI + (i + 0.5) * (2 * M_PI / n);
      sum += std::exp(marlib::log_von_mises(x, 0.4, kappa));
    }
    EXPECT_NEAR(sum * (2 * M_PI / n), 1.0, 1e-6) << kappa;
  }
  // Its derivative is positive just below the mean, zero at it.
  EXPECT_EQ(marlib::log_d_von_mises_d_x(0.4, 0.4, 2.0), -INFINITY);
  EXPECT_TRUE(std::isfinite(marlib::log_d_von_mises_d_x(0.3, 0.4, 2.0)));
  EXPECT_TRUE(std::isnan(marlib::log_d_von_mises_d_x(0.5, 0.4, 2.0)));
}

// Only the path from state 0 to state 1 matters: 0.5 * 0.1 * (1 / sqrt(2 pi))^2 is about
// 0.0079577, whose log is -4.8336. Every other path has a point ten deviations from its mean and
// so carries a factor of e^-50 or less. The four-frame movie must score like the two-row matrix of
// speeds 0 and 10.
TEST(ForwardAlgorithm, HandComputableModelWithBothScorersAndTheDecoder) {
  Value psi = rd(hand_psi_text);
  Value movie = rd(line_movie_text({0, 0, 0, 10}));
  EXPECT_NEAR(marlib::log_likelihood_of_ellipse_movie(psi, movie), -4.833609339963337, 1e-12);
  EXPECT_NEAR(marlib::log_likelihood_of_feature_matrix(psi, rd("#(#(0.) #(10.))")), -4.833609339963337, 1e-12);
  // The native constants are truncated: the two differ by design.
  EXPECT_NEAR(marlib::c_log_likelihood_of_ellipse_movie(psi, movie), -4.833609120839489, 1e-12);
  Value s = marlib::best_state_sequence_of_ellipse_movie(psi, movie);
  EXPECT_EQ(w(s), "#(STATE-SEQUENCE #(0 1) #(1))");
  EXPECT_EQ(marlib::format_state_sequence(s, Value(0)), "0 -3-> 1");
}

// With a single state the start and transition probabilities are both 1 and add log 1 = 0, so the
// forward sum collapses to a plain sum of log densities. The matrix is scored as given, which is
// why a negative value is accepted for a speed.
TEST(ForwardAlgorithm, OneStateScoresTheSumOfTheRowsDensities) {
  Value psi = rd("#(PSI one (MAGNITUDE-OF-THE-VELOCITY-VECTOR) 1 #(#((CONTINUOUS 1 2))) #(#(1.0)) #(1.0))");
  Value m = rd("#(#(0.5) #(3) #(-1.25))");
  double sum = 0.0;
  for (double x : {0.5, 3.0, -1.25}) sum += marlib::log_univariate_gaussian(x, 1.0, Num(2));
  EXPECT_NEAR(marlib::log_likelihood_of_feature_matrix(psi, m), sum, 1e-12);
}

// Two states over a Gaussian and a von Mises column.
const char* mixed_psi_text =
    "#(PSI mixed () 1 #(#((CONTINUOUS 1.0 0.8) (RADIAL 0.3 2.0)) #((CONTINUOUS 4.0 1.5) (RADIAL -1.0 0.7)))"
    " #(#(0.7 0.3) #(0.2 0.8)) #(0.6 0.4))";
// Six rows with one column per density. In row 4 the value 6.0 has log-density slopes of -(6 - 1)
// / 0.64 = -7.8 in state 0 and -(6 - 4) / 2.25 = -0.89 in state 1, so any weighting of the two
// states leaves a negative partial.
const char* mixed_matrix_text =
    "#(#(0.5 0.1) #(1.5 0.9) #(3.5 -0.4) #(4.2 -1.2) #(6.0 2.5) #(0.9 0.0))";

TEST(Gradients, ExactAgreesWithForwardDifferencesAtAModerateStep) {
  marlib::ScoringModel model = marlib::scoring_model_of_psi(rd(mixed_psi_text), 2);
  FeatureMatrix m = marlib::feature_matrix_of_value(rd(mixed_matrix_text));
  FeatureMatrix exact = marlib::d_log_likelihood_of_feature_matrix_d_feature_matrix(model, m);
  FeatureMatrix numeric = marlib::numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(model, m, Num(1e-6));
  // These are assertions because the loops and the fixed index at(4, 0) below rely on the shape.
  ASSERT_EQ(exact.rows, 6);
  ASSERT_EQ(exact.cols, 2);
  bool negative = false;
  for (std::size_t n = 0; n < exact.values.size(); ++n) {
    EXPECT_NEAR(exact.values[n], numeric.values[n], 1e-5 * std::max(1.0, std::fabs(exact.values[n]))) << n;
    negative = negative || exact.values[n] < 0;
  }
  // Each forward difference is that of a whole pass over a changed copy.
  double l0 = marlib::log_likelihood_of_feature_matrix(model, m);
  for (int t = 0; t < m.rows; ++t)
    for (int i = 0; i < m.cols; ++i) {
      // A fresh copy for each entry keeps exactly one value displaced at a time. The comparison is
      // for exact equality, so the step, the subtraction from l0 and the division must be done in
      // the same way as in the function under test.
      FeatureMatrix changed = m;
      changed.at(t, i) += 1e-6;
      EXPECT_EQ(numeric.at(t, i), (marlib::log_likelihood_of_feature_matrix(model, changed) - l0) / 1e-6) << t << i;
    }
  // 6.0 lies above both states' means: its partial is negative.
  EXPECT_LT(exact.at(4, 0), 0.0);
  EXPECT_TRUE(negative);
  // The forward differences follow *delta* on library values.
  Value saved = marlib::delta;
  // The overload on library values takes no step argument and reads this global instead. It is put
  // back right after the call so that other tests see the original step.
  marlib::delta = caldrakit::make_flonum(1e-6);
  Value g = marlib::numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(rd(mixed_psi_text), rd(mixed_matrix_text));
  marlib::delta = saved;
  EXPECT_DOUBLE_EQ(caldrakit::number_value(caldrakit::vector_ref(caldrakit::vector_ref(g, 4), 0)), numeric.at(4, 0));
}

// Each centre coordinate is moved by h, the whole movie is scored again, and the change in score
// is compared with the matching field of the gradient. The gradient has the movie's own shape: a
// vector of frames, each a list of ellipses whose fields hold partials.
TEST(Gradients, EllipseGradientFollowsTheScoreOfTheMovedEllipse) {
  // One object moving along a curve; speed and direction of motion.
  Value psi = rd(
      "#(PSI walk (MAGNITUDE-OF-THE-VELOCITY-VECTOR ORIENTATION-OF-THE-VELOCITY-VECTOR) 1"
      " #(#((CONTINUOUS 3.0 1.0) (RADIAL 0.2 1.5)) #((CONTINUOUS 5.0 2.0) (RADIAL 1.0 0.8)))"
      " #(#(0.8 0.2) #(0.3 0.7)) #(0.5 0.5))");
  std::string text = "#(";
  const double xs[] = {0, 3, 6.5, 9, 13, 16}, ys[] = {0, -1, -1.5, -3, -4, -6.5};
  for (int f = 0; f < 6; ++f)
    text += "(#(ELLIPSE " + std::to_string(xs[f]) + " " + std::to_string(ys[f]) + " 0.3 2.0 1.0)) ";
  text += ")";
  Value movie = rd(text);
  Value saved = marlib::delta;
  // The same step as h below, so both sides are taken at the same scale.
  marlib::delta = caldrakit::make_flonum(1e-6);
  Value g = marlib::d_log_likelihood_of_ellipse_movie_d_ellipse_movie(psi, movie);
  marlib::delta = saved;
  ASSERT_EQ(caldrakit::vector_length(g), 6u);
  double l0 = marlib::log_likelihood_of_ellipse_movie(psi, movie);
  const double h = 1e-6;
  for (int f = 0; f < 6; ++f) {
    Value partial = caldrakit::car(caldrakit::vector_ref(g, f));
    for (int field : {0, 1}) {
      // Writing the movie out and reading it back gives an independent copy. vector_set changes
      // the ellipse in place, so without the copy the displacements would pile up from one pass to
      // the next.
      Value moved = rd(w(movie));
      Value e = caldrakit::car(caldrakit::vector_ref(moved, f));
      // Slot 0 holds the ELLIPSE tag, hence the offset of 1: fields 0 and 1 are the centre's x and
      // y.
      caldrakit::vector_set(e, 1 + field, caldrakit::make_flonum(caldrakit::number_value(caldrakit::vector_ref(e, 1 + field)) + h));
      double expected = (marlib::log_likelihood_of_ellipse_movie(psi, moved) - l0) / h;
      EXPECT_NEAR(caldrakit::number_value(caldrakit::vector_ref(partial, 1 + field)), expected, 1e-4) << f << field;
    }
    // Nothing here reads the axes.
    EXPECT_EQ(caldrakit::number_value(caldrakit::ellipse_a(partial)), 0.0);
  }
}

TEST(EllipseArithmetic, SumsFieldByField) {
  Value e = rd("#(ELLIPSE 1 2.5 -3 4 5)");
  // With a count of 0 the result is the starting ellipse of inexact zeros. The function returns an
  // empty Value, which could not be added as an ellipse.
  Value zero = marlib::sum_ellipse([](std::int64_t) { return Value(); }, 0);
  EXPECT_EQ(w(zero), "#(ELLIPSE 0. 0. 0. 0. 0.)");
  // Adding the inexact zero turns exact fields inexact, so 1 prints as "1."; adding e to itself
  // keeps its exact fields exact.
  EXPECT_EQ(w(marlib::e_plus(e, zero)), "#(ELLIPSE 1. 2.5 -3. 4. 5.)");
  EXPECT_EQ(w(marlib::e_plus(e, e)), "#(ELLIPSE 2 5. -6 8 10)");
  EXPECT_EQ(w(marlib::k_times_e(Value(0.5), e)), "#(ELLIPSE 0.5 1.25 -1.5 2. 2.5)");
  // The index runs over 0, 1 and 2, so the factors add up to 3 and 2.5 becomes 7.5. The exact
  // fields come out inexact because the sum starts from inexact zeros.
  Value sum = marlib::sum_ellipse([&](std::int64_t i) { return marlib::k_times_e(Value(i), e); }, 3);
  EXPECT_EQ(w(sum), "#(ELLIPSE 3. 7.5 -9. 12. 15.)");
}

TEST(Scoring, DivisionsByZeroAndUnknownTypesStop) {
  as_program();
  const std::string divisor = "***** / Divisor is equal to 0: ";
  // The deviation is an exact 0 and the message shows "0"; the inexact 0.0 in the next check shows
  // "0.".
  Value psi = rd("#(PSI one (MAGNITUDE-OF-THE-VELOCITY-VECTOR) 1 #(#((CONTINUOUS 1 0))) #(#(1.0)) #(1.0))");
  EXPECT_EXIT(marlib::log_likelihood_of_feature_matrix(psi, rd("#(#(1.))")), testing::ExitedWithCode(1),
              leading_text(divisor + "0\n"));
  EXPECT_EXIT(marlib::log_univariate_gaussian(1.0, 1.0, Num(0.0)), testing::ExitedWithCode(1),
              leading_text(divisor + "0.\n"));
  Value ok = rd(mixed_psi_text);
  // Rows without columns and, below, a matrix without rows both end in a division by an exact zero
  // instead of returning a score or an empty gradient.
  EXPECT_EXIT(marlib::log_likelihood_of_feature_matrix(ok, rd("#(#() #())")), testing::ExitedWithCode(1),
              leading_text(divisor + "0\n"));
  EXPECT_EXIT(marlib::d_log_likelihood_of_feature_matrix_d_feature_matrix(ok, rd("#()")),
              testing::ExitedWithCode(1), leading_text(divisor + "0\n"));
  // The statement runs in a child process, so setting delta to zero there does not reach this
  // process and needs no restoring.
  EXPECT_EXIT(
      {
        marlib::delta = Value(0);
        marlib::numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(ok, rd(mixed_matrix_text));
      },
      testing::ExitedWithCode(1), leading_text(divisor + "0\n"));
  // An unknown density type stops by a different route from the divisions: exit code 255 and a
  // message that begins with the program's name.
  Value odd = rd("#(PSI odd () 1 #(#((DISCRETE 1 1))) #(#(1.0)) #(1.0))");
  EXPECT_EXIT(marlib::log_likelihood_of_feature_matrix(odd, rd("#(#(1.))")), testing::ExitedWithCode(255),
              exact_text("motiontest: This shouldn't happen\n"));
  // More columns than the psi has densities: the vector index error.
  EXPECT_EXIT(marlib::log_likelihood_of_feature_matrix(psi, rd("#(#(1. 2.))")), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF"));
}

}  // namespace
}  // namespace motiontest
