// Training with restarts, conversions between psis and native models,
// decoding into text, object orders, classification and ranking.
#include <cmath>
#include <string>

#include "core/error.h"
#include "core/search.h"
#include "motion/native_bridge.h"
#include "motion/psi.h"
#include "motion/test/motion_fixtures.h"
#include "motion/test/test_util.h"
#include "motion/training.h"

namespace motiontest {
namespace {

using caldratest::rd;
using marlib::TrainingOptions;

// Options for one object and one feature, fitted with uu states. A fit may converge from its first
// update on, once the relative gain falls below 1e-6, and is abandoned if ten updates don't get
// there.
TrainingOptions speed_options(int uu, std::int64_t restarts) {
  TrainingOptions o;
  o.kk = 1;
  o.uu = uu;
  o.features = rd("(MAGNITUDE-OF-THE-VELOCITY-VECTOR)");
  o.random = true;
  o.min_iterations = 1;
  o.max_iterations = 10;
  o.tolerance = 1e-6;
  o.restarts = restarts;
  return o;
}

// Positions 0, 1, 3, 6, 10 have the steps 1, 2, 3, 4, and the five frames give three observation
// rows, the speeds 2, 3 and 4. Their mean is 3 and their variance, divided by n and not by n - 1,
// is 2/3.
TEST(Training, OneStateFitIsTheSampleMeanAndDeviation) {
  Value movies = caldrakit::list({rd(line_movie_text({0, 1, 3, 6, 10}))});
  marlib::TrainedModel t = marlib::train_model_and_log_likelihood(movies, speed_options(1, 1));
  // With n = 3 and variance 2/3 the normal density gives -1.5 * ln(2 * pi * 2/3) - 1.5, about
  // -2.1486 - 1.5.
  EXPECT_NEAR(t.log_likelihood, -3.648617608766001, 1e-9);
  Value psi = marlib::model_to_psi(rd("walk"), rd("(MAGNITUDE-OF-THE-VELOCITY-VECTOR)"), Value(1), t.model);
  // The psi holds the numbers read from the model, so the native model can go before the checks
  // below.
  marlib::free_model(t.model);
  const Value& entry = caldrakit::vector_ref(caldrakit::vector_ref(marlib::psi_parameters(psi), 0), 0);
  EXPECT_EQ(w(caldrakit::car(entry)), "CONTINUOUS");
  EXPECT_NEAR(caldrakit::number_value(caldrakit::car(caldrakit::cdr(entry))), 3.0, 1e-9);
  EXPECT_NEAR(caldrakit::number_value(caldrakit::car(caldrakit::cdr(caldrakit::cdr(entry)))), std::sqrt(2.0 / 3.0), 1e-9);
  EXPECT_EQ(w(marlib::psi_a(psi)), "#(#(1.))");
  EXPECT_EQ(w(marlib::psi_b(psi)), "#(1.)");
}

// Zero restarts skip the training loop altogether, while a limit of zero updates leaves each of
// the three restarts before its first update. Either way no score replaces the initial minus
// infinity.
TEST(Training, NoRestartOrOnlyAbandonedOnesGiveMinusInfinity) {
  Value movies = caldrakit::list({rd(line_movie_text({0, 1, 3, 6, 10}))});
  // Counted after the movie is read, so that only what training allocates can change the number.
  std::size_t live = marlib::live_native_objects();
  EXPECT_EQ(marlib::train_log_likelihood(movies, speed_options(2, 0)), -INFINITY);
  TrainingOptions abandon = speed_options(2, 3);
  abandon.max_iterations = 0;
  EXPECT_EQ(marlib::train_log_likelihood(movies, abandon), -INFINITY);
  // Everything made is freed again.
  EXPECT_EQ(marlib::live_native_objects(), live);
}

// Trains one two-state psi for each class on three movies, then classifies a movie of each class
// made with seed 51, which training did not use.
TEST(Training, SyntheticClassesAreLearntAndTellApart) {
  // Class "speeds-up": slow, then fast; class "slows-down": the reverse.
  auto movie = [](bool speeds_up, unsigned seed) {
    std::vector<double> slow = walk(1.0, 12, seed), fast = walk(8.0, 12, seed + 7), xs = {};
    const std::vector<double>& first = speeds_up ? slow : fast;
    const std::vector<double>& second = speeds_up ? fast : slow;
    for (double x : first) xs.push_back(x);
    // The second walk is shifted past the last position of the first by 8 or 1, the step its own
    // walk was made with, so the join itself does not add a speed foreign to both halves.
    for (double x : second) xs.push_back(first.back() + (speeds_up ? 8.0 : 1.0) + x);
    return rd(line_movie_text(xs));
  };
  TrainingOptions o = speed_options(2, 3);
  o.upper_triangular = true;
  o.min_iterations = 2;
  o.max_iterations = 200;
  o.tolerance = 1e-5;
  Value features = o.features;
  Value psis = caldrakit::kNil;
  for (bool speeds_up : {false, true}) {
    Value movies = caldrakit::list({movie(speeds_up, 11), movie(speeds_up, 23), movie(speeds_up, 37)});
    marlib::TrainedModel t = marlib::train_model_and_log_likelihood(movies, o);
    ASSERT_TRUE(std::isfinite(t.log_likelihood));
    // Consing puts "up", trained last, at the front of the list. The names come back as UP and
    // DOWN because the reader folds symbols to upper case.
    psis = caldrakit::cons(marlib::model_to_psi(rd(speeds_up ? "up" : "down"), features, Value(1), t.model), psis);
    marlib::free_model(t.model);
  }
  for (bool speeds_up : {true, false}) {
    Value m = marlib::classify_ellipse_movie(psis, movie(speeds_up, 51), marlib::a_permutation1);
    EXPECT_EQ(w(marlib::psi_name(marlib::match_psi(m))), speeds_up ? "UP" : "DOWN");
    EXPECT_EQ(w(marlib::match_permutation(m)), "(0)");
  }
}

// The first movie has one object and fits the options, the second has two. The check therefore has
// to look past the head of the list.
TEST(Training, MoviesMustHaveTheModelsNumberOfEllipses) {
  as_program();
  Value movies = caldrakit::list({rd(line_movie_text({0, 1, 3, 6})), rd(objects_movie_text({{0, 1, 2}, {0, 2, 4}}))});
  EXPECT_EXIT(marlib::train_model(movies, speed_options(1, 1)), testing::ExitedWithCode(255),
              exact_text("motiontest: Model and movie have different numbers of ellipses\n"));
}

// Two states with two features each, one of either type. The zero in the transition matrix also
// has to survive the way through the native model.
TEST(Conversions, PsiThroughANativeModelAndBack) {
  Value psi = rd(
      "#(PSI p (MAGNITUDE-OF-THE-VELOCITY-VECTOR ORIENTATION-OF-THE-VELOCITY-VECTOR) 1"
      " #(#((CONTINUOUS 2.5 0.75) (RADIAL -0.5 3.0)) #((CONTINUOUS -1 2) (RADIAL 1.25 0.5)))"
      " #(#(0.25 0.75) #(1 0)) #(0.4 0.6))");
  EXPECT_EQ(marlib::psi_ii(psi), 2);
  EXPECT_EQ(marlib::psi_uu(psi), 2);
  Value model = marlib::psi_to_model(psi);
  Value back = marlib::model_to_psi(marlib::psi_name(psi), marlib::psi_features(psi), Value(1), model);
  marlib::free_model(model);
  // The name, the features and the object count are handed to model_to_psi unchanged, so only the
  // three parts that pass through the native model are compared.
  Value original[] = {marlib::psi_parameters(psi), marlib::psi_a(psi), marlib::psi_b(psi)};
  Value copied[] = {marlib::psi_parameters(back), marlib::psi_a(back), marlib::psi_b(back)};
  // Equal up to the rounding of logarithm and exponential.
  std::function<void(const Value&, const Value&)> same = [&](const Value& x, const Value& y) {
    // Numbers are compared by value, not by text, since an integer such as -1 may come back as a
    // float.
    if (caldrakit::number_p(x)) {
      EXPECT_NEAR(caldrakit::number_value(y), caldrakit::number_value(x), 1e-12);
    } else if (caldrakit::vector_p(x)) {
      // ASSERT_EQ leaves only the current call of the lambda, which is enough to keep the loop
      // below from indexing past a shorter vector.
      ASSERT_EQ(caldrakit::vector_length(y), caldrakit::vector_length(x));
      for (std::size_t i = 0; i < caldrakit::vector_length(x); ++i)
        same(caldrakit::vector_ref(x, std::int64_t(i)), caldrakit::vector_ref(y, std::int64_t(i)));
    } else if (caldrakit::pair_p(x)) {
      same(caldrakit::car(x), caldrakit::car(y));
      same(caldrakit::cdr(x), caldrakit::cdr(y));
    } else {
      EXPECT_EQ(w(y), w(x));
    }
  };
  for (int i = 0; i < 3; ++i) same(original[i], copied[i]);

  as_program();
  // A feature type that is neither CONTINUOUS nor RADIAL stops the conversion.
  Value odd = rd("#(PSI odd () 1 #(#((DISCRETE 1 1))) #(#(1.0)) #(1.0))");
  EXPECT_EXIT(marlib::psi_to_model(odd), testing::ExitedWithCode(255),
              exact_text("motiontest: Unrecognized feature type\n"));
}

TEST(StateSequences, DecodingChecksAndTheTextOfASequence) {
  as_program();
  Value psi = rd(hand_psi_text);
  Value two = rd(objects_movie_text({{0, 0, 0, 10}, {0, 1, 2, 3}}));
  EXPECT_EXIT(marlib::best_state_sequence_of_ellipse_movie(psi, two), testing::ExitedWithCode(255),
              exact_text("motiontest: Model and movie have different numbers of ellipses\n"));
  EXPECT_EXIT(marlib::c_log_likelihood_of_ellipse_movie(psi, two), testing::ExitedWithCode(255),
              exact_text("motiontest: Model and movie have different numbers of ellipses\n"));
  // The zero row count is tested before the other two arguments are used, so plain numbers can
  // stand where a model and a matrix belong.
  EXPECT_EXIT(marlib::best_states(Value(0), Value(1), Value(2)), testing::ExitedWithCode(255),
              exact_text("motiontest: BEST-STATES: movie has zero length\n"));

  struct Case {
    const char* sequence;
    int offset;
    const char* text;
  };
  // A printed frame is delta + offset + 2: delta 3 prints 5, and delta 0 with offset 10 prints 12.
  // In the long sequence eight pieces of 7 characters and two of 8 fill 72 columns, and the next 8
  // would pass 75, so the line breaks there. The 71-character symbol makes a piece of 77, which
  // gets a break even at the start of the text.
  const Case cases[] = {
      {"#(STATE-SEQUENCE #(4) #())", 0, "4"},
      {"#(STATE-SEQUENCE #(0 2 1) #(3 7))", 0, "0 -5-> 2 -9-> 1"},
      {"#(STATE-SEQUENCE #(1 0) #(0))", 10, "1 -12-> 0"},
      {"#(STATE-SEQUENCE #(0 1 0 1 0 1 0 1 0 1 0 1 0) #(0 1 2 3 4 5 6 7 8 9 10 11))", 0,
       "0 -2-> 1 -3-> 0 -4-> 1 -5-> 0 -6-> 1 -7-> 0 -8-> 1 -9-> 0 -10-> 1 -11-> \n0 -12-> 1 -13-> 0"},
      {"#(STATE-SEQUENCE #(A123456789B123456789C123456789D123456789E123456789F123456789G123456789H 2) #(0))", 0,
       "\nA123456789B123456789C123456789D123456789E123456789F123456789G123456789H -2-> 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(marlib::format_state_sequence(rd(c.sequence), Value(c.offset)), c.text) << c.sequence;
}

// Runs a generator to its end and returns the orders it yields as a list, in the order they came.
Value candidates(caldrakit::Flow (*generator)(std::int64_t, std::int64_t, caldrakit::Cont<const Value&>),
                 std::int64_t m, std::int64_t k) {
  return caldrakit::collect_all([&](caldrakit::Cont<const Value&> yield) { return generator(m, k, yield); });
}

// The first argument is the number of objects the model wants, the second the number the movie
// has. The exact sequence matters, because classification keeps the first of equal scores.
TEST(Permutations, GeneratorsInTheirOrders) {
  EXPECT_EQ(w(candidates(marlib::a_permutation1, 3, 3)), "((0 1 2))");
  EXPECT_EQ(w(candidates(marlib::a_permutation1, 2, 3)), "()");
  EXPECT_EQ(w(candidates(marlib::a_permutation2, 3, 3)), "((0 1 2) (1 0 2) (1 2 0) (0 2 1) (2 0 1) (2 1 0))");
  EXPECT_EQ(w(candidates(marlib::a_permutation2, 2, 3)), "()");
  EXPECT_EQ(w(candidates(marlib::a_permutation3, 2, 3)), "((0 1) (1 0) (0 2) (2 0) (1 2) (2 1))");
  EXPECT_EQ(w(candidates(marlib::a_permutation3, 4, 3)), "()");
  EXPECT_EQ(w(candidates(marlib::a_permutation3, 2, 2)), w(candidates(marlib::a_permutation2, 2, 2)));

  Value movie = rd("#((A B C) (D E F))");
  // A permutation lists source positions, so (2 0) takes C and then A, and leaves B out.
  EXPECT_EQ(w(marlib::apply_permutation(rd("(2 0)"), movie)), "#((C A) (F D))");
  EXPECT_EQ(w(movie), "#((A B C) (D E F))");
  // The list of permutations sets the length of the result: one permutation with two movies gives
  // one movie.
  EXPECT_EQ(w(marlib::apply_permutations(rd("((1))"), caldrakit::list({movie, movie}))), "(#((B) (E)))");
}

// Two objects' speeds, the same density for both.
std::string pair_psi_text(const char* name, double mean) {
  std::string d = "(CONTINUOUS " + std::to_string(mean) + " 1.0)";
  return std::string("#(PSI ") + name + " (MAGNITUDE-OF-THE-VELOCITY-VECTOR) 2 #(#(" + d + " " + d +
         ")) #(#(1.0)) #(1.0))";
}

// Both psis have the same density for both objects, so neither the choice of psi nor the order of
// objects changes the score. Only the rule for ties decides the result.
TEST(Classification, TiesKeepTheEarlierPsiAndPermutation) {
  Value movie = rd(objects_movie_text({walk(2, 6, 3), walk(3, 6, 5)}));
  Value first = rd(pair_psi_text("first", 2.5)), second = rd(pair_psi_text("second", 2.5));
  Value m = marlib::classify_ellipse_movie(caldrakit::list({first, second}), movie, marlib::a_permutation2);
  EXPECT_TRUE(caldrakit::eq_p(marlib::match_psi(m), first));
  EXPECT_EQ(w(marlib::match_permutation(m)), "(0 1)");
  EXPECT_DOUBLE_EQ(caldrakit::number_value(marlib::match_log_likelihood(m)),
                   marlib::log_likelihood_of_ellipse_movie(first, movie));
}

// The psi with one object gets no candidate order for a movie of two, so it is left out of the
// ranking. When it is the only psi, both functions stop.
TEST(Classification, RankingAndPsisOfOtherEllipseCounts) {
  as_program();
  Value movie = rd(objects_movie_text({walk(2, 6, 3), walk(3, 6, 5)}));
  Value single = rd(hand_psi_text), near = rd(pair_psi_text("near", 2.5)), far = rd(pair_psi_text("far", 9.0));
  // The worse psi comes first in the input, so the expected order must come from sorting by score.
  Value ranked = marlib::rank_ellipse_movie(caldrakit::list({far, single, near}), movie, marlib::a_permutation2);
  ASSERT_EQ(caldrakit::length(ranked), 2u);
  EXPECT_EQ(w(marlib::psi_name(marlib::match_psi(caldrakit::car(ranked)))), "NEAR");
  EXPECT_EQ(w(marlib::psi_name(marlib::match_psi(caldrakit::car(caldrakit::cdr(ranked))))), "FAR");
  Value m = marlib::classify_ellipse_movie(caldrakit::list({single, far, near}), movie, marlib::a_permutation1);
  EXPECT_EQ(w(marlib::psi_name(marlib::match_psi(m))), "NEAR");
  EXPECT_EXIT(marlib::classify_ellipse_movie(caldrakit::list({single}), movie, marlib::a_permutation2),
              testing::ExitedWithCode(255), exact_text("motiontest: No model has same number of ellipses as movie\n"));
  EXPECT_EXIT(marlib::rank_ellipse_movie(caldrakit::list({single}), movie, marlib::a_permutation1),
              testing::ExitedWithCode(255), exact_text("motiontest: No model has same number of ellipses as movie\n"));
}

}  // namespace
}  // namespace motiontest
