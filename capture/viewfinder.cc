/*
 * Copies captured frames into an image in shared memory that the X server reads directly, so
 * showing a frame costs one row copy and one put request. Attaching checks the window's pixel
 * layout and the image's size before it fetches the segment; the put, show and drawing functions
 * then work from the globals it filled. Detaching undoes this in reverse and sets the display to
 * null, which turns the show functions into no-ops. The last two functions need no viewfinder and
 * write to an image the caller passes.
 */
#include "capture/viewfinder.h"

#include <X11/extensions/XShm.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/frame_store.h"
#include "capture/grabber_device.h"
#include "capture/grabber_sys.h"
#include "capture/tracker.h"
#include "core/error.h"
#include "toolkit/display.h"

namespace marlib {

Display* meteor_display = nullptr;
int meteor_screen = 0;
Window meteor_window = 0;
int meteor_window_width = 0, meteor_window_height = 0;
GC meteor_gc = nullptr;
XImage* meteor_shmimage = nullptr;

namespace {

// The image keeps a pointer to this record and each shared put goes through it, so it must outlive
// the image; hence its static storage.
XShmSegmentInfo meteor_shminfo{};

[[noreturn]] void too_large() {
  caldrakit::flush_stdout();
  std::fputs("you don't want to know\n", stderr);
  std::exit(1);
}

// Fills the shared image row by row from a source of 3 (blue, green, red)
// or 4 bytes a pixel; row(y) gives the first byte of image row y.
template <class Row>
void fill_image(int source_bytes, Row row) {
  XImage* image = meteor_shmimage;
  const int bpp = image->bits_per_pixel;
  for (int y = 0; y < image->height; ++y) {
    const std::uint8_t* in = row(y);
    auto* out = reinterpret_cast<std::uint8_t*>(image->data) + static_cast<std::size_t>(y) * image->bytes_per_line;
    // With equal pixel sizes a row is one block copy of width times pixel size; bytes_per_line may
    // be larger, and the padding is left alone.
    if (bpp / 8 == source_bytes) {
      std::memcpy(out, in, static_cast<std::size_t>(image->width) * source_bytes);
    } else {
      const int out_bytes = bpp / 8;
      for (int x = 0; x < image->width; ++x) {
        // The two sides step separately: from 3-byte pixels to a 32-bit image, x = 2 reads bytes 6
        // to 8 and writes bytes 8 to 10. A fourth output byte keeps its old value.
        out[x * out_bytes] = in[x * source_bytes];
        out[x * out_bytes + 1] = in[x * source_bytes + 1];
        out[x * out_bytes + 2] = in[x * source_bytes + 2];
      }
    }
  }
}

void put_image() {
  // The final False asks for no completion event. The request is only queued, so a caller that
  // wants the picture out at once must flush.
  XShmPutImage(meteor_display, meteor_window, meteor_gc, meteor_shmimage, 0, 0, 0, 0,
               static_cast<unsigned>(meteor_shmimage->width), static_cast<unsigned>(meteor_shmimage->height), False);
}

}  // namespace

void meteor_attach_viewfinder(Display* display, int screen, Window window, int window_width, int window_height) {
  caldrakit::XlibGuard guard;
  meteor_display = display;
  meteor_screen = screen;
  meteor_window = window;
  meteor_window_width = window_width;
  meteor_window_height = window_height;

  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  if (attributes.depth != 24 && attributes.depth != 32) meteor_panic("unrecognized depth");
  // The copy writes blue, green, red bytes: the visual must lay its pixels
  // out that way, whatever number the server gave it.
  const Visual* visual = attributes.visual;
  if (visual->c_class != TrueColor || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
      visual->blue_mask != 0xFF)
    meteor_panic("unrecognized visual id");
  if (!XShmQueryExtension(display)) meteor_panic("no MIT-SHM extension");

  XGCValues values;
  // Copies made with this context then queue no GraphicsExpose or NoExpose events for the
  // application to handle.
  values.graphics_exposures = False;
  meteor_gc = XCreateGC(display, window, GCGraphicsExposures, &values);

  // The smaller of window and frame on each axis keeps the fill loops, which run over the image's
  // size, inside the source frame.
  const unsigned width = static_cast<unsigned>(std::min(window_width, meteor_width));
  const unsigned height = static_cast<unsigned>(std::min(window_height, meteor_height));
  // Created without pixel storage: Xlib works out bytes_per_line here, so the size can be checked
  // before the segment supplies the data pointer.
  meteor_shmimage =
      XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                      &meteor_shminfo, width, height);
  if (meteor_shmimage == nullptr) meteor_panic("no MIT-SHM image");
  if (meteor_shmimage->bits_per_pixel != 24 && meteor_shmimage->bits_per_pixel != 32)
    meteor_panic("unrecognized bits_per_pixel");
  // 2560 bytes times 480 rows is 1228800, exactly kMeteorShmBytes, so an image that passes fits in
  // the segment.
  if (meteor_shmimage->bytes_per_line > 2560 || meteor_shmimage->height > 480) too_large();

