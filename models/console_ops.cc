#include "models/console_ops.h"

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
#include "models/event_text.h"
#include "models/parameters.h"
#include "models/postscript.h"
#include "models/relations.h"
#include "models/search.h"
#include "models/segments.h"
#include "stability/contacts.h"
#include "stability/kinematic.h"

namespace marlib {

namespace {

using caldrakit::Arg;
using caldrakit::Operations;
using caldrakit::runtime_error;
using V = const Value&;

std::vector<Value> elements(V v, const char* op) {
  if (caldrakit::vector_p(v)) return caldrakit::vector_elements(v);
  if (caldrakit::list_p(v)) return caldrakit::list_to_vector(v);
  runtime_error(op, "Argument is not a VECTOR: ~s", v);
}

BoolVector bools(V v, const char* op) {
  BoolVector out;
  for (const Value& x : elements(v, op)) out.push_back(x.truthy() ? 1 : 0);
  return out;
}
Value bools_value(const BoolVector& v) {
  std::vector<Value> out;
  for (char x : v) out.push_back(Value::boolean(x != 0));
  return caldrakit::make_vector(std::move(out));
}
Value bool_matrix_value(const BoolMatrix& m) {
  std::vector<Value> rows;
  for (const BoolVector& r : m) rows.push_back(bools_value(r));
  return caldrakit::make_vector(std::move(rows));
}
BoolMatrix bool_matrix(V v, const char* op) {
  BoolMatrix m;
  for (const Value& r : elements(v, op)) m.push_back(bools(r, op));
  return m;
}

PolygonFrame frame_of(V v) { return caldrakit::polygon_frame_from_value(v); }
Value models_value(const ModelList& models) { return kinematic_models_to_value(models); }

MovieModels movie_models(V v, const char* op) {
  MovieModels out;
  for (const Value& frame : elements(v, op)) out.push_back(kinematic_models_from_value(frame));
  return out;
}
Value movie_models_value(const MovieModels& m) {
  std::vector<Value> out;
  for (const ModelList& l : m) out.push_back(models_value(l));
  return caldrakit::make_vector(std::move(out));
}

// A search of a frame's polygons, giving its list of models.
template <class F>
void define_search(Operations& ops, const char* name, F f) {
  ops.define(name, {"polygons"}, [f](V p) { return models_value(f(frame_of(p))); });
}

// ---- PostScript ports: the port of a call of call-with-postscript-file,
// open for that call only.

struct PostscriptPort : caldrakit::Opaque {
  caldrakit::OStream* stream;
  explicit PostscriptPort(caldrakit::OStream* s) : stream(s) {}
};

caldrakit::OStream& port_of(V v, const char* op) {
  if (v.is(caldrakit::Type::Opaque))
    if (auto* p = dynamic_cast<PostscriptPort*>(static_cast<caldrakit::Opaque*>(v.object())))
      if (p->stream) return *p->stream;
  runtime_error(op, "Argument is not an open POSTSCRIPT-PORT: ~s", v);
}

Point pt(V v) { return caldrakit::point_from_value(v); }
caldrakit::Num num(V v, const char* op) { return Arg<caldrakit::Num>::from(v, op); }

void define_postscript_operations(Operations& ops) {
  ops.define_global("*postscript-leader*", [] { return Value(postscript_leader); });
  ops.define_global("*postscript-trailer*", [] { return Value(postscript_trailer); });
  ops.define("call-with-postscript-file", {"pathname", "procedure"},
             [](std::string pathname, caldrakit::ProcedureArg procedure) {
               Value result = caldrakit::kFalse;
               call_with_postscript_file(pathname, [&](caldrakit::OStream& out) {
                 auto* port = new PostscriptPort(&out);
                 Value v = Value::adopt(port);
                 struct Close {
                   PostscriptPort* p;
                   ~Close() { p->stream = nullptr; }
                 } close{port};
                 result = procedure({v});
               });
               return result;
             });
  ops.define("postscript-draw-line-segment", {"port", "segment", "thickness"}, [](V p, V s, V t) {
    postscript_draw_line_segment(port_of(p, "POSTSCRIPT-DRAW-LINE-SEGMENT"), caldrakit::line_segment_from_value(s),
                                 num(t, "POSTSCRIPT-DRAW-LINE-SEGMENT"));
  });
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
  ops.define("postscript-draw-circle", {"port", "point", "diameter"}, [](V p, V c, V d) {
    postscript_draw_circle(port_of(p, "POSTSCRIPT-DRAW-CIRCLE"), pt(c), num(d, "POSTSCRIPT-DRAW-CIRCLE"));
  });
  ops.define("postscript-draw-filled-circle", {"port", "point", "diameter"}, [](V p, V c, V d) {
    postscript_draw_filled_circle(port_of(p, "POSTSCRIPT-DRAW-FILLED-CIRCLE"), pt(c),
                                  num(d, "POSTSCRIPT-DRAW-FILLED-CIRCLE"));
  });
  ops.define("postscript-draw-string", {"port", "point", "string"}, [](V p, V c, std::string s) {
    postscript_draw_string(port_of(p, "POSTSCRIPT-DRAW-STRING"), pt(c), s);
  });
  ops.define("postscript-draw-centered-string", {"port", "point", "string"}, [](V p, V c, std::string s) {
    postscript_draw_centered_string(port_of(p, "POSTSCRIPT-DRAW-CENTERED-STRING"), pt(c), s);
  });
  ops.define("postscript-draw-frame", {"port"}, [](V p) { postscript_draw_frame(port_of(p, "POSTSCRIPT-DRAW-FRAME")); });
  ops.define("postscript-draw-polygon", {"port", "polygon"}, [](V p, V g) {
    postscript_draw_polygon(port_of(p, "POSTSCRIPT-DRAW-POLYGON"), caldrakit::polygon_from_value(g));
  });
  ops.define("postscript-draw-bar", {"port", "point", "segment"}, [](V p, V c, V s) {
    postscript_draw_bar(port_of(p, "POSTSCRIPT-DRAW-BAR"), pt(c), caldrakit::line_segment_from_value(s));
  });
  ops.define("postscript-draw-ellipse", {"port", "ellipse", "thickness"}, [](V p, V e, V t) {
    postscript_draw_ellipse(port_of(p, "POSTSCRIPT-DRAW-ELLIPSE"), caldrakit::ellipse_from_value(e),
                            num(t, "POSTSCRIPT-DRAW-ELLIPSE"));
  });
  ops.define("polygons->postscript", {"polygons", "pathname"},
             [](V p, std::string path) { polygons_to_postscript(frame_of(p), path); });
  // The page is the frame store's 320 by 240.
  ops.define("kinematic-model->postscript", {"polygons", "model", "pathname"}, [](V p, V m, std::string path) {
    kinematic_model_to_postscript(frame_of(p), kinematic_model_from_value(m), path, 320, 240);
  });
  ops.define("ellipse-movie->postscript", {"pathname", "frame"},
             [](std::string path, V f) { ellipse_movie_to_postscript(path, f); });
  ops.define("spm-hull->postscript", {"pathname", "frame"}, [](std::string path, V f) { spm_hull_to_postscript(path, f); });
  ops.define("ground-location", {"polygon"},
             [](V p) { return caldrakit::point_to_value(ground_location(caldrakit::polygon_from_value(p), 320, 240)); });
  ops.define("layer-id-location", {"polygon"}, [](V p) {
    return caldrakit::point_to_value(layer_id_location(caldrakit::polygon_from_value(p), 320, 240));
  });
}

// ---- The generators of the model searches.  Each delivers the values of
// its C++ search, one per value as the console's search fails back into
// it; the frame is made from the arguments at the entry.

using caldrakit::Cont;
using Args = std::span<const Value>;
using K = Cont<const Value&>;

BoolVector bools_of_length(V v, std::size_t length, const char* op) {
  BoolVector b = bools(v, op);
  if (b.size() != length) runtime_error(op, "Argument is not a vector of the right length: ~s", v);
  return b;
}

BoolMatrix square_matrix(V v, std::size_t n, const char* op) {
  BoolMatrix m = bool_matrix(v, op);
  bool square = m.size() == n;
  for (const BoolVector& r : m) square = square && r.size() == n;
  if (!square) runtime_error(op, "Argument is not a matrix of the right size: ~s", v);
  return m;
}

auto deliver_vector(K& k) {
  return [&k](const BoolVector& v) { return k(bools_value(v)); };
}

// A frame given as its polygons and contacts, and the tolby? vector its
// same-layer eves start from.  When these are the ones the polygons give,
// the scene is the polygons' own (which shares the work of the stability
// test between models); otherwise the scene takes them as given and asks
// the same crossing and stability tests of the polygons.
class PolygonArguments {
 public:
  PolygonArguments(const char* op, V polygons, V contacts) : op_(op) {
    frame_ = std::make_shared<const PolygonFrame>(frame_of(polygons));
    if (frame_->empty()) runtime_error(op, "Argument is not a non-empty LIST: ~s", polygons);
    contacts_ = contacts_from_value(contacts);
    const int n = objects();
    for (const Contact& c : contacts_)
      if (c.i < 0 || c.i >= n || c.j < 0 || c.j >= n || c.i == c.j)
        runtime_error(op, "Argument is not a contact list of the frame: ~s", contacts);
  }

