// The template tracker over video files, its template search, and the
// finder of a video's first and last frames with motion.
#include "tracking/template_tracker.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "capture/tracker.h"
#include "core/error.h"
#include "geometry/native_math.h"
#include "images/native_array.h"
#include "images/video.h"
#include "tracking/detail/offline_tracking.h"

namespace marlib {

using caldrakit::free_c_float_matrix;
using caldrakit::free_c_int_matrix;
using caldrakit::free_c_int_vector;
using caldrakit::make_c_float_matrix;
using caldrakit::make_c_int_matrix;
using caldrakit::make_c_int_vector;
using detail::FloodPlanes;
using detail::Region;
using detail::kUnlabelled;

// Tracks red regions and moving regions through a video and records an ellipse for each object in
// each frame. Objects are found once, on frame 1, since motion needs a frame to compare with; from
// frame 2 on, red ones are followed by matching a colour template near a predicted position,
// moving ones by gathering the moving pixels near a predicted ellipse. rfbt feeds frames in order
// to one RfbtRun, whose pixel planes are rebuilt per frame while its templates and windows carry
// over. Results go to the shared g tables, so those must be allocated first. A separate pass only
// finds the first and last frames with motion.
void convolve(int centre_x, int centre_y, int radius, int stage, int image_width, int image_height,
              int template_width, int template_height, int step, float* const* template_red,
              float* const* template_green, float* const* template_blue, std::int32_t* const* template_mask,
              float* const* image_red, float* const* image_green, float* const* image_blue, int* out_x, int* out_y,
              float* best_score, int* out_stage) {
  // Candidate top-left corners cover the square of side 2 * radius + 1 and may lie outside the
  // image; u0, u1, v0 and v1 cut the template to the part that overlaps it. With i = -3 rows start
  // at u = 3, so i + u is never negative.
  for (int i = centre_y - radius; i <= centre_y + radius; ++i) {
    const int u0 = -i > 0 ? -i : 0;
    const int u1 = template_height < image_height - i ? template_height : image_height - i;
    for (int j = centre_x - radius; j <= centre_x + radius; ++j) {
      const int v0 = -j > 0 ? -j : 0;
      const int v1 = template_width < image_width - j ? template_width : image_width - j;
      float sum = 0;
      int count = 0;
      // Sampling starts at the clipped edge, so with step 2 and u0 = 3 the rows compared are 3, 5,
      // 7 and so on. A step of 0 would never end.
      for (int u = u0; u < u1; u += step) {
        const std::int32_t* mask = template_mask[u];
        const float *tr = template_red[u], *tg = template_green[u], *tb = template_blue[u];
        const float *ir = image_red[i + u] + j, *ig = image_green[i + u] + j, *ib = image_blue[i + u] + j;
        for (int v = v0; v < v1; v += step) {
          if (!mask[v]) continue;
          const float dr = ir[v] - tr[v], dg = ig[v] - tg[v], db = ib[v] - tb[v];
          sum += dr * dr + dg * dg + db * db;
          ++count;
        }
      }
      // A candidate with no masked pixel inside the image has no score and can't win.
      if (count == 0) continue;
      // The mean, not the sum, is compared, so a position partly outside the image does not win
      // merely by having fewer pixels.
      const float mean = sum / static_cast<float>(count);
      // The caller's score is the bar to beat, so a later search replaces an earlier result only
      // when it is strictly better. On a tie the first candidate in row order stays, and if none
      // is better the outputs are left untouched.
      if (mean < *best_score) {
        *best_score = mean;
        *out_x = j;
        *out_y = i;
        *out_stage = stage;
      }
    }
  }
}

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Red is class 0, so a class must be compared with kRed and not tested for being non-zero.
constexpr int kRed = 0;
constexpr int kNoClass = -1;

// Stages 1 to 3 name the prediction a search was centred on: with acceleration, with velocity
// only, or the last position. Stage 0, no match found, prints as "non".
const char* stage_name(int stage) {
  switch (stage) {
    case 1:
      return "acc";
    case 2:
      return "vel";
    case 3:
      return "pos";
    case 4:
      return "any";
    default:
      return "non";
  }
}

// A red object's appearance and motion. Its planes are as large as the frame, but only the first h
// rows and w columns are in use. A mask entry runs from 0 to 2, and any non-zero entry takes part
// in matching; (x, y) is the box's top-left corner and may be negative.
struct Template {
  float **red = nullptr, **green = nullptr, **blue = nullptr;
  std::int32_t** mask = nullptr;
  int x = 0, y = 0, w = 0, h = 0;
  int previous_x = 0, previous_y = 0, before_x = 0, before_y = 0;
  int velocity_x = 0, velocity_y = 0, acceleration_x = 0, acceleration_y = 0;
  float score[3] = {kInfinity, kInfinity, kInfinity};  // newest, previous, before that
  int stage = 0, best_stage = 0;
};

// A moving object's centre, motion and covariance. The covariance sets the shape of the gate that
// collects its pixels in the next frame.
struct Window {
  float x = 0, y = 0, previous_x = 0, previous_y = 0, before_x = 0, before_y = 0;
  float velocity_x = 0, velocity_y = 0, acceleration_x = 0, acceleration_y = 0;
  double cxx = 0, cxy = 0, cyy = 0;
};

struct Moments {
  float x, y;
  float cxx, cxy, cyy;
};

// Mean and covariance (divided by the count, single precision) of n points.
Moments moments(const std::int32_t* xs, const std::int32_t* ys, int n) {
  // The sums are kept in double precision because coordinates added over a large region would lose
  // digits in a float. n must be positive. For xs of 2 and 4 the mean is 3 and cxx is (1 + 1) / 2
  // = 1.
  double sx = 0, sy = 0;
  for (int k = 0; k < n; ++k) sx += xs[k], sy += ys[k];
  Moments m{static_cast<float>(sx / n), static_cast<float>(sy / n), 0, 0, 0};
  float a = 0, b = 0, d = 0;
  for (int k = 0; k < n; ++k) {
    const float dx = static_cast<float>(xs[k]) - m.x, dy = static_cast<float>(ys[k]) - m.y;
    a += dx * dx, b += dx * dy, d += dy * dy;
  }
  const float fn = static_cast<float>(n);
  m.cxx = a / fn, m.cxy = b / fn, m.cyy = d / fn;
  return m;
}

// Turns a covariance (a, b; b, d) into an ellipse: the first eigenvector gives the angle, and each
// semi-axis is the root of twice its eigenvalue, so an eigenvalue of 8 gives 4.
void put_ellipse(int f, int k, double x, double y, double a, double b, double d) {
  gellipse_x[f][k] = x;
  gellipse_y[f][k] = y;
  gellipse_theta[f][k] = caldrakit::eigenvector_angle1(a, b, b, d);
  gellipse_r[f][k] = std::sqrt(2 * caldrakit::eigenvalue1(a, b, b, d));
  gellipse_s[f][k] = std::sqrt(2 * caldrakit::eigenvalue2(a, b, b, d));
}

// Holds all state for one video. Call frame with f = 0, 1, 2 and so on without gaps, then finish
// once. Objects 0 to nr_ - 1 are templates and the next nm_ are windows, the same numbering in the
// printout and in the tables.
class RfbtRun {
 public:
  struct Parameters {
    // Search radii for stages 1, 2 and 3, indexed by stage - 1.
    int radius[3];
    int step;
    // alpha is the weight of the old template when new pixels are blended in: 1 freezes its
    // colours, 0 replaces them.
    double jump_threshold, alpha;
    int colour_mass, colour_proximity, squared_motion_threshold, motion_mass, motion_proximity;
    int write;
  };
  RfbtRun(const Parameters& p, int height, int width);
  ~RfbtRun();
  // The destructor frees raw matrices, so a copy would free them twice.
  RfbtRun(const RfbtRun&) = delete;
  RfbtRun& operator=(const RfbtRun&) = delete;

