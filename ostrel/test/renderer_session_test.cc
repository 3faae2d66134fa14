// The display pane after Models, as Polygons and Movie&Poly show it: the
// frame's polygons, each object's layer number, the joints of the shown
// model's contacts, its ground marks, "Stable" or "Unstable" and the
// pathname.  The Polygons picture is compared pixel for pixel with one
// drawn here from the drawing rules: which joints get a circle (filled
// exactly when the joint is welded) and which edge a bar runs along.
#include <gtest/gtest.h>

#include <cmath>

#include "core/files.h"
#include "geometry/point.h"
#include "models/circumscription.h"
#include "models/layers.h"
#include "models/postscript.h"
#include "ostrel/test/window_session.h"
#include "stability/kinematic.h"
#include "stability/stable.h"

namespace {

using namespace ostrel_test;
using caldrakit::LineSegment;
using caldrakit::Point;
using caldrakit::PolygonFrame;
using marlib::KinematicModel;

constexpr int kPaneHeight = 350, kFrameWidth = 320, kFrameHeight = 240;

int px(double v) { return int(std::trunc(v)); }

// What the display pane shows in POLYGONS mode for frame polygons P and
// model M, in black on white: drawn into a pixmap of the pane's size.
struct Drawing {
  Display* d;
  Pixmap p;
  GC thin, medium, text;
  XFontStruct* font;
  Drawing(Display* display, Window pane) : d(display) {
    XWindowAttributes a;
    XGetWindowAttributes(d, pane, &a);
    p = XCreatePixmap(d, pane, unsigned(a.width), unsigned(a.height), unsigned(a.depth));
    font = XLoadQueryFont(d, "9x15");
    XGCValues v{};
    v.foreground = WhitePixel(d, 0);
    thin = XCreateGC(d, p, GCForeground, &v);
    XFillRectangle(d, p, thin, 0, 0, unsigned(a.width), unsigned(a.height));
    XSetForeground(d, thin, BlackPixel(d, 0));
    v.foreground = BlackPixel(d, 0);
    v.line_width = 2;
    medium = XCreateGC(d, p, GCForeground | GCLineWidth, &v);
    text = XCreateGC(d, p, GCForeground, &v);
    XSetFont(d, text, font->fid);
  }
  ~Drawing() {
    XFreeGC(d, thin);
    XFreeGC(d, medium);
    XFreeGC(d, text);
    XFreeFont(d, font);
    XFreePixmap(d, p);
  }
  void line(GC gc, double x0, double y0, double x1, double y1) { XDrawLine(d, p, gc, px(x0), px(y0), px(x1), px(y1)); }
  void words(int x, int y, const std::string& s) { XDrawString(d, p, text, x, y, s.data(), int(s.size())); }
  // A bar of half-length 10 through z along segment s.
  void bar(const Point& z, const LineSegment& s) {
    double dx = s.p.x.v - s.q.x.v, dy = s.p.y.v - s.q.y.v, l = std::hypot(dx, dy);
    if (l > 0) line(medium, z.x.v - 10 * dx / l, z.y.v - 10 * dy / l, z.x.v + 10 * dx / l, z.y.v + 10 * dy / l);
  }