  int objects() const { return int(frame_->size()); }
  const PolygonFrame& frame() const { return *frame_; }
  const ContactList& contact_list() const { return contacts_; }
  std::size_t contacts() const { return contacts_.size(); }
  BoolVector ground(V v) const { return bools_of_length(v, std::size_t(objects()), op_); }
  BoolVector over_contacts(V v) const { return bools_of_length(v, contacts(), op_); }
  BoolVector pairs(V v) const { return bools_of_length(v, std::size_t(objects() * (objects() - 1) / 2), op_); }

  // The scene with the given tolby? vector (none: the polygons' own).
  const FrameScene& scene(const Value* tolby = nullptr) {
    own_ = std::make_unique<FrameScene>(*frame_);
    BoolVector l = tolby ? pairs(*tolby) : own_->tolby();
    if (own_->contacts() == contacts_ && own_->tolby() == l) return *own_;
    auto frame = frame_;
    ContactList cs = contacts_;
    given_ = std::make_unique<FrameScene>(
        objects(), contacts_, std::move(l),
        [frame](int j, int i) { return polygons_cross_p((*frame)[std::size_t(j)], (*frame)[std::size_t(i)], epsilon1); },
        [frame, cs](const KinematicModel& m) { return polygon_stability_test(*frame, cs, m); });
    return *given_;
  }

