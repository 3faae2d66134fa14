// Edges and straight line segments of grey images, of single frames of
// video files and of whole video files.
//
// The detector (lvdrf) is a difference of two recursive exponential (ISEF)
// smoothings: the image smoothed with coefficient 1 - a1 less the image
// smoothed with 1 - a2.  Its zero crossings (a cell above zero beside a
// 4-neighbour below it) are the edge candidates; the strength of a
// candidate is the adaptive gradient, the difference between the mean of
// the first smoothing over the cells of the window (window × window,
// centred) on the positive side and its mean over the negative side.  A
// connected set (8-neighbours) of candidates stronger than the low
// threshold enters the edge map when it has more cells than the minimum
// size and holds one stronger than the high threshold.  The map is 255 on
// edges and 0 elsewhere.
//
// The line fitter (lvpolygon) follows the 8-connected chains of edge cells
// and splits each at its cell farthest from the chord between its ends,
// again and again, while that cell lies farther than max(tolerance,
// ratio × chord length) from it (the fixed arguments 0.6 and 0.1); chains
// of fewer cells than the minimum length (10) are dropped.  Segment ends
// are cells: x the column, y the row, counted from 0.
//
// The native layer keeps at most one segment image, made by
// detect_line_segments and freed by the next free_xvimage, so line fitting
// is not reentrant; every library operation here frees it before it
// returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "geometry/point.h"
#include "images/image.h"

namespace marlib {

using caldrakit::Image;
using caldrakit::LineSegment;
using caldrakit::Pbm;
using caldrakit::Pgm;
using caldrakit::Value;

// ---------------------------------------------------------------------------
// The image kit: one-band images of bytes (edge maps) or of 32-bit integers
// (segment images), sample (row, column) at row × row_size + column.

constexpr unsigned long VFF_TYP_1_BYTE = 1;
constexpr unsigned long VFF_TYP_4_BYTE = 4;
constexpr unsigned long VFF_LOC_IMPLICIT = 1;

struct xvimage {
  unsigned long row_size = 0;  // columns
  unsigned long col_size = 0;  // rows
  unsigned long data_storage_type = VFF_TYP_1_BYTE;
  unsigned long num_data_bands = 1;
  std::string comment;
  char* imagedata = nullptr;  // num_data_bands × rows × columns samples
};

// A new image of the size, samples 0; null when memory runs out.  Only one
// image of one band per call, of byte or 4-byte storage, is made; the map
// and location arguments are taken as given.
xvimage* createimage(unsigned long col_size, unsigned long row_size, unsigned long data_storage_type,
                     unsigned long num_of_images, unsigned long num_data_bands, const char* comment,
                     unsigned long map_row_size, unsigned long map_col_size, unsigned long map_scheme,
                     unsigned long map_storage_type, unsigned long location_type, unsigned long location_dim);
void freeimage(xvimage* image);

// Replaces the samples by the edge map and returns 1; on running out of
// memory prints "lvdrf: insufficient memory available" and returns 0,
// leaving the samples alone.
int lvdrf(xvimage* image, float a1, float a2, double low, double high, int minimum_size, int window);
// Fits segments to the cells of value 255, stores a new segment image (n
// rows, 1 column, 4 bands x1, y1, x2, y2) through `segments`, clears the
// image and draws the segments into it with 255; 0 on success, 1 (after a
// message) on failure.
int lvpolygon(xvimage* image, xvimage** segments, double tolerance, double ratio, int minimum_length);

// ---------------------------------------------------------------------------
// The native layer.

xvimage* create_image(int rows, int columns);
void viff_set_pixel(xvimage* image, int row, int column, int value);
int edge_pixel(xvimage* image, int row, int column);
// lvdrf, then bytes of 128 and up become 255, the rest 0; lvdrf's status.
int detect_edges(double a1, double a2, double low, double high, int minimum_size, int window, xvimage* image);
// detect_edges, then lvpolygon with 0.6, 0.1 and 10 into the segment
// image; 0 on success.
int detect_line_segments(double a1, double a2, double low, double high, int minimum_size, int window,
                         xvimage* image);
int number_of_line_segments();
int line_segment_x1(int i);
int line_segment_y1(int i);
int line_segment_x2(int i);
int line_segment_y2(int i);
// Frees the segment image, if there is one, then the image.
void free_xvimage(xvimage* image);
// True while a segment image exists.
bool line_segment_image_p();

// ---------------------------------------------------------------------------
// The library side.

struct EdgeParameters {
  caldrakit::Num sigma = 0;  // Gaussian smoothing first, unless 0
  double a1 = 0, a2 = 0;
  double low = 0, high = 0;
  int minimum_size = 0;
  int window = 1;
};

// The edge map: 0 and 255, with the grey image's raw? and maxval (the
// smoothed grey image's when sigma is not 0: raw, 255).
Pgm pnm_to_pgm_edges(const Image& image, const EdgeParameters& p);
// The same map: the line fitter does not run.
Pgm pnm_to_pgm_line_segments(const Image& image, const EdgeParameters& p);
std::vector<LineSegment> pnm_to_line_segments(const Image& image, const EdgeParameters& p);
// True where the map holds 255.
Pbm pnm_to_pbm_edges(const Image& image, const EdgeParameters& p);

// Frame i of a video file as a grey image; past the end "This shouldn't
// happen".
Pgm video_file_frame_to_pgm(const std::string& pathname, const std::string& type, int i);
Pgm video_file_frame_to_pgm_edges(const std::string& pathname, const std::string& type, int i,
                                  const EdgeParameters& p);
Pgm video_file_frame_to_pgm_line_segments(const std::string& pathname, const std::string& type, int i,
                                          const EdgeParameters& p);
std::vector<LineSegment> video_file_frame_to_line_segments(const std::string& pathname, const std::string& type,
                                                           int i, const EdgeParameters& p);

std::vector<Pgm> video_file_to_pgm_movie(const std::string& pathname, const std::string& type);
std::vector<Pgm> video_file_to_pgm_edges_movie(const std::string& pathname, const std::string& type,
                                               const EdgeParameters& p);
std::vector<Pgm> video_file_to_pgm_line_segments_movie(const std::string& pathname, const std::string& type,
                                                       const EdgeParameters& p);
std::vector<std::vector<LineSegment>> video_file_to_line_segments_movie(const std::string& pathname,
                                                                        const std::string& type,
                                                                        const EdgeParameters& p);

// At the value edge: a list of line-segment records #(LINE-SEGMENT #(x1 y1)
// #(x2 y2)) of integers.
Value line_segments_to_value(const std::vector<LineSegment>& segments);

}  // namespace marlib
