/*
 * Draws the display pane from the analysis and the program's globals. A redraw goes from back to
 * front: the frame by the mode, the marks of the chosen model, the event listing, then the
 * pathname. The drawing helpers share three graphics contexts, so code that changes their
 * foreground for an overlay puts it back before other text or lines are drawn.
 */
#include "ostrel/renderer.h"

#include <cmath>
#include <string>

#include "core/error.h"
#include "models/layers.h"
#include "models/parameters.h"
#include "models/postscript.h"
#include "ostrel/app.h"
#include "ostrel/grabber.h"
#include "stability/kinematic.h"
#include "stability/stable.h"
#include "images/image_size.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace ostrel {

using namespace caldrakit;
using marlib::Contact;
using marlib::KinematicModel;

namespace {

// Coordinates reach X truncated toward zero.
int px(Num v) { return int(std::trunc(v.value())); }
int px(double v) { return int(std::trunc(v)); }

void draw_line_segment(const LineSegment& s) {
  XDrawLine(display_, display_pane, thin_gc, px(s.p.x), px(s.p.y), px(s.q.x), px(s.q.y));
}

void draw_polygon(const Polygon& p) {
  // The modulo closes the outline: three points give the edges 0-1, 1-2 and 2-0. An empty polygon
  // draws nothing.
  for (std::size_t k = 0; k < p.size(); ++k) draw_line_segment(LineSegment(p[k], p[(k + 1) % p.size()]));
}

// Draws a bar of 20 pixels centred on z and parallel to s. For s from (0,0) to (30,40) the length
// is 50, so at z = (100,100) the bar runs from (106,108) to (94,92).
void draw_bar(const Point& z, const LineSegment& s) {
  double dx = s.p.x.value() - s.q.x.value(), dy = s.p.y.value() - s.q.y.value();
  double l = std::sqrt(dx * dx + dy * dy);
  // A degenerate edge has no direction: no bar.
  if (!(l > 0)) return;
  double x = z.x.value(), y = z.y.value();
  XDrawLine(display_, display_pane, medium_gc, px(x - 10.0 * dx / l), px(y - 10.0 * dy / l), px(x + 10.0 * dx / l),
            px(y + 10.0 * dy / l));
}

void draw_circle(const Point& z, double d, bool filled) {
  // X takes the corner of the bounding box, not the centre, and angles in 64ths of a degree: d =
  // 10 at (50,50) starts at (45,45), and 360 * 64 is the full circle.
  int x = px(z.x.value() - d / 2), y = px(z.y.value() - d / 2);
  if (filled)
    XFillArc(display_, display_pane, thin_gc, x, y, unsigned(d), unsigned(d), 0, 360 * 64);
  else
    XDrawArc(display_, display_pane, thin_gc, x, y, unsigned(d), unsigned(d), 0, 360 * 64);
}

void draw_text(int x, int y, const std::string& s) {
  XDrawString(display_, display_pane, roman_gc, x, y, s.c_str(), int(s.size()));
}

void set_overlay_foreground(unsigned long pixel) {
  XSetForeground(display_, thin_gc, pixel);
  XSetForeground(display_, medium_gc, pixel);
  XSetForeground(display_, roman_gc, pixel);
}

// The frame counts from 0 within the movie and must lie inside it; no range check is made here.
void show_polygons(const Analysis& analysis, int frame) {
  if (!analysis.movie) return;
  for (const Polygon& p : analysis.movie->polygons[std::size_t(frame)]) draw_polygon(p);
}

void draw_model_overlay(const PolygonFrame& P, const KinematicModel& M) {
  const std::vector<int> layers = marlib::layer_numbers(M, P.size());
  // The joint flags of M are read by position in this list, so the contacts must come out in the
  // order the model was made with.
  marlib::ContactList Q = marlib::all_contacts(P, marlib::epsilon2, marlib::fast_p);
  const bool inverse = mode == Mode::MOVIE_AND_POLYGONS;
  // Over a movie picture the marks take the background colour, as the polygons do in show_frame.
  if (inverse) set_overlay_foreground(background.pixel);
  for (std::size_t k = 0; k < P.size(); ++k) {
    Point at = marlib::layer_id_location(P[k], marlib::width, marlib::height);
    draw_text(px(at.x), px(at.y), std::to_string(layers[k]));
  }
  for (std::size_t k = 0; k < Q.size(); ++k) {
    // A flag list shorter than the contacts reads as false, so the contacts past its end get no
    // mark from it.
    bool I = k < M.joint_i_p.size() && M.joint_i_p[k];
    bool J = k < M.joint_j_p.size() && M.joint_j_p[k];
    bool W = k < M.joint_w_p.size() && M.joint_w_p[k];
    const Contact& q = Q[k];
    if (!I && !J && !W) continue;
    draw_circle(q.p, 10.0, W);
    bool bar1 = !I && (!J ? W : true);  // FFT, FTF, FTT
    bool bar2 = !J && (!I ? W : true);  // FFT, TFF, TFT
    if (I && J) bar1 = bar2 = false;
    if (bar1) draw_bar(q.p, q.l1);
    if (bar2) draw_bar(q.p, q.l2);
  }
  for (std::size_t k = 0; k < P.size() && k < M.ground_p.size(); ++k) {
    if (!M.ground_p[k]) continue;
    Point g = marlib::ground_location(P[k], marlib::width, marlib::height);
    auto seg = [&g](double x0, double y0, double x1, double y1) {
      draw_line_segment(LineSegment(Point(Num(g.x.value() + x0), Num(g.y.value() + y0)),
                                    Point(Num(g.x.value() + x1), Num(g.y.value() + y1))));
    };
    seg(0, 0, 0, 5);
    seg(-3, 5, 3, 5);
    seg(-2, 7, 2, 7);
    seg(-1, 9, 1, 9);
  }
  // Restored before the verdict below, which is drawn in the normal colour in every mode.
  if (inverse) set_overlay_foreground(foreground.pixel);
  if (!P.empty())
    draw_text(5, display_pane_height - 25,
              marlib::polygon_stable_p(P, Q, M, marlib::current_options()) ? "Stable" : "Unstable");
}

}  // namespace

