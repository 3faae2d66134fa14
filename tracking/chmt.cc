// The hue-histogram and motion tracker over video files.
#include "tracking/chmt.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "capture/tracker.h"
#include "core/error.h"
#include "geometry/native_math.h"
#include "images/native_array.h"
#include "images/pixel_stats.h"
#include "images/video.h"
#include "tracking/detail/offline_tracking.h"

namespace marlib {

using caldrakit::free_c_float_vector;
using caldrakit::free_c_int_matrix;
using caldrakit::free_c_int_vector;
using caldrakit::make_c_float_vector;
using caldrakit::make_c_int_matrix;
using caldrakit::make_c_int_vector;
using detail::FloodPlanes;
using detail::MotionStage;
using detail::Region;
using detail::StageClock;
using detail::kUnlabelled;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kStripColumns = 16;

// Hue in whole degrees of 8-bit red, green and blue; a fraction that
// rounds up to a whole turn counts as hue 0.
inline int pixel_hue(float r, float g, float b, float max, float min) {
  const int hue = static_cast<int>(360.0f * detail::hue_fraction(r, g, b, max, min));
  return hue >= 360 ? 0 : hue;
}

// Mean direction of hues summed as unit vectors, which copes with the wrap at 0: 350 and 10 give
// 0, not 180. Rounding comes before the shift by 360, so -0.3 becomes 0 and cannot end up as 360.
inline int mean_hue(double sine, double cosine) {
  double h = std::rint(caldrakit::my_atan2(sine, cosine) * kDegreesPerRadian);
  if (h < 0) h += 360;
  return static_cast<int>(h);
}

// Working storage and passes for one video, whose frames must be tracked in order because each is
// compared with the one before. The passes hand results on through the planes: candidate_ marks
// pixels still eligible for a colour object, hue_ is first the measured hue and later the
// cluster's, and label_ numbers the objects. The arrays are raw allocations owned here, hence no
// copying.
class ChmtRun {
 public:
  ChmtRun(const ChmtParameters& p, int height, int width);
  ~ChmtRun();
  ChmtRun(const ChmtRun&) = delete;
  ChmtRun& operator=(const ChmtRun&) = delete;

  // Frame i, 3 bytes a pixel, with its processor clock started before the
  // frame was read.  Writes the tables and, when asked, the annotated frame.
  void track(int i, const std::uint8_t* rgb, StageClock& clock);

 private:
  void pixel_pass(const std::uint8_t* rgb);
  void histogram_clusterer();
  void colour_clusterer();
  void motion_clusterer(int i);
  void ellipses(int i);
  void annotate();

  ChmtParameters p_;
  int height_, width_;
  int bins_;
  std::vector<int> colour_disc_;
  // Float copies of the caller's excluded colours; pixel_pass reads these and not the arrays in
  // p_.
  float* excluded_red_ = nullptr;
  float* excluded_green_ = nullptr;
  float squared_exclusion_ = 0;

  std::int32_t **red_, **green_, **blue_;
  // These trade places with the current planes after motion detection in every frame.
  std::int32_t **previous_red_, **previous_green_, **previous_blue_;
  std::int32_t** hue_;
  std::int32_t** candidate_;
  FloodPlanes colour_;
  MotionStage motion_;
  // Parallel lists with one entry per candidate pixel, sized for the case where every pixel is
  // one.
  std::int32_t* listed_hues_;
  std::int32_t* listed_bins_;
  std::int32_t* bin_count_;
  // Index of the bin that stands for this bin's cluster, or -1 when the bin is too small to count.
  std::int32_t* bin_label_;
  std::int32_t* bin_mean_;
  double* bin_sine_;
  double* bin_cosine_;
  std::int32_t* cluster_hues_;
  int clusters_ = 0;
  int label_ = 0;  // objects so far in this frame
};

ChmtRun::ChmtRun(const ChmtParameters& p, int height, int width) : p_(p), height_(height), width_(width) {
  // Rounds up so that hue 359 has a bin: width 7 gives 359 / 7 + 1 = 52 bins, and 359 falls in bin
  // 51. The width must be above 0.
  bins_ = 359 / p.hue_bin_width + 1;
  colour_disc_ = detail::disc_table(p.colour_proximity);
  // A negative count means no excluded colours, as it does in pixel_pass.
  const int e = p.excluded > 0 ? p.excluded : 0;
  excluded_red_ = make_c_float_vector(e);
  excluded_green_ = make_c_float_vector(e);
  for (int j = 0; j < e; ++j) {
    excluded_red_[j] = static_cast<float>(p.excluded_red[j]);
    excluded_green_[j] = static_cast<float>(p.excluded_green[j]);
  }
  bin_sine_ = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(bins_)));
  bin_cosine_ = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(bins_)));
  if (!bin_sine_ || !bin_cosine_) {
    char text[64];
    std::snprintf(text, sizeof text, "mean_hue out of memory.  size = %d", bins_);
    caldrakit::native_panic(text);
  }
  squared_exclusion_ = static_cast<float>(p.exclusion_radius * p.exclusion_radius);
  bin_count_ = make_c_int_vector(bins_);
  bin_label_ = make_c_int_vector(bins_);
  bin_mean_ = make_c_int_vector(bins_);
  // Clusters never outnumber bins, so this is room enough.
  cluster_hues_ = make_c_int_vector(p.hue_bin_width * bins_ + 1);

  red_ = make_c_int_matrix(height, width);
  green_ = make_c_int_matrix(height, width);
  blue_ = make_c_int_matrix(height, width);
  previous_red_ = make_c_int_matrix(height, width);
  previous_green_ = make_c_int_matrix(height, width);
  previous_blue_ = make_c_int_matrix(height, width);
  hue_ = make_c_int_matrix(height, width);
  candidate_ = make_c_int_matrix(height, width);
  colour_.make(height, width);
  motion_.make(height, width, p.squared_motion_threshold, p.motion_mass, p.motion_proximity);
  listed_hues_ = make_c_int_vector(height * width);
  listed_bins_ = make_c_int_vector(height * width);
}

ChmtRun::~ChmtRun() {
  free_c_float_vector(excluded_red_);
  free_c_float_vector(excluded_green_);
  std::free(bin_sine_);
  std::free(bin_cosine_);
  free_c_int_vector(bin_count_);
  free_c_int_vector(bin_label_);
  free_c_int_vector(bin_mean_);
  free_c_int_vector(cluster_hues_);
  // Swapping current and previous planes only exchanges pointers among these members, so each
  // matrix is still freed exactly once.
  for (std::int32_t** m : {red_, green_, blue_, previous_red_, previous_green_, previous_blue_, hue_, candidate_})
    free_c_int_matrix(m, height_);
  colour_.free();
  motion_.free();
  free_c_int_vector(listed_hues_);
  free_c_int_vector(listed_bins_);
}

void ChmtRun::pixel_pass(const std::uint8_t* rgb) {
  const int e = p_.excluded;
  for (int y = 0; y < height_; ++y) {
    std::int32_t *rr = red_[y], *gg = green_[y], *bb = blue_[y], *hh = hue_[y], *cc = candidate_[y];
    for (int x = 0; x < width_; ++x, rgb += 3) {
      rr[x] = rgb[0];
      gg[x] = rgb[1];
      bb[x] = rgb[2];
      const float r = rgb[0] / 255.0f, g = rgb[1] / 255.0f, b = rgb[2] / 255.0f;
      const float sum = r + g + b;
      const float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
      const float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
      hh[x] = pixel_hue(r, g, b, max, min);
      // The left strip keeps its hue value but can never join a colour object.
      if (p_.strip == 1 && x < kStripColumns) {
        cc[x] = 0;
        continue;
      }
      cc[x] = 1;
      if (e > 0) {
        // Excluded colours are compared by their share of red and green, so brightness does not
        // matter. Pixel (200, 100, 100) has shares 0.5 and 0.25; against an excluded (0.48, 0.26)
        // the squared distance is 0.0005, inside a radius of 0.05, whose square is 0.0025. For
        // black the sum is 0 and the shares are NaN, so the test is false and the pixel stays a
        // candidate.
        const float cr = r / sum, cg = g / sum;
        for (int j = 0; j < e; ++j) {
          const float dr = cr - excluded_red_[j], dg = cg - excluded_green_[j];
          if (dr * dr + dg * dg < squared_exclusion_) {
            cc[x] = 0;
            break;
          }
        }
      }
    }
  }
}

// Finds the frame's dominant hues and repaints each candidate with the nearest one. Bins with at
// least colour_mass pixels become clusters, bins with close mean hues are merged, and the merged
// means go to cluster_hues_.
void ChmtRun::histogram_clusterer() {
  const int w = p_.hue_bin_width;
  int n = 0;
  for (int b = 0; b < bins_; ++b) bin_count_[b] = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (candidate_[y][x]) {
        // Listing the candidates lets the summing loop below run without scanning the image again.
        listed_hues_[n] = hue_[y][x];
        listed_bins_[n] = hue_[y][x] / w;
        ++bin_count_[listed_bins_[n]];
        ++n;
      }
  for (int b = 0; b < bins_; ++b) {
    bin_label_[b] = bin_count_[b] >= p_.colour_mass ? b : -1;
    bin_sine_[b] = bin_cosine_[b] = 0.0;
  }
  for (int k = 0; k < n; ++k) {
    const int g = bin_label_[listed_bins_[k]];
    if (g == -1) continue;
    // Labels are still the bins' own indices here, so each sum covers exactly one bin.
    const double theta = listed_hues_[k] * kRadiansPerDegree;
    bin_sine_[g] += std::sin(theta);
    bin_cosine_[g] += std::cos(theta);
  }
  for (int b = 0; b < bins_; ++b)
    if (bin_label_[b] != -1) bin_mean_[b] = mean_hue(bin_sine_[b], bin_cosine_[b]);
  for (int b = 0; b < bins_; ++b) {
    if (bin_label_[b] == -1) continue;
    // The means stay those of the single bins while labels merge, so bins can join in a chain.
    // With a merge distance of 20 and means 10, 25 and 40, the first joins the second and the
    // second the third, although 10 and 40 are 30 apart.
    for (int b2 = b + 1; b2 < bins_; ++b2) {
      if (bin_label_[b2] == -1 || bin_label_[b2] == bin_label_[b]) continue;
      if (separation(bin_mean_[b2], bin_mean_[b]) >= p_.hue_merge_distance) continue;
      if (bin_label_[b2] > bin_label_[b]) {
        bin_label_[b2] = bin_label_[b];
      } else {
        // Saved first, because the loop overwrites bin_label_[b] itself when c reaches b.
        const int old = bin_label_[b];
        for (int c = 0; c < bins_; ++c)
          if (bin_label_[c] == old) bin_label_[c] = bin_label_[b2];
      }
    }
  }
  // Adding the vector sums, rather than averaging the bin means, gives each bin a weight that
  // grows with its pixels.
  for (int b = 0; b < bins_; ++b) {
    const int g = bin_label_[b];
    if (g == -1 || g == b) continue;
    bin_sine_[g] += bin_sine_[b];
    bin_cosine_[g] += bin_cosine_[b];
  }
  clusters_ = 0;
  int last = -1;
  for (int b = 0; b < bins_; ++b) {
    const int g = bin_label_[b];
    // A label is never above its bin's index, and the bin it names carries it too, so each cluster
    // is first met at its own bin. Labels 0 0 2 0 -1 5 give clusters 0, 2 and 5; the later 0 is
    // not above last and is skipped.
    if (g == -1 || g <= last) continue;
    cluster_hues_[clusters_++] = mean_hue(bin_sine_[g], bin_cosine_[g]);
    last = g;
  }
  // Pixels from bins that were too small are assigned as well, since only the distance to a
  // cluster hue counts. On a tie the earlier cluster wins. Storing the cluster's exact hue is what
  // lets colour_clusterer compare hues for equality.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (!candidate_[y][x]) continue;
      if (clusters_ == 0) {
        candidate_[y][x] = 0;
        continue;
      }
      const int h = hue_[y][x];
      int best = cluster_hues_[0], best_d = separation(h, best);
      for (int k = 1; k < clusters_; ++k) {
        const int d = separation(h, cluster_hues_[k]);
        if (d < best_d) best = cluster_hues_[k], best_d = d;
      }
      hue_[y][x] = best;
    }
}

// Groups nearby pixels of the same cluster hue into objects. Needs hue_ and candidate_ as
// histogram_clusterer leaves them, and restarts the object numbers at 0 for the frame.
void ChmtRun::colour_clusterer() {
  colour_.clear_labels();
  label_ = 0;
  std::int32_t** cand = candidate_;
  std::int32_t** hue = hue_;
  for (int k = 0; k < clusters_; ++k) {
    const int h = cluster_hues_[k];
    auto same = [cand, hue, h](int y, int x) { return cand[y][x] != 0 && hue[y][x] == h; };
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        if (colour_.labels[y][x] != kUnlabelled || !same(y, x)) continue;
        Region r = detail::proximity_flood(colour_, y, x, label_, p_.colour_proximity, colour_disc_.data(), same);
        // Only a region that is big enough uses up the number; otherwise the next region tries the
        // same one, which keeps labels contiguous. Clearing the candidates of a dropped region
        // stops its pixels from seeding another flood and leaves them white in the annotated
        // frame.
        if (r.count >= p_.colour_mass)
          ++label_;
        else
          detail::drop_region(colour_, r, label_, [cand](int yy, int xx) { cand[yy][xx] = 0; });
      }
  }
}

void ChmtRun::motion_clusterer(int i) {
  // Read before clustering so that gfirst_frame is set only by the first frame with motion, while
  // glast_frame moves on with every such frame.
  const bool seen = motion_.motion_seen();
  switch (motion_.cluster(label_, [] { std::fputs(" conjuring", stdout); })) {
    case MotionStage::Outcome::Found:
      if (!seen) gfirst_frame = i;
      glast_frame = i;
      break;
    case MotionStage::Outcome::CannotConjure:
      std::fputs(" can't conjure", stdout);
      break;
    case MotionStage::Outcome::Failed:
      std::fputs(" failed", stdout);
      break;
    default:
      break;
  }
}

