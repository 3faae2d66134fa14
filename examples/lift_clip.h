// The bundled video clip: a red block rests on a blue block on a grey
// ground; a hand comes down from above, lifts the red block off the blue
// one, puts it down again and leaves.  Rendered frame by frame with a
// flicker of the lighting, sensor noise and a slight blur; written as a
// "Jpeg" video, whose compression adds its own artefacts.
//
// The hand is a textured skin-coloured shape (an arm from the top edge and
// a palm) in no colour class of the tracker, so the tracker finds it as it
// finds hands: by its motion.  The blocks are in the middle of the tracker's
// red and blue boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlib {

inline constexpr int kLiftClipWidth = 320;
inline constexpr int kLiftClipHeight = 240;
inline constexpr int kLiftClipFrames = 160;

// Where things are in frame t, in pixels (x to the right, y downwards,
// inclusive bounds).
struct LiftClipScene {
  int red_x0, red_x1, red_y0, red_y1;
  int blue_x0, blue_x1, blue_y0, blue_y1;
  bool hand;               // whether any of the hand is in the picture
  double palm_x, palm_y;   // centre of the palm's bottom edge
};
LiftClipScene lift_clip_scene(int t);

// The stretch of frames in which the hand moves: first .. last inclusive;
// the frames before and after it are still.
inline constexpr int kLiftClipMotionFirst = 30;
inline constexpr int kLiftClipMotionLast = 113;
// The red block is highest, 50 pixels above its rest, at this frame.
inline constexpr int kLiftClipApex = 72;

// Frame t as red, green, blue bytes, rows top to bottom.
std::vector<std::uint8_t> lift_clip_frame(int t);

// Writes the whole clip as a "Jpeg" video file.
void write_lift_clip(const std::string& path);

}  // namespace marlib