  const key_t key = grabber_sys::ftok(kMeteorDevicePath, kMeteorShmProject);
  if (key == -1) caldrakit::system_failure("meteor ftok failed");
  // Without IPC_EXCL a segment already under this key is reused; shmget fails if that one is
  // smaller than the size asked for.
  meteor_shminfo.shmid = grabber_sys::shmget(key, kMeteorShmBytes, IPC_CREAT | 0600);
  if (meteor_shminfo.shmid < 0) caldrakit::system_failure("meteor shmget failed");
  void* address = grabber_sys::shmat(meteor_shminfo.shmid, nullptr, 0);
  // shmat reports failure as the address -1, not as null.
  if (address == reinterpret_cast<void*>(-1)) caldrakit::system_failure("meteor shmat failed");
  meteor_shminfo.shmaddr = static_cast<char*>(address);
  meteor_shminfo.readOnly = False;
  meteor_shmimage->data = meteor_shminfo.shmaddr;
  XShmAttach(display, &meteor_shminfo);
  // Any refusal of the server shows up here, not inside the frame handler.
  XSync(display, False);
}

void meteor_detach_viewfinder() {
  caldrakit::XlibGuard guard;
  XShmDetach(meteor_display, &meteor_shminfo);
  // Waits until the server has processed the detach before this process unmaps the memory.
  XSync(meteor_display, False);
  if (grabber_sys::shmdt(meteor_shminfo.shmaddr) < 0) caldrakit::system_failure("meteor shmdt failed");
  XFreeGC(meteor_display, meteor_gc);
  meteor_gc = nullptr;
  meteor_shmimage->data = nullptr;  // the segment is not the image's to free
  XDestroyImage(meteor_shmimage);
  meteor_shmimage = nullptr;
  meteor_shminfo = XShmSegmentInfo{};
  meteor_display = nullptr;
}

// Takes no XlibGuard and tests no pointer, unlike the show functions, so a viewfinder must be
// attached when it is called. Source rows are a full frame width apart even when the image is
// narrower.
void meteor_put_frame(const unsigned char* frame) {
  const std::size_t row_bytes = static_cast<std::size_t>(meteor_width) * kMeteorBytesPerPixel;
  fill_image(kMeteorBytesPerPixel, [&](int y) { return frame + static_cast<std::size_t>(y) * row_bytes; });
  put_image();
}

void meteor_show_frame(int s) {
  caldrakit::XlibGuard guard;
  if (meteor_display == nullptr || meteor_shmimage == nullptr) return;
  // The offset is asked for anew on each row, so stored rows need not follow one another in
  // memory.
  fill_image(3, [&](int y) { return meteor_frames + meteor_pixel_offset(s, y, 0); });
  put_image();
  XFlush(meteor_display);
}

