// A plain second implementation of the real-time tracker, written for the
// differential test: every step as the tracker's description gives it, in
// the most direct form (a division per hue, a 5 x 5 scan per colour cell, a
// breadth-first flood with a queue of its own, a fresh mask per outline),
// with its own copy of the persistent state.  It allocates freely and, in
// place of the tracker's panics, reports the message and leaves its state
// as it was, so a test can skip a frame the tracker would stop on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "geometry/native_math.h"

namespace trackerref {

// The colour boxes: red, green, blue, yellow; hue low and high, saturation
// low and high, value low and high.
struct Boxes {
  int b[4][6];
};

struct Thresholds {
  int motion = 24, colour_mass = 60, colour_proximity = 4, motion_mass = 200, motion_proximity = 8;
};

struct Flags {
  int store = 1, keep_code = 1, ellipses = 1, polygons = 1, hull = 1;
};

struct Object {
  int colour = 0;
  double x = 0, y = 0, theta = 0, r = 0, s = 0;  // when ellipses
  std::vector<std::pair<int, int>> polygon;      // when polygons
};

// What one call writes: the stored slot (when storing), the code frame
// (when keeping it) and the table rows (when ellipses or polygons).
struct Result {
  std::string panic;  // the tracker's panic message, empty when none
  std::vector<std::uint8_t> stored;
  std::vector<std::uint8_t> code;
  bool tracked = false;
  int motion = 0;
  std::vector<Object> objects;
};

struct Hsv {
  int h, s, v;
};

inline Hsv hsv(int R, int G, int B) {
  int mx, mn;
  char which;
  // Ties for the maximum go to blue, then green, then red.
  if (B >= G && B >= R) mx = B, which = 'b';
  else if (G >= R) mx = G, which = 'g';
  else mx = R, which = 'r';
  mn = std::min(R, std::min(G, B));
  Hsv out;
  out.v = mx * 100 / 255;
  out.s = mx == 0 ? 0 : (mx - mn) * 100 / mx;
  if (out.s == 0) {
    out.h = 0;
    return out;
  }
  int d = mx - mn;
  if (which == 'r') out.h = (G - B) * 60 / d;
  else if (which == 'g') out.h = (B - R) * 60 / d + 120;
  else out.h = (R - G) * 60 / d + 240;
  if (out.h < 0) out.h += 360;
  return out;
}

inline int colour_class(const Boxes& boxes, Hsv c) {
  for (int k = 0; k < 4; ++k) {
    const int* b = boxes.b[k];
    bool hue = k == 0 ? (c.h <= b[0] || c.h >= b[1]) : (c.h >= b[0] && c.h <= b[1]);
    if (hue && c.s >= b[2] && c.s <= b[3] && c.v >= b[4] && c.v <= b[5]) return k + 1;
  }
  return 255;
}

class Tracker {
 public:
  // The persistent state, as the tracker's buffers hold it.
  std::vector<std::uint8_t> last_frame;  // H x W x 3
  std::vector<std::uint8_t> last_code;   // H x W
  std::vector<std::uint8_t> conjure;     // H x W
  int starting = 1, conjuring = 0;

  Tracker(int height, int width)
      : last_frame(std::size_t(height / 2) * (width / 2) * 3, 0),
        last_code(std::size_t(height / 2) * (width / 2), 0),
        conjure(std::size_t(height / 2) * (width / 2), 0),
        height_(height), width_(width), H_(height / 2), W_(width / 2) {}

  Result track(const std::uint8_t* frame, int uninterlaced, const Flags& f, const Thresholds& t, const Boxes& boxes) {
    // Work on copies of the state, kept only when no panic stops the frame.
    Tracker next = *this;
    Result out;
    next.run(frame, uninterlaced, f, t, boxes, out);
    if (out.panic.empty()) *this = std::move(next);
    return out;
  }

 private:
  int height_, width_, H_, W_;

  std::size_t at(int r, int c) const { return std::size_t(r) * W_ + c; }
  static bool colour(int cls) { return cls >= 1 && cls <= 4; }

  void run(const std::uint8_t* frame, int uninterlaced, const Flags& f, const Thresholds& t, const Boxes& boxes,
           Result& out) {
    if (f.store) {
      int rows = uninterlaced ? H_ : height_;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width_; ++x)
          for (int b = 0; b < 3; ++b)
            out.stored.push_back(frame[(std::size_t(uninterlaced ? 2 * y : y) * width_ + x) * 4 + b]);
    }
    if (!f.ellipses && !f.polygons) return;
    out.tracked = true;

    // Sample, compare, classify.
    std::vector<int> code(std::size_t(H_) * W_);
    for (int r = 0; r < H_; ++r)
      for (int c = 0; c < W_; ++c) {
        const std::uint8_t* p = frame + (std::size_t(2 * r) * width_ + 2 * c) * 4;
        int B = p[0], G = p[1], R = p[2];
        std::uint8_t* q = &last_frame[at(r, c) * 3];
        int B0 = q[0], G0 = q[1], R0 = q[2];
        q[0] = std::uint8_t(B), q[1] = std::uint8_t(G), q[2] = std::uint8_t(R);
        int cls = colour_class(boxes, hsv(R, G, B));
        if (cls == 255 && !starting &&
            (R - R0) * (R - R0) + (G - G0) * (G - G0) + (B - B0) * (B - B0) >= t.motion * t.motion)
          cls = 0;
        code[at(r, c)] = cls;
      }