 private:
  const char* op_;
  std::shared_ptr<const PolygonFrame> frame_;
  ContactList contacts_;
  std::unique_ptr<FrameScene> own_, given_;
};

// Line segments and the scene of their searches.
std::vector<LineSegment> segments_argument(V v, const char* op) {
  std::vector<LineSegment> out;
  for (const Value& l : elements(v, op)) out.push_back(caldrakit::line_segment_from_value(l));
  return out;
}
std::unique_ptr<SegmentScene> segment_scene(V v, const char* op) {
  std::vector<LineSegment> segments = segments_argument(v, op);
  return std::make_unique<SegmentScene>(
      segments, [segments](const KinematicModel& m) { return segment_stability_test(segments, m); });
}

// The lattices of a frame's relations: their tops and bottoms, and their
// moves, which deliver one vector per step.
void define_lattice_moves(Operations& ops) {
  using Move = Flow (*)(const BoolVector&, VectorCont);
  auto move = [&ops](const char* name, const char* op, Move f) {
    ops.define_nondeterministic(name, {"v"}, 1, 1, [op, f](Args a, K k) { return f(bools(a[0], op), deliver_vector(k)); });
  };
  auto polygons_count = [](V p, const char* op) {
    PolygonFrame frame = frame_of(p);
    if (frame.empty()) runtime_error(op, "Argument is not a non-empty LIST: ~s", p);
    return frame.size();
  };
  // ground?: one element per polygon.
  ops.define("ground?-eve", {"polygons"}, [polygons_count](V p) { return bools_value(ground_p_eve(polygons_count(p, "GROUND?-EVE"))); });
  ops.define("ground?-star-daughter", {"polygons"}, [polygons_count](V p) {
    return bools_value(ground_p_star_daughter(polygons_count(p, "GROUND?-STAR-DAUGHTER")));
  });
  move("a-lexicographic-ground?-daughter", "A-LEXICOGRAPHIC-GROUND?-DAUGHTER", a_lexicographic_ground_p_daughter);
  move("a-lexicographic-ground?-mother", "A-LEXICOGRAPHIC-GROUND?-MOTHER", a_lexicographic_ground_p_mother);
  move("a-ground?-daughter", "A-GROUND?-DAUGHTER", a_ground_p_daughter);
  move("a-ground?-mother", "A-GROUND?-MOTHER", a_ground_p_mother);
  // The joint lattice: one element per contact.
  ops.define("polygon-joint?-eve", {"contacts"}, [](V c) { return bools_value(polygon_joint_p_eve(contacts_from_value(c))); });
  ops.define("polygon-joint?-star-daughter", {"contacts"},
             [](V c) { return bools_value(polygon_joint_p_star_daughter(contacts_from_value(c))); });
  move("a-lexicographic-polygon-joint?-daughter", "A-LEXICOGRAPHIC-POLYGON-JOINT?-DAUGHTER",
       a_lexicographic_polygon_joint_p_daughter);
  move("a-lexicographic-polygon-joint?-mother", "A-LEXICOGRAPHIC-POLYGON-JOINT?-MOTHER",
       a_lexicographic_polygon_joint_p_mother);
  move("a-polygon-joint?-daughter", "A-POLYGON-JOINT?-DAUGHTER", a_polygon_joint_p_daughter);
  move("a-polygon-joint?-mother", "A-POLYGON-JOINT?-MOTHER", a_polygon_joint_p_mother);
  // joined?: consistent with the contacts, one joined contact per pair.
  ops.define_nondeterministic("a-polygon-joined?-eve", {"contacts"}, 1, 1, [](Args a, K k) {
    return a_polygon_joined_p_eve(contacts_from_value(a[0]), deliver_vector(k));
  });
  ops.define("polygon-joined?-star-daughter", {"contacts"},
             [](V c) { return bools_value(polygon_joined_p_star_daughter(contacts_from_value(c))); });
  using JoinedMove = Flow (*)(const ContactList&, const BoolVector&, VectorCont);
  auto joined_move = [&ops](const char* name, const char* op, JoinedMove f) {
    ops.define_nondeterministic(name, {"contacts", "v"}, 2, 2, [op, f](Args a, K k) {
      ContactList contacts = contacts_from_value(a[0]);
      return f(contacts, bools_of_length(a[1], contacts.size(), op), deliver_vector(k));
    });
  };
  joined_move("a-lexicographic-polygon-joined?-daughter", "A-LEXICOGRAPHIC-POLYGON-JOINED?-DAUGHTER",
              a_lexicographic_polygon_joined_p_daughter);
  joined_move("a-lexicographic-polygon-joined?-mother", "A-LEXICOGRAPHIC-POLYGON-JOINED?-MOTHER",
              a_lexicographic_polygon_joined_p_mother);
  joined_move("a-polygon-joined?-daughter", "A-POLYGON-JOINED?-DAUGHTER", a_polygon_joined_p_daughter);
  joined_move("a-polygon-joined?-mother", "A-POLYGON-JOINED?-MOTHER", a_polygon_joined_p_mother);
  // rigid?: one element per joined contact.
  ops.define("polygon-rigid?-eve", {"joined"}, [](V j) { return bools_value(polygon_rigid_p_eve(bools(j, "POLYGON-RIGID?-EVE"))); });
  ops.define("polygon-rigid?-star-daughter", {"joined"},
             [](V j) { return bools_value(polygon_rigid_p_star_daughter(bools(j, "POLYGON-RIGID?-STAR-DAUGHTER"))); });
  move("a-lexicographic-polygon-rigid?-daughter", "A-LEXICOGRAPHIC-POLYGON-RIGID?-DAUGHTER",
       a_lexicographic_polygon_rigid_p_daughter);
  move("a-lexicographic-polygon-rigid?-mother", "A-LEXICOGRAPHIC-POLYGON-RIGID?-MOTHER",
       a_lexicographic_polygon_rigid_p_mother);
  move("a-polygon-rigid?-daughter", "A-POLYGON-RIGID?-DAUGHTER", a_polygon_rigid_p_daughter);
  move("a-polygon-rigid?-mother", "A-POLYGON-RIGID?-MOTHER", a_polygon_rigid_p_mother);
  // same-layer?: transitive, between objects attached by no joint that do
  // not cross.  The eve takes the contacts before the vector, the moves the
  // vector before the contacts.
  ops.define("polygon-same-layer?-star-daughter", {"polygons"}, [polygons_count](V p) {
    return bools_value(polygon_same_layer_p_star_daughter(polygons_count(p, "POLYGON-SAME-LAYER?-STAR-DAUGHTER")));
  });
  ops.define_nondeterministic("a-polygon-same-layer?-eve", {"polygons", "contacts", "v", "joint-i", "joint-j", "joint-w"},
                              6, 6, [](Args a, K k) {
                                PolygonArguments f("A-POLYGON-SAME-LAYER?-EVE", a[0], a[1]);
                                return a_polygon_same_layer_p_eve(f.frame(), f.contact_list(), f.pairs(a[2]),
                                                                  f.over_contacts(a[3]), f.over_contacts(a[4]),
                                                                  f.over_contacts(a[5]), deliver_vector(k));
                              });
  using SameLayerMove = Flow (*)(CrossingTest, const BoolVector&, const ContactList&, const BoolVector&,
                                 const BoolVector&, const BoolVector&, VectorCont);
  auto same_layer_move = [&ops](const char* name, const char* op, SameLayerMove f) {
    ops.define_nondeterministic(name, {"polygons", "v", "contacts", "joint-i", "joint-j", "joint-w"}, 6, 6,
                                [op, f](Args a, K k) {
                                  PolygonArguments args(op, a[0], a[2]);
                                  const PolygonFrame& frame = args.frame();
                                  auto crosses = [&frame](int j, int i) {
                                    return polygons_cross_p(frame[std::size_t(j)], frame[std::size_t(i)], epsilon1);
                                  };
                                  return f(crosses, args.pairs(a[1]), args.contact_list(), args.over_contacts(a[3]),
                                           args.over_contacts(a[4]), args.over_contacts(a[5]), deliver_vector(k));
                                });
  };
  same_layer_move("a-lexicographic-polygon-same-layer?-daughter", "A-LEXICOGRAPHIC-POLYGON-SAME-LAYER?-DAUGHTER",
                  a_lexicographic_polygon_same_layer_p_daughter);
  same_layer_move("a-lexicographic-polygon-same-layer?-mother", "A-LEXICOGRAPHIC-POLYGON-SAME-LAYER?-MOTHER",
                  a_lexicographic_polygon_same_layer_p_mother);
  same_layer_move("a-polygon-same-layer?-daughter", "A-POLYGON-SAME-LAYER?-DAUGHTER", a_polygon_same_layer_p_daughter);
  same_layer_move("a-polygon-same-layer?-mother", "A-POLYGON-SAME-LAYER?-MOTHER", a_polygon_same_layer_p_mother);
}

void define_search_generators(Operations& ops) {
  define_lattice_moves(ops);
  // Generic constrained moves: p is called with each candidate vector.
  auto move = [&ops](const char* name, const char* op, bool down) {
    ops.define_nondeterministic(name, {"k", "p", "v"}, 3, 3, [op, down](Args a, K k) {
      long from = long(Arg<std::int64_t>::from(a[0], op));
      const Value p = caldrakit::procedure_value(a[1], op);
      BoolVector v = bools(a[2], op);
      auto test = [&p](const BoolVector& x) { return caldrakit::call(p, {bools_value(x)}).truthy(); };
      return down ? a_daughter(from, test, v, deliver_vector(k)) : a_mother(from, test, v, deliver_vector(k));
    });
  };
  move("a-daughter", "A-DAUGHTER", true);
  move("a-mother", "A-MOTHER", false);

  // The polygon searches: polygons, contacts and a tolby? vector first.
  ops.define_nondeterministic("a-top-down-polygon-ground?", {"polygons", "contacts", "tolby"}, 3, 3, [](Args a, K k) {
    PolygonArguments f("A-TOP-DOWN-POLYGON-GROUND?", a[0], a[1]);
    return a_top_down_polygon_ground_p(f.scene(&a[2]), deliver_vector(k));
  });
  ops.define_nondeterministic("a-bottom-up-polygon-ground?", {"polygons", "contacts", "tolby"}, 3, 3, [](Args a, K k) {
    PolygonArguments f("A-BOTTOM-UP-POLYGON-GROUND?", a[0], a[1]);
    return a_bottom_up_polygon_ground_p(f.scene(&a[2]), deliver_vector(k));
  });
  ops.define_nondeterministic("a-top-down-polygon-joined?", {"polygons", "contacts", "tolby", "ground"}, 4, 4,
                              [](Args a, K k) {
                                PolygonArguments f("A-TOP-DOWN-POLYGON-JOINED?", a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                return a_top_down_polygon_joined_p(scene, f.ground(a[3]), deliver_vector(k));
                              });
  ops.define_nondeterministic("a-bottom-up-polygon-joined?", {"polygons", "contacts", "tolby", "ground"}, 4, 4,
                              [](Args a, K k) {
                                PolygonArguments f("A-BOTTOM-UP-POLYGON-JOINED?", a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                return a_bottom_up_polygon_joined_p(scene, f.ground(a[3]), deliver_vector(k));
                              });
  ops.define_nondeterministic("a-top-down-polygon-rigid?", {"polygons", "contacts", "tolby", "ground", "joined"}, 5, 5,
                              [](Args a, K k) {
                                PolygonArguments f("A-TOP-DOWN-POLYGON-RIGID?", a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                return a_top_down_polygon_rigid_p(scene, f.ground(a[3]), f.over_contacts(a[4]),
                                                                  deliver_vector(k));
                              });
  ops.define_nondeterministic("a-bottom-up-polygon-rigid?", {"polygons", "contacts", "tolby", "ground", "joined"}, 5,
                              5, [](Args a, K k) {
                                PolygonArguments f("A-BOTTOM-UP-POLYGON-RIGID?", a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                return a_bottom_up_polygon_rigid_p(scene, f.ground(a[3]), f.over_contacts(a[4]),
                                                                   deliver_vector(k));
                              });
  ops.define_nondeterministic(
      "a-top-down-polygon-same-layer?", {"polygons", "contacts", "tolby", "joint-i", "joint-j", "joint-w", "ground"}, 7,
      7, [](Args a, K k) {
        PolygonArguments f("A-TOP-DOWN-POLYGON-SAME-LAYER?", a[0], a[1]);
        const FrameScene& scene = f.scene(&a[2]);
        return a_top_down_polygon_same_layer_p(scene, f.over_contacts(a[3]), f.over_contacts(a[4]),
                                               f.over_contacts(a[5]), f.ground(a[6]),
                                               [&](const BoolMatrix& m) { return k(bool_matrix_value(m)); });
      });
  // The bottom-up same-layer search starts from the bottom of its lattice:
  // no tolby? vector.
  ops.define_nondeterministic(
      "a-bottom-up-polygon-same-layer?", {"polygons", "contacts", "joint-i", "joint-j", "joint-w", "ground"}, 6, 6,
      [](Args a, K k) {
        PolygonArguments f("A-BOTTOM-UP-POLYGON-SAME-LAYER?", a[0], a[1]);
        const FrameScene& scene = f.scene();
        return a_bottom_up_polygon_same_layer_p(scene, f.over_contacts(a[2]), f.over_contacts(a[3]),
                                                f.over_contacts(a[4]), f.ground(a[5]),
                                                [&](const BoolMatrix& m) { return k(bool_matrix_value(m)); });
      });
  ops.define_nondeterministic("a-cheap-polygon-joined?", {"polygons", "contacts", "tolby", "start", "ground"}, 5, 5,
                              [](Args a, K k) {
                                PolygonArguments f("A-CHEAP-POLYGON-JOINED?", a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                return a_cheap_polygon_joined_p(scene, f.over_contacts(a[3]), f.ground(a[4]),
                                                                deliver_vector(k));
                              });
  // The unsimplified search's joint relations.
  auto joint_w = [&ops](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"polygons", "contacts", "tolby", "ground"}, 4, 4, [op, top_down](Args a, K k) {
      PolygonArguments f(op, a[0], a[1]);
      const FrameScene& scene = f.scene(&a[2]);
      BoolVector g = f.ground(a[3]);
      return top_down ? a_top_down_polygon_joint_w_p(scene, g, deliver_vector(k))
                      : a_bottom_up_polygon_joint_w_p(scene, g, deliver_vector(k));
    });
  };
  joint_w("a-top-down-polygon-joint-w?", "A-TOP-DOWN-POLYGON-JOINT-W?", true);
  joint_w("a-bottom-up-polygon-joint-w?", "A-BOTTOM-UP-POLYGON-JOINT-W?", false);
  auto joint_j = [&ops](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"polygons", "contacts", "tolby", "joint-w", "ground"}, 5, 5,
                                [op, top_down](Args a, K k) {
                                  PolygonArguments f(op, a[0], a[1]);
                                  const FrameScene& scene = f.scene(&a[2]);
                                  BoolVector w = f.over_contacts(a[3]), g = f.ground(a[4]);
                                  return top_down ? a_top_down_polygon_joint_j_p(scene, w, g, deliver_vector(k))
                                                  : a_bottom_up_polygon_joint_j_p(scene, w, g, deliver_vector(k));
                                });
  };
  joint_j("a-top-down-polygon-joint-j?", "A-TOP-DOWN-POLYGON-JOINT-J?", true);
  joint_j("a-bottom-up-polygon-joint-j?", "A-BOTTOM-UP-POLYGON-JOINT-J?", false);
  auto joint_i = [&ops](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"polygons", "contacts", "tolby", "joint-j", "joint-w", "ground"}, 6, 6,
                                [op, top_down](Args a, K k) {
                                  PolygonArguments f(op, a[0], a[1]);
                                  const FrameScene& scene = f.scene(&a[2]);
                                  BoolVector j = f.over_contacts(a[3]), w = f.over_contacts(a[4]), g = f.ground(a[5]);
                                  return top_down ? a_top_down_polygon_joint_i_p(scene, j, w, g, deliver_vector(k))
                                                  : a_bottom_up_polygon_joint_i_p(scene, j, w, g, deliver_vector(k));
                                });
  };
  joint_i("a-top-down-polygon-joint-i?", "A-TOP-DOWN-POLYGON-JOINT-I?", true);
  joint_i("a-bottom-up-polygon-joint-i?", "A-BOTTOM-UP-POLYGON-JOINT-I?", false);
  // The earlier ground searches start their same-layer eve from the given
  // vector; their scene is the polygons' own.
  auto old_ground = [&ops](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"polygons", "contacts", "same-layer-start"}, 3, 3, [op, top_down](Args a, K k) {
      PolygonArguments f(op, a[0], a[1]);
      const FrameScene& scene = f.scene();
      BoolVector start = f.pairs(a[2]);
      return top_down ? old_a_top_down_polygon_ground_p(scene, start, deliver_vector(k))
                      : old_a_bottom_up_polygon_ground_p(scene, start, deliver_vector(k));
    });
  };
  old_ground("old-a-top-down-polygon-ground?", "OLD-A-TOP-DOWN-POLYGON-GROUND?", true);
  old_ground("old-a-bottom-up-polygon-ground?", "OLD-A-BOTTOM-UP-POLYGON-GROUND?", false);

  // ---- Over line segments: ground vectors, and pair matrices for the
  // joints and the same layer.
  auto matrix_k = [](K& k) { return [&k](const BoolMatrix& m) { return k(bool_matrix_value(m)); }; };
  auto ground_search = [&ops](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"line-segments"}, 1, 1, [op, top_down](Args a, K k) {
      auto s = segment_scene(a[0], op);
      return top_down ? a_top_down_ground_p(*s, deliver_vector(k)) : a_bottom_up_ground_p(*s, deliver_vector(k));
    });
  };
  ground_search("a-top-down-ground?", "A-TOP-DOWN-GROUND?", true);
  ground_search("a-bottom-up-ground?", "A-BOTTOM-UP-GROUND?", false);
  auto segment_joint_w = [&ops, matrix_k](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"line-segments", "ground"}, 2, 2, [op, top_down, matrix_k](Args a, K k) {
      auto s = segment_scene(a[0], op);
      BoolVector g = bools_of_length(a[1], std::size_t(s->segments()), op);
      return top_down ? a_top_down_joint_w_p(*s, g, matrix_k(k)) : a_bottom_up_joint_w_p(*s, g, matrix_k(k));
    });
  };
  segment_joint_w("a-top-down-joint-w?", "A-TOP-DOWN-JOINT-W?", true);
  segment_joint_w("a-bottom-up-joint-w?", "A-BOTTOM-UP-JOINT-W?", false);
  auto segment_joint_j = [&ops, matrix_k](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"line-segments", "joint-w", "ground"}, 3, 3, [op, top_down, matrix_k](Args a, K k) {
      auto s = segment_scene(a[0], op);
      const std::size_t n = std::size_t(s->segments());
      BoolMatrix w = square_matrix(a[1], n, op);
      BoolVector g = bools_of_length(a[2], n, op);
      return top_down ? a_top_down_joint_j_p(*s, w, g, matrix_k(k)) : a_bottom_up_joint_j_p(*s, w, g, matrix_k(k));
    });
  };
  segment_joint_j("a-top-down-joint-j?", "A-TOP-DOWN-JOINT-J?", true);
  segment_joint_j("a-bottom-up-joint-j?", "A-BOTTOM-UP-JOINT-J?", false);
  auto segment_joint_i = [&ops, matrix_k](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"line-segments", "joint-j", "joint-w", "ground"}, 4, 4,
                                [op, top_down, matrix_k](Args a, K k) {
                                  auto s = segment_scene(a[0], op);
                                  const std::size_t n = std::size_t(s->segments());
                                  BoolMatrix j = square_matrix(a[1], n, op), w = square_matrix(a[2], n, op);
                                  BoolVector g = bools_of_length(a[3], n, op);
                                  return top_down ? a_top_down_joint_i_p(*s, j, w, g, matrix_k(k))
                                                  : a_bottom_up_joint_i_p(*s, j, w, g, matrix_k(k));
                                });
  };
  segment_joint_i("a-top-down-joint-i?", "A-TOP-DOWN-JOINT-I?", true);
  segment_joint_i("a-bottom-up-joint-i?", "A-BOTTOM-UP-JOINT-I?", false);
  auto segment_same_layer = [&ops, matrix_k](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"line-segments", "joint-i", "joint-j", "joint-w", "ground"}, 5, 5,
                                [op, top_down, matrix_k](Args a, K k) {
                                  auto s = segment_scene(a[0], op);
                                  const std::size_t n = std::size_t(s->segments());
                                  BoolMatrix i = square_matrix(a[1], n, op), j = square_matrix(a[2], n, op),
                                             w = square_matrix(a[3], n, op);
                                  BoolVector g = bools_of_length(a[4], n, op);
                                  return top_down ? a_top_down_same_layer_p(*s, i, j, w, g, matrix_k(k))
                                                  : a_bottom_up_same_layer_p(*s, i, j, w, g, matrix_k(k));
                                });
  };
  segment_same_layer("a-top-down-same-layer?", "A-TOP-DOWN-SAME-LAYER?", true);
  segment_same_layer("a-bottom-up-same-layer?", "A-BOTTOM-UP-SAME-LAYER?", false);

  // The segment lattices' moves.
  ops.define_nondeterministic("a-same-layer?-eve", {"line-segments"}, 1, 1, [](Args a, K k) {
    auto s = segment_scene(a[0], "A-SAME-LAYER?-EVE");
    return a_same_layer_p_eve(*s, deliver_vector(k));
  });
  ops.define_nondeterministic("a-lexicographic-joint?-daughter", {"v"}, 1, 1, [](Args a, K k) {
    return a_lexicographic_joint_p_daughter(bools(a[0], "A-LEXICOGRAPHIC-JOINT?-DAUGHTER"), deliver_vector(k));
  });
  ops.define_nondeterministic("a-joint?-daughter", {"v"}, 1, 1, [](Args a, K k) {
    return a_joint_p_daughter(bools(a[0], "A-JOINT?-DAUGHTER"), deliver_vector(k));
  });
  using SegmentMove = Flow (*)(const SegmentScene&, const BoolVector&, VectorCont);
  auto segment_move = [&ops](const char* name, const char* op, SegmentMove f) {
    ops.define_nondeterministic(name, {"line-segments", "v"}, 2, 2, [op, f](Args a, K k) {
      auto s = segment_scene(a[0], op);
      const std::size_t n = std::size_t(s->segments());
      return f(*s, bools_of_length(a[1], n * (n - 1) / 2, op), deliver_vector(k));
    });
  };
  segment_move("a-lexicographic-joint?-mother", "A-LEXICOGRAPHIC-JOINT?-MOTHER", a_lexicographic_joint_p_mother);
  segment_move("a-joint?-mother", "A-JOINT?-MOTHER", a_joint_p_mother);
  segment_move("a-lexicographic-same-layer?-daughter", "A-LEXICOGRAPHIC-SAME-LAYER?-DAUGHTER",
               a_lexicographic_same_layer_p_daughter);
  segment_move("a-lexicographic-same-layer?-mother", "A-LEXICOGRAPHIC-SAME-LAYER?-MOTHER",
               a_lexicographic_same_layer_p_mother);
  segment_move("a-same-layer?-daughter", "A-SAME-LAYER?-DAUGHTER", a_same_layer_p_daughter);
  segment_move("a-same-layer?-mother", "A-SAME-LAYER?-MOTHER", a_same_layer_p_mother);
}

}  // namespace

