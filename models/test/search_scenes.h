// Frames for the model search tests and benchmarks: towers, rows, hands
// holding blocks and random piles, drawn as exact integer boxes, as boxes
// with jittered float corners, or as the outlines a tracker gives (a few
// more vertices, each a little off, the whole slightly turned).
// Deterministic for a given generator state.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "stability/kinematic.h"

namespace marlib::test {

enum class Outline { exact, jittered, tracked };

inline const char* outline_name(Outline o) {
  switch (o) {
    case Outline::exact: return "exact";
    case Outline::jittered: return "jittered";
    case Outline::tracked: return "tracked";
  }
  return "?";
}

class SceneMaker {
 public:
  explicit SceneMaker(unsigned seed) : rng_(seed) {}

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // The outline of the box [x0, x1] x [y0, y1] (y grows downwards), clockwise
  // on the screen from the top left corner.
  Polygon box(double x0, double y0, double x1, double y1, Outline o) {
    if (o == Outline::exact) {
      int a = int(std::lround(x0)), b = int(std::lround(y0)), c = int(std::lround(x1)), d = int(std::lround(y1));
      return {ipt(a, b), ipt(c, b), ipt(c, d), ipt(a, d)};
    }
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    std::vector<std::pair<double, double>> corners = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::vector<std::pair<double, double>> ring;
    for (std::size_t k = 0; k < 4; ++k) {
      ring.push_back(corners[k]);
      // A tracker breaks an edge into a few pieces now and then.
      if (o == Outline::tracked && chance(0.45)) {
        auto [px, py] = corners[k];
        auto [qx, qy] = corners[(k + 1) % 4];
        int pieces = integer(1, 2);
        for (int t = 1; t <= pieces; ++t) {
          double f = double(t) / (pieces + 1) + uniform(-0.08, 0.08);
          ring.push_back({px + f * (qx - px), py + f * (qy - py)});
        }
      }
    }
    double jitter = o == Outline::tracked ? 1.2 : 0.8;
    double turn = o == Outline::tracked ? uniform(-0.03, 0.03) : 0.0;
    Polygon p;
    for (auto [x, y] : ring) {
      double dx = x - cx, dy = y - cy;
      double rx = cx + std::cos(turn) * dx - std::sin(turn) * dy + uniform(-jitter, jitter);
      double ry = cy + std::sin(turn) * dx + std::cos(turn) * dy + uniform(-jitter, jitter);
      p.push_back(fpt(rx, ry));
    }
    return p;
  }

  // A wide table, then blocks each standing on the one before, narrower or
  // wider, some overhanging.
  PolygonFrame tower(int objects, Outline o) {
    PolygonFrame f{box(20, 200, 300, 228, o)};
    double bottom = 200, left = 100, right = 220;
    for (int k = 1; k < objects; ++k) {
      double h = uniform(18, 32);
      double w = std::max(24.0, (right - left) * uniform(0.55, 1.1));
      double centre = (left + right) / 2 + uniform(-0.3, 0.3) * (right - left);
      left = centre - w / 2;
      right = centre + w / 2;
      f.push_back(box(left, bottom - h, right, bottom, o));
      bottom -= h;
    }
    return f;
  }

  // Blocks standing side by side on a table, a gap or a touch between
  // neighbours, and the last one stacked on an earlier block now and then.
  PolygonFrame row(int objects, Outline o) {
    PolygonFrame f{box(10, 200, 310, 228, o)};
    double x = uniform(18, 40);
    struct Top {
      double x0, x1, y;
    };
    std::vector<Top> tops;
    for (int k = 1; k < objects; ++k) {
      double w = uniform(22, 44), h = uniform(20, 40);
      if (k == objects - 1 && k > 2 && chance(0.5)) {
        const Top& t = tops[std::size_t(integer(0, int(tops.size()) - 1))];
        double x0 = t.x0 + uniform(-6, (t.x1 - t.x0) / 2);
        f.push_back(box(x0, t.y - 24, x0 + std::min(w, t.x1 - t.x0), t.y, o));
        break;
      }
      f.push_back(box(x, 200 - h, x + w, 200, o));
      tops.push_back({x, x + w, 200 - h});
      x += w + (chance(0.3) ? 0.0 : uniform(8, 24));
    }
    return f;
  }

  // A table, a block held up in the air by a hand that grips it from above
  // or from the side, and further blocks on the table (one of them under the
  // held block now and then).
  PolygonFrame hand(int objects, Outline o) {
    PolygonFrame f{box(10, 200, 310, 228, o)};
    int on_table = std::max(0, objects - 3);
    double x = 20;
    for (int k = 0; k < on_table; ++k) {
      double w = uniform(26, 40), h = uniform(22, 36);
      f.push_back(box(x, 200 - h, x + w, 200, o));
      x += w + uniform(10, 30);
    }
    if (objects >= 2) {
      double bx = std::max(x + 10, 180.0) + uniform(-10, 30), by = uniform(110, 160), bw = uniform(26, 40), bh = 26;
      if (objects >= 3) {
        Polygon held = box(bx, by, bx + bw, by + bh, o);
        f.push_back(held);
      }
      // The hand: a palm with a thumb, from above or from the right.
      double hx = objects >= 3 ? bx : uniform(120, 200), hy = objects >= 3 ? by : 200;
      bool above = chance(0.6);
      Polygon palm;
      if (above) {
        double x0 = hx + uniform(-4, 8), x1 = x0 + uniform(24, 36);
        palm = {fpt(x0, hy - 30), fpt(x1, hy - 34), fpt(x1 + 4, hy - 8), fpt(x1 - 6, hy), fpt(x0 + 2, hy)};
      } else {
        double x0 = hx + (objects >= 3 ? bw : 30), y0 = hy + uniform(2, 8);
        palm = {fpt(x0, y0), fpt(x0 + 34, y0 - 6), fpt(x0 + 38, y0 + 16), fpt(x0, y0 + 18)};
      }
      if (o == Outline::exact) {
        for (Point& p : palm) p = ipt(int(std::lround(p.x.v)), int(std::lround(p.y.v)));
      } else if (o == Outline::jittered) {
        for (Point& p : palm) p = fpt(std::round(p.x.v), std::round(p.y.v));
      } else {
        for (Point& p : palm) p = fpt(p.x.v + uniform(-1, 1), p.y.v + uniform(-1, 1));
      }
      f.push_back(palm);
    }
    return f;
  }

  // A base, then each block put on an earlier one at random.
  PolygonFrame pile(int objects, Outline o) {
    struct Box {
      double x0, y0, x1, y1;
    };
    std::vector<Box> boxes{{0, 200, 300, 220}};
    while (int(boxes.size()) < objects) {
      const Box& below = boxes[std::size_t(integer(0, int(boxes.size()) - 1))];
      double w = uniform(15, 60), h = uniform(10, 35);
      double lo = below.x0 - w + 8, hi = below.x1 - 8;
      double x0 = lo + uniform(0, 1) * (hi - lo);
      boxes.push_back({x0, below.y0 - h, x0 + w, below.y0});
    }
    PolygonFrame f;
    for (const Box& b : boxes) f.push_back(box(b.x0, b.y0, b.x1, b.y1, o));
    return f;
  }

 private:
  static Point ipt(int x, int y) { return Point(caldrakit::Num(x), caldrakit::Num(y)); }
  static Point fpt(double x, double y) { return Point(caldrakit::Num(x), caldrakit::Num(y)); }

  std::mt19937 rng_;
};

}  // namespace marlib::test