  void frame(int f, const std::uint8_t* rgb);
  // Frame 0 gets frame 1's objects.
  void finish(int frames);

 private:
  void pixel_pass(int f, const std::uint8_t* rgb);
  void find_objects(int f);
  void track_templates(int f);
  void update_templates();
  void track_windows(int f);
  void tables(int f);
  void annotate(int f, const std::uint8_t* rgb);

  Parameters p_;
  int height_, width_;
  std::vector<int> colour_disc_, motion_disc_;
  float **red_, **green_, **blue_, **previous_red_, **previous_green_, **previous_blue_;
  float **hue_, **saturation_, **value_;
  std::int32_t** class_;
  // 1 where the pixel changed since the previous frame, else 0; update_templates adds these values
  // up as a count.
  std::int32_t** motion_;
  FloodPlanes colour_, moving_;
  std::int32_t* xs_;  // points of a window's gate, of a template's mask
  std::int32_t* ys_;
  Template templates_[kTrackerObjects];
  Window windows_[kTrackerObjects];
  int nr_ = 0, nm_ = 0;
};

RfbtRun::RfbtRun(const Parameters& p, int height, int width) : p_(p), height_(height), width_(width) {
  colour_disc_ = detail::disc_table(p.colour_proximity);
  motion_disc_ = detail::disc_table(p.motion_proximity);
  for (float*** m : {&red_, &green_, &blue_, &previous_red_, &previous_green_, &previous_blue_, &hue_, &saturation_,
                     &value_})
    *m = make_c_float_matrix(height, width);
  class_ = make_c_int_matrix(height, width);
  motion_ = make_c_int_matrix(height, width);
  colour_.make(height, width);
  moving_.make(height, width);
  // Room for every pixel of the frame, since a mask or a gate may take in all of them.
  xs_ = make_c_int_vector(height * width);
  ys_ = make_c_int_vector(height * width);
  for (Template& t : templates_) {
    t.red = make_c_float_matrix(height, width);
    t.green = make_c_float_matrix(height, width);
    t.blue = make_c_float_matrix(height, width);
    t.mask = make_c_int_matrix(height, width);
  }
}

RfbtRun::~RfbtRun() {
  for (float** m : {red_, green_, blue_, previous_red_, previous_green_, previous_blue_, hue_, saturation_, value_})
    free_c_float_matrix(m, height_);
  free_c_int_matrix(class_, height_);
  free_c_int_matrix(motion_, height_);
  colour_.free();
  moving_.free();
  free_c_int_vector(xs_);
  free_c_int_vector(ys_);
  for (Template& t : templates_) {
    free_c_float_matrix(t.red, height_);
    free_c_float_matrix(t.green, height_);
    free_c_float_matrix(t.blue, height_);
    free_c_int_matrix(t.mask, height_);
  }
}

void RfbtRun::pixel_pass(int f, const std::uint8_t* rgb) {
  // Swapping pointers makes the last frame the previous one without copying. It must come before
  // the loop, which overwrites the current planes.
  std::swap(red_, previous_red_);
  std::swap(green_, previous_green_);
  std::swap(blue_, previous_blue_);
  const float threshold = static_cast<float>(p_.squared_motion_threshold);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x, rgb += 3) {
      red_[y][x] = rgb[0];
      green_[y][x] = rgb[1];
      blue_[y][x] = rgb[2];
      const float r = rgb[0] / 255.0f, g = rgb[1] / 255.0f, b = rgb[2] / 255.0f;
      const float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
      const float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
      // Black has a maximum of 0; the test avoids dividing by it.
      const float s = max == 0.0f ? 0.0f : (max - min) / max;
      const float hue = 360.0f * detail::hue_fraction(r, g, b, max, min);
      hue_[y][x] = hue;
      saturation_[y][x] = s;
      value_[y][x] = max;
      // Red straddles the point where hue wraps round, hence two ranges joined by "or". The
      // saturation limit keeps greys out whatever hue they get. A pixel of (200, 50, 50) has
      // saturation 150 / 200 = 0.75 and passes that limit.
      class_[y][x] = (hue >= 338 || hue <= 8) && s >= 0.4 ? kRed : kNoClass;
      if (f > 0) {
        const float dr = red_[y][x] - previous_red_[y][x], dg = green_[y][x] - previous_green_[y][x],
                    db = blue_[y][x] - previous_blue_[y][x];
        // The squared colour distance is compared, so no root is needed. With a threshold of 900,
        // a change of 30 in one channel gives 900 and does not count, while 31 gives 961 and does.
        motion_[y][x] = dr * dr + dg * dg + db * db > threshold ? 1 : 0;
      } else {
        motion_[y][x] = 0;
      }
    }
}

