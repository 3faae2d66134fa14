/*
 * Converts images to server pixmaps in the pixel format of the default visual, copies pixmaps to
 * the screen and reads drawables back as colour images. pnm_to_pixmap reduces its input to three
 * planes, lets pixmap_path choose a format, fills a client-side XImage and uploads it. The 8-bit
 * format shares color_cube, which is allocated on first use and then serves both the dithered and
 * the nearest-colour mapping. Visuals whose layout the packing code does not match end in a panic
 * before any pixel is written.
 */
#include "toolkit/pixmap.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "core/globals.h"
#include "core/random.h"
#include "images/planes.h"
#include "toolkit/display.h"
#include "toolkit/dither.h"
#include "toolkit/panes.h"

namespace caldrakit {

std::vector<XColor> color_cube;

namespace {

// Serves both as the drawable that fixes a new pixmap's screen and as the target of draw_pixmap,
// so without a pane the drawing lands in the top-level window or the root window.
Drawable pixmap_parent() {
  if (display_pane != 0) return display_pane;
  if (window != 0) return window;
  return root_window;
}

// X requires the graphics context to share root and depth with the drawables it is used on; the
// screen's default one fits pixmaps of the default depth.
GC copy_gc() { return color_gc != nullptr ? color_gc : XDefaultGC(display_, screen); }

// One plane's samples a row at a time as integers, each checked to lie in
// 0 .. maxval.
class RowReader {
 public:
  RowReader(const Plane& plane, std::int64_t maxval) : plane_(plane), maxval_(maxval), row_(std::size_t(plane.width())) {}
  // The result points into row_, which the next call overwrites, so callers use one reader per
  // plane. The reader keeps a reference to the plane, which must outlive it.
  const std::int32_t* row(int y) {
    const int w = plane_.width();
    switch (plane_.kind()) {
      case SampleKind::Byte: {
        const std::uint8_t* p = plane_.bytes() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) row_[std::size_t(x)] = p[x];
        break;
      }
      case SampleKind::Int: {
        const std::int32_t* p = plane_.ints() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) row_[std::size_t(x)] = p[x];
        break;
      }
      default:
        for (int x = 0; x < w; ++x) {
          std::int64_t v = plane_.integer(y, x);
          // Checked while still 64 bits wide: after narrowing, 4294967301 would read as 5 and
          // pass.
          if (v < 0 || v > maxval_) out_of_range(v);
          row_[std::size_t(x)] = std::int32_t(v);
        }
        return row_.data();
    }
    // Byte samples need the check too, since maxval may be below 255: a sample of 200 with maxval
    // 100 stops here.
    for (int x = 0; x < w; ++x)
      if (row_[std::size_t(x)] < 0 || row_[std::size_t(x)] > maxval_) out_of_range(row_[std::size_t(x)]);
    return row_.data();
  }

 private:
  [[noreturn]] static void out_of_range(std::int64_t v) {
    runtime_error("PNM->PIXMAP", "Sample is not within 0 and the maxval: ~s", Value(long(v)));
  }
  const Plane& plane_;
  std::int64_t maxval_;
  std::vector<std::int32_t> row_;
};

// Brings the three image kinds to one, so that the packing functions deal only with red, green and
// blue planes.
Ppm as_ppm(const Image& image) {
  if (const Pbm* b = std::get_if<Pbm>(&image)) return pbm_to_ppm(*b);
  if (const Pgm* g = std::get_if<Pgm>(&image)) return pgm_to_ppm(*g);
  return std::get<Ppm>(image);
}

bool all_bytes(const Ppm& p) {
  return p.red.kind() == SampleKind::Byte && p.green.kind() == SampleKind::Byte &&
         p.blue.kind() == SampleKind::Byte;
}

// A client image of the visual over a buffer of its own (malloc'ed, so that
// XDestroyImage releases it).
XImage* create_image(Visual* visual, int depth, int pad, int width, int height, std::size_t bytes_per_pixel) {
  // Counts no row padding. Callers pass a pad equal to the pixel size (8, 16 or 32 bits for 1, 2
  // or 4 bytes), so the line length that Xlib works out from the final 0 needs none.
  std::size_t size = std::size_t(width) * std::size_t(height) * bytes_per_pixel;
  char* data = static_cast<char*>(std::malloc(size));
  if (!data) panic("Cannot allocate an image buffer");
  XImage* image = XCreateImage(display_, visual, unsigned(depth), ZPixmap, 0, data, unsigned(width),
                               unsigned(height), pad, 0);
  // A failed XCreateImage has not taken over the buffer, so it is freed here; after success it
  // belongs to the image.
  if (!image) {
    std::free(data);
    panic("Cannot allocate an image buffer");
  }
  return image;
}

