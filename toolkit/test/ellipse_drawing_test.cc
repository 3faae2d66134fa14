// The window drawing of an ellipse: the 36 lines of its outline, starting
// at (a sin 0, b cos 0) from the centre, and nothing filled.
#include "toolkit/ellipse_drawing.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/test/xvfb.h"

namespace caldrakit {
namespace {

TEST(EllipseDrawing, OutlineOfThirtySixLines) {
  toolkittest::XvfbServer server(24);
  display_name = server.name();
  open_display();
  allocate_window_colors();
  load_fonts();
  window = XCreateSimpleWindow(display_, root_window, 0, 0, 200, 200, 0, foreground.pixel, background.pixel);
  make_graphics_contexts();
  const unsigned depth = unsigned(XDefaultDepth(display_, screen));
  auto blank = [&] {
    Pixmap p = XCreatePixmap(display_, window, 200, 200, depth);
    GC gc = XCreateGC(display_, p, 0, nullptr);
    XSetForeground(display_, gc, background.pixel);
    XFillRectangle(display_, p, gc, 0, 0, 200, 200);
    XFreeGC(display_, gc);
    return p;
  };
  auto pixels = [](Pixmap p) {
    XImage* image = XGetImage(display_, p, 0, 0, 200, 200, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  };

  // A circle of radius 10 about (100, 100): it starts at (100, 110) and
  // passes (110, 100), (100, 90) and (90, 100); its centre stays empty.
  Pixmap drawn = blank();
  draw_ellipse(display_, drawn, thin_gc, Ellipse{Num(100), Num(100), Num(0), Num(10), Num(10)});
  std::vector<unsigned long> got = pixels(drawn);
  auto at = [&](int x, int y) { return got[std::size_t(y) * 200 + std::size_t(x)]; };
  for (auto [x, y] : {std::pair{100, 110}, {110, 100}, {100, 90}, {90, 100}})
    EXPECT_EQ(at(x, y), foreground.pixel) << x << "," << y;
  EXPECT_EQ(at(100, 100), background.pixel);

  // An ellipse record turned by 30 degrees: the same pixels as its 36
  // segments drawn one by one.
  Value record = ellipse_to_value(Ellipse{Num(60.5), Num(70), Num(0.5235987755982988), Num(40), Num(15)});
  Pixmap turned = blank(), expected = blank();
  draw_ellipse(display_, turned, thin_gc, record);
  std::vector<LineSegment> lines = draw_ellipse(ellipse_from_value(record));
  ASSERT_EQ(lines.size(), 36u);
  for (const LineSegment& l : lines)
    XDrawLine(display_, expected, thin_gc, int(l.p.x.v), int(l.p.y.v), int(l.q.x.v), int(l.q.y.v));
  EXPECT_EQ(pixels(turned), pixels(expected));
  XFreePixmap(display_, drawn);
  XFreePixmap(display_, turned);
  XFreePixmap(display_, expected);
  close_display();
}

}  // namespace
}  // namespace caldrakit
