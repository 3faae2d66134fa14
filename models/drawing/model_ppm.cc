/*
 * Draws a model's marks over a copy of a frame held in an X pixmap and reads the result back as an
 * image. Outlines go down first, then layer numbers, contact marks and ground marks, so later
 * marks cover earlier ones where they meet. The drawing goes through three graphics contexts
 * shared with the rest of the application, whose colour is set before the first mark and reset
 * after the last.
 */
#include "models/drawing/model_ppm.h"

#include <cmath>
#include <string>

#include "models/layers.h"
#include "models/postscript.h"
#include "stability/stable.h"
#include "toolkit/display.h"
#include "toolkit/pixmap.h"

namespace marlib {

namespace {

using caldrakit::display_;

// A position past the end counts as unset, so a short or empty flag vector simply yields no marks.
bool flag(const BoolVector& v, std::size_t k) { return k < v.size() && v[k]; }

// Coordinates go to the server truncated toward zero.
int coordinate(Num n) { return int(std::trunc(n.v)); }

// Holds the pixmap handle without owning it: copying or destroying a Canvas frees nothing, and its
// creator must release the pixmap.
struct Canvas {
  Pixmap pixmap;

  void line(const Point& p, const Point& q) const {
    XDrawLine(display_, pixmap, caldrakit::thin_gc, coordinate(p.x), coordinate(p.y), coordinate(q.x),
              coordinate(q.y));
  }
  // The bar is centred on pt and reaches 10 pixels each way; l supplies only the direction and
  // needs distinct end points, as its length is a divisor. For l from (0, 0) to (30, 40) the
  // offset is (-6, -8).
  void bar(const Point& pt, const LineSegment& l) const {
    double dx = l.p.x.v - l.q.x.v, dy = l.p.y.v - l.q.y.v;
    double len = std::sqrt(dx * dx + dy * dy);
    double ox = 10.0 * dx / len, oy = 10.0 * dy / len;
    XDrawLine(display_, pixmap, caldrakit::medium_gc, int(std::trunc(pt.x.v - ox)), int(std::trunc(pt.y.v - oy)),
              int(std::trunc(pt.x.v + ox)), int(std::trunc(pt.y.v + oy)));
  }
  void circle(const Point& pt, bool filled) const {
    // X places an arc by the top left corner of its box, hence the shift by the radius, and
    // measures angles in 64ths of a degree.
    int x = coordinate(pt.x - Num(5)), y = coordinate(pt.y - Num(5));
    if (filled)
      XFillArc(display_, pixmap, caldrakit::thin_gc, x, y, 10, 10, 0, 360 * 64);
    else
      XDrawArc(display_, pixmap, caldrakit::thin_gc, x, y, 10, 10, 0, 360 * 64);
  }
  void text(const Point& at, const std::string& s) const {
    XDrawString(display_, pixmap, caldrakit::roman_gc, coordinate(at.x), coordinate(at.y), s.data(), int(s.size()));
  }
};

void set_mark_colour(unsigned long pixel) {
  for (GC gc : {caldrakit::thin_gc, caldrakit::medium_gc, caldrakit::roman_gc}) XSetForeground(display_, gc, pixel);
}

}  // namespace

Ppm kinematic_model_to_ppm(bool code_p, const Ppm& frame, const PolygonFrame& polygons,
                           const KinematicModel* model, const SearchSwitches& switches) {
  const int width = frame.width(), height = frame.height();
  Canvas canvas{caldrakit::pnm_to_pixmap(caldrakit::Image(frame))};
  caldrakit::XlibGuard guard;
  set_mark_colour(code_p ? caldrakit::foreground.pixel : caldrakit::background.pixel);

  for (const Polygon& p : polygons)
    for (std::size_t i = 0; i < p.size(); ++i) canvas.line(p[i], p[(i + 1) % p.size()]);

  if (model) {
    const std::vector<int> layers = layer_numbers(*model, polygons.size());
    for (std::size_t k = 0; k < polygons.size(); ++k)
      canvas.text(layer_id_location(polygons[k], width, height), std::to_string(layers[k]));

    // Joint flags are indexed by contact position, so epsilon2 and fast must match those of the
    // search, or marks land on the wrong contacts.
    ContactList contacts = all_contacts(polygons, switches.epsilon2, switches.fast);
    for (std::size_t k = 0; k < contacts.size(); ++k) {
      bool i = flag(model->joint_i_p, k), j = flag(model->joint_j_p, k), w = flag(model->joint_w_p, k);
      if (!i && !j && !w) continue;
      const Contact& c = contacts[k];
      canvas.circle(c.p, w);
      // With w alone both edges get a bar; j without i marks l1, i without j marks l2, and i with
      // j leaves just the circle.
      if (!i && !j) {
        canvas.bar(c.p, c.l1);
        canvas.bar(c.p, c.l2);
      } else if (!i) {
        canvas.bar(c.p, c.l1);
      } else if (!j) {
        canvas.bar(c.p, c.l2);
      }
    }

    for (std::size_t k = 0; k < polygons.size(); ++k) {
      if (!flag(model->ground_p, k)) continue;
      Point g = ground_location(polygons[k], width, height);
      auto stroke = [&](int x1, int y1, int x2, int y2) {
        canvas.line(Point(g.x + Num(x1), g.y + Num(y1)), Point(g.x + Num(x2), g.y + Num(y2)));
      };
      // Pixmap y grows downward: a stem of 5 pixels, then three bars narrowing from 6 to 4 to 2.
      stroke(0, 0, 0, 5);
      stroke(-3, 5, 3, 5);
      stroke(-2, 7, 2, 7);
      stroke(-1, 9, 1, 9);
    }
  }

  set_mark_colour(caldrakit::foreground.pixel);
  Ppm out = caldrakit::drawable_to_ppm(canvas.pixmap, width, height);
  caldrakit::free_pixmap(canvas.pixmap);
  return out;
}

Value kinematic_model_to_ppm(const Value& code_p, const Value& frame, const Value& polygons, const Value& model,
                             const SearchSwitches& switches) {
  Ppm image = caldrakit::ppm_from_value(frame);
  PolygonFrame typed = caldrakit::polygon_frame_from_value(polygons);
  if (!model.truthy()) return caldrakit::to_value(kinematic_model_to_ppm(code_p.truthy(), image, typed, nullptr, switches));
  KinematicModel m = kinematic_model_from_value(model);
  return caldrakit::to_value(kinematic_model_to_ppm(code_p.truthy(), image, typed, &m, switches));
}

}  // namespace marlib