  void frame(const PolygonFrame& P, const KinematicModel& M, const std::string& pathname) {
    for (const auto& polygon : P)
      for (std::size_t k = 0; k < polygon.size(); ++k) {
        const Point &a = polygon[k], &b = polygon[(k + 1) % polygon.size()];
        line(thin, a.x.v, a.y.v, b.x.v, b.y.v);
      }
    // Layer numbers: the position of the object's class.
    const std::vector<int> layers = marlib::layer_numbers(M, P.size());
    for (std::size_t k = 0; k < P.size(); ++k) {
      Point at = marlib::layer_id_location(P[k], kFrameWidth, kFrameHeight);
      words(px(at.x.v), px(at.y.v), std::to_string(layers[k]));
    }
    // Joints, by (I, J, W): FFF nothing; otherwise a circle, filled when W;
    // a bar along l1 for FFT, FTF and FTT, along l2 for FFT, TFF and TFT.
    const marlib::ContactList Q = marlib::all_contacts(P, marlib::epsilon2, marlib::fast_p);
    for (std::size_t k = 0; k < Q.size(); ++k) {
      const bool I = M.joint_i_p[k], J = M.joint_j_p[k], W = M.joint_w_p[k];
      if (!I && !J && !W) continue;
      const int x = px(Q[k].p.x.v - 5), y = px(Q[k].p.y.v - 5);
      if (W)
        XFillArc(d, p, thin, x, y, 10, 10, 0, 360 * 64);
      else
        XDrawArc(d, p, thin, x, y, 10, 10, 0, 360 * 64);
      const std::string ijw = std::string(I ? "T" : "F") + (J ? "T" : "F") + (W ? "T" : "F");
      if (ijw == "FFT" || ijw == "FTF" || ijw == "FTT") bar(Q[k].p, Q[k].l1);
      if (ijw == "FFT" || ijw == "TFF" || ijw == "TFT") bar(Q[k].p, Q[k].l2);
    }
    // Ground marks under the grounded objects.
    for (std::size_t k = 0; k < P.size(); ++k) {
      if (!M.ground_p[k]) continue;
      Point g = marlib::ground_location(P[k], kFrameWidth, kFrameHeight);
      const double x = g.x.v, y = g.y.v;
      line(thin, x, y, x, y + 5);
      line(thin, x - 3, y + 5, x + 3, y + 5);
      line(thin, x - 2, y + 7, x + 2, y + 7);
      line(thin, x - 1, y + 9, x + 1, y + 9);
    }
    words(5, kPaneHeight - 25, marlib::polygon_stable_p(P, Q, M, marlib::StabilityOptions{}) ? "Stable" : "Unstable");
    words(5, kPaneHeight - 5, pathname);
  }
};

struct RendererSession : OstrelSession {
  // Waits until pane w shows exactly `want`.
  bool pane_becomes(Window w, const std::vector<unsigned long>& want) {
    const testing::AssertionResult shown = window_shows(d, w, want, kPatience);
    if (!shown) ADD_FAILURE() << shown.message();
    return bool(shown);
  }
};

TEST_F(RendererSession, PolygonsAndTheModelsMarksAsTheDrawingRulesDrawThem) {
  start({"-800x600", "-window-position", "0", "0"}, true);
  capture();
  // The export runs Models; its files give frame 0's polygons and model.
  const std::string base = dir.path("run");
  set_pathname(base);
  click(4, 5);
  ASSERT_TRUE(appears(base + "-events.text"));
  const caldrakit::Value file = caldrakit::read_object_from_file(base + "-0-most-preferred-model.kgp");
  const PolygonFrame P = caldrakit::polygon_frame_from_value(caldrakit::car(file));
  const marlib::ModelList models = marlib::kinematic_models_from_value(caldrakit::car(caldrakit::cdr(file)));
  ASSERT_EQ(models.size(), 1u);

  // Polygons: everything in the foreground colour on white.
  click(4, 1);
  ASSERT_TRUE(button_reads(4, 1, "Polygons", true));
  const Window pane = display_pane();
  std::vector<unsigned long> want;
  {
    Drawing drawing(d, pane);
    drawing.frame(P, models[0], base);
    XWindowAttributes a;
    XGetWindowAttributes(d, pane, &a);
    want = grab(drawing.p, a.width, a.height);
  }
  EXPECT_TRUE(pane_becomes(pane, want));

  // Movie&Poly: the frame under the same marks, which are drawn in the
  // background colour; "Stable" or "Unstable" and the pathname stay in the
  // foreground colour.
  click(5, 1);
  ASSERT_TRUE(button_reads(5, 1, "Movie&Poly", true));
  XWindowAttributes a;
  XGetWindowAttributes(d, pane, &a);
  std::vector<unsigned long> shown;
  auto marks_inverted = [&] {
    shown = grab(pane, a.width, a.height);
    if (shown.size() != want.size()) return false;
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x) {
        const std::size_t k = std::size_t(y) * std::size_t(a.width) + std::size_t(x);
        if (want[k] == BlackPixel(d, 0) && shown[k] != WhitePixel(d, 0)) return false;
      }
    for (int y = kFrameHeight; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const std::size_t k = std::size_t(y) * std::size_t(a.width) + std::size_t(x);
        if (shown[k] != want[k]) return false;
      }
    return true;
  };
  ASSERT_TRUE(eventually(marks_inverted, kPatience));
  // The frame itself is there: not all of it is white.
  std::size_t white = 0;
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) white += shown[std::size_t(y) * std::size_t(a.width) + std::size_t(x)] == WhitePixel(d, 0);
  EXPECT_LT(white, std::size_t(kFrameWidth * kFrameHeight / 2));
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

}  // namespace