// Pixel (x, y) of a client image: straight into memory where the layout
// is the host's own, else through XPutPixel.
inline void put_pixel(XImage* image, int x, int y, unsigned long pixel) {
  char* row = image->data + std::size_t(y) * std::size_t(image->bytes_per_line);
  // True when image and host are both little-endian or both big-endian. Only then can a 16- or
  // 32-bit value be copied as it stands; a single byte has no order to respect.
  const bool host_order = (image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
  switch (image->bits_per_pixel) {
    case 8:
      reinterpret_cast<std::uint8_t*>(row)[x] = std::uint8_t(pixel);
      return;
    case 16:
      if (host_order) {
        std::uint16_t v = std::uint16_t(pixel);
        // memcpy writes the value without assuming that the char buffer is aligned for it or may
        // be aliased as another type.
        std::memcpy(row + 2 * x, &v, 2);
        return;
      }
      break;
    case 32:
      if (host_order) {
        std::uint32_t v = std::uint32_t(pixel);
        std::memcpy(row + 4 * x, &v, 4);
        return;
      }
      break;
  }
  // Reached for a foreign byte order or another pixel size, such as packed 24-bit pixels; slower,
  // but Xlib then arranges the bytes.
  XPutPixel(image, x, y, pixel);
}

void nearest_cube_colours(XImage* out, const Ppm& ppm) {
  const int w = ppm.width(), h = ppm.height();
  const std::int64_t m = ppm.maxval;
  const int n[3] = {reds, greens, blues};
  RowReader rr(ppm.red, m), rg(ppm.green, m), rb(ppm.blue, m);
  auto level = [&](int c, std::int32_t v) {
    // Cube level i stands for the fraction i / n, so rounding n * v / (m + 1) finds the nearest.
    // With n = 4 and m = 255, v = 100 gives 1.56 and so level 2; v = 255 rounds to 4 and is capped
    // at 3.
    int l = int(std::floor(double(n[c]) * double(v) / double(m + 1) + 0.5));
    return l < n[c] - 1 ? l : n[c] - 1;
  };
  for (int y = 0; y < h; ++y) {
    const std::int32_t *r = rr.row(y), *g = rg.row(y), *b = rb.row(y);
    for (int x = 0; x < w; ++x) {
      // Must follow the nesting order of allocate_color_cube, and reds, greens and blues must
      // still be the sizes the cube was made with. In a 4 x 4 x 4 cube, levels (2, 1, 3) give (2 *
      // 4 + 1) * 4 + 3 = 39.
      std::size_t k = std::size_t((level(0, r[x]) * n[1] + level(1, g[x])) * n[2] + level(2, b[x]));
      put_pixel(out, x, y, color_cube[k].pixel);
    }
  }
}

XImage* dithered_cube_colours(Visual* visual, const Ppm& ppm) {
  const int w = ppm.width(), h = ppm.height();
  const std::int64_t m = ppm.maxval;
  std::size_t pixels = std::size_t(w) * std::size_t(h);
  std::vector<unsigned char> rgb(3 * pixels);
  RowReader rr(ppm.red, m), rg(ppm.green, m), rb(ppm.blue, m);
  for (int y = 0; y < h; ++y) {
    const std::int32_t *r = rr.row(y), *g = rg.row(y), *b = rb.row(y);
    unsigned char* out = rgb.data() + 3 * std::size_t(y) * std::size_t(w);
    for (int x = 0; x < w; ++x) {
      // Scales so that maxval becomes exactly 255: with m = 15, a sample of 7 becomes 1785 / 15 =
      // 119. The division relies on the check for a positive maxval in pnm_to_pixmap.
      out[3 * x] = static_cast<unsigned char>(255 * std::int64_t(r[x]) / m);
      out[3 * x + 1] = static_cast<unsigned char>(255 * std::int64_t(g[x]) / m);
      out[3 * x + 2] = static_cast<unsigned char>(255 * std::int64_t(b[x]) / m);
    }
  }
  const std::size_t n = color_cube.size();
  std::vector<unsigned char> red(n), green(n), blue(n), pixel(n);
  for (std::size_t k = 0; k < n; ++k) {
    // XColor intensities have 16 bits, and the dither works with their top bytes: 32768 becomes
    // 128.
    red[k] = static_cast<unsigned char>(color_cube[k].red / 256);
    green[k] = static_cast<unsigned char>(color_cube[k].green / 256);
    blue[k] = static_cast<unsigned char>(color_cube[k].blue / 256);
    // The dither's pixel table holds bytes, so a larger pixel value would be cut silently and show
    // another colour.
    if (color_cube[k].pixel > 255)
      runtime_error("PNM->PIXMAP", "Pixel value is not a byte: ~s", Value(long(color_cube[k].pixel)));
    pixel[k] = static_cast<unsigned char>(color_cube[k].pixel);
  }
  unsigned char* data =
      DoColorDither(rgb.data(), w, h, red.data(), green.data(), blue.data(), pixel.data(), int(n));
  if (!data) panic("Cannot allocate an image buffer");
  // The image takes over the dither's buffer, one byte per pixel with unpadded rows, and
  // XDestroyImage later frees it.
  XImage* image = XCreateImage(display_, visual, 8, ZPixmap, 0, reinterpret_cast<char*>(data), unsigned(w),
                               unsigned(h), 8, 0);
  if (!image) {
    std::free(data);
    panic("Cannot allocate an image buffer");
  }
  return image;
}

void pack_16(XImage* out, const Ppm& ppm) {
  const int w = ppm.width(), h = ppm.height();
  // Dividing by maxval + 1 keeps the largest sample inside its field. At maxval 255, (255, 128,
  // 64) gives 31, 32 and 8, so the pixel is 31 * 2048 + 32 * 32 + 8 = 64520.
  const std::int64_t m1 = ppm.maxval + 1;
  RowReader rr(ppm.red, ppm.maxval), rg(ppm.green, ppm.maxval), rb(ppm.blue, ppm.maxval);
  for (int y = 0; y < h; ++y) {
    const std::int32_t *r = rr.row(y), *g = rg.row(y), *b = rb.row(y);
    for (int x = 0; x < w; ++x)
      put_pixel(out, x, y, (unsigned long)((32 * r[x] / m1) * 2048 + (64 * g[x] / m1) * 32 + 32 * b[x] / m1));
  }
}

void pack_24(XImage* out, const Ppm& ppm) {
  const int w = ppm.width(), h = ppm.height();
  const bool direct = out->bits_per_pixel == 32 && out->byte_order == LSBFirst &&
                      std::endian::native == std::endian::little;
  // No RowReader is needed here, because a byte cannot exceed a maxval of 255. Writing whole
  // 32-bit words is right only if the image has the host's little-endian layout.
  if (direct && ppm.maxval == 255 && all_bytes(ppm)) {
    // The common frame: byte samples, quotient(256 c, 256) = c.
    const std::uint8_t *r = ppm.red.bytes(), *g = ppm.green.bytes(), *b = ppm.blue.bytes();
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(out->data + std::size_t(y) * std::size_t(out->bytes_per_line));
      const std::size_t base = std::size_t(y) * std::size_t(w);
      for (int x = 0; x < w; ++x)
        row[x] = (std::uint32_t(r[base + x]) << 16) | (std::uint32_t(g[base + x]) << 8) | b[base + x];
    }
    return;
  }
  // The general path spreads samples over 0 .. 255 without always reaching the top: at maxval 15,
  // a sample of 15 becomes 256 * 15 / 16 = 240.
  const std::int64_t m1 = ppm.maxval + 1;
  RowReader rr(ppm.red, ppm.maxval), rg(ppm.green, ppm.maxval), rb(ppm.blue, ppm.maxval);
  for (int y = 0; y < h; ++y) {
    const std::int32_t *r = rr.row(y), *g = rg.row(y), *b = rb.row(y);
    for (int x = 0; x < w; ++x)
      put_pixel(out, x, y,
                (unsigned long)((256 * r[x] / m1) * 65536 + (256 * g[x] / m1) * 256 + 256 * b[x] / m1));
  }
}

}  // namespace

