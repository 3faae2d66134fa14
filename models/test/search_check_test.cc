// The model search in the check mode of the stability test: every program
// a shortcut answers (a kept verdict, the answer of an equal program or of
// one lp_solve stores alike) is put to lp_solve as well, and an answer
// that is not lp_solve's fails the test that searched, with the frame and
// the program (the programs, which install no handler, stop the run).
// The frames are dense: a hand over blocks on a table, gaps between the
// objects of 0 to 10 pixels (around the contact tolerance), edges tilted a
// few degrees or lying exactly on each other.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/printer.h"
#include "models/parameters.h"
#include "models/search.h"
#include "stability/lp.h"

namespace marlib {
namespace {

using caldrakit::Num;

// Frames of 3 to 6 objects as a tracker lists them: the hand first, then
// 1 to 4 blocks, the table last; coordinates to three decimals.
class DenseScenes {
 public:
  explicit DenseScenes(unsigned seed) : rng_(seed) {}

  PolygonFrame frame(int objects) {
    struct Block {
      Polygon outline;
      double x0, x1, top;
    };
    std::vector<Block> blocks;
    const double table_top = 190;
    auto place = [&](double cx, double support, double w, double h) {
      // Resting on `support` with a gap, level or tilted.
      double tilt = chance(0.45) ? uniform(-4, 4) * M_PI / 180 : 0.0;
      double lift = gap();
      std::vector<std::pair<double, double>> corners = {{-w / 2, -h}, {w / 2, -h}, {w / 2, 0}, {-w / 2, 0}};
      double lowest = -1e9;
      for (auto& [x, y] : corners) {
        double rx = std::cos(tilt) * x - std::sin(tilt) * y, ry = std::sin(tilt) * x + std::cos(tilt) * y;
        x = rx;
        y = ry;
        lowest = std::max(lowest, y);
      }
      Polygon p;
      double x0 = 1e9, x1 = -1e9, top = 1e9;
      for (auto [x, y] : corners) {
        double px = round3(cx + x), py = round3(support - lift + y - lowest);
        p.push_back(Point(Num(px), Num(py)));
        x0 = std::min(x0, px);
        x1 = std::max(x1, px);
        top = std::min(top, py);
      }
      blocks.push_back({p, x0, x1, top});
    };
    const int count = objects - 2;
    if (chance(0.4)) {
      // A stack.
      double cx = uniform(110, 200), support = table_top, half = uniform(18, 30);
      for (int k = 0; k < count; ++k) {
        double w = 2 * half, h = uniform(16, 36);
        place(cx, support, w, h);
        support = blocks.back().top;
        cx += uniform(-0.3, 0.3) * w;
        half = std::max(8.0, half * uniform(0.6, 1.05));
      }
    } else {
      // A row, its neighbours a gap apart or touching, and now and then
      // the last block on an earlier one.
      double x = uniform(30, 70);
      for (int k = 0; k < count; ++k) {
        double w = uniform(16, 40), h = uniform(16, 40);
        if (k == count - 1 && k > 0 && chance(0.4)) {
          const Block& under = blocks[std::size_t(integer(0, int(blocks.size()) - 1))];
          place((under.x0 + under.x1) / 2 + uniform(-8, 8), under.top, std::min(w, under.x1 - under.x0), h);
          break;
        }
        place(x + w / 2, table_top, w, h);
        x = blocks.back().x1 + gap();
      }
    }
    // The hand: a triangle or a hexagon just over a block, or over the gap
    // between two.
    const Block& under = blocks[std::size_t(integer(0, int(blocks.size()) - 1))];
    double cx = chance(0.3) ? under.x1 : uniform(under.x0, under.x1), bottom = under.top - gap();
    double size = uniform(8, 16);
    std::vector<std::pair<double, double>> hand;
    if (chance(0.5)) {
      hand = {{cx - size / 2, bottom - 2 * size}, {cx + size / 2, bottom - 2 * size}, {cx, bottom}};
    } else {
      double half = size / 2;
      hand = {{cx - half, bottom - 2 * size}, {cx + half, bottom - 2 * size}, {cx + size, bottom - size},
              {cx + half, bottom},           {cx - half, bottom},           {cx - size, bottom - size}};
    }
    PolygonFrame f;
    Polygon h;
    for (auto [x, y] : hand) h.push_back(Point(Num(round3(x)), Num(round3(y))));
    f.push_back(h);
    for (const Block& b : blocks) f.push_back(b.outline);
    f.push_back({Point(Num(23), Num(190)), Point(Num(289), Num(190)), Point(Num(289), Num(224)),
                 Point(Num(23), Num(224))});
    return f;
  }

 private:
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  // No gap a third of the time (the edges lie on each other), else up to
  // 10 pixels.
  double gap() { return chance(0.33) ? 0.0 : uniform(0, 10); }
  static double round3(double x) { return std::round(x * 1000) / 1000; }

