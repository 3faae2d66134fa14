/*
 * Finds where one event starts and stops by polling the tracker's frame counter. wait_until_event
 * chains two waits, each turned by rule_of into a window and a threshold that decided tests over
 * the latest slots. Starting takes 3 frames and stopping 15, so a brief pause does not end an
 * event.
 */
#include "recognition/stretch.h"

namespace recognition {

namespace {

struct Rule {
  int window;
  bool at_least_two;  // done when at least 2 pass; else when at most 1 passes
  int objects;        // 0: the motion flag is the test; else object count >= objects
};

Rule rule_of(Wait w) {
  switch (w) {
    case Wait::MOTION: return {3, true, 0};
    case Wait::NO_MOTION: return {15, false, 0};
    case Wait::TWO_OR_MORE_OBJECTS: return {3, true, 2};
    case Wait::LESS_THAN_TWO_OBJECTS: return {15, false, 2};
    case Wait::SIX_OR_MORE_OBJECTS: return {3, true, 6};
    case Wait::LESS_THAN_SIX_OBJECTS: return {15, false, 6};
  }
  // Reached only by a value outside the enumerators, which is treated as MOTION.
  return {3, true, 0};
}

// Whether the rule's decision holds over the frames last(), last() - 1,
// ..., last() - (w - 1), last() read afresh for each.
template <class Last>
bool decided(const TrackerView& view, const Rule& r, const Last& last) {
  int passing = 0;
  for (int k = 0; k < r.window; ++k) {
    int s = last() - k;
    bool pass = r.objects == 0 ? view.motion_p(s) : view.object_count(s) >= r.objects;
    if (pass) ++passing;
  }
  // Under NO_MOTION one moving frame among 15 still counts as rest; two do not.
  return r.at_least_two ? passing >= 2 : passing <= 1;
}

}  // namespace

bool decided_at(const TrackerView& view, Wait wait, int slot) {
  return decided(view, rule_of(wait), [slot] { return slot; });
}

int wait_until(const TrackerView& view, Wait wait) {
  const Rule r = rule_of(wait);
  int s0 = view.current_frame();
  for (;;) {
    int cur = view.current_frame();
    // When the counter drops, the wait is measured from the lower value; otherwise cur - s0 would
    // stay too small until the old mark was passed. From -1, a three-frame window first fits at
    // cur 2, over slots 2, 1 and 0.
    if (cur < s0) s0 = cur;
    // The counter read afresh for each frame: the live tracker may move on.
    if (cur - s0 >= r.window && decided(view, r, view.current_frame)) return cur;
    view.sleep(33333);
    if (view.abort_p()) view.on_abort();
  }
}

Stretch wait_until_event(const TrackerView& view, bool debugging) {
  for (;;) {
    wait_until(view, debugging ? Wait::SIX_OR_MORE_OBJECTS : Wait::MOTION);
    int start = view.current_frame();
    wait_until(view, debugging ? Wait::LESS_THAN_SIX_OBJECTS : Wait::NO_MOTION);
    int finish = view.current_frame() - 18;
    // Motion at 40 and rest at 69 give finish 51 and 11 frames, which is accepted; rest at 68
    // gives 10, and both waits start over.
    if (finish - start >= 11) return {start, finish};
  }
}

std::string stretch_note(const Stretch& s, int motion_after, bool slots_are_clip_frames) {
  const int frames = s.finish - s.start;
  const bool short_p = frames <= kShortStretch;
  if (!short_p && motion_after < 0) return "";
  // finish is exclusive: start 40 and finish 51 read as 11 frames, slots 40 to 50, and adding 18
  // back gives slot 69, where rest was decided.
  std::string out = "capture: " + std::to_string(frames) + " frames, slots " + std::to_string(s.start) + " to " +
                    std::to_string(s.finish - 1) +
                    (slots_are_clip_frames ? " (the clip's frames " + std::to_string(s.start) + " to " +
                                                 std::to_string(s.finish - 1) + ")"
                                           : std::string()) +
                    ": the motion began at slot " + std::to_string(s.start) +
                    " and the scene had come to rest for 15 frames by slot " + std::to_string(s.finish + 18);
  if (short_p) out += "; that is a second or less of video";
  if (motion_after >= 0)
    out += "; the clip shows motion again at slot " + std::to_string(motion_after) + ", which is not captured";
  return out + " (the capture takes one event, the first that comes to rest)";
}

}  // namespace recognition