// Floods red regions first, then moving ones, and starts a template or a window from each region
// that is large enough.
void RfbtRun::find_objects(int f) {
  Region red_regions[kTrackerObjects];
  std::int32_t** cls = class_;
  std::int32_t** mot = motion_;
  int label = 0;
  colour_.clear_labels();
  auto red = [cls](int y, int x) { return cls[y][x] == kRed; };
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (colour_.labels[y][x] != kUnlabelled || !red(y, x)) continue;
      Region r = detail::proximity_flood(colour_, y, x, label, p_.colour_proximity, colour_disc_.data(), red);
      if (r.count >= p_.colour_mass) {
        // Regions beyond the array are counted but not stored, so that the total check below can
        // stop the run before any template is filled.
        if (label < kTrackerObjects) red_regions[label] = r;
        ++label;
      } else {
        // A region that is too small does not use up its label, so the kept objects are numbered
        // without gaps.
        detail::drop_region(colour_, r, label, [cls](int yy, int xx) { cls[yy][xx] = kNoClass; });
      }
    }
  nr_ = label;
  // The label count is not reset here: motion labels go on from nr_, although they live in a plane
  // of their own.
  moving_.clear_labels();
  auto moving = [mot](int y, int x) { return mot[y][x] != 0; };
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (moving_.labels[y][x] != kUnlabelled || !moving(y, x)) continue;
      Region r = detail::proximity_flood(moving_, y, x, label, p_.motion_proximity, motion_disc_.data(), moving);
      if (r.count >= p_.motion_mass)
        ++label;
      else
        detail::drop_region(moving_, r, label, [mot](int yy, int xx) { mot[yy][xx] = 0; });
    }
  nm_ = label - nr_;
  if (nr_ + nm_ > kTrackerObjects) caldrakit::native_panic("Too many objects");

  for (int k = 0; k < nr_; ++k) {
    Template& t = templates_[k];
    const Region& r = red_regions[k];
    t.x = r.min_x, t.y = r.min_y, t.w = r.max_x - r.min_x, t.h = r.max_y - r.min_y;
    for (int u = 0; u < t.h; ++u)
      for (int v = 0; v < t.w; ++v) {
        // Only pixels of this region enter the mask, so another red region reaching into the box
        // is not matched as part of it. The colours are copied for the whole box, because the mask
        // may grow later.
        t.mask[u][v] = colour_.labels[t.y + u][t.x + v] == k ? 2 : 0;
        t.red[u][v] = red_[t.y + u][t.x + v];
        t.green[u][v] = green_[t.y + u][t.x + v];
        t.blue[u][v] = blue_[t.y + u][t.x + v];
      }
    // With equal past positions, the first tracked step gives an acceleration equal to the
    // velocity: from x = 10 to 13 the velocity is 3 and the acceleration 13 - 20 + 10 = 3.
    t.previous_x = t.before_x = t.x;
    t.previous_y = t.before_y = t.y;
    t.velocity_x = t.velocity_y = t.acceleration_x = t.acceleration_y = 0;
    std::printf("%3d %d %4d %4d %3d %3d\n", f, k, t.x, t.y, t.w, t.h);
  }
  for (int j = 0; j < nm_; ++j) {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (moving_.labels[y][x] == nr_ + j) xs_[n] = x, ys_[n] = y, ++n;
    const Moments m = moments(xs_, ys_, n);
    Window& w = windows_[j];
    w.x = w.previous_x = w.before_x = m.x;
    w.y = w.previous_y = w.before_y = m.y;
    w.velocity_x = w.velocity_y = w.acceleration_x = w.acceleration_y = 0;
    w.cxx = m.cxx, w.cxy = m.cxy, w.cyy = m.cyy;
    std::printf("%3d %d %4.0f %4.0f\n", f, nr_ + j, w.x, w.y);
  }
  std::printf("\n");
}