  std::mt19937 rng_;
};

std::string text_of(const PolygonFrame& f) {
  return caldrakit::write_to_string(caldrakit::polygon_frame_to_value(f));
}

// The check mode for the length of a test: the options given, in check
// mode, for the searches of the test.  A disagreement the search hands
// over is kept, and the search goes on; report() fails the test once for
// each kept since it was last called, naming the frame searched, and the
// destructor fails it for any left unreported.
class CheckMode {
 public:
  explicit CheckMode(const StabilityOptions& options) : options_(options) {
    disagreements().clear();
    options_.check_shortcuts = true;
    options_.check_failed = &keep;
  }
  ~CheckMode() { report("searched last"); }
  const StabilityOptions& options() const { return options_; }
  CheckMode(const CheckMode&) = delete;
  CheckMode& operator=(const CheckMode&) = delete;

  void report(const std::string& frame) {
    std::lock_guard<std::mutex> hold(lock());
    for (const std::string& what : disagreements()) ADD_FAILURE() << "In the frame " << frame << ":\n" << what;
    disagreements().clear();
  }

 private:
  StabilityOptions options_;
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& disagreements() {
    static std::vector<std::string> kept;
    return kept;
  }
  static void keep(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock());
    disagreements().push_back(what);
  }
};

// A disagreement fails the test that met it, with the frame and the
// program, and ends nothing: a program handed over as a shortcut's with
// the answer lp_solve does not give it.
TEST(SearchCheckMode, ADisagreementFailsTheTestWithTheFrameAndTheProgram) {
  Presolved p;
  p.a = LpMatrix(2, 2);
  p.a.a = {1, -1, -1, -2};
  p.c = {1, 1};
  const bool lp_solve = lp_solve_answer(p, StabilityOptions{});
  const std::string program = caldrakit::write_to_string(presolved_to_value(p));
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    CheckMode check(StabilityOptions{});
    lp_check_shortcut(check.options(), "planted answer", p, lp_solve);  // agrees
    check.report("#(agreed)");
    lp_check_shortcut(check.options(), "planted answer", p, !lp_solve);
    check.report("#(planted)");
    lp_check_shortcut(check.options(), "planted answer", p, !lp_solve);
  }
  ASSERT_EQ(failures.size(), 2);
  for (int k = 0; k < 2; ++k) {
    const std::string message = failures.GetTestPartResult(k).message();
    EXPECT_TRUE(failures.GetTestPartResult(k).nonfatally_failed());
    EXPECT_NE(message.find(k == 0 ? "In the frame #(planted):" : "In the frame searched last:"), std::string::npos)
        << message;
    EXPECT_NE(message.find(std::string("The stability test's planted answer answered ") +
                           (lp_solve ? "stable where lp_solve answers unstable" : "unstable where lp_solve answers stable")),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(program), std::string::npos) << message;
  }
}

// The search in the default mode, with -fast and with -cheap, with the
// memo on and off, over frames of every size; an answer that is not
// lp_solve's fails the test, with the frame and the program.
// The frames of the first group meet programs that lp_solve cannot invert
// and programs that lp_solve calls stable while programs with more of
// their rows are unstable.
struct Group {
  const char* name;
  unsigned seed;
  int frames;
  bool fast, cheap, memo;
};

void PrintTo(const Group& g, std::ostream* os) {
  *os << g.frames << " frames, seed " << g.seed << (g.cheap ? ", -cheap" : g.fast ? ", -fast" : ", default")
      << (g.memo ? ", memo" : ", no memo");
}

class SearchCheck : public ::testing::TestWithParam<Group> {
 protected:
  void TearDown() override {
    fast_p = false;
    cheap_p = false;
  }
};

TEST_P(SearchCheck, EveryShortcutAnswersAsLpSolve) {
  const Group& g = GetParam();
  fast_p = g.fast || g.cheap;
  cheap_p = g.cheap;
  StabilityOptions options;
  options.memo = g.memo;
  options.switches.fast = fast_p;
  options.switches.cheap = cheap_p;
  DenseScenes scenes(g.seed);
  CheckMode check(options);
  const long checked = lp_checked_shortcuts();
  int with_models = 0;
  for (int k = 0; k < g.frames; ++k) {
    const int objects = 3 + k % 4;
    PolygonFrame frame = scenes.frame(objects);
    testing::internal::CaptureStdout();
    ModelList models = simplified_minimal_polygon_kinematic_models(frame, check.options());
    testing::internal::GetCapturedStdout();
    check.report(std::to_string(k) + " " + text_of(frame));
    with_models += !models.empty();
  }
  // The frames gave models, and shortcuts were met and checked.
  EXPECT_GT(with_models, g.frames / 2);
  EXPECT_GT(lp_checked_shortcuts() - checked, g.frames);
}

INSTANTIATE_TEST_SUITE_P(DenseScenes, SearchCheck,
                         ::testing::Values(Group{"default_memo", 45u, 100, false, false, true},
                                           Group{"default_no_memo", 46u, 20, false, false, false},
                                           Group{"fast_memo", 47u, 120, true, false, true},
                                           Group{"cheap_memo", 48u, 120, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlib
