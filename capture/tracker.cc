// The real-time tracker: sampling, integer colour classes, motion and its
// clean-up, the conjured mask, clustering, ellipses and polygons.  Runs
// inside the frame signal: every map it uses was made by
// meteor_tracker_malloc, and nothing here allocates, locks or uses stdio.
//
// Where the time goes and how it is kept short (the outputs are those of
// the plain reading of every step, which the differential test holds them
// to):
// - a cell's class comes from three small tables of box bits, indexed by
//   the maximum byte (value), the saturation and the hue; the saturation
//   and hue divisions are exact multiplications by reciprocals, and the
//   hue is computed only for the cells whose value and saturation some box
//   holds;
// - the clearing of motion next to colour dilates a map of colour flags
//   along the rows and then down the columns, instead of a 5 x 5 block per
//   colour cell;
// - the flood takes whole runs of cells along a row and scans the union of
//   their windows once, a word at a time, on a copy of the code map in
//   which flooded cells are closed; the runs it queues give the row
//   extents and the dropped cells without scanning bounding boxes;
// - first moments are integer sums while they are exact in single
//   precision (the row-major single-precision sums are used beyond that).
//
// The concepts are in files of their own; see capture/detail/tracker_internal.h.
#include <cstdlib>
#include <cstring>

#include "capture/detail/tracker_internal.h"
#include "capture/detail/tracker_scalar.h"
#include "capture/tracker.h"

namespace marlib {

namespace tracker_detail {
WorkMaps maps;
}  // namespace tracker_detail

using namespace tracker_detail;

void meteor_tracker_free() {
  std::free(meteor_last_frame);
  std::free(meteor_last_code);
  std::free(meteor_conjure_code);
  meteor_last_frame = nullptr;
  meteor_last_code = nullptr;
  meteor_conjure_code = nullptr;
  std::free(maps.code);
  std::free(maps.label);
  std::free(maps.outline);
  std::free(maps.open);
  std::free(maps.near);
  std::free(maps.column);
  std::free(maps.run_r);
  std::free(maps.run_a);
  std::free(maps.run_b);
  std::free(maps.left);
  std::free(maps.right);
  std::free(maps.offline_frame);
  maps = WorkMaps{};
}

namespace {
// A row-pointer block of rows pointers followed by rows x cols cells.
std::uint8_t** make_code_map(int rows, int cols) {
  std::size_t bytes = static_cast<std::size_t>(rows) * sizeof(std::uint8_t*) + static_cast<std::size_t>(rows) * cols;
  auto** block = static_cast<std::uint8_t**>(std::calloc(bytes ? bytes : 1, 1));
  if (!block) return nullptr;
  auto* cells = reinterpret_cast<std::uint8_t*>(block + rows);
  for (int r = 0; r < rows; ++r) block[r] = cells + static_cast<std::size_t>(r) * cols;
  return block;
}
template <class T>
T* cells_of(std::size_t n) {
  return static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
}
}  // namespace

bool meteor_tracker_malloc(int height, int width) {
  meteor_tracker_free();
  if (!meteor_tables_malloc()) return false;
  const int rows = height / 2, cols = width / 2;
  const std::size_t cells = static_cast<std::size_t>(rows) * cols;
  // The previous grid frame, the previous code map and the conjured mask,
  // in the grabber's order; then the working maps.
  if (!(meteor_last_frame = cells_of<std::uint8_t>(static_cast<std::size_t>(rows) * width * 3))) return false;
  if (!(meteor_last_code = make_code_map(rows, cols))) return false;
  if (!(meteor_conjure_code = make_code_map(rows, cols))) return false;
  maps.height = height;
  maps.width = width;
  maps.rows = rows;
  maps.cols = cols;
  if (!(maps.code = cells_of<std::uint8_t>(cells))) return false;
  if (!(maps.label = cells_of<std::uint8_t>(cells))) return false;
  if (!(maps.outline = cells_of<std::uint8_t>(cells))) return false;
  if (!(maps.open = cells_of<std::uint8_t>(cells + kOpenPad))) return false;
  if (!(maps.near = cells_of<std::uint8_t>(cells))) return false;
  if (!(maps.column = cells_of<std::uint8_t>(static_cast<std::size_t>(cols)))) return false;
  if (!(maps.run_r = cells_of<std::uint16_t>(cells))) return false;
  if (!(maps.run_a = cells_of<std::uint16_t>(cells))) return false;
  if (!(maps.run_b = cells_of<std::uint16_t>(cells))) return false;
  if (!(maps.left = cells_of<std::int16_t>(rows))) return false;
  if (!(maps.right = cells_of<std::int16_t>(rows))) return false;
  if (!(maps.offline_frame = cells_of<std::uint8_t>(static_cast<std::size_t>(height) * width * 4))) return false;
  return true;
}

void meteor_tracker(const std::uint8_t* frame, int i, int height, int width, int uninterlaced, int store_frame,
                    int keep_code, int ellipses, int polygons, int hull, int motion_threshold, int colour_mass,
                    int colour_proximity, int motion_mass, int motion_proximity) {
  const int rows = height / 2, cols = width / 2;
  const std::size_t cells = static_cast<std::size_t>(rows) * cols;

  // The frame into slot i of the frame store.
  if (store_frame) store(frame, i, rows, height, width, uninterlaced);
  if (!ellipses && !polygons) return;
  if (maps.rows != rows || maps.cols != cols) meteor_panic("Tracker buffers do not match the frame size");

  tables.update(read_boxes());
  const int starting = meteor_starting.load(std::memory_order_relaxed);
  const int threshold2 = motion_threshold * motion_threshold;
  std::uint8_t* code = maps.code;

  // Sample, convert, classify; the previous grid frame takes this one.
  int moving_cells = 0;
  for (int r = 0; r < rows; ++r) {
#if MARLIB_TRACKER_WIDE
    moving_cells += sample_row_wide(frame + static_cast<std::size_t>(2 * r) * width * 4,
                                    meteor_last_frame + static_cast<std::size_t>(r) * cols * 3,
                                    code + static_cast<std::size_t>(r) * cols, cols, starting, threshold2);
#else
    moving_cells += sample_row(frame + static_cast<std::size_t>(2 * r) * width * 4,
                               meteor_last_frame + static_cast<std::size_t>(r) * cols * 3,
                               code + static_cast<std::size_t>(r) * cols, cols, starting, threshold2);
#endif
  }

  // No motion next to colour, this frame's or the previous frame's.
  int moving = moving_cells > 0 ? clear_motion(code, rows, cols, starting, moving_cells) : 0;

  // Strong motion is saved and added to the next five weaker frames.
  if (moving >= kConjureCells && !starting) {
    std::memcpy(meteor_conjure_code[0], code, cells);
    meteor_conjuring.store(kConjureFrames, std::memory_order_relaxed);
  } else if (int conjuring = meteor_conjuring.load(std::memory_order_relaxed); conjuring > 0) {
    meteor_conjuring.store(conjuring - 1, std::memory_order_relaxed);
    // (An empty grid has no row pointer to the mask.)
    const std::uint8_t* mask = cells > 0 ? meteor_conjure_code[0] : nullptr;
    for (std::size_t x = 0; x < cells; ++x) code[x] = mask[x] == kClassMoving ? kClassMoving : code[x];
  }

  // The tracker has started.
  meteor_starting.store(0, std::memory_order_relaxed);

  // Clusters: moving first, then red, green, blue, yellow.
  std::memset(maps.label, kLabelNone, cells);
  std::memcpy(maps.open, code, cells);
  Cluster objects[kTrackerObjects];
  std::uint8_t colours[kTrackerObjects];
  int k = 0, queued = 0;
  for (int p = 0; p <= 4; ++p) {
    const int rho = (p == 0 ? motion_proximity : colour_proximity) / 2;
    const int mass = p == 0 ? motion_mass : colour_mass;
    for (std::size_t x = 0; x < cells;) {
      const void* seed = std::memchr(maps.open + x, p, cells - x);
      if (!seed) break;
      x = static_cast<std::size_t>(static_cast<const std::uint8_t*>(seed) - maps.open);
      const int r = static_cast<int>(x / cols), c = static_cast<int>(x % cols);
      ++x;
      Cluster o = flood(r, c, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(k), rho, queued);
      if (o.count < mass) {
        for (int q = o.first; q < o.first + o.runs; ++q) {
          const std::size_t w = static_cast<std::size_t>(maps.run_r[q]) * cols + maps.run_a[q];
          const int n = maps.run_b[q] - maps.run_a[q] + 1;
          std::memset(maps.label + w, kLabelDropped, n);
          std::memset(code + w, kClassNone, n);
        }
        continue;
      }
      if (k == kTrackerObjects) meteor_panic("Too many objects");
      objects[k] = o;
      colours[k] = static_cast<std::uint8_t>(p);
      queued += o.runs;
      ++k;
    }
  }

  // This code map is the next frame's previous one.  (A frame of one row
  // has an empty grid, and no row pointer to copy through.)
  if (cells > 0) {
    std::memcpy(meteor_last_code[0], code, cells);
    if (keep_code) std::memcpy(meteor_code_frames + static_cast<std::size_t>(i) * cells, code, cells);
  }

  // Ellipses from the second moments of each object's cells;
  // polygons: hulls of the row extents or traced outlines.
  gmotion[i] = 0;
  gobject_k[i] = k;
  for (int j = 0; j < k; ++j) {
    const Cluster& o = objects[j];
    gobject_colour[i][j] = colours[j];
    if (colours[j] == kClassMoving) gmotion[i] = 1;
    row_extents(o, width);
    if (ellipses) ellipse_of(o, static_cast<std::uint8_t>(j), i, cols);
    if (polygons) {
      int rho = (colours[j] == kClassMoving ? motion_proximity : colour_proximity) / 2;
      int n = hull ? hull_polygon(o.box, gpolygon_x[i][j], gpolygon_y[i][j])
                   : outline_polygon(static_cast<std::uint8_t>(j), o.box, rho, height, width, gpolygon_x[i][j],
                                     gpolygon_y[i][j]);
      gpolygon_l[i][j] = static_cast<std::uint16_t>(n);
    }
  }
}

void meteor_offline_tracker(int slot, int height, int width, int uninterlaced, int keep_code, int ellipses,
                            int polygons, int hull, int motion_threshold, int colour_mass, int colour_proximity,
                            int motion_mass, int motion_proximity) {
  if (!maps.offline_frame || maps.height != height || maps.width != width)
    meteor_panic("Tracker buffers do not match the frame size");
  const int slot_rows = uninterlaced ? height / 2 : height;
  const std::uint8_t* in = meteor_frames + static_cast<std::size_t>(slot) * slot_rows * width * 3;
  for (int y = 0; y < slot_rows; ++y) {
    std::uint8_t* out = maps.offline_frame + static_cast<std::size_t>(uninterlaced ? 2 * y : y) * width * 4;
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  meteor_tracker(maps.offline_frame, slot, height, width, uninterlaced, 0, keep_code, ellipses, polygons, hull,
                 motion_threshold, colour_mass, colour_proximity, motion_mass, motion_proximity);
}

}  // namespace marlib
