// The capture's waits over a scripted tracker: the counter moves on by a
// chosen number of frames at every sleep, the motion flags are a table.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "recognition/stretch.h"

namespace {

using recognition::Stretch;
using recognition::TrackerView;
using recognition::Wait;

struct AbortSeen {};

// motion: one character per slot, 'M' moving; steps: the counter's advance
// at each sleep, the last repeated; abort_after: sleeps before an Abort.
struct Script {
  explicit Script(std::string m) : motion(std::move(m)) {}
  std::string motion;
  std::vector<int> steps{1};
  int counter = -1;
  int sleeps = 0;
  int abort_after = -1;
  std::vector<int> objects;

  TrackerView view() {
    TrackerView v;
    v.current_frame = [this] { return counter; };
    v.motion_p = [this](int s) { return s >= 0 && s < int(motion.size()) && motion[std::size_t(s)] == 'M'; };
    v.object_count = [this](int s) { return s >= 0 && s < int(objects.size()) ? objects[std::size_t(s)] : 0; };
    v.sleep = [this](long us) {
      EXPECT_EQ(us, 33333);
      int step = steps[std::min<std::size_t>(std::size_t(sleeps), steps.size() - 1)];
      ++sleeps;
      counter = std::min(counter + step, int(motion.size()) - 1);
      if (sleeps > 100000) throw std::runtime_error("the wait never ended");
    };
    v.abort_p = [this] { return abort_after >= 0 && sleeps >= abort_after; };
    v.on_abort = [] { throw AbortSeen{}; };
    return v;
  }
};

std::string frames(std::initializer_list<std::pair<char, int>> runs) {
  std::string s;
  for (auto [c, n] : runs) s += std::string(std::size_t(n), c);
  return s;
}

TEST(Waits, MotionNeedsTwoOfThreeFrames) {
  // One moving frame alone never starts the event; two of three do.
  Script s{frames({{'.', 10}, {'M', 1}, {'.', 10}, {'M', 1}, {'.', 1}, {'M', 1}, {'.', 30}})};
  s.counter = 0;
  EXPECT_EQ(recognition::wait_until(s.view(), Wait::MOTION), 23);
}

TEST(Waits, DecidedAtASlotAsTheWaitDecidesThere) {
  // The slots of 0 .. 29 at which the wait's window ending there decides.
  struct Case {
    Wait wait;
    std::string motion;
    std::vector<int> decided;
  };
  const std::string stray = frames({{'.', 2}, {'M', 1}, {'.', 1}, {'M', 1}, {'.', 2}, {'M', 2}, {'.', 21}});
  const Case cases[] = {
      {Wait::MOTION, stray, {4, 8, 9}},
      {Wait::MOTION, frames({{'M', 2}, {'.', 28}}), {1, 2}},
      // Slots before 0 are still: at most one moving frame in fifteen.
      {Wait::NO_MOTION, frames({{'M', 5}, {'.', 25}}), {0, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
  };
  for (const Case& c : cases) {
    Script s{c.motion};
    const TrackerView v = s.view();
    std::vector<int> decided;
    for (int k = 0; k < 30; ++k)
      if (recognition::decided_at(v, c.wait, k)) decided.push_back(k);
    EXPECT_EQ(decided, c.decided) << c.motion;
  }
  // The motion wait begun at a slot before the last motion ends at the
  // first slot of its window or after where decided_at holds.
  Script s{stray};
  for (int start = 0; start <= 6; ++start) {
    s.counter = start;
    s.sleeps = 0;
    const int end = recognition::wait_until(s.view(), Wait::MOTION);
    int first = start + 3;
    while (!recognition::decided_at(s.view(), Wait::MOTION, first)) ++first;
    EXPECT_EQ(end, first) << start;
  }
}

TEST(Waits, StillnessAllowsOneMovingFrameInFifteen) {
  // From slot 0 on: moving until 20, then one stray moving frame at 30.
  Script s{frames({{'M', 20}, {'.', 10}, {'M', 1}, {'.', 40}})};
  s.counter = 0;
  // Slots 20..34 hold one moving frame (30): done at 34.
  EXPECT_EQ(recognition::wait_until(s.view(), Wait::NO_MOTION), 34);
  Script two{frames({{'M', 20}, {'.', 5}, {'M', 1}, {'.', 5}, {'M', 1}, {'.', 40}})};
  two.counter = 0;
  // Two moving frames (25, 31) keep it waiting until 25 leaves the window.
  EXPECT_EQ(recognition::wait_until(two.view(), Wait::NO_MOTION), 40);
}

TEST(Waits, DecisionOnlyAfterTheWindowSinceTheWaitBegan) {
  Script s{frames({{'M', 40}})};
  s.counter = 20;
  EXPECT_EQ(recognition::wait_until(s.view(), Wait::MOTION), 23);
  // A counter that jumps several frames per sleep decides at the first
  // reading past the window.
  Script fast{frames({{'M', 40}})};
  fast.counter = 20;
  fast.steps = {2};
  EXPECT_EQ(recognition::wait_until(fast.view(), Wait::MOTION), 24);
}

TEST(Waits, ObjectCountWaits) {
  Script s{frames({{'.', 60}})};
  s.objects.assign(60, 1);
  for (int k = 10; k < 30; ++k) s.objects[std::size_t(k)] = 6;
  s.counter = 0;
  EXPECT_EQ(recognition::wait_until(s.view(), Wait::TWO_OR_MORE_OBJECTS), 11);
  EXPECT_EQ(recognition::wait_until(s.view(), Wait::LESS_THAN_SIX_OBJECTS), 43);
}

TEST(Waits, EventStretchAndTheDiscardOfShortOnes) {
  // A burst of 10 moving frames: motion decided at 21, rest at 43, finish
  // 25, under 11 frames: discarded.  Then a long burst from 60 to 120.
  Script s{frames({{'.', 20}, {'M', 10}, {'.', 30}, {'M', 60}, {'.', 60}})};
  s.counter = 0;
  Stretch e = recognition::wait_until_event(s.view());
  EXPECT_EQ(e.start, 61);
  EXPECT_EQ(e.finish, 133 - 18);
  EXPECT_GE(e.finish - e.start, 11);
}

TEST(Waits, AbortDuringEitherWaitEndsThroughTheAbortPath) {
  for (int after : {1, 40}) {
    Script s{frames({{'.', 20}, {'M', 60}, {'.', 60}})};
    s.counter = 0;
    s.abort_after = after;
    EXPECT_THROW(recognition::wait_until_event(s.view()), AbortSeen) << after;
    EXPECT_EQ(s.sleeps, after);
  }
}

}  // namespace