// Fits an ellipse to each object from the mean and covariance of its pixel positions. One set of
// arrays serves both label planes, so motion objects must be numbered on from the colour objects.
void ChmtRun::ellipses(int i) {
  // The arrays below have a fixed size and are indexed by label, so this check has to come first.
  if (label_ > kTrackerObjects) caldrakit::native_panic("Too many objects");
  const int k = label_;
  gobject_k[i] = k;
  double sx[kTrackerObjects] = {}, sy[kTrackerObjects] = {};
  int n[kTrackerObjects] = {};
  std::int32_t** cl = colour_.labels;
  std::int32_t** ml = motion_.planes().labels;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      // Negative labels belong to no object. A pixel in both a colour and a motion object counts
      // once for each.
      if (const int c = cl[y][x]; c >= 0) sx[c] += x, sy[c] += y, ++n[c];
      if (const int m = ml[y][x]; m >= 0) sx[m] += x, sy[m] += y, ++n[m];
    }
  double mx[kTrackerObjects], my[kTrackerObjects];
  double cxx[kTrackerObjects] = {}, cxy[kTrackerObjects] = {}, cyy[kTrackerObjects] = {};
  for (int m = 0; m < k; ++m) mx[m] = sx[m] / n[m], my[m] = sy[m] / n[m];
  auto add = [&](int m, int y, int x) {
    const double dx = x - mx[m], dy = y - my[m];
    cxx[m] += dx * dx, cxy[m] += dx * dy, cyy[m] += dy * dy;
  };
  // A second scan is needed because the spread is measured from means that are known only after
  // the first.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (const int c = cl[y][x]; c >= 0) add(c, y, x);
      if (const int m = ml[y][x]; m >= 0) add(m, y, x);
    }
  for (int m = 0; m < k; ++m) {
    const double a = cxx[m] / n[m], b = cxy[m] / n[m], d = cyy[m] / n[m];
    gellipse_x[i][m] = mx[m];
    gellipse_y[i][m] = my[m];
    gellipse_theta[i][m] = caldrakit::eigenvector_angle1(a, b, b, d);
    // Each radius is the square root of twice an eigenvalue of the covariance: eigenvalues of 8
    // and 2 give radii of 4 and 2 pixels.
    gellipse_r[i][m] = std::sqrt(2 * caldrakit::eigenvalue1(a, b, b, d));
    gellipse_s[i][m] = std::sqrt(2 * caldrakit::eigenvalue2(a, b, b, d));
  }
}

// Paints moving pixels black, remaining colour candidates in their cluster's hue and the rest
// white. Motion is tested first, so it covers colour. It must run after the clusterers, which
// settle candidate_ and hue_.
void ChmtRun::annotate() {
  caldrakit::begin_video_frame(width_, height_, 255);
  std::uint8_t* out = caldrakit::put_video_rgb();
  std::int32_t** moving = motion_.mask();
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x, out += 3) {
      ChmtRgb c{255, 255, 255};
      if (moving[y][x])
        c = {0, 0, 0};
      else if (candidate_[y][x])
        c = chmt_hue_colour(hue_[y][x]);
      out[0] = static_cast<std::uint8_t>(c.red);
      out[1] = static_cast<std::uint8_t>(c.green);
      out[2] = static_cast<std::uint8_t>(c.blue);
    }
  caldrakit::end_video_frame();
}

// Runs the passes in the order their data needs; the index i also selects the row of the result
// tables. The first time printed includes reading the frame, because the caller started the clock.
void ChmtRun::track(int i, const std::uint8_t* rgb, StageClock& clock) {
  pixel_pass(rgb);
  std::printf(" - %d\n", clock.milliseconds());

  std::fputs("Histogram clusterer", stdout);
  clock.start();
  histogram_clusterer();
  std::printf(" - %d\n", clock.milliseconds());

  std::fputs("Motion detection", stdout);
  clock.start();
  motion_.detect(i, red_, green_, blue_, previous_red_, previous_green_, previous_blue_);
  // Must follow detect, which compares the two sets. Only pointers move: this frame becomes the
  // previous one, and the next pixel_pass overwrites the older planes. The stages after this point
  // do not read red_, green_ or blue_.
  std::swap(red_, previous_red_);
  std::swap(green_, previous_green_);
  std::swap(blue_, previous_blue_);
  std::printf(" - %d\n", clock.milliseconds());

  std::fputs("Colour proximity clusterer", stdout);
  clock.start();
  colour_clusterer();
  std::printf(" - %d\n", clock.milliseconds());

  std::fputs("Motion proximity clusterer", stdout);
  clock.start();
  motion_clusterer(i);
  std::printf(" - %d\n", clock.milliseconds());

  std::fputs("Computing ellipses", stdout);
  clock.start();
  ellipses(i);
  std::printf(" - %d\n", clock.milliseconds());

  if (p_.write == 1) annotate();
}

}  // namespace

// Gives one pixel the same hue that pixel_pass would, by the same steps.
int chmt_pixel_hue(int red, int green, int blue) {
  const float r = red / 255.0f, g = green / 255.0f, b = blue / 255.0f;
  const float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  return pixel_hue(r, g, b, max, min);
}

