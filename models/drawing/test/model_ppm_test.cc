// A model drawn over a frame into an image, under an X server of the
// test's own: the result against the same marks drawn by hand at the
// places the drawing rules give, the mark colour of camera and code
// images, and the graphics contexts left in the foreground colour.
#include "models/drawing/model_ppm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/globals.h"
#include "models/parameters.h"
#include "models/postscript.h"
#include "stability/stable.h"
#include "toolkit/display.h"
#include "toolkit/pixmap.h"
#include "toolkit/test/drawing_session.h"

namespace marlib {
namespace {

using caldrakit::display_;
using caldrakit::Plane;
using caldrakit::SampleKind;

using Session = toolkittest::Session;

Ppm grey_frame(int v) {
  Plane p = Plane::filled(240, 320, Value(v));
  return Ppm{true, 255, p, p, p};
}

Polygon square(int x0, int y0, int size) {
  return {Point(Num(x0), Num(y0)), Point(Num(x0 + size), Num(y0)), Point(Num(x0 + size), Num(y0 + size)),
          Point(Num(x0), Num(y0 + size))};
}

// The frame as a pixmap with `draw` applied in the mark colour `pixel`,
// read back.
template <class F>
Ppm by_hand(const Ppm& frame, unsigned long pixel, F draw) {
  Pixmap p = caldrakit::pnm_to_pixmap(caldrakit::Image(frame));
  GC thin = XCreateGC(display_, p, 0, nullptr), medium = XCreateGC(display_, p, 0, nullptr);
  GC roman = XCreateGC(display_, p, 0, nullptr);
  for (GC gc : {thin, medium, roman}) XSetForeground(display_, gc, pixel);
  XSetLineAttributes(display_, thin, 0, LineSolid, CapRound, JoinRound);
  XSetLineAttributes(display_, medium, 2, LineSolid, CapRound, JoinRound);
  XSetFont(display_, roman, caldrakit::roman_font->fid);
  draw(p, thin, medium, roman);
  Ppm out = caldrakit::drawable_to_ppm(p, frame.width(), frame.height());
  for (GC gc : {thin, medium, roman}) XFreeGC(display_, gc);
  caldrakit::free_pixmap(p);
  return out;
}

bool same_image(const Ppm& a, const Ppm& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.red.integer(y, x) != b.red.integer(y, x) || a.green.integer(y, x) != b.green.integer(y, x) ||
          a.blue.integer(y, x) != b.blue.integer(y, x))
        return false;
  return true;
}

unsigned long foreground_of(GC gc) {
  XGCValues v{};
  XGetGCValues(display_, gc, GCForeground, &v);
  return v.foreground;
}

void outline(Drawable d, GC gc, const Polygon& p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point &a = p[i], &b = p[(i + 1) % p.size()];
    XDrawLine(display_, d, gc, int(a.x.v), int(a.y.v), int(b.x.v), int(b.y.v));
  }
}

TEST(KinematicModelToPpm, PolygonsOnlyInTheBackgroundColourOverACameraImage) {
  Session session(24);
  Ppm frame = grey_frame(100);
  PolygonFrame polygons = {square(20, 30, 40), {Point(Num(100.7), Num(50.2)), Point(Num(150.9), Num(60)),
                                                 Point(Num(120), Num(90.99))}};
  Ppm drawn = kinematic_model_to_ppm(false, frame, polygons, nullptr, marlib::current_switches());
  EXPECT_TRUE(drawn.raw);
  EXPECT_EQ(drawn.maxval, 255);
  EXPECT_EQ(drawn.width(), 320);
  EXPECT_EQ(drawn.height(), 240);
  // Coordinates truncated toward zero: (100, 50), (150, 60), (120, 90).
  Ppm expected = by_hand(frame, caldrakit::background.pixel, [&](Pixmap p, GC thin, GC, GC) {
    outline(p, thin, polygons[0]);
    outline(p, thin, {Point(Num(100), Num(50)), Point(Num(150), Num(60)), Point(Num(120), Num(90))});
  });
  EXPECT_TRUE(same_image(drawn, expected));
  EXPECT_EQ(drawn.red.integer(30, 20), 255);   // a corner, in white
  EXPECT_EQ(drawn.red.integer(35, 25), 100);   // inside, the frame
  for (GC gc : {caldrakit::thin_gc, caldrakit::medium_gc, caldrakit::roman_gc})
    EXPECT_EQ(foreground_of(gc), caldrakit::foreground.pixel);
}