void meteor_show_code_frame(int s) {
  caldrakit::XlibGuard guard;
  if (meteor_display == nullptr || meteor_shmimage == nullptr) return;
  XImage* image = meteor_shmimage;
  const int out_bytes = image->bits_per_pixel / 8;
  for (int y = 0; y < image->height; ++y) {
    auto* out = reinterpret_cast<std::uint8_t*>(image->data) + static_cast<std::size_t>(y) * image->bytes_per_line;
    for (int x = 0; x < image->width; ++x) {
      // Goes pixel by pixel because code frames are read through a getter per colour; the bytes go
      // out as blue, green, red, the order fill_image keeps.
      out[x * out_bytes] = static_cast<std::uint8_t>(meteor_get_code_frame_blue(s, y, x));
      out[x * out_bytes + 1] = static_cast<std::uint8_t>(meteor_get_code_frame_green(s, y, x));
      out[x * out_bytes + 2] = static_cast<std::uint8_t>(meteor_get_code_frame_red(s, y, x));
    }
  }
  put_image();
  XFlush(meteor_display);
}

void meteor_draw_ellipse(float x, float y, float theta, float r, float s) {
  const float c = std::cos(theta), n = std::sin(theta);
  int px = 0, py = 0;
  // Steps of 10 degrees give 37 points and 36 lines; the last point comes back to the first and
  // closes the curve.
  for (int k = 0; k <= 36; ++k) {
    const float phi = static_cast<float>(k * 10 * 0.017453292519943295);
    // The point (r sin phi, s cos phi) is turned by theta and moved to the centre. With theta 0,
    // centre (100, 50), r 20 and s 10, k = 0 gives (100, 60) and k = 9 lands at about (120, 50).
    const float qx = x + c * r * std::sin(phi) - n * s * std::cos(phi);
    const float qy = y + n * r * std::sin(phi) + c * s * std::cos(phi);
    const int ix = static_cast<int>(qx), iy = static_cast<int>(qy);
    if (k > 0) XDrawLine(meteor_display, meteor_window, meteor_gc, px, py, ix, iy);
    px = ix;
    py = iy;
  }
}

void meteor_draw_slot(int i, int ellipses, int polygons) {
  // One object count serves both shapes, so ellipse j and polygon j belong to the same object.
  const int objects = gobject_k[i];
  if (ellipses)
    for (int j = 0; j < objects; ++j)
      meteor_draw_ellipse(static_cast<float>(gellipse_x[i][j]), static_cast<float>(gellipse_y[i][j]),
                          static_cast<float>(gellipse_theta[i][j]), static_cast<float>(gellipse_r[i][j]),
                          static_cast<float>(gellipse_s[i][j]));
  if (polygons)
    for (int j = 0; j < objects; ++j) {
      const int count = gpolygon_l[i][j];
      // An empty polygon must be skipped, since the closing line below would index vertex -1.
      if (count == 0) continue;
      const std::uint16_t* xs = gpolygon_x[i][j];
      const std::uint16_t* ys = gpolygon_y[i][j];
      for (int v = 1; v < count; ++v) XDrawLine(meteor_display, meteor_window, meteor_gc, xs[v - 1], ys[v - 1], xs[v], ys[v]);
      // Joins the last vertex to the first: 3 vertices get 2 lines from the loop and this third
      // one.
      XDrawLine(meteor_display, meteor_window, meteor_gc, xs[count - 1], ys[count - 1], xs[0], ys[0]);
    }
}

void meteor_copy_frame_to_ximage(int s, XImage* image) {
  for (int y = 0; y < meteor_height; ++y)
    for (int x = 0; x < meteor_width; ++x)
      XPutPixel(image, x, y, static_cast<unsigned long>(meteor_get_pixel(s, y, x)));
}

void meteor_motion_detector(int s, XImage* image) {
  for (int y = 0; y < meteor_height; ++y)
    for (int x = 0; x < meteor_width; ++x) {
      // Frame s + 1 is read as well, so it must be a stored frame too.
      const int dr = meteor_get_red(s, y, x) - meteor_get_red(s + 1, y, x);
      const int dg = meteor_get_green(s, y, x) - meteor_get_green(s + 1, y, x);
      const int db = meteor_get_blue(s, y, x) - meteor_get_blue(s + 1, y, x);
      // Comparing squares avoids a root and ignores the sign: differences 30, 30, 20 sum to 2200
      // and stay white, while 30, 30, 25 sum to 2425 and turn black.
      XPutPixel(image, x, y, dr * dr + dg * dg + db * db >= 2304 ? 0UL : 0xFFFFFFUL);
    }
}

}  // namespace marlib