void allocate_color_cube(int n_reds, int n_greens, int n_blues) {
  if (!color_cube.empty()) return;
  XlibGuard guard;
  Colormap map = XDefaultColormap(display_, screen);
  // Built aside and moved into color_cube only when all colours are granted, so a refusal never
  // leaves a partial cube that later calls would take for a finished one.
  std::vector<XColor> cube;
  cube.reserve(std::size_t(n_reds * n_greens * n_blues));
  for (int i = 0; i < n_reds; ++i)
    for (int j = 0; j < n_greens; ++j)
      for (int k = 0; k < n_blues; ++k) {
        XColor c{};
        // Four levels give 0, 16384, 32768 and 49152, so full intensity is not in the cube.
        c.red = static_cast<unsigned short>(i * 65536 / n_reds);
        c.green = static_cast<unsigned short>(j * 65536 / n_greens);
        c.blue = static_cast<unsigned short>(k * 65536 / n_blues);
        c.flags = DoRed | DoGreen | DoBlue;
        // XAllocColor overwrites c with the pixel and the colour actually granted, so the entry is
        // stored only afterwards.
        if (!XAllocColor(display_, map, &c)) panic("Cannot allocate sufficient colors");
        cube.push_back(c);
      }
  color_cube = std::move(cube);
}

