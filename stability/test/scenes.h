// Small scenes and models shared by the stability tests.
#pragma once

#include <regex>
#include <string>

#include "core/globals.h"
#include "core/value.h"
#include "stability/kinematic.h"
#include "stability/stable.h"
#include "core/strings.h"

namespace marlib::test {

using caldrakit::Num;
using caldrakit::Point;

inline Point pt(double x, double y) { return Point(Num(x), Num(y)); }
inline Point ipt(int x, int y) { return Point(Num(x), Num(y)); }

// An axis-parallel box from (x0, y0) to (x1, y1), y growing downwards, its
// vertices in the order of the frame's polygons (clockwise on the screen).
inline Polygon box(int x0, int y0, int x1, int y1) { return {ipt(x0, y0), ipt(x1, y0), ipt(x1, y1), ipt(x0, y1)}; }

// A model of nothing: no joints, nothing grounded, no layers.
inline KinematicModel empty_model(std::size_t objects, std::size_t contacts) {
  KinematicModel m;
  m.same_layer_p.assign(objects, BoolVector(objects, 0));
  m.joint_i_p.assign(contacts, 0);
  m.joint_j_p.assign(contacts, 0);
  m.joint_w_p.assign(contacts, 0);
  m.ground_p.assign(objects, 0);
  return m;
}

// Every pair on one layer.
inline void one_layer(KinematicModel& m) {
  for (std::size_t a = 0; a < m.same_layer_p.size(); ++a)
    for (std::size_t b = a + 1; b < m.same_layer_p.size(); ++b) m.same_layer_p[a][b] = 1;
}

// Death tests run as a program would: panics print "test: ..." and exit 255.
inline void as_program() {
  caldrakit::panic_p = true;
  caldrakit::program = caldrakit::Value("test");
}

// The exact text of one line on standard error, as a death-test pattern.
inline std::string exactly(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return caldrakit::concat("^", std::regex_replace(text, special, R"(\$&)"), "\n$");
}

}  // namespace marlib::test
