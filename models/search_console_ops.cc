// The generators of the model searches of the console and the moves of
// the relation lattices: each delivers the values of its C++ search, one
// per value as the console's search fails back into it.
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
#include "stability/segments.h"

namespace marlib::model_console {

namespace {

// ---- The generators of the model searches.  Each delivers the values of
// its C++ search, one per value as the console's search fails back into
// it; the frame is made from the arguments at the entry.

using caldrakit::Cont;
using Args = std::span<const Value>;
using K = Cont<const Value&>;

// Reads the vector and then insists on its length, so that a search which pairs each element with
// an object, a contact or a pair of objects cannot run past the end. A mismatch is reported under
// the operation's name with the value the caller passed, not the converted one.
BoolVector bools_of_length(V v, std::size_t length, const char* op) {
  BoolVector b = bools(v, op);
  if (b.size() != length) runtime_error(op, "Argument is not a vector of the right length: ~s", v);
  return b;
}

// Checks the number of rows and then the length of every row, since a BoolMatrix is a vector of
// separate rows and can be ragged. With n = 3, rows of 3, 3 and 2 elements have the right count,
// but the last row clears the flag and the matrix is refused.
BoolMatrix square_matrix(V v, std::size_t n, const char* op) {
  BoolMatrix m = bool_matrix(v, op);
  bool square = m.size() == n;
  for (const BoolVector& r : m) square = square && r.size() == n;
  if (!square) runtime_error(op, "Argument is not a matrix of the right size: ~s", v);
  return m;
}

// Wraps the console's continuation as the callback a C++ search expects, turning each vector into
// a console value and handing k's result straight back to the search. It holds k by reference, so
// the callback must not outlive the operation body whose parameter k is.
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
  // The order of the steps matters: the frame is read and found non-empty first, because the
  // contacts are checked against its number of polygons.
  PolygonArguments(const char* op, V polygons, V contacts) : op_(op) {
    frame_ = std::make_shared<const PolygonFrame>(frame_of(polygons));
    if (frame_->empty()) runtime_error(op, "Argument is not a non-empty LIST: ~s", polygons);
    contacts_ = contacts_from_value(contacts);
    const int n = objects();
    // Each contact must name two different polygons of this frame. With 3 polygons the valid
    // indices are 0 to 2, so a contact between 0 and 3 is refused, and so is one between 1 and 1.
    // The scene's tests index the frame with such numbers unchecked.
    for (const Contact& c : contacts_)
      if (c.i < 0 || c.i >= n || c.j < 0 || c.j >= n || c.i == c.j)
        runtime_error(op, "Argument is not a contact list of the frame: ~s", contacts);
  }

  // The count as an int, the type of the indices in a contact; the length checks below cast it
  // back.
  int objects() const { return int(frame_->size()); }
  const PolygonFrame& frame() const { return *frame_; }
  const ContactList& contact_list() const { return contacts_; }
  // The number of contacts only; the list itself is contact_list(). FrameScene has a method of the
  // same name that gives the list, as the comparison in scene() shows.
  std::size_t contacts() const { return contacts_.size(); }
  // These three fix the length each kind of vector must have: one element per polygon here, one
  // per contact in over_contacts, and pair_count(objects()) in pairs. Passing a vector through the
  // wrong one gives a length error, or goes unnoticed when two of the lengths happen to agree.
  BoolVector ground(V v) const { return bools_of_length(v, std::size_t(objects()), op_); }
  BoolVector over_contacts(V v) const { return bools_of_length(v, contacts(), op_); }
  BoolVector pairs(V v) const { return bools_of_length(v, pair_count(objects()), op_); }