PixmapPath pixmap_path(int visual_class, int depth, int colormap_size, unsigned long red_mask,
                       unsigned long green_mask, unsigned long blue_mask) {
  switch (visual_class) {
    case StaticGray:
      panic("Cannot (yet) handle STATICGRAY visual");
    case GrayScale:
      panic("Cannot (yet) handle GRAYSCALE visual");
    case StaticColor:
      panic("Cannot (yet) handle STATICCOLOR visual");
    case PseudoColor:
      // The 8-bit code stores each pixel in one byte and creates its images at depth 8.
      if (colormap_size != 256 || depth != 8) panic("Can (currently) only handle 8-bit PSEUDOCOLOR visual");
      return PixmapPath::PseudoColor8;
    case TrueColor:
      // The masks must match exactly, since pack_16 and pack_24 have the channel positions built
      // in; a visual with red and blue swapped ends in the panic below.
      if (red_mask == 0xF800 && green_mask == 0x7E0 && blue_mask == 0x1F && depth == 16)
        return PixmapPath::TrueColor16;
      if (red_mask == 0xFF0000 && green_mask == 0xFF00 && blue_mask == 0xFF && (depth == 24 || depth == 32))
        return PixmapPath::TrueColor24;
      panic("Can (currently) only handle 16-bit (5-6-5), 24-bit, and 32-bit TRUECOLOR visuals");
    case DirectColor:
      panic("Cannot (yet) handle DIRECTCOLOR visual");
    default:
      panic("Unrecognized visual");
  }
}

Pixmap pnm_to_pixmap(const Image& image) {
  Ppm ppm = as_ppm(image);
  // Tested before any conversion, as the scaling divides by maxval or maxval + 1.
  if (ppm.maxval <= 0) runtime_error("PNM->PIXMAP", "Maxval is not positive: ~s", Value(long(ppm.maxval)));
  const int w = ppm.width(), h = ppm.height();

  XlibGuard guard;
  Visual* visual = XDefaultVisual(display_, screen);
  const int depth = XDefaultDepth(display_, screen);
  PixmapPath path = pixmap_path(visual->c_class, depth, visual->map_entries, visual->red_mask,
                                visual->green_mask, visual->blue_mask);
  XImage* out = nullptr;
  switch (path) {
    case PixmapPath::PseudoColor8:
      // Has to precede both mappings, which look their pixels up in color_cube.
      allocate_color_cube(reds, greens, blues);
      if (dither_p) {
        out = dithered_cube_colours(visual, ppm);
      } else {
        out = create_image(visual, 8, 8, w, h, 1);
        nearest_cube_colours(out, ppm);
      }
      break;
    case PixmapPath::TrueColor16:
      out = create_image(visual, 16, 16, w, h, 2);
      pack_16(out, ppm);
      break;
    case PixmapPath::TrueColor24:
      // Depth may be 24 or 32, with 4 bytes reserved per pixel in both cases; at depth 32 the top
      // byte of each pixel stays 0.
      out = create_image(visual, depth, 32, w, h, 4);
      pack_24(out, ppm);
      break;
  }
  // Takes its depth from the image because XPutImage fails with BadMatch when the two differ.
  Pixmap pixmap = XCreatePixmap(display_, pixmap_parent(), unsigned(w), unsigned(h), unsigned(out->depth));
  XPutImage(display_, pixmap, copy_gc(), out, 0, 0, 0, 0, unsigned(w), unsigned(h));
  // The pixmap has its own copy by now, so the client image goes, together with its buffer.
  XDestroyImage(out);
  return pixmap;
}

Pixmap pnm_to_pixmap(const Value& image) { return pnm_to_pixmap(image_from_value(image)); }

