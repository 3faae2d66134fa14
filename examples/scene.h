// Scenes of blocks and a hand, as data, and their rendering into "Jpeg"
// video clips such as a camera over a table would record.
//
// A scene is a few coloured blocks on a grey table and a hand that moves
// along key frames: where its grip is, whether the grip is open or closed,
// which block it holds, and at what angle its forearm slants up towards the
// person's shoulder.  A held block moves with the hand; every other block
// stays where it is.  Before the hand's first key frame and after its last
// the picture is still, with no hand in it.
//
// Frames are 320 x 240 at 30 a second, drawn with a flicker of the lighting,
// sensor noise and a slight blur; the "Jpeg" compression adds its own
// artefacts.  The blocks' colours lie inside the tracker's default colour
// boxes; the hand is textured skin, in no colour box, so the tracker finds
// it by its motion as it finds real hands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlib {

inline constexpr int kSceneWidth = 320;
inline constexpr int kSceneHeight = 240;

enum class BlockColour { Red, Green, Blue, Yellow };

// A block as it stands before the hand comes: x0, y0 its top left corner,
// in pixels (x to the right, y downwards).
struct SceneBlock {
  BlockColour colour;
  double x0, y0, width, height;
};

// Where the hand is at one frame.  Between two key frames the hand moves
// evenly from one to the next (position, grip, span and forearm angle);
// the block `held` of the earlier key frame moves with it.
struct HandKey {
  int frame;
  double x, y;      // the grip: the middle of the palm's lower edge
  double grip;      // 0 open, 1 closed (fingers against the block's sides)
  double span;      // the width between thumb and fingers when closed
  double forearm;   // degrees from vertical; positive slants to the right
  int held;         // index of the block carried to the next key, or -1
};

struct Scene {
  std::string name;
  int frames = 0;
  std::vector<SceneBlock> blocks;
  std::vector<HandKey> hand;   // in frame order, at least two
  std::uint32_t seed = 1;      // of the noise, the flicker and the skin's texture
  double tremor = 1.0;         // the hand's unsteadiness, in pixels
};

// The state of the scene at frame t.
struct SceneState {
  std::vector<SceneBlock> blocks;  // where each block is now
  bool hand = false;               // whether the hand is in the picture
  HandKey key{};                   // the hand, interpolated (frame = t)
};
SceneState scene_state(const Scene& scene, int t);

// The frames in which the hand is in the picture: first .. last inclusive.
int scene_motion_first(const Scene& scene);
int scene_motion_last(const Scene& scene);

// Frame t as red, green, blue bytes, rows top to bottom.
std::vector<std::uint8_t> scene_frame(const Scene& scene, int t);

// Writes the whole clip as a "Jpeg" video file (beside its name, renamed
// once whole).
void write_scene_clip(const Scene& scene, const std::string& path);

// The camera's part, shared with the synthetic frames of the benchmarks.
// A fixed pseudo-random number in [0, 1) for each tuple of integers.
double scene_noise(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d = 0);
// The grey of the table at row y of a picture `height` rows high: a little
// brighter towards the bottom.
double table_grey(double y, double height);
// The skin at offset (dx, dy) from the hand, in red, green, blue: a coarse
// texture that moves with the hand.
void skin_colour(double dx, double dy, std::uint32_t seed, double* rgb);
// Frame t of a picture (red, green, blue values a pixel, rows top to
// bottom) as the camera records it: a slight blur (3 x 3 box), then the
// flicker of the lighting and the sensor's noise; red, green, blue bytes.
std::vector<std::uint8_t> camera_frame(const std::vector<double>& picture, int width, int height, int t,
                                       std::uint32_t seed);

// Fails (the system's error) when a scene cannot be rendered: no frames, a
// key frame out of order or out of the clip, a held block that does not
// exist.
void check_scene(const Scene& scene);

}  // namespace marlib