// Fully saturated colour of a hue, in six sectors of 60 degrees where one channel is 255, one is 0
// and one ramps. Hue 90 gives x = 1.5, so k = 1, f = 0.5 and the colour is (127, 255, 0).
ChmtRgb chmt_hue_colour(int hue) {
  const float x = (static_cast<float>(hue) / 360.0f) * 6.0f;
  const int k = static_cast<int>(x);
  const float f = x - std::floor(x);
  const int q = static_cast<int>(255 * (1 - f));
  const int t = static_cast<int>(255 * f);
  switch (k) {
    case 0:
    // Hue 360 lands here with f = 0 and gives the same red as hue 0.
    case 6:
      return {255, t, 0};
    case 1:
      return {q, 255, 0};
    case 2:
      return {0, 255, t};
    case 3:
      return {0, q, 255};
    case 4:
      return {t, 0, 255};
    case 5:
      return {255, 0, q};
    default:
      caldrakit::native_panic("fuck up");
  }
}

// Tracks a whole file and returns the number of frames read. The shape is found first because the
// run's planes need the height and width, and the result tables must be allocated before the first
// frame writes to them.
int chmt(const char* input, const char* output, int type, const ChmtParameters& p) {
  const detail::VideoShape shape = detail::video_shape(input, type, kTrackerSlots);
  if (shape.frames > kTrackerSlots) caldrakit::native_panic("Too many frames");
  if (!meteor_tables_malloc()) caldrakit::memory_ran_out();

  gfirst_frame = 0;
  caldrakit::NativeVideoPort* in = caldrakit::open_video_input_file(input, type);
  if (!in) caldrakit::native_panic("Can't open video input file");
  ChmtRun run(p, shape.height, shape.width);
  caldrakit::NativeVideoPort* out = nullptr;
  if (p.write == 1) {
    out = caldrakit::open_video_output_file(output, type, kTrackerSlots);
    if (!out) caldrakit::native_panic("Can't open video output file");
  }
  StageClock clock;
  for (int i = 0;; ++i) {
    clock.start();
    std::printf("Getting frame %d", i);
    // The only normal way out: with three frames, the reads for i = 0, 1 and 2 succeed, the fourth
    // fails and 3 is returned. The ports are closed here, while run frees its planes on return.
    if (!caldrakit::read_video(in)) {
      if (out) caldrakit::close_video_output_port(out);
      caldrakit::close_video_input_port(in);
      std::fflush(stdout);
      return i;
    }
    // Checked again on the frames really read, since i indexes tables of kTrackerSlots rows.
    if (i >= kTrackerSlots) caldrakit::native_panic("Too many frames");
    run.track(i, caldrakit::get_video_rgb(in), clock);
  }
}

// Takes the parameters one by one. Many neighbours share the type int, so swapping two arguments
// still compiles; keep callers in this order. Both colour arrays need at least excluded entries.
int chmt(const char* input, const char* output, int type, double exclusion_radius, int hue_bin_width,
         int colour_mass, int hue_merge_distance, int colour_proximity, int squared_motion_threshold,
         int motion_mass, int motion_proximity, int write, int strip, int excluded, const double* excluded_red,
         const double* excluded_green) {
  ChmtParameters p;
  p.exclusion_radius = exclusion_radius;
  p.hue_bin_width = hue_bin_width;
  p.colour_mass = colour_mass;
  p.hue_merge_distance = hue_merge_distance;
  p.colour_proximity = colour_proximity;
  p.squared_motion_threshold = squared_motion_threshold;
  p.motion_mass = motion_mass;
  p.motion_proximity = motion_proximity;
  p.write = write;
  p.strip = strip;
  p.excluded = excluded;
  p.excluded_red = excluded_red;
  p.excluded_green = excluded_green;
  return chmt(input, output, type, p);
}

}  // namespace marlib
