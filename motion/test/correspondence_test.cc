// The object-correspondence search: placements, the local search, their
// progress lines and their stops.
#include <string>

#include "core/error.h"
#include "motion/correspondence.h"
#include "motion/test/motion_fixtures.h"
#include "motion/test/test_util.h"

namespace motiontest {
namespace {

using caldratest::rd;
using marlib::TrainingOptions;

// One state over the speeds of kk objects: scores do not depend on the
// random start.
TrainingOptions options(int kk) {
  TrainingOptions o;
  o.kk = kk;
  o.uu = 1;
  // Speed is the only feature, so the objects can be told apart by how fast they move, not by
  // where they are.
  o.features = rd("(MAGNITUDE-OF-THE-VELOCITY-VECTOR)");
  o.random = true;
  o.min_iterations = 1;
  o.max_iterations = 20;
  o.tolerance = 1e-6;
  o.restarts = 1;
  return o;
}

// A slow and a fast object, listed in the given order, with a third, still
// one when `extra` is set.
Value movie(bool slow_first, unsigned seed, bool extra = false) {
  std::vector<std::vector<double>> objects = {walk(1.0, 8, seed), walk(6.0, 8, seed + 3)};
  // Each walk is made before the swap, so its seed stays with its object and slow_first changes
  // only the order of listing.
  if (!slow_first) std::swap(objects[0], objects[1]);
  // Added after the swap, so the still object has index 2 in either order.
  if (extra) objects.push_back(walk(0.0, 8, seed + 5));
  return rd(objects_movie_text(objects));
}

std::string verbose_run(const std::function<void()>& run) {
  marlib::verbose_p = true;
  testing::internal::CaptureStdout();
  run();
  // Flushed before the capture ends, so that buffered progress lines are part of the returned
  // text.
  caldrakit::flush_stdout();
  marlib::verbose_p = false;
  return testing::internal::GetCapturedStdout();
}

TEST(ObjectCorrespondence, LocalSearchFromTheIdentityPutsASwappedMovieRight) {
  // Only the second movie lists the fast object first, so only its entry should become (1 0).
  Value movies = caldrakit::list({movie(true, 1), movie(false, 2), movie(true, 3), movie(true, 4)});
  std::string out = verbose_run([&] {
    Value result = marlib::external_correspondence2(movies, options(2), marlib::a_permutation2);
    EXPECT_EQ(w(result), "((0 1) (1 0) (0 1) (0 1))");
  });
  // Two passes over the four positions; the change is shown with the
  // assignment before and after it.
  EXPECT_EQ(out.find("l = 0\n"), 0u);
  // Position 0 following position 3 shows a second pass, made because the first one changed an
  // entry.
  EXPECT_NE(out.find("\nl = 3\nl = 0\n"), std::string::npos);
  // The change is printed ahead of "l = 2", which places it at position 1, the swapped movie.
  EXPECT_NE(out.find("\n((0 1) (0 1) (0 1) (0 1))\n(0 1) -> (1 0)\n((0 1) (1 0) (0 1) (0 1))\nl = 2\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Permutation"), std::string::npos);
  EXPECT_EQ(out.find("Ellipse movie"), std::string::npos);
  // Already aligned movies stay as they are.
  Value aligned = caldrakit::list({movie(true, 1), movie(true, 3), movie(true, 4)});
  EXPECT_EQ(w(marlib::external_correspondence2(aligned, options(2), marlib::a_permutation2)), "((0 1) (0 1) (0 1))");
}

TEST(ObjectCorrespondence, PlacementsFollowedByTheLocalSearchAgreeOnTheOddMovie) {
  Value movies = caldrakit::list({movie(true, 1), movie(false, 2), movie(true, 3), movie(true, 4)});
  for (auto search : {marlib::external_correspondence3, marlib::external_correspondence3a}) {
    std::vector<Value> entries = caldrakit::list_to_vector(search(movies, options(2), marlib::a_permutation2));
    ASSERT_EQ(entries.size(), 4u);
    // Only agreement is checked, because either object may come first: (0 1) (1 0) (0 1) (0 1) and
    // its mirror image (1 0) (0 1) (1 0) (1 0) both pass.
    EXPECT_TRUE(caldrakit::equal_p(entries[0], entries[2]));
    EXPECT_TRUE(caldrakit::equal_p(entries[0], entries[3]));
    EXPECT_FALSE(caldrakit::equal_p(entries[0], entries[1]));
  }
}

TEST(ObjectCorrespondence, SequentialPlacementWithTheIdentityGenerator) {
  as_program();
  Value movies = caldrakit::list({movie(true, 1), movie(false, 2)});
  std::string out;
  out = verbose_run([&] {
    // With this generator the second movie keeps (0 1) although its objects are listed the other
    // way round.
    EXPECT_EQ(w(marlib::external_correspondence1(movies, options(2), marlib::a_permutation1)), "((0 1) (0 1))");
  });
  // One pair of lines for each of the two movies, and nothing else.
  EXPECT_EQ(out, "Permutation\nEllipse movie\nPermutation\nEllipse movie\n");
  // The movies hold 2, 3 and 2 ellipses. Each reaches kk = 2, yet the search stops here.
  Value uneven = caldrakit::list({movie(true, 1), movie(false, 2, true), movie(true, 3)});
  EXPECT_EXIT(marlib::external_correspondence1(uneven, options(2), marlib::a_permutation1),
              testing::ExitedWithCode(255), exact_text("motiontest: Some movie has insufficient ellipses\n"));
}

TEST(ObjectCorrespondence, PairFirstPlacementStartsFromTheFirstKkEllipses) {
  as_program();
  // Three ellipses per movie with kk = 2, so each entry has to leave one out.
  Value movies = caldrakit::list({movie(true, 1, true), movie(false, 2, true), movie(true, 3, true)});
  std::string out = verbose_run([&] {
    std::vector<Value> entries =
        caldrakit::list_to_vector(marlib::external_correspondence1a(movies, options(2), marlib::a_permutation3));
    // A failure here returns from the lambda only; the checks after verbose_run still run.
    ASSERT_EQ(entries.size(), 3u);
    int identities = 0;
    for (const Value& e : entries) {
      EXPECT_EQ(caldrakit::length(e), 2u);
      // The comparison adds 1 for each movie left in its listed order; at least one must be, as
      // the starting point.
      identities += w(e) == "(0 1)";
    }
    EXPECT_GE(identities, 1);
    // The same object first in every movie's order, the still one left out.
    EXPECT_EQ(w(entries[0]), w(entries[2]));
    // Movie 1 lists its moving objects in the opposite order to movie 0, so when entry 0 is (0 1)
    // it must be (1 0), and otherwise (0 1).
    EXPECT_EQ(w(entries[1]), w(entries[0]) == "(0 1)" ? "(1 0)" : "(0 1)");
  });
  // Counts the matches; advancing at by one keeps find from returning the same match again. Three
  // movies give two lines here, while the sequential placement above prints one per movie.
  std::size_t lines = 0, at = 0;
  while ((at = out.find("Ellipse movie\n", at)) != std::string::npos) ++lines, ++at;
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(out.find("Permutation\n"), 0u);
  EXPECT_EXIT(marlib::external_correspondence1a(caldrakit::list({movie(true, 1)}), options(2), marlib::a_permutation2),
              testing::ExitedWithCode(255), exact_text("motiontest: There must be at least two ellipse movies\n"));
  // An empty list is stopped by the same message as a single movie, here through the search that
  // adds the local pass.
  EXPECT_EXIT(marlib::external_correspondence3a(caldrakit::kNil, options(2), marlib::a_permutation2),
              testing::ExitedWithCode(255), exact_text("motiontest: There must be at least two ellipse movies\n"));
}

TEST(ObjectCorrespondence, IdentityStartRefusesAMovieWithTooFewEllipses) {
  as_program();
  // The first movie has exactly the two ellipses that kk asks for, so the refusal comes from the
  // second.
  Value movies = caldrakit::list({movie(true, 1), rd(line_movie_text({0, 1, 2, 3}))});
  EXPECT_EXIT(marlib::external_correspondence2(movies, options(2), marlib::a_permutation2),
              testing::ExitedWithCode(255), exact_text("motiontest: Some movie has insufficient ellipses\n"));
}

}  // namespace
}  // namespace motiontest