// Predicts each template's position, searches round it, and tries up to two simpler predictions
// when the match suddenly worsens.
void RfbtRun::track_templates(int f) {
  for (int k = 0; k < nr_; ++k) {
    Template& t = templates_[k];
    // The history moves back one frame before the search, because the search overwrites x and y.
    // If it finds nothing, the template stays where it was and its velocity becomes 0.
    t.before_x = t.previous_x, t.before_y = t.previous_y;
    t.previous_x = t.x, t.previous_y = t.y;
    // The newest score starts at infinity so that the first usable candidate is accepted.
    t.score[2] = t.score[1], t.score[1] = t.score[0], t.score[0] = kInfinity;
    t.best_stage = 0;
    auto search = [&](int cx, int cy, int stage) {
      t.stage = stage;
      convolve(cx, cy, p_.radius[stage - 1], stage, width_, height_, t.w, t.h, p_.step, t.red, t.green, t.blue,
               t.mask, red_, green_, blue_, &t.x, &t.y, &t.score[0], &t.best_stage);
    };
    // Second difference of the last three scores. Scores of 100, 110 and then 400 give 400 - 220 +
    // 100 = 280, a sharp rise, while a steady climb gives about 0.
    auto jump = [&t] { return t.score[0] - 2 * t.score[1] + t.score[2]; };
    // previous_x already holds the latest known position. The prediction is cut towards zero: 50
    // with velocity 3 and acceleration 1 gives 53.5, so 53.
    search(static_cast<int>(t.previous_x + t.velocity_x + 0.5 * t.acceleration_x),
           static_cast<int>(t.previous_y + t.velocity_y + 0.5 * t.acceleration_y), 1);
    // The first score comes at frame 2, so frame 4 is the first with the three that jump needs.
    // Each further search shares score[0] and can only improve on it.
    if (f > 3 && jump() > p_.jump_threshold) {
      search(t.previous_x + t.velocity_x, t.previous_y + t.velocity_y, 2);
      if (jump() > p_.jump_threshold) search(t.previous_x, t.previous_y, 3);
    }
    t.velocity_x = t.x - t.previous_x, t.velocity_y = t.y - t.previous_y;
    t.acceleration_x = t.x - 2 * t.previous_x + t.before_x;
    t.acceleration_y = t.y - 2 * t.previous_y + t.before_y;
    const float difference = f > 2 ? t.score[0] - t.score[1] : 0.0f;
    const float jumped = f > 3 ? jump() : 0.0f;
    std::printf("%3d %d %4d %4d %3d %3d %4d %4d %4d %4d %5.0f %5.0f %5.0f", f, k, t.x, t.y, t.w, t.h, t.velocity_x,
                t.velocity_y, t.acceleration_x, t.acceleration_y, t.score[0], difference, jumped);
    // The last stage tried, then the stage that gave the kept match. They differ when a fallback
    // found nothing better; the star marks a jump that remained after the fallbacks.
    std::printf(" %s %s", stage_name(t.stage), stage_name(t.best_stage));
    std::printf(f > 3 && jump() > p_.jump_threshold ? "*\n" : "\n");
  }
}