  // The scene with the given tolby? vector (none: the polygons' own).
  const FrameScene& scene(const Value* tolby = nullptr) {
    // The options are read afresh on each call and handed to whichever scene is built, so both
    // scenes and the tests below work with the same switches for one search.
    const StabilityOptions options = current_options();
    // The polygons' own scene is built even when it will not be returned, because its contacts and
    // tolby? vector are what the arguments are compared with.
    own_ = std::make_unique<FrameScene>(*frame_, options);
    // Without an argument the own vector is taken, so the second half of the comparison below
    // holds trivially and the contacts alone decide which scene is used.
    BoolVector l = tolby ? pairs(*tolby) : own_->tolby();
    // Both the contacts and the vector must equal the polygons' own; one differing element is
    // enough to lose the shared stability work and fall through to the given scene.
    if (own_->contacts() == contacts_ && own_->tolby() == l) return *own_;
    // The two tests below keep their own hold on what they read: a share in the frame and a copy
    // of the contacts. They therefore do not depend on the members of this object.
    auto frame = frame_;
    ContactList cs = contacts_;
    given_ = std::make_unique<FrameScene>(
        objects(), contacts_, std::move(l),
        [frame, switches = options.switches](int j, int i) {
          // The crossing test is called with j before i, and the polygons are passed on in that
          // same order.
          return polygons_cross_p((*frame)[std::size_t(j)], (*frame)[std::size_t(i)], switches.epsilon1,
                                  switches.epsilon2);
        },
        [frame, cs, options](const KinematicModel& m) { return polygon_stable_p(*frame, cs, m, options); }, options);
    // The reference points into this object. It lasts until the next call of scene() replaces the
    // scene or the object is destroyed, so a generator keeps its PolygonArguments as a local until
    // the search has returned.
    return *given_;
  }

