// The waits of the capture: polling loops over the tracker's frame counter
// that decide where an event begins (motion) and where it ends (rest).
// They see the tracker only through a TrackerView, so that a test can
// script the counter and the tables.
#pragma once

#include <functional>
#include <string>

namespace recognition {

struct TrackerView {
  std::function<int()> current_frame;    // the slot most recently tracked, -1 before the first
  std::function<bool(int)> motion_p;     // the slot's motion flag
  std::function<int(int)> object_count;  // the slot's object count
  std::function<void(long)> sleep;       // microseconds
  std::function<bool()> abort_p;         // an Abort is waiting
  std::function<void()> on_abort;        // ends the command; must not return
};

enum class Wait {
  MOTION,
  NO_MOTION,
  TWO_OR_MORE_OBJECTS,
  LESS_THAN_TWO_OBJECTS,
  SIX_OR_MORE_OBJECTS,
  LESS_THAN_SIX_OBJECTS,
};

// Polls until the wait's decision holds over the last frames of the
// counter, at least its window of frames after it began; returns the
// counter at the decision.
int wait_until(const TrackerView& view, Wait wait);

// Whether the wait's decision holds over the frames of its window that end
// at `slot` (slot, slot - 1, ...): the decision wait_until makes when the
// counter reads slot.  The motion wait's is the capture's motion rule, two
// moving frames of three.
bool decided_at(const TrackerView& view, Wait wait, int slot);

// The stretch of one event: the slot of the motion decision and the slot
// of the rest decision less 18, waited for again while they are fewer than
// 11 frames apart.  `debugging` uses the six-object waits instead.
struct Stretch {
  int start, finish;
};
Stretch wait_until_event(const TrackerView& view, bool debugging = false);

// The frames of a stretch at most this many are a second or less of video.
inline constexpr int kShortStretch = 30;

// What the end of a capture says of its stretch where it may not hold the
// whole action: the stretch is a second or less, or the scene moves again
// at slot motion_after (-1: not seen) after the rest that ended it.  Empty
// otherwise.  One line, without its newline; where slot k is the clip's
// frame k, it says so.
std::string stretch_note(const Stretch& s, int motion_after = -1, bool slots_are_clip_frames = false);

}  // namespace recognition