// Must follow track_templates, since it reads the frame at each template's new position.
void RfbtRun::update_templates() {
  const double alpha = p_.alpha;
  for (int k = 0; k < nr_; ++k) {
    Template& t = templates_[k];
    // Limits the update to the part of the box inside the image; template pixels outside keep
    // their old values.
    const int u0 = t.y < 0 ? -t.y : 0, u1 = t.h < height_ - t.y ? t.h : height_ - t.y;
    const int v0 = t.x < 0 ? -t.x : 0, v1 = t.w < width_ - t.x ? t.w : width_ - t.x;
    int moving = 0;
    for (int u = u0; u < u1; ++u)
      for (int v = v0; v < v1; ++v) {
        const int y = t.y + u, x = t.x + v;
        // With alpha 0.9, an old value of 100 and a new one of 200 give 110. The whole box is
        // blended, not just the masked pixels.
        t.red[u][v] = static_cast<float>((1 - alpha) * red_[y][x] + alpha * t.red[u][v]);
        t.green[u][v] = static_cast<float>((1 - alpha) * green_[y][x] + alpha * t.green[u][v]);
        t.blue[u][v] = static_cast<float>((1 - alpha) * blue_[y][x] + alpha * t.blue[u][v]);
        moving += motion_[y][x];
      }
    // The mask changes only when more than motion_mass pixels in the box moved; a resting object
    // keeps its shape, though its colours were still blended above.
    if (moving <= p_.motion_mass) continue;
    for (int u = u0; u < u1; ++u)
      for (int v = v0; v < v1; ++v) {
        std::int32_t& m = t.mask[u][v];
        // A red pixel is set to 2 and one that is not red counts down, so a pixel survives one
        // miss (2 to 1) and leaves the mask on the second in a row. Red pixels new to the box join
        // at once.
        m = class_[t.y + u][t.x + v] == kRed ? 2 : (m > 0 ? m - 1 : 0);
      }
  }
}