void show_frame(const Analysis& analysis, int frame) {
  // The movie's frames lie in consecutive slots from start: with start 10, frame 3 is slot 13. The
  // polygons are indexed by the frame itself.
  const int slot = start + frame;
  switch (mode) {
    case Mode::MOVIE:
      grabber->show_frame(slot);
      break;
    case Mode::POLYGONS: {
      XlibGuard guard;
      // No picture covers the pane in this mode, so the previous frame's lines have to be cleared.
      XClearWindow(display_, display_pane);
      show_polygons(analysis, frame);
      break;
    }
    case Mode::MOVIE_AND_POLYGONS: {
      grabber->show_frame(slot);
      // Taken after the grabber's call, which holds a guard of its own while it draws.
      XlibGuard guard;
      XSetForeground(display_, thin_gc, background.pixel);
      show_polygons(analysis, frame);
      XSetForeground(display_, thin_gc, foreground.pixel);
      break;
    }
    case Mode::CODE_AND_POLYGONS: {
      grabber->show_code_frame(slot);
      XlibGuard guard;
      show_polygons(analysis, frame);
      break;
    }
    default:
      fuck_up();
  }
}

void redraw(const Analysis& analysis) {
  if (movie_mode_p(mode)) show_frame(analysis, t);
  XlibGuard guard;
  // A negative t turns into a huge index and fails the size test. The model index i has no such
  // test and must be within the frame's list.
  if ((mode == Mode::POLYGONS || mode == Mode::MOVIE_AND_POLYGONS || mode == Mode::CODE_AND_POLYGONS) &&
      analysis.movie && analysis.models && std::size_t(t) < analysis.models->size() &&
      !(*analysis.models)[std::size_t(t)].empty())
    draw_model_overlay(analysis.movie->polygons[std::size_t(t)], (*analysis.models)[std::size_t(t)][std::size_t(i)]);
  // Baselines are one text height apart: with roman_height 12 the first two fall at 17 and 29.
  for (std::size_t k = 0; k < events.size(); ++k)
    draw_text(marlib::width + 5, int(k + 1) * roman_height + 5, events[k]);
  if (pathname) draw_text(5, display_pane_height - 5, *pathname);
}

void post_initialize_procedure() { grabber->turn_on_viewfinder(1); }

}  // namespace ostrel