void register_model_operations(Operations& ops) {
  // ---- Relation vectors and matrices.
  ops.define("vector->upper-triangular-matrix", {"v"},
             [](V v) { return bool_matrix_value(vector_to_upper_triangular_matrix(bools(v, "VECTOR->UPPER-TRIANGULAR-MATRIX"))); });
  ops.define("upper-triangular-matrix->vector", {"m"}, [](V m) {
    return bools_value(upper_triangular_matrix_to_vector(bool_matrix(m, "UPPER-TRIANGULAR-MATRIX->VECTOR")));
  });
  ops.define("vector->matrix", {"v"}, [](V v) { return bool_matrix_value(vector_to_matrix(bools(v, "VECTOR->MATRIX"))); });
  ops.define("last-position-vectorq", {"x", "v"}, [](V x, V v) {
    std::vector<Value> e = elements(v, "LAST-POSITION-VECTORQ");
    for (std::size_t k = e.size(); k-- > 0;)
      if (caldrakit::eq_p(e[k], x)) return std::int64_t(k);
    return std::int64_t(-1);
  });
  ops.define("bit-clear", {"v", "k"}, [](V v, long k) { return bools_value(bit_clear(bools(v, "BIT-CLEAR"), k)); });
  ops.define("bit-set", {"v", "k"}, [](V v, long k) { return bools_value(bit_set(bools(v, "BIT-SET"), k)); });
  // Position k of the n (n - 1) / 2 pairs of n objects: anything else has
  // no pair (and n below 2 none at all).
  auto check_pair_position = [](int k, int n, const char* op) {
    if (n < 2) caldrakit::runtime_error(op, "Argument is out of range: ~s", Value(n));
    if (k < 0 || std::int64_t(k) >= std::int64_t(n) * (n - 1) / 2)
      caldrakit::runtime_error(op, "Index is not in bounds: ~s", Value(k));
  };
  ops.define("k->i", {"k", "n"}, [check_pair_position](int k, int n) {
    check_pair_position(k, n, "K->I");
    return k_to_i(k, n);
  });
  ops.define("k->j", {"k", "n"}, [check_pair_position](int k, int n) {
    check_pair_position(k, n, "K->J");
    return k_to_j(k, n);
  });
  ops.define("polygon-joined?-consistent?", {"contacts", "v"},
             [](V c, V v) { return polygon_joined_p_consistent(contacts_from_value(c), bools(v, "POLYGON-JOINED?-CONSISTENT?")); });
  ops.define("polygon-same-layer?-consistent?", {"polygons", "v", "contacts", "joint-i?", "joint-j?", "joint-w?"},
             [](V p, V v, V c, V ji, V jj, V jw) {
               const char* op = "POLYGON-SAME-LAYER?-CONSISTENT?";
               return polygon_same_layer_p_consistent(frame_of(p), bools(v, op), contacts_from_value(c), bools(ji, op),
                                                      bools(jj, op), bools(jw, op));
             });
  ops.define("tolby?", {"polygons"}, [](V p) { return bools_value(tolby_p(frame_of(p))); });
  ops.define("rigid?->joint-w?", {"joined", "rigid"}, [](V j, V r) {
    return bools_value(rigid_p_to_joint_w_p(bools(j, "RIGID?->JOINT-W?"), bools(r, "RIGID?->JOINT-W?")));
  });

  // ---- The model searches of a frame.
  define_search(ops, "simplified-minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return simplified_minimal_polygon_kinematic_models(p); });
  define_search(ops, "top-down-simplified-minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return top_down_simplified_minimal_polygon_kinematic_models(p); });
  define_search(ops, "cheap-simplified-minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return cheap_simplified_minimal_polygon_kinematic_models(p); });
  define_search(ops, "top-down-minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return top_down_minimal_polygon_kinematic_models(p); });
  define_search(ops, "bottom-up-minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return bottom_up_minimal_polygon_kinematic_models(p); });
  define_search(ops, "minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return minimal_polygon_kinematic_models(p); });
  define_search(ops, "bottom-up-simplified-minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return bottom_up_simplified_minimal_polygon_kinematic_models(p); });
  define_search(ops, "check-simplified-minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return check_simplified_minimal_polygon_kinematic_models(p); });
  define_search(ops, "forward-simplified-minimal-polygon-kinematic-models",
                [](const PolygonFrame& p) { return forward_simplified_minimal_polygon_kinematic_models(p); });
  // Over line segments.
  auto segments_of = [](V v, const char* op) {
    std::vector<LineSegment> out;
    for (const Value& l : elements(v, op)) out.push_back(caldrakit::line_segment_from_value(l));
    return out;
  };
  auto segment_search = [&ops, segments_of](const char* name, const char* op, auto f) {
    ops.define(name, {"line-segments"}, [segments_of, op, f](V s) { return models_value(f(segments_of(s, op))); });
  };
  segment_search("minimal-kinematic-models", "MINIMAL-KINEMATIC-MODELS",
                 [](const std::vector<LineSegment>& s) { return minimal_kinematic_models(s); });
  segment_search("top-down-minimal-kinematic-models", "TOP-DOWN-MINIMAL-KINEMATIC-MODELS",
                 [](const std::vector<LineSegment>& s) { return top_down_minimal_kinematic_models(s); });
  segment_search("bottom-up-minimal-kinematic-models", "BOTTOM-UP-MINIMAL-KINEMATIC-MODELS",
                 [](const std::vector<LineSegment>& s) { return bottom_up_minimal_kinematic_models(s); });
  auto scene_of = [segments_of](V v, const char* op) {
    std::vector<LineSegment> segments = segments_of(v, op);
    return std::make_unique<SegmentScene>(segments, [segments](const KinematicModel& m) {
      return segment_stability_test(segments, m);
    });
  };
  ops.define("joint?-eve", {"line-segments"}, [scene_of](V s) { return bools_value(joint_p_eve(*scene_of(s, "JOINT?-EVE"))); });
  ops.define("joint?-star-daughter", {"line-segments"},
             [scene_of](V s) { return bools_value(joint_p_star_daughter(*scene_of(s, "JOINT?-STAR-DAUGHTER"))); });
  ops.define("same-layer?-star-daughter", {"line-segments"}, [scene_of](V s) {
    return bools_value(same_layer_p_star_daughter(*scene_of(s, "SAME-LAYER?-STAR-DAUGHTER")));
  });
  ops.define("same-layer?-consistent?", {"line-segments", "v"}, [scene_of](V s, V v) {
    return same_layer_p_consistent(*scene_of(s, "SAME-LAYER?-CONSISTENT?"), bools(v, "SAME-LAYER?-CONSISTENT?"));
  });
  ops.define("simplified-minimal-polygon-kinematic-model?", {"model", "polygons"}, [](V m, V p) {
    return simplified_minimal_polygon_kinematic_model_p(kinematic_model_from_value(m), frame_of(p));
  });

  // ---- The parameters of the search.
  ops.define_variable("*cache?*", &cache_p);
  ops.define_variable("*cheap?*", &cheap_p);
  ops.define_variable("*twice?*", &twice_p);
  ops.define_variable("*new-temporal-circumscription-cost?*", &new_temporal_circumscription_cost_p);
  ops.define_global("*colours*", [] { return colours; }, [](V v) { colours = v; });
  ops.define_global(
      "*kinematic-models-cache*",
      [] {
        std::vector<Value> out;
        for (const ModelList& l : kinematic_models_cache) out.push_back(models_value(l));
        return caldrakit::list_from(out);
      },
      [](V v) {
        if (!caldrakit::list_p(v)) runtime_error("*KINEMATIC-MODELS-CACHE*", "Argument is not a LIST: ~s", v);
        std::deque<ModelList> cache;
        for (const Value& entry : caldrakit::list_to_vector(v)) cache.push_back(kinematic_models_from_value(entry));
        kinematic_models_cache = std::move(cache);
      });

  // ---- Circumscription over a movie.
  ops.define("lexicographically<", {"a", "b"}, [](V a, V b) {
    auto numbers = [](V l) {
      std::vector<double> out;
      for (const Value& x : elements(l, "LEXICOGRAPHICALLY<")) out.push_back(Arg<double>::from(x, "LEXICOGRAPHICALLY<"));
      return out;
    };
    std::vector<double> x = numbers(a), y = numbers(b);
    if (y.size() < x.size()) runtime_error("LEXICOGRAPHICALLY<", "Second list is shorter: ~s", b);
    return lexicographically_less(x, y);
  });
  ops.define("cardinality-circumscription", {"models"}, [](V m) {
    ModelList models = kinematic_models_from_value(m);
    if (models.empty()) runtime_error("CARDINALITY-CIRCUMSCRIPTION", "Argument is not a non-empty LIST: ~s", m);
    return models_value(cardinality_circumscription(models));
  });
  ops.define("temporal-circumscription", {"models"}, [](V m) {
    return movie_models_value(temporal_circumscription(movie_models(m, "TEMPORAL-CIRCUMSCRIPTION")));
  });
  ops.define("circumscription", {"models"},
             [](V m) { return movie_models_value(circumscription(movie_models(m, "CIRCUMSCRIPTION"))); });
  ops.define("minimal-membersp", {"less?", "equal?", "list"},
             [](caldrakit::ProcedureArg less, caldrakit::ProcedureArg equal, V l) {
               std::vector<Value> list = elements(l, "MINIMAL-MEMBERSP");
               if (list.empty()) runtime_error("MINIMAL-MEMBERSP", "Argument is not a non-empty LIST: ~s", l);
               return caldrakit::list_from(
                   minimal_membersp([&](const Value& a, const Value& b) { return less({a, b}).truthy(); },
                                    [&](const Value& a, const Value& b) { return equal({a, b}).truthy(); }, list));
             });

  // ---- Object names.
  ops.define("colour-of", {"k"}, [](long k) {
    if (k < 0) runtime_error("COLOUR-OF", "Argument is not a non-negative INTEGER: ~s", Value(k));
    return colour_of(k);
  });

  // ---- The generators of the searches.
  define_search_generators(ops);

  // ---- PostScript drawings.
  define_postscript_operations(ops);

  // ---- Movie, frame and object records.
  caldrakit::define_record_operations(ops, movie_record_type());
  caldrakit::define_record_operations(ops, frame_record_type());
  caldrakit::define_record_operations(ops, object_record_type());
  ops.define("debugging-hero", {"p1", "p2", "p3"}, [](V a, V b, V c) { return debugging_hero(a, b, c); });
  ops.define("debugging-area-of-convex-polygon", {"points"}, [](V p) { return debugging_area_of_convex_polygon(p); });
  ops.define("vertex-2d->vertex-3d", {"point"}, [](V p) { return vertex_2d_to_vertex_3d(p); });
  ops.define("calculate-motion", {"points"}, [](V p) { return calculate_motion(p); });
  ops.define("calculate-velocity", {"before", "after"}, [](V b, V a) { return calculate_velocity(b, a); });
  ops.define("calculate-angular-velocity", {"before", "after"}, [](V b, V a) { return calculate_angular_velocity(b, a); });
  ops.define("calculate-acceleration", {"before", "now", "after"},
             [](V b, V n, V a) { return calculate_acceleration(b, n, a); });
  ops.define("calculate-angular-acceleration", {"before", "now", "after"},
             [](V b, V n, V a) { return calculate_angular_acceleration(b, n, a); });
  ops.define("polygon->object", {"points", "before", "after"}, [](V p, V b, V a) { return polygon_to_object(p, b, a); });
  ops.define("jframe->rframe", {"number", "frame", "before", "after"},
             [](V n, V f, V b, V a) { return jframe_to_rframe(n, f, b, a); });
  ops.define("jmovie->rmovie", {"movie"}, [](V m) { return jmovie_to_rmovie(m); });
}

}  // namespace marlib