void RfbtRun::track_windows(int f) {
  for (int j = 0; j < nm_; ++j) {
    Window& w = windows_[j];
    const float px = w.x + w.velocity_x + 0.5f * w.acceleration_x;
    const float py = w.y + w.velocity_y + 0.5f * w.acceleration_y;
    // ia, ib and id are the inverse of the covariance, used to measure distance in units of the
    // window's own spread.
    const float det = static_cast<float>(w.cxx * w.cyy - w.cxy * w.cxy);
    const float ia = static_cast<float>(w.cyy) / det, ib = static_cast<float>(-w.cxy) / det,
                id = static_cast<float>(w.cxx) / det;
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        if (!motion_[y][x]) continue;
        const float dx = x - px, dy = y - py;
        // Accepts pixels within two standard deviations of the predicted centre. With cxx = cyy =
        // 25 and cxy = 0 that is a circle of radius 10. Pixels are not claimed, so two windows may
        // take the same one.
        if (dx * dx * ia + 2 * dx * dy * ib + dy * dy * id <= 4.0f) xs_[n] = x, ys_[n] = y, ++n;
      }
    w.before_x = w.previous_x, w.before_y = w.previous_y;
    w.previous_x = w.x, w.previous_y = w.y;
    if (n > 0) {
      const Moments m = moments(xs_, ys_, n);
      const double l1 = caldrakit::eigenvalue1(m.cxx, m.cxy, m.cxy, m.cyy);
      const double l2 = caldrakit::eigenvalue2(m.cxx, m.cxy, m.cxy, m.cyy);
      // Share of the two-deviation ellipse, of area 4 * pi * sqrt(l1 * l2), that the points fill.
      // A filled disc of radius 10 has about 314 points and eigenvalues near 25, which gives about
      // 1; thinly scattered pixels give far less.
      const double density = n / (4 * M_PI * std::sqrt(l1) * std::sqrt(l2));
      // Without enough dense motion the window keeps its position, velocity and covariance, and
      // the next frame is predicted from the same place.
      if (density > 0.1) {
        w.x = m.x, w.y = m.y;
        w.velocity_x = w.x - w.previous_x, w.velocity_y = w.y - w.previous_y;
        w.acceleration_x = w.x - 2 * w.previous_x + w.before_x;
        w.acceleration_y = w.y - 2 * w.previous_y + w.before_y;
        // The widened covariance lets the next gate reach past the points just measured: a
        // variance of 25 becomes 32.5, and the gate's radius grows from 10 to about 11.4.
        w.cxx = 1.3 * m.cxx, w.cxy = 1.3 * m.cxy, w.cyy = 1.3 * m.cyy;
        caldrakit::clip_symmatrix(w.cxx, w.cxy, w.cyy, 400.0);
      }
    }
    const double l1 = caldrakit::eigenvalue1(w.cxx, w.cxy, w.cxy, w.cyy);
    const double l2 = caldrakit::eigenvalue2(w.cxx, w.cxy, w.cxy, w.cyy);
    std::printf("%3d %d %4.0f %4.0f %3.0f %3.0f %4.0f %4.0f %4.0f %4.0f\n", f, nr_ + j, w.x, w.y, 2 * std::sqrt(l1),
                2 * std::sqrt(l2), w.velocity_x, w.velocity_y, w.acceleration_x, w.acceleration_y);
  }
  std::printf("\n");
}

// Writes frame f's row of the shared tables: a template's ellipse comes from its masked pixels, a
// window's from its stored, widened covariance.
void RfbtRun::tables(int f) {
  gobject_k[f] = nr_ + nm_;
  for (int k = 0; k < nr_; ++k) {
    const Template& t = templates_[k];
    int n = 0;
    // Masked points outside the image are included, so an object leaving the frame keeps its full
    // ellipse.
    for (int u = 0; u < t.h; ++u)
      for (int v = 0; v < t.w; ++v)
        if (t.mask[u][v]) xs_[n] = t.x + v, ys_[n] = t.y + u, ++n;
    double sx = 0, sy = 0;
    for (int q = 0; q < n; ++q) sx += xs_[q], sy += ys_[q];
    const double mx = sx / n, my = sy / n;
    double a = 0, b = 0, d = 0;
    for (int q = 0; q < n; ++q) {
      const double dx = xs_[q] - mx, dy = ys_[q] - my;
      a += dx * dx, b += dx * dy, d += dy * dy;
    }
    put_ellipse(f, k, mx, my, a / n, b / n, d / n);
  }
  for (int j = 0; j < nm_; ++j) {
    const Window& w = windows_[j];
    put_ellipse(f, nr_ + j, w.x, w.y, w.cxx, w.cxy, w.cyy);
  }
}

