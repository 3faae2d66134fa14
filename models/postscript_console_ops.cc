// The PostScript drawing operations of the console: PostScript ports, the
// drawings of frames, models and movies, and the locations of labels.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/record_ops.h"
#include "geometry/ellipse.h"
#include "geometry/point.h"
#include "models/cache.h"
#include "models/change_movie.h"
#include "models/circumscription.h"
#include "models/detail/console_values.h"
#include "models/event_text.h"
#include "models/parameters.h"
#include "models/postscript.h"
#include "models/relations.h"
#include "models/search.h"
#include "models/segments.h"
#include "stability/contacts.h"
#include "stability/kinematic.h"

namespace marlib::model_console {

namespace {

// ---- PostScript ports: the port of a call of call-with-postscript-file,
// open for that call only.

struct PostscriptPort : caldrakit::Opaque {
  // Null once the call that made the port has ended. The port object may live on in a value the
  // procedure kept, so the pointer has to be tested before each use.
  caldrakit::OStream* stream;
  explicit PostscriptPort(caldrakit::OStream* s) : stream(s) {}
};

// Three things must hold in turn: the value is opaque, the object is a PostscriptPort, and its
// stream is still set. The type tag comes first because the static_cast is valid only for opaque
// objects; the dynamic_cast then tells a port from other opaque kinds. A closed port ends in the
// same error as a value of another type, under the name in op.
caldrakit::OStream& port_of(V v, const char* op) {
  if (v.is(caldrakit::Type::Opaque))
    if (auto* p = dynamic_cast<PostscriptPort*>(static_cast<caldrakit::Opaque*>(v.object())))
      if (p->stream) return *p->stream;
  runtime_error(op, "Argument is not an open POSTSCRIPT-PORT: ~s", v);
}

Point pt(V v) { return caldrakit::point_from_value(v); }
caldrakit::Num num(V v, const char* op) { return Arg<caldrakit::Num>::from(v, op); }

}  // namespace

void define_postscript_operations(Operations& ops) {
  ops.define_global("*postscript-leader*", [] { return Value(postscript_leader); });
  ops.define_global("*postscript-trailer*", [] { return Value(postscript_trailer); });
  ops.define("call-with-postscript-file", {"pathname", "procedure"},
             [](std::string pathname, caldrakit::ProcedureArg procedure) {
               // The drawing callback returns nothing, so the procedure's value is carried out
               // through this variable and returned after the file has been finished.
               Value result = caldrakit::kFalse;
               call_with_postscript_file(pathname, [&](caldrakit::OStream& out) {
                 auto* port = new PostscriptPort(&out);
                 Value v = Value::adopt(port);
                 // Close is declared after v, so it is destroyed first and clears the stream while
                 // v still holds the port. As a destructor it also runs when the procedure leaves
                 // by an exception, so a port the procedure has saved is refused by port_of from
                 // then on instead of reaching a stream that is gone.
                 struct Close {
                   PostscriptPort* p;
                   ~Close() { p->stream = nullptr; }
                 } close{port};
                 result = procedure({v});
               });
               return result;
             });
  ops.define("postscript-draw-line-segment", {"port", "segment", "thickness"}, [](OperationName self, V p, V s, V t) {
    postscript_draw_line_segment(port_of(p, self.upper), caldrakit::line_segment_from_value(s), num(t, self.upper));
  });
  // One helper registers both arc operations. The inner lambda copies op and filled because it is
  // called after this function has returned; op points at a string literal, which lives as long as
  // the program. The name in capitals is passed by hand, where the other operations take it from
  // self.upper.
  auto arc = [&ops](const char* name, const char* op, bool filled) {
    ops.define(name, {"port", "point", "xrad", "yrad", "start-angle", "end-angle", "thickness"},
               [op, filled](V p, V c, V xr, V yr, V s, V e, V t) {
                 auto& out = port_of(p, op);
                 if (filled)
                   postscript_draw_filled_arc(out, pt(c), num(xr, op), num(yr, op), num(s, op), num(e, op), num(t, op));
                 else
                   postscript_draw_arc(out, pt(c), num(xr, op), num(yr, op), num(s, op), num(e, op), num(t, op));
               });
  };
  arc("postscript-draw-arc", "POSTSCRIPT-DRAW-ARC", false);
  arc("postscript-draw-filled-arc", "POSTSCRIPT-DRAW-FILLED-ARC", true);
  ops.define("postscript-draw-circle", {"port", "point", "diameter"}, [](OperationName self, V p, V c, V d) {
    postscript_draw_circle(port_of(p, self.upper), pt(c), num(d, self.upper));
  });
  ops.define("postscript-draw-filled-circle", {"port", "point", "diameter"}, [](OperationName self, V p, V c, V d) {
    postscript_draw_filled_circle(port_of(p, self.upper), pt(c), num(d, self.upper));
  });
  ops.define("postscript-draw-string", {"port", "point", "string"}, [](OperationName self, V p, V c, std::string s) {
    postscript_draw_string(port_of(p, self.upper), pt(c), s);
  });
  ops.define("postscript-draw-centered-string", {"port", "point", "string"},
             [](OperationName self, V p, V c, std::string s) {
               postscript_draw_centered_string(port_of(p, self.upper), pt(c), s);
             });
  ops.define("postscript-draw-frame", {"port"},
             [](OperationName self, V p) { postscript_draw_frame(port_of(p, self.upper)); });
  ops.define("postscript-draw-polygon", {"port", "polygon"}, [](OperationName self, V p, V g) {
    postscript_draw_polygon(port_of(p, self.upper), caldrakit::polygon_from_value(g));
  });
  ops.define("postscript-draw-bar", {"port", "point", "segment"}, [](OperationName self, V p, V c, V s) {
    postscript_draw_bar(port_of(p, self.upper), pt(c), caldrakit::line_segment_from_value(s));
  });
  ops.define("postscript-draw-ellipse", {"port", "ellipse", "thickness"}, [](OperationName self, V p, V e, V t) {
    postscript_draw_ellipse(port_of(p, self.upper), caldrakit::ellipse_from_value(e), num(t, self.upper));
  });
  ops.define("polygons->postscript", {"polygons", "pathname"},
             [](V p, std::string path) { polygons_to_postscript(frame_of(p), path); });
  // The page is the frame store's 320 by 240.
  ops.define("kinematic-model->postscript", {"polygons", "model", "pathname"}, [](V p, V m, std::string path) {
    // The switches are read at each call, not at registration. The joints of the model index
    // contacts that are found again from epsilon2 and fast, so both must have the values they had
    // when the model was searched for.
    kinematic_model_to_postscript(frame_of(p), kinematic_model_from_value(m), path, 320, 240, current_switches());
  });
  ops.define("ellipse-movie->postscript", {"pathname", "frame"},
             [](std::string path, V f) { ellipse_movie_to_postscript(path, f); });
  ops.define("spm-hull->postscript", {"pathname", "frame"}, [](std::string path, V f) { spm_hull_to_postscript(path, f); });
  // The image size sets where the 10-pixel margin lies: an edge whose midpoint is at x = 4 is
  // passed over in favour of a later edge.
  ops.define("ground-location", {"polygon"},
             [](V p) { return caldrakit::point_to_value(ground_location(caldrakit::polygon_from_value(p), 320, 240)); });
  ops.define("layer-id-location", {"polygon"}, [](V p) {
    return caldrakit::point_to_value(layer_id_location(caldrakit::polygon_from_value(p), 320, 240));
  });
}

}  // namespace marlib::model_console
