// Images as X pixmaps of the display's default visual: the colour cube of
// 8-bit PseudoColor displays with its dither or nearest-colour mapping,
// the direct packing of TrueColor pixels at 16 (5-6-5), 24 and 32 bits, and
// drawing pixmaps into the display pane one at a time or at the frame rate.
//
// Everything here needs the drawing context: an open display (display_)
// and color_gc.  Pixmaps are made on the display pane (on the top-level
// window, or the root window, while there is no pane yet) and belong to
// the caller, who frees them with free_pixmap.
#pragma once

#include <vector>

#include "core/value.h"
#include "images/image.h"
#include "toolkit/xlib.h"

namespace caldrakit {

// *color-cube*: empty until allocate_color_cube has made it.  Element
// (i * greens + j) * blues + k holds the colour of levels (i, j, k) as the
// server granted it.
extern std::vector<XColor> color_cube;

// Makes *color-cube* when it is empty: reds x greens x blues colours, level
// i of n at the 16-bit intensity quotient(i * 65536, n), allocated with
// XAllocColor in the default colour map, red outermost.  A refusal stops
// with the panic "Cannot allocate sufficient colors".  A cube that exists
// stays as it is, whatever the sizes asked for.
void allocate_color_cube(int reds, int greens, int blues);

// How an image becomes pixels on a visual.
enum class PixmapPath { PseudoColor8, TrueColor16, TrueColor24 };

// The path for a visual of this class, depth, colour-map size and masks;
// a visual that cannot be served stops with its panic ("Cannot (yet)
// handle STATICGRAY visual", "Can (currently) only handle 8-bit
// PSEUDOCOLOR visual", ..., "Unrecognized visual").
PixmapPath pixmap_path(int visual_class, int depth, int colormap_size, unsigned long red_mask,
                       unsigned long green_mask, unsigned long blue_mask);

// A new pixmap holding the image for the default visual; bitmaps and grey
// images are made colour images first.  The image's samples must lie in
// 0 .. maxval (a run-time error otherwise).  On PseudoColor the cube is
// allocated first (*reds*, *greens*, *blues*) and the image dithered
// (*dither?*) or mapped to the nearest cube colour.
Pixmap pnm_to_pixmap(const Image& image);
// The same for an image record; anything else stops with "Argument not PNM".
Pixmap pnm_to_pixmap(const Value& image);
std::vector<Pixmap> pnm_movie_to_pixmaps(const std::vector<Image>& images);

// Copies the whole pixmap to (x, y) of the display pane and flushes.
void draw_pixmap(Pixmap pixmap, int x, int y);
// Each pixmap in order, then a sleep of floor(1,000,000 / *frame-rate* +
// 0.5) microseconds (also after the last).
void draw_pixmaps(const std::vector<Pixmap>& pixmaps, int x, int y);
// The sleep between two frames of draw_pixmaps.
long frame_interval_microseconds();

// The pixels of a drawable's top-left width x height block as a colour
// image (raw, maxval 255, byte planes): TrueColor channels scaled from
// their masks to 0 .. 255, PseudoColor pixels through the default colour
// map (the top byte of each 16-bit intensity).
Ppm drawable_to_ppm(Drawable drawable, int width, int height);

void free_pixmap(Pixmap pixmap);
void free_pixmaps(const std::vector<Pixmap>& pixmaps);

}  // namespace caldrakit