// Writes a copy of the frame with the objects drawn on it. Frame 0 is copied unmarked, as no
// objects exist yet.
void RfbtRun::annotate(int f, const std::uint8_t* rgb) {
  caldrakit::begin_video_frame(width_, height_, 255);
  std::uint8_t* out = caldrakit::put_video_rgb();
  const std::size_t row = std::size_t(width_) * 3;
  for (std::size_t b = 0; b < row * std::size_t(height_); ++b) out[b] = rgb[b];
  // Does no bounds check; callers test or clamp the coordinates first.
  auto paint = [&](int y, int x, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* q = out + y * row + std::size_t(x) * 3;
    q[0] = r, q[1] = g, q[2] = b;
  };
  // Clamping draws the sides of a box that lies partly outside along the image border.
  auto cy = [this](int y) { return y < 0 ? 0 : (y >= height_ ? height_ - 1 : y); };
  auto cx = [this](int x) { return x < 0 ? 0 : (x >= width_ ? width_ - 1 : x); };
  if (f >= 1) {
    for (int k = 0; k < nr_; ++k) {
      const Template& t = templates_[k];
      for (int u = 0; u < t.h; ++u)
        for (int v = 0; v < t.w; ++v) {
          const int y = t.y + u, x = t.x + v;
          if (t.mask[u][v] && y >= 0 && y < height_ && x >= 0 && x < width_) paint(y, x, 255, 0, 0);
        }
      for (int y = t.y; y <= t.y + t.h - 1; ++y) {
        paint(cy(y), cx(t.x), 255, 255, 255);
        paint(cy(y), cx(t.x + t.w - 1), 255, 255, 255);
      }
      for (int x = t.x; x <= t.x + t.w - 1; ++x) {
        paint(cy(t.y), cx(x), 255, 255, 255);
        paint(cy(t.y + t.h - 1), cx(x), 255, 255, 255);
      }
    }
    // Painted last, so moving pixels cover the red masks.
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (motion_[y][x]) paint(y, x, 255, 255, 255);
  }
  caldrakit::end_video_frame();
}

// The order matters: the planes must be current before objects are found or tracked, and the
// tables and the annotated picture need the positions found for this frame.
void RfbtRun::frame(int f, const std::uint8_t* rgb) {
  pixel_pass(f, rgb);
  if (f == 1) find_objects(f);
  if (f >= 2) {
    if (nr_ + nm_ > kTrackerObjects) caldrakit::native_panic("Too many objects");
    track_templates(f);
    update_templates();
    track_windows(f);
  }
  if (f >= 1) tables(f);
  if (p_.write == 1) annotate(f, rgb);
}

void RfbtRun::finish(int frames) {
  // A video of fewer than two frames found no objects: frame 0 has none.
  gobject_k[0] = frames >= 2 ? gobject_k[1] : 0;
  // With fewer than two frames both counts are 0, so nothing is copied from row 1.
  for (int k = 0; k < nr_ + nm_; ++k) {
    gellipse_x[0][k] = gellipse_x[1][k];
    gellipse_y[0][k] = gellipse_y[1][k];
    gellipse_theta[0][k] = gellipse_theta[1][k];
    gellipse_r[0][k] = gellipse_r[1][k];
    gellipse_s[0][k] = gellipse_s[1][k];
  }
}

}  // namespace