std::vector<Pixmap> pnm_movie_to_pixmaps(const std::vector<Image>& images) {
  std::vector<Pixmap> out;
  out.reserve(images.size());
  for (const Image& image : images) out.push_back(pnm_to_pixmap(image));
  return out;
}

void draw_pixmap(Pixmap pixmap, int x, int y) {
  XlibGuard guard;
  Window root;
  int px, py;
  unsigned w, h, border, depth;
  // A pixmap handle carries no size, so the server is asked for it, at the cost of a round trip
  // per drawing.
  XGetGeometry(display_, pixmap, &root, &px, &py, &w, &h, &border, &depth);
  XCopyArea(display_, pixmap, pixmap_parent(), copy_gc(), 0, 0, w, h, x, y);
  // Without the flush a frame could wait in Xlib's output buffer while draw_pixmaps sleeps.
  XFlush(display_);
}

// Rounds to the nearest microsecond: 24 frames a second give 41667. frame_rate must be above 0.
long frame_interval_microseconds() { return long(std::floor(1000000.0 / frame_rate + 0.5)); }

void draw_pixmaps(const std::vector<Pixmap>& pixmaps, int x, int y) {
  for (Pixmap p : pixmaps) {
    draw_pixmap(p, x, y);
    // The guard in draw_pixmap is released before the sleep. Drawing time adds to the interval, so
    // playback runs somewhat slower than frame_rate.
    usleep(frame_interval_microseconds());
  }
}

Ppm drawable_to_ppm(Drawable drawable, int width, int height) {
  XlibGuard guard;
  // The block must lie inside the drawable, and a window must be viewable; otherwise the server
  // answers with BadMatch.
  XImage* image =
      XGetImage(display_, drawable, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image) panic("Cannot read the image back");
  Visual* visual = XDefaultVisual(display_, screen);
  // The planes start with undefined content; the loops of either branch below write each sample
  // once.
  Plane red = Plane::uninitialized(height, width, SampleKind::Byte);
  Plane green = Plane::uninitialized(height, width, SampleKind::Byte);
  Plane blue = Plane::uninitialized(height, width, SampleKind::Byte);
  std::uint8_t *r = red.bytes(), *g = green.bytes(), *b = blue.bytes();
  if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
    auto channel = [](unsigned long pixel, unsigned long mask) {
      // Needed before the shifts: countr_zero of 0 is the full width of the type, and shifting by
      // that is undefined.
      if (mask == 0) return std::uint8_t(0);
      unsigned long c = (pixel & mask) >> std::countr_zero(mask);
      unsigned long top = mask >> std::countr_zero(mask);
      // Scales a narrower channel up to 255. For mask 0x7E0 the top value is 63, so 63 becomes 255
      // and 32 becomes 8160 / 63 = 129.
      return std::uint8_t(top == 255 ? c : c * 255 / top);
    };
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        unsigned long pixel = XGetPixel(image, x, y);
        std::size_t k = std::size_t(y) * std::size_t(width) + std::size_t(x);
        r[k] = channel(pixel, visual->red_mask);
        g[k] = channel(pixel, visual->green_mask);
        b[k] = channel(pixel, visual->blue_mask);
      }
  } else {
    std::vector<XColor> map(std::size_t(visual->map_entries));
    // XQueryColors looks up the pixel set in each entry, so they are numbered first; one request
    // then covers the whole colour map instead of one per pixel.
    for (std::size_t k = 0; k < map.size(); ++k) map[k].pixel = k;
    XQueryColors(display_, XDefaultColormap(display_, screen), map.data(), int(map.size()));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        unsigned long pixel = XGetPixel(image, x, y);
        std::size_t k = std::size_t(y) * std::size_t(width) + std::size_t(x);
        // A pixel value outside the colour map is read as entry 0 rather than past the end of the
        // vector.
        const XColor& c = map[pixel < map.size() ? pixel : 0];
        r[k] = std::uint8_t(c.red >> 8);
        g[k] = std::uint8_t(c.green >> 8);
        b[k] = std::uint8_t(c.blue >> 8);
      }
  }
  XDestroyImage(image);
  return Ppm{true, 255, red, green, blue};
}

void free_pixmap(Pixmap pixmap) {
  XlibGuard guard;
  XFreePixmap(display_, pixmap);
}

// The vector keeps its handles, which no longer name pixmaps and must not be drawn or freed again.
void free_pixmaps(const std::vector<Pixmap>& pixmaps) {
  for (Pixmap p : pixmaps) free_pixmap(p);
}

}  // namespace caldrakit
