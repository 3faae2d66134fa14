// The bundled scenes: one short scene for each event type of the "default"
// event definitions, and the variants of each that show how far a scene can
// change and still give its event.
//
//   lift-block   a hand lifts a red block off a blue one, holds it up and
//                puts it down again (PICK-UP, PUT-DOWN)
//   stack        a hand takes a green block from the table and stacks it on
//                a red block that rests on a blue one (STACK)
//   unstack      a hand takes a green block off a red one that rests on a
//                blue one and puts it on the table (UNSTACK)
//   move         a hand takes a red block off a blue one and puts it on a
//                green one (MOVE)
//   assemble     a hand puts a red block on a blue one, then a green one on
//                the red one (ASSEMBLE)
//   disassemble  a hand takes a green block off a red one on a blue one and
//                puts it on the table, then takes the red one off the blue
//                one (DISASSEMBLE)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "examples/scene.h"

namespace marlib {

// How a variant differs from the bundled scene.
struct SceneVariant {
  std::string label = "bundled";
  double size = 1.0;     // every block's width and height scaled by this
  double shift = 0.0;    // the whole layout moved right by this many pixels
  double speed = 1.0;    // the hand's movements this many times as fast
  std::uint32_t seed = 1;
  bool mirrored = false; // left and right swapped: the hand from the other side
};

// The names of the bundled scenes, in the order above.
const std::vector<std::string>& scene_names();

// The scene of that name, as varied; the system's error for an unknown name.
Scene bundled_scene(const std::string& name, const SceneVariant& variant = {});

// The variants tried on every scene: the bundled one first, then sizes,
// positions and speeds changed by about 15 percent, another noise seed and
// the hand from the other side.
const std::vector<SceneVariant>& scene_variants();

}  // namespace marlib
