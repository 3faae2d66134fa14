// A made-up movie for the batch program's benchmarks, inside the 320 by 240
// frame the program assumes: object 0 the hand, 1 the table, 2 .. the
// blocks; both the hand and the table are grounded.  In every 30 frames the
// hand comes down on the next block, grips it, lifts it, puts it back and
// lets go.  pick_up_frame gives frame t and its chosen model.
#pragma once

#include "stability/kinematic.h"
#include "stability/stable.h"

namespace benchmovie {

using namespace marlib;
using caldrakit::Num;
using caldrakit::Point;
using caldrakit::PolygonFrame;

inline caldrakit::Polygon pick_up_box(int x0, int y0, int x1, int y1) {
  return {Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)), Point(Num(x0), Num(y1))};
}

inline PolygonFrame pick_up_frame(int objects, int t, KinematicModel& m) {
  const int blocks = objects - 2;
  const int cycle = t / 30, phase = t % 30;
  const int target = 2 + cycle % blocks;
  PolygonFrame f(objects);
  f[1] = pick_up_box(0, 200, 320, 220);
  const int lift = phase >= 15 && phase < 20 ? (phase - 14) * 5 : (phase >= 20 && phase < 25 ? (25 - phase) * 5 : 0);
  for (int b = 2; b < objects; ++b) {
    int x = 20 + 60 * (b - 2), up = b == target ? lift : 0;
    f[b] = pick_up_box(x, 170 - up, x + 30, 200 - up);
  }
  const bool holding = phase >= 10 && phase < 25;
  const int hx = 25 + 60 * (target - 2), htop = holding ? 140 - lift : 40;
  f[0] = pick_up_box(hx, htop, hx + 20, htop + 30);
  m = KinematicModel();
  m.same_layer_p.assign(objects, BoolVector(objects, 0));
  for (int a = 0; a < objects; ++a)
    for (int b = a + 1; b < objects; ++b) m.same_layer_p[a][b] = 1;
  m.ground_p.assign(objects, 0);
  m.ground_p[0] = m.ground_p[1] = 1;
  for (const Contact& c : all_contacts(f, epsilon2, marlib::fast_p)) {
    const bool grip = holding && c.i == 0 && c.j == target;
    m.joint_i_p.push_back(grip);
    m.joint_j_p.push_back(grip);
    m.joint_w_p.push_back(grip);
  }
  return f;
}

}  // namespace benchmovie

using benchmovie::pick_up_frame;