// Runs the tracker over one video and returns the number of frames read. The four unnamed
// arguments have no effect, and output is opened only when write is 1.
int rfbt(const char* input, const char* output, int type, int radius1, int radius2, int radius3, int step,
         double jump_threshold, double alpha, int colour_mass, int colour_proximity, int squared_motion_threshold,
         int motion_mass, int motion_proximity, int, int, int, int, int write) {
  const detail::VideoShape shape = detail::video_shape(input, type, kTrackerSlots);
  if (shape.frames > kTrackerSlots) caldrakit::native_panic("Too many frames");
  if (!meteor_tables_malloc()) caldrakit::memory_ran_out();
  caldrakit::NativeVideoPort* in = caldrakit::open_video_input_file(input, type);
  if (!in) caldrakit::native_panic("Can't open video input file");
  // The step is raised to at least 1, because the sampling loops in convolve would not advance
  // otherwise.
  RfbtRun::Parameters p{{radius1, radius2, radius3}, step > 0 ? step : 1, jump_threshold, alpha, colour_mass,
                        colour_proximity, squared_motion_threshold, motion_mass, motion_proximity, write};
  RfbtRun run(p, shape.height, shape.width);
  caldrakit::NativeVideoPort* out = nullptr;
  if (write == 1) {
    out = caldrakit::open_video_output_file(output, type, kTrackerSlots);
    if (!out) caldrakit::native_panic("Can't open video output file");
  }
  int f = 0;
  while (caldrakit::read_video(in)) {
    // Checked again while reading, because f indexes the tables.
    if (f >= kTrackerSlots) caldrakit::native_panic("Too many frames");
    run.frame(f, caldrakit::get_video_rgb(in));
    ++f;
  }
  run.finish(f);
  if (out) caldrakit::close_video_output_port(out);
  caldrakit::close_video_input_port(in);
  gfirst_frame = 0;
  // A video without frames leaves -1 here.
  glast_frame = f - 1;
  std::fflush(stdout);
  return f;
}

// Sets the first and last frames with clustered motion. If there is none, the first frame is 0 and
// the last keeps its earlier value.
void compute_autoclip_amount(const char* input, int type, int motion_threshold, int motion_mass,
                             int motion_proximity) {
  gfirst_frame = 0;
  caldrakit::NativeVideoPort* in = caldrakit::open_video_input_file(input, type);
  if (!in) caldrakit::native_panic("Can't open video input file");
  int height = 0, width = 0;
  std::int32_t *** planes[6] = {};
  std::int32_t **red = nullptr, **green = nullptr, **blue = nullptr, **pred = nullptr, **pgreen = nullptr,
               **pblue = nullptr;
  // These point at the plane variables, not at the matrices, so after any number of swaps the six
  // matrices are still each freed once.
  planes[0] = &red, planes[1] = &green, planes[2] = &blue, planes[3] = &pred, planes[4] = &pgreen,
  planes[5] = &pblue;
  detail::MotionStage motion;
  for (int i = 0; caldrakit::read_video(in); ++i) {
    const int h = caldrakit::get_video_height(in), w = caldrakit::get_video_width(in);
    if (i == 0) {
      height = h, width = w;
      for (auto* m : planes) *m = make_c_int_matrix(height, width);
      // The threshold is given unsquared here and squared for the comparison, unlike the one rfbt
      // takes: 30 becomes 900.
      motion.make(height, width, motion_threshold * motion_threshold, motion_mass, motion_proximity);
    } else if (h != height || w != width) {
      caldrakit::native_panic("Frames differ in size");
    }
    const std::uint8_t* rgb = caldrakit::get_video_rgb(in);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x, rgb += 3) red[y][x] = rgb[0], green[y][x] = rgb[1], blue[y][x] = rgb[2];
    motion.detect(i, red, green, blue, pred, pgreen, pblue);
    // Done after detect, so that this frame becomes the previous one and its old planes are reused
    // for the next.
    std::swap(red, pred);
    std::swap(green, pgreen);
    std::swap(blue, pblue);
    // Read before this frame is clustered, so it tells whether earlier frames had motion; only the
    // first find sets the first frame.
    const bool seen = motion.motion_seen();
    int label = 0;
    if (motion.cluster(label) == detail::MotionStage::Outcome::Found) {
      if (!seen) gfirst_frame = i;
      glast_frame = i;
    }
  }
  caldrakit::close_video_input_port(in);
  // Still null when no frame was read, and then there are no planes to free.
  if (red)
    for (auto* m : planes) free_c_int_matrix(*m, height);
  motion.free();
}

}  // namespace marlib