TEST(KinematicModelToPpm, ModelMarksInTheForegroundColourOverACodeImage) {
  Session session(24);
  Ppm frame = grey_frame(200);
  // Two squares side by side on the ground and a third above, apart.
  PolygonFrame polygons = {square(50, 150, 30), square(80, 150, 30), square(200, 40, 20)};
  ContactList contacts = all_contacts(polygons, epsilon2, marlib::fast_p);
  ASSERT_GE(contacts.size(), 2u);
  KinematicModel model;
  model.same_layer_p = {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}};  // objects 0 and 2: labels 0, 1, 0
  model.joint_i_p = BoolVector(contacts.size(), 0);
  model.joint_j_p = BoolVector(contacts.size(), 0);
  model.joint_w_p = BoolVector(contacts.size(), 0);
  model.joint_w_p[0] = 1;  // filled circle, bars along both edges
  model.joint_i_p[1] = 1;  // open circle, bar along the second object's edge
  model.ground_p = {1, 0, 0};

  Ppm drawn = kinematic_model_to_ppm(true, frame, polygons, &model, marlib::current_switches());
  Ppm expected = by_hand(frame, caldrakit::foreground.pixel, [&](Pixmap p, GC thin, GC medium, GC roman) {
    for (const Polygon& poly : polygons) outline(p, thin, poly);
    // Class numbers at the first vertex 10 pixels inside the image.
    XDrawString(display_, p, roman, 50, 150, "0", 1);
    XDrawString(display_, p, roman, 80, 150, "1", 1);
    XDrawString(display_, p, roman, 200, 40, "0", 1);
    auto bar = [&](const Point& pt, const LineSegment& l) {
      double dx = l.p.x.v - l.q.x.v, dy = l.p.y.v - l.q.y.v, len = std::hypot(dx, dy);
      double ox = 10.0 * dx / len, oy = 10.0 * dy / len;
      XDrawLine(display_, p, medium, int(pt.x.v - ox), int(pt.y.v - oy), int(pt.x.v + ox), int(pt.y.v + oy));
    };
    const Contact &c0 = contacts[0], &c1 = contacts[1];
    XFillArc(display_, p, thin, int(c0.p.x.v - 5), int(c0.p.y.v - 5), 10, 10, 0, 360 * 64);
    bar(c0.p, c0.l1);
    bar(c0.p, c0.l2);
    XDrawArc(display_, p, thin, int(c1.p.x.v - 5), int(c1.p.y.v - 5), 10, 10, 0, 360 * 64);
    bar(c1.p, c1.l2);
    // The ground mark hangs from the midpoint of the top edge (65, 150).
    XDrawLine(display_, p, thin, 65, 150, 65, 155);
    XDrawLine(display_, p, thin, 62, 155, 68, 155);
    XDrawLine(display_, p, thin, 63, 157, 67, 157);
    XDrawLine(display_, p, thin, 64, 159, 66, 159);
  });
  EXPECT_TRUE(same_image(drawn, expected));
  EXPECT_EQ(drawn.red.integer(150, 50), 0);  // a corner, in black
  for (GC gc : {caldrakit::thin_gc, caldrakit::medium_gc, caldrakit::roman_gc})
    EXPECT_EQ(foreground_of(gc), caldrakit::foreground.pixel);

  // The value edge gives the same image as a record.
  Value record = kinematic_model_to_ppm(caldrakit::kTrue, caldrakit::to_value(frame), caldrakit::polygon_frame_to_value(polygons),
                                        kinematic_model_to_value(model), marlib::current_switches());
  EXPECT_TRUE(same_image(caldrakit::ppm_from_value(record), expected));
}

}  // namespace
}  // namespace marlib
