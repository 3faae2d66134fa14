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
  return {3, true, 0};
}

}  // namespace

int wait_until(const TrackerView& view, Wait wait) {
  const Rule r = rule_of(wait);
  int s0 = view.current_frame();
  for (;;) {
    int cur = view.current_frame();
    if (cur < s0) s0 = cur;
    if (cur - s0 >= r.window) {
      // The frames cur, cur - 1, ..., cur - (w - 1), the counter read afresh
      // for each.
      int passing = 0;
      for (int k = 0; k < r.window; ++k) {
        int s = view.current_frame() - k;
        bool pass = r.objects == 0 ? view.motion_p(s) : view.object_count(s) >= r.objects;
        if (pass) ++passing;
      }
      if (r.at_least_two ? passing >= 2 : passing <= 1) return cur;
    }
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
    if (finish - start >= 11) return {start, finish};
  }
}

}  // namespace recognition