    // No motion within two cells of colour, this frame's, then the
    // previous frame's.
    auto clear_around = [&](int r, int c) {
      for (int y = std::max(0, r - 2); y <= std::min(H_ - 1, r + 2); ++y)
        for (int x = std::max(0, c - 2); x <= std::min(W_ - 1, c + 2); ++x)
          if (code[at(y, x)] == 0) code[at(y, x)] = 255;
    };
    for (int r = 0; r < H_; ++r)
      for (int c = 0; c < W_; ++c)
        if (colour(code[at(r, c)])) clear_around(r, c);
    if (!starting)
      for (int r = 0; r < H_; ++r)
        for (int c = 0; c < W_; ++c)
          if (colour(last_code[at(r, c)])) clear_around(r, c);

    // The conjured mask.
    int moving = int(std::count(code.begin(), code.end(), 0));
    if (moving >= 501 && !starting) {
      for (std::size_t x = 0; x < code.size(); ++x) conjure[x] = std::uint8_t(code[x]);
      conjuring = 5;
    } else if (conjuring > 0) {
      --conjuring;
      for (std::size_t x = 0; x < code.size(); ++x)
        if (conjure[x] == 0) code[x] = 0;
    }
    starting = 0;

    // Clusters: cells of one class within the window of each other, seeded
    // in row-major order, moving first, then the colours.
    std::vector<int> label(code.size(), 255);
    std::vector<int> colours;
    for (int p = 0; p <= 4; ++p) {
      int rho = (p == 0 ? t.motion_proximity : t.colour_proximity) / 2;
      int mass = p == 0 ? t.motion_mass : t.colour_mass;
      for (int r = 0; r < H_; ++r)
        for (int c = 0; c < W_; ++c) {
          if (code[at(r, c)] != p || label[at(r, c)] != 255) continue;
          int k = int(colours.size());
          std::vector<std::size_t> cells;
          std::deque<std::pair<int, int>> queue{{r, c}};
          label[at(r, c)] = k;
          while (!queue.empty()) {
            auto [y, x] = queue.front();
            queue.pop_front();
            cells.push_back(at(y, x));
            for (int v = std::max(0, y - rho); v <= std::min(H_ - 1, y + rho); ++v)
              for (int u = std::max(0, x - rho); u <= std::min(W_ - 1, x + rho); ++u)
                if (code[at(v, u)] == p && label[at(v, u)] == 255) {
                  label[at(v, u)] = k;
                  queue.emplace_back(v, u);
                }
          }
          if (int(cells.size()) < mass) {
            for (std::size_t x : cells) label[x] = 254, code[x] = 255;
            continue;
          }
          if (k == 20) {
            out.panic = "Too many objects";
            return;
          }
          colours.push_back(p);
        }
    }

    for (std::size_t x = 0; x < code.size(); ++x) last_code[x] = std::uint8_t(code[x]);
    if (f.keep_code) out.code = last_code;

    out.objects.resize(colours.size());
    for (std::size_t j = 0; j < colours.size(); ++j) {
      out.objects[j].colour = colours[j];
      if (colours[j] == 0) out.motion = 1;
    }
    if (f.ellipses)
      for (std::size_t j = 0; j < colours.size(); ++j) ellipse(label, int(j), out.objects[j]);
    if (f.polygons)
      for (std::size_t j = 0; j < colours.size(); ++j) {
        int rho = (colours[j] == 0 ? t.motion_proximity : t.colour_proximity) / 2;
        if (f.hull ? !hull(label, int(j), out.objects[j].polygon)
                   : !outline(label, int(j), rho, out.objects[j].polygon, out.panic)) {
          if (out.panic.empty()) out.panic = "Too many vertices";
          return;
        }
      }
  }