 private:
  // Not owned: it must outlive the object, as the names passed by the operations do during a call.
  const char* op_;
  // Shared and const, so that the tests inside given_ can read the same polygons without copying
  // the frame.
  std::shared_ptr<const PolygonFrame> frame_;
  ContactList contacts_;
  // own_ is filled by every call of scene(), given_ only when the arguments differ from the
  // polygons' own. The scene handed out is always one of these two.
  std::unique_ptr<FrameScene> own_, given_;
};

// The lattices of a frame's relations: their tops and bottoms, and their
// moves, which deliver one vector per step.
void define_lattice_moves(Operations& ops) {
  using Move = Flow (*)(const BoolVector&, VectorCont);
  // Registers a move that needs nothing but the vector. The registered lambda keeps op as a bare
  // pointer and runs long after this function has returned, so op has to be a string literal, as
  // it is in the calls below. The reference to ops is used only during registration.
  auto move = [&ops](const char* name, const char* op, Move f) {
    ops.define_nondeterministic(name, {"v"}, 1, 1, [op, f](Args a, K k) { return f(bools(a[0], op), deliver_vector(k)); });
  };
  // Reads the whole frame just to count its polygons, refusing an empty one, since the lattice
  // ends below need only the size. It captures nothing, so the operations can each hold a copy of
  // it.
  auto polygons_count = [](V p, const char* op) {
    PolygonFrame frame = frame_of(p);
    if (frame.empty()) runtime_error(op, "Argument is not a non-empty LIST: ~s", p);
    return frame.size();
  };
  // ground?: one element per polygon.
  ops.define("ground?-eve", {"polygons"}, [polygons_count](OperationName self, V p) {
    return bools_value(ground_p_eve(polygons_count(p, self.upper)));
  });
  ops.define("ground?-star-daughter", {"polygons"}, [polygons_count](OperationName self, V p) {
    return bools_value(ground_p_star_daughter(polygons_count(p, self.upper)));
  });
  // These moves take a vector of any length: no polygons are given to check it against, and the
  // vector itself fixes the size of the lattice it moves in.
  move("a-lexicographic-ground?-daughter", "A-LEXICOGRAPHIC-GROUND?-DAUGHTER", a_lexicographic_ground_p_daughter);
  move("a-lexicographic-ground?-mother", "A-LEXICOGRAPHIC-GROUND?-MOTHER", a_lexicographic_ground_p_mother);
  move("a-ground?-daughter", "A-GROUND?-DAUGHTER", a_ground_p_daughter);
  move("a-ground?-mother", "A-GROUND?-MOTHER", a_ground_p_mother);
  // The joint lattice: one element per contact.
  ops.define("polygon-joint?-eve", {"contacts"}, [](V c) { return bools_value(polygon_joint_p_eve(contacts_from_value(c))); });
  ops.define("polygon-joint?-star-daughter", {"contacts"},
             [](V c) { return bools_value(polygon_joint_p_star_daughter(contacts_from_value(c))); });
  // These joint moves see no contacts either. Only the joined? moves further down check the
  // length, because they are given the contacts as well.
  move("a-lexicographic-polygon-joint?-daughter", "A-LEXICOGRAPHIC-POLYGON-JOINT?-DAUGHTER",
       a_lexicographic_polygon_joint_p_daughter);
  move("a-lexicographic-polygon-joint?-mother", "A-LEXICOGRAPHIC-POLYGON-JOINT?-MOTHER",
       a_lexicographic_polygon_joint_p_mother);
  move("a-polygon-joint?-daughter", "A-POLYGON-JOINT?-DAUGHTER", a_polygon_joint_p_daughter);
  move("a-polygon-joint?-mother", "A-POLYGON-JOINT?-MOTHER", a_polygon_joint_p_mother);
  // joined?: consistent with the contacts, one joined contact per pair.
  ops.define_nondeterministic("a-polygon-joined?-eve", {"contacts"}, 1, 1, [](Args a, K k) {
    // A generator, unlike the eves of ground? and polygon-joint?, because there can be several
    // tops: when two contacts lie between the same pair of objects, only one of them can be
    // joined, and each choice is a different vector.
    return a_polygon_joined_p_eve(contacts_from_value(a[0]), deliver_vector(k));
  });
  ops.define("polygon-joined?-star-daughter", {"contacts"},
             [](V c) { return bools_value(polygon_joined_p_star_daughter(contacts_from_value(c))); });
  using JoinedMove = Flow (*)(const ContactList&, const BoolVector&, VectorCont);
  // Registers a joined? move. It takes the contacts besides the vector because a step has to
  // respect the limit of one joined contact per pair, which the vector alone does not show.
  auto joined_move = [&ops](const char* name, const char* op, JoinedMove f) {
    ops.define_nondeterministic(name, {"contacts", "v"}, 2, 2, [op, f](Args a, K k) {
      // Kept in a local because it is used twice: its size checks the vector, and the move reads
      // it by reference while it delivers its values.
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
  ops.define("polygon-rigid?-eve", {"joined"},
             [](OperationName self, V j) { return bools_value(polygon_rigid_p_eve(bools(j, self.upper))); });
  // The argument is a joined? vector over all contacts, while the result covers the joined ones
  // only. With three contacts of which the first and third are joined, the rigid? vector has two
  // elements.
  ops.define("polygon-rigid?-star-daughter", {"joined"},
             [](OperationName self, V j) { return bools_value(polygon_rigid_p_star_daughter(bools(j, self.upper))); });
  // The vectors here have one element per joined contact. The joint-w? vectors that the polygon
  // rigid? searches deliver cover all contacts, so they are not interchangeable with these.
  move("a-lexicographic-polygon-rigid?-daughter", "A-LEXICOGRAPHIC-POLYGON-RIGID?-DAUGHTER",
       a_lexicographic_polygon_rigid_p_daughter);
  move("a-lexicographic-polygon-rigid?-mother", "A-LEXICOGRAPHIC-POLYGON-RIGID?-MOTHER",
       a_lexicographic_polygon_rigid_p_mother);
  move("a-polygon-rigid?-daughter", "A-POLYGON-RIGID?-DAUGHTER", a_polygon_rigid_p_daughter);
  move("a-polygon-rigid?-mother", "A-POLYGON-RIGID?-MOTHER", a_polygon_rigid_p_mother);
  // same-layer?: transitive, between objects attached by no joint that do
  // not cross.  The eve takes the contacts before the vector, the moves the
  // vector before the contacts.
  ops.define("polygon-same-layer?-star-daughter", {"polygons"}, [polygons_count](OperationName self, V p) {
    return bools_value(polygon_same_layer_p_star_daughter(polygons_count(p, self.upper)));
  });
  ops.define_nondeterministic("a-polygon-same-layer?-eve",
                              {"polygons", "contacts", "v", "joint-i", "joint-j", "joint-w"}, 6, 6,
                              [](OperationName self, Args a, K k) {
                                PolygonArguments f(self.upper, a[0], a[1]);
                                // The eve works from the frame, the contacts and the switches
                                // directly, so no FrameScene is built. The starting vector is over
                                // pairs of objects, the three joint vectors over contacts.
                                return a_polygon_same_layer_p_eve(f.frame(), f.contact_list(), f.pairs(a[2]),
                                                                  f.over_contacts(a[3]), f.over_contacts(a[4]),
                                                                  f.over_contacts(a[5]), current_switches(),
                                                                  deliver_vector(k));
                              });
  using SameLayerMove = Flow (*)(CrossingTest, const BoolVector&, const ContactList&, const BoolVector&,
                                 const BoolVector&, const BoolVector&, VectorCont);
  // Registers a same-layer move, which needs the joints and the crossing test at each step to tell
  // which pairs may be on the same layer at all.
  auto same_layer_move = [&ops](const char* name, const char* op, SameLayerMove f) {
    ops.define_nondeterministic(name, {"polygons", "v", "contacts", "joint-i", "joint-j", "joint-w"}, 6, 6,
                                [op, f](Args a, K k) {
                                  // Mind the positions: the contacts are a[2] and the vector is
                                  // a[1], the reverse of the eve above.
                                  PolygonArguments args(op, a[0], a[2]);
                                  const PolygonFrame& frame = args.frame();
                                  // A local copy, so the whole move uses one pair of tolerances
                                  // whatever the console does between two delivered values.
                                  const SearchSwitches switches = current_switches();
                                  // Refers to the frame and switches of this call, which live
                                  // until f returns; the values are delivered within that call, so
                                  // the test stays valid throughout.
                                  auto crosses = [&frame, &switches](int j, int i) {
                                    return polygons_cross_p(frame[std::size_t(j)], frame[std::size_t(i)],
                                                            switches.epsilon1, switches.epsilon2);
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

}  // namespace

// The only function here visible outside the file. Each helper lambda below registers a top-down
// and a bottom-up operation from one body, with a flag choosing the C++ search, so a change to the
// arguments of one direction changes both.
void define_search_generators(Operations& ops) {
  define_lattice_moves(ops);
  // Generic constrained moves: p is called with each candidate vector.
  auto move = [&ops](const char* name, const char* op, bool down) {
    ops.define_nondeterministic(name, {"k", "p", "v"}, 3, 3, [op, down](Args a, K k) {
      // The console's parameter k is a number, handed to the move as its first argument. It has
      // nothing to do with the C++ k, which is the continuation.
      long from = long(Arg<std::int64_t>::from(a[0], op));
      // Converted once, before the move starts, so an argument that is not a procedure is reported
      // even if no candidate is ever tried.
      const Value p = caldrakit::procedure_value(a[1], op);
      BoolVector v = bools(a[2], op);
      // Each candidate becomes a console vector for the call, and any truthy result counts as
      // passing, not just a boolean true.
      auto test = [&p](const BoolVector& x) { return caldrakit::call(p, {bools_value(x)}).truthy(); };
      return down ? a_daughter(from, test, v, deliver_vector(k)) : a_mother(from, test, v, deliver_vector(k));
    });
  };
  move("a-daughter", "A-DAUGHTER", true);
  move("a-mother", "A-MOTHER", false);

  // The polygon searches: polygons, contacts and a tolby? vector first.
  ops.define_nondeterministic("a-top-down-polygon-ground?", {"polygons", "contacts", "tolby"}, 3, 3,
                              [](OperationName self, Args a, K k) {
                                PolygonArguments f(self.upper, a[0], a[1]);
                                // The tolby? vector goes into the scene and not into the search:
                                // it sets where the same-layer eves start, and through the
                                // comparison in scene() it decides whether the polygons' own scene
                                // can be used.
                                return a_top_down_polygon_ground_p(f.scene(&a[2]), deliver_vector(k));
                              });
  ops.define_nondeterministic("a-bottom-up-polygon-ground?", {"polygons", "contacts", "tolby"}, 3, 3,
                              [](OperationName self, Args a, K k) {
                                PolygonArguments f(self.upper, a[0], a[1]);
                                return a_bottom_up_polygon_ground_p(f.scene(&a[2]), deliver_vector(k));
                              });
  ops.define_nondeterministic("a-top-down-polygon-joined?", {"polygons", "contacts", "tolby", "ground"}, 4, 4,
                              [](OperationName self, Args a, K k) {
                                PolygonArguments f(self.upper, a[0], a[1]);
                                // The scene is made before the ground vector is read, so a bad
                                // tolby? vector is reported ahead of a bad ground vector.
                                const FrameScene& scene = f.scene(&a[2]);
                                return a_top_down_polygon_joined_p(scene, f.ground(a[3]), deliver_vector(k));
                              });
  ops.define_nondeterministic("a-bottom-up-polygon-joined?", {"polygons", "contacts", "tolby", "ground"}, 4, 4,
                              [](OperationName self, Args a, K k) {
                                PolygonArguments f(self.upper, a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                return a_bottom_up_polygon_joined_p(scene, f.ground(a[3]), deliver_vector(k));
                              });
  ops.define_nondeterministic("a-top-down-polygon-rigid?", {"polygons", "contacts", "tolby", "ground", "joined"}, 5, 5,
                              [](OperationName self, Args a, K k) {
                                PolygonArguments f(self.upper, a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                // The joined? vector must cover all contacts, and so does each
                                // joint-w? vector delivered, which can be passed on as joint-w to
                                // the same-layer search.
                                return a_top_down_polygon_rigid_p(scene, f.ground(a[3]), f.over_contacts(a[4]),
                                                                  deliver_vector(k));
                              });
  ops.define_nondeterministic("a-bottom-up-polygon-rigid?", {"polygons", "contacts", "tolby", "ground", "joined"}, 5, 5,
                              [](OperationName self, Args a, K k) {
                                PolygonArguments f(self.upper, a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                return a_bottom_up_polygon_rigid_p(scene, f.ground(a[3]), f.over_contacts(a[4]),
                                                                   deliver_vector(k));
                              });
  ops.define_nondeterministic(
      "a-top-down-polygon-same-layer?", {"polygons", "contacts", "tolby", "joint-i", "joint-j", "joint-w", "ground"}, 7,
      7, [](OperationName self, Args a, K k) {
        PolygonArguments f(self.upper, a[0], a[1]);
        const FrameScene& scene = f.scene(&a[2]);
        // The same layer goes in as a vector over pairs (the tolby? argument) but comes out as a
        // matrix, hence the callback written out here in place of deliver_vector. Repeated
        // matrices from the search are delivered as they come; nothing here removes them.
        return a_top_down_polygon_same_layer_p(scene, f.over_contacts(a[3]), f.over_contacts(a[4]),
                                               f.over_contacts(a[5]), f.ground(a[6]),
                                               [&](const BoolMatrix& m) { return k(bool_matrix_value(m)); });
      });
  // The bottom-up same-layer search starts from the bottom of its lattice:
  // no tolby? vector.
  ops.define_nondeterministic(
      "a-bottom-up-polygon-same-layer?", {"polygons", "contacts", "joint-i", "joint-j", "joint-w", "ground"}, 6, 6,
      [](OperationName self, Args a, K k) {
        PolygonArguments f(self.upper, a[0], a[1]);
        // With no tolby? argument the positions after the contacts move down by one: joint-i is
        // a[2] here and a[3] in the top-down operation. The scene still differs from the polygons'
        // own if the contacts do.
        const FrameScene& scene = f.scene();
        return a_bottom_up_polygon_same_layer_p(scene, f.over_contacts(a[2]), f.over_contacts(a[3]),
                                                f.over_contacts(a[4]), f.ground(a[5]),
                                                [&](const BoolMatrix& m) { return k(bool_matrix_value(m)); });
      });
  ops.define_nondeterministic("a-cheap-polygon-joined?", {"polygons", "contacts", "tolby", "start", "ground"}, 5, 5,
                              [](OperationName self, Args a, K k) {
                                PolygonArguments f(self.upper, a[0], a[1]);
                                const FrameScene& scene = f.scene(&a[2]);
                                // The start vector is over contacts and the ground vector over
                                // objects; the descent begins at start and not at an eve.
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
                                  // Read in this order, joint-w before ground, so with both wrong
                                  // the joint vector is the one reported.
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
                                  // The console passes joint-j before joint-w, the most recently
                                  // settled relation first, and the C++ search takes them in the
                                  // same order.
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
      // The vector goes to the search itself and not to the scene, which is why scene() is called
      // without an argument above. Its length is still one element per pair of objects.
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
  // The segment searches take no contacts or tolby? vector; the scene is made from the line
  // segments alone.
  auto ground_search = [&ops](const char* name, const char* op, bool top_down) {
    ops.define_nondeterministic(name, {"line-segments"}, 1, 1, [op, top_down](Args a, K k) {
      // Held in a local so that the scene outlives the search, which only borrows it and delivers
      // its values before returning.
      auto s = segment_scene(a[0], op);
      return top_down ? a_top_down_ground_p(*s, deliver_vector(k)) : a_bottom_up_ground_p(*s, deliver_vector(k));
    });
  };
  ground_search("a-top-down-ground?", "A-TOP-DOWN-GROUND?", true);
  ground_search("a-bottom-up-ground?", "A-BOTTOM-UP-GROUND?", false);
  // matrix_k is captured by value, because the registered lambda is called after
  // define_search_generators has returned. It holds no state, so the copy costs nothing.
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
      // Joints between segments are n by n matrices over the segments, where the polygon searches
      // use vectors over a contact list. Both dimensions are checked here, before the search
      // indexes them.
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
                                  // Both matrices and the ground vector are measured against the
                                  // same n, so 4 segments need two 4 by 4 matrices and a ground
                                  // vector of 4.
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
                                  // The declarators are evaluated from left to right, so the first
                                  // bad matrix in the order i, j, w is the one reported.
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
  ops.define_nondeterministic("a-same-layer?-eve", {"line-segments"}, 1, 1, [](OperationName self, Args a, K k) {
    auto s = segment_scene(a[0], self.upper);
    // Delivers flat vectors, not the matrices of the same-layer searches above; the moves below
    // take their vectors in this flat form over pairs of segments.
    return a_same_layer_p_eve(*s, deliver_vector(k));
  });
  // The two joint? daughters take the vector alone, without segments and so without a length
  // check. The mothers need the segments and go through segment_move.
  ops.define_nondeterministic("a-lexicographic-joint?-daughter", {"v"}, 1, 1, [](OperationName self, Args a, K k) {
    return a_lexicographic_joint_p_daughter(bools(a[0], self.upper), deliver_vector(k));
  });
  ops.define_nondeterministic("a-joint?-daughter", {"v"}, 1, 1, [](OperationName self, Args a, K k) {
    return a_joint_p_daughter(bools(a[0], self.upper), deliver_vector(k));
  });
  using SegmentMove = Flow (*)(const SegmentScene&, const BoolVector&, VectorCont);
  // Registers a move that depends on the segments. The vector must have pair_count(segments)
  // elements, one per pair, and not the n by n form the searches take and deliver.
  auto segment_move = [&ops](const char* name, const char* op, SegmentMove f) {
    ops.define_nondeterministic(name, {"line-segments", "v"}, 2, 2, [op, f](Args a, K k) {
      auto s = segment_scene(a[0], op);
      return f(*s, bools_of_length(a[1], pair_count(s->segments()), op), deliver_vector(k));
    });
  };
  segment_move("a-lexicographic-joint?-mother", "A-LEXICOGRAPHIC-JOINT?-MOTHER", a_lexicographic_joint_p_mother);
  segment_move("a-joint?-mother", "A-JOINT?-MOTHER", a_joint_p_mother);
  // Unlike the joint? daughters, the same-layer? daughters are given the segments too, so all four
  // same-layer? moves share this form.
  segment_move("a-lexicographic-same-layer?-daughter", "A-LEXICOGRAPHIC-SAME-LAYER?-DAUGHTER",
               a_lexicographic_same_layer_p_daughter);
  segment_move("a-lexicographic-same-layer?-mother", "A-LEXICOGRAPHIC-SAME-LAYER?-MOTHER",
               a_lexicographic_same_layer_p_mother);
  segment_move("a-same-layer?-daughter", "A-SAME-LAYER?-DAUGHTER", a_same_layer_p_daughter);
  segment_move("a-same-layer?-mother", "A-SAME-LAYER?-MOTHER", a_same_layer_p_mother);
}

}  // namespace marlib::model_console