  // Second moments in single precision, summed in row-major order.
  void ellipse(const std::vector<int>& label, int j, Object& o) const {
    float n = 0, sx = 0, sy = 0;
    for (int r = 0; r < H_; ++r)
      for (int c = 0; c < W_; ++c)
        if (label[at(r, c)] == j) n += 1, sx += float(2 * c), sy += float(2 * r);
    float mx = sx / n, my = sy / n, sxx = 0, sxy = 0, syy = 0;
    for (int r = 0; r < H_; ++r)
      for (int c = 0; c < W_; ++c)
        if (label[at(r, c)] == j) {
          float dx = float(2 * c) - mx, dy = float(2 * r) - my;
          sxx += dx * dx, sxy += dy * dx, syy += dy * dy;
        }
    sxx /= n, sxy /= n, syy /= n;
    o.x = mx, o.y = my;
    o.theta = caldrakit::eigenvector_angle1(sxx, sxy, sxy, syy);
    o.r = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue1(sxx, sxy, sxy, syy));
    o.s = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue2(sxx, sxy, sxy, syy));
  }

  // The hull of the rows' end cells: false on a 301st vertex.
  bool hull(const std::vector<int>& label, int j, std::vector<std::pair<int, int>>& poly) const {
    std::vector<int> lo(H_, width_), hi(H_, -1);
    int top = H_, bottom = -1;
    for (int r = 0; r < H_; ++r)
      for (int c = 0; c < W_; ++c)
        if (label[at(r, c)] == j) {
          lo[r] = std::min(lo[r], 2 * c), hi[r] = std::max(hi[r], 2 * c);
          top = std::min(top, r), bottom = std::max(bottom, r);
        }
    auto add = [&](int x, int y) {
      if (poly.size() >= 300) return false;
      poly.emplace_back(x, y);
      return true;
    };
    int r = top, x = hi[top];
    if (!add(x, 2 * r)) return false;
    while (r < bottom) {
      bool some = false;
      for (int q = r + 1; q <= bottom; ++q) some = some || (hi[q] >= 0 && hi[q] >= x);
      int best = -1;
      for (int q = r + 1; q <= bottom; ++q) {
        if (hi[q] < 0 || (some && hi[q] < x)) continue;
        // (hi[q] - x) / (2q - 2r) strictly above the best so far.
        if (best < 0 || double(hi[q] - x) * (2 * best - 2 * r) > double(hi[best] - x) * (2 * q - 2 * r)) best = q;
      }
      r = best, x = hi[r];
      if (!add(x, 2 * r)) return false;
    }
    r = bottom, x = lo[bottom];
    if (!add(x, 2 * r)) return false;
    while (r > top) {
      bool some = false;
      for (int q = r - 1; q >= top; --q) some = some || (hi[q] >= 0 && lo[q] <= x);
      int best = -1;
      for (int q = r - 1; q >= top; --q) {
        if (hi[q] < 0 || (some && lo[q] > x)) continue;
        if (best < 0 || double(lo[q] - x) * (2 * r - 2 * best) < double(lo[best] - x) * (2 * r - 2 * q)) best = q;
      }
      r = best, x = lo[r];
      if (!add(x, 2 * r)) return false;
    }
    return true;
  }

  // The boundary walk on the widened mask: false with the panic's message.
  bool outline(const std::vector<int>& label, int j, int rho, std::vector<std::pair<int, int>>& poly,
               std::string& panic) const {
    std::vector<std::uint8_t> mask(label.size(), 0);
    std::vector<std::pair<int, int>> cells;
    for (int r = 0; r < H_; ++r)
      for (int c = 0; c < W_; ++c)
        if (label[at(r, c)] == j) cells.emplace_back(r, c);
    for (auto [pr, pc] : cells) {
      mask[at(pr, pc)] = 1;
      for (int qr = std::max(0, pr - rho); qr <= std::min(H_ - 1, pr + rho); ++qr)
        for (int qc = std::max(0, pc - rho); qc <= std::min(W_ - 1, pc + rho); ++qc)
          if (label[at(qr, qc)] == j)
            for (int y = std::min(pr, qr); y <= std::max(pr, qr); ++y)
              for (int x = std::min(pc, qc); x <= std::max(pc, qc); ++x) mask[at(y, x)] = 1;
    }
    auto in = [&](int x, int y) { return y / 2 < H_ && x / 2 < W_ && mask[at(y / 2, x / 2)] != 0; };
    auto possible = [&](int x, int y, int h) {
      switch (h) {
        case 0: return x < width_ - 2 && in(x + 2, y);
        case 1: return y > 0 && in(x, y - 2);
        case 2: return x > 0 && in(x - 2, y);
        default: return y < height_ - 2 && in(x, y + 2);
      }
    };
    const int dx[4] = {2, 0, -2, 0}, dy[4] = {0, -2, 0, 2};
    int x0 = -1, y0 = -1;
    for (std::size_t k = 0; k < mask.size() && x0 < 0; ++k)
      if (mask[k]) x0 = 2 * int(k % W_), y0 = 2 * int(k / W_);
    poly.emplace_back(x0, y0);
    int h;
    if (possible(x0, y0, 0)) h = 0;
    else if (possible(x0, y0, 3)) h = 3;
    else {
      panic = "This shouldn't happen";
      return false;
    }
    int x = x0 + dx[h], y = y0 + dy[h];
    poly.emplace_back(x, y);
    while (x != x0 || y != y0) {
      int next = -1;
      for (int turn : {1, 0, 3, 2})
        if (possible(x, y, (h + turn) % 4)) {
          next = (h + turn) % 4;
          break;
        }
      if (next < 0) {
        panic = "This shouldn't happen";
        return false;
      }
      h = next, x += dx[h], y += dy[h];
      if (poly.size() >= 300) {
        panic = "Too many vertices";
        return false;
      }
      poly.emplace_back(x, y);
    }
    return true;
  }
};

}  // namespace trackerref
