/*
 * Prints, frame by frame, what the road found in a clip and, on request, which parts of an event's
 * definition hold there. write_trace takes polygons and models from the Road but contacts and
 * relations from the global event tables, so both must come from the same run. Given an event
 * text, it first builds an EventTrace, which finds the definition, puts object numbers in for its
 * parameters and splits the body into guards and phases. Frame lines test these parts against
 * interval sets computed on first use and kept; a closing summary explains their numbering.
 */
#include "examples/road_trace.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/primitives.h"
#include "geometry/point.h"
#include "models/event_text.h"
#include "core/strings.h"

namespace road {

using caldrakit::Value;

namespace {

using caldrakit::car;
using caldrakit::cdr;
using caldrakit::pair_p;
using marlib::IntervalSet;

// The constructor of EventTrace compares the object names of an event text with this same text, so
// changing its form also changes which names are accepted.
std::string name_of(long k) { return caldrakit::display_to_string(marlib::colour_of(k)); }

std::string point_text(const caldrakit::Point& p) {
  return caldrakit::write_to_string(caldrakit::point_to_value(p));
}

// Stops at the first tail that is no pair: (A B . C) gives A and B, and an atom or the empty list
// gives an empty vector.
std::vector<Value> elements(Value list) {
  std::vector<Value> out;
  for (; pair_p(list); list = cdr(list)) out.push_back(car(list));
  return out;
}

// Tests for a pair before taking the car, so callers may pass atoms.
bool head_is(const Value& e, const char* name) {
  return pair_p(e) && caldrakit::symbol_p(car(e)) && caldrakit::symbol_name(car(e)) == name;
}

// The expression with every parameter symbol replaced by its object.
Value substitute(const Value& e, const std::vector<std::pair<Value, Value>>& bindings) {
  // Every occurrence counts, in head position too, and the first binding that matches wins.
  if (caldrakit::symbol_p(e)) {
    for (const auto& [symbol, value] : bindings)
      if (symbol == e) return value;
    return e;
  }
  if (!pair_p(e)) return e;
  return caldrakit::cons(substitute(car(e), bindings), substitute(cdr(e), bindings));
}

// Whether some interval of the set holds frame t.
bool covers(const IntervalSet& set, int t) {
  // Only the outer bounds i and l matter. A frame on a bound is inside only if both flags of that
  // bound are set: from 3 to 7 with the lower flags set and an upper one clear, frames 3 to 6 are
  // held and 7 is not.
  const double f = t;
  for (const auto& u : set) {
    const double i = u.i.value(), l = u.l.value();
    const bool from = i < f || (i == f && u.gamma_p && u.alpha_p);
    const bool to = f < l || (f == l && u.zeta_p && u.beta_p);
    if (from && to) return true;
  }
  return false;
}

std::string intervals_text(const IntervalSet& set) {
  std::string out = "{";
  for (std::size_t n = 0; n < set.size(); ++n)
    out += (n ? ", " : "") + marlib::extended_spanning_interval_to_string(set[n]);
  return out + "}";
}

// A part of a definition: its own text (with the parameters), the text
// evaluated (the objects in place), and a name.
struct Part {
  std::string name;
  Value expression, bound;
};

// One event with its objects filled in. The constructor does all the parsing and refusing; the
// interval sets are worked out later, as frame_line and write_summary ask for them.
class EventTrace {
 public:
  // `objects`: how many objects the movie has; the occurrences are those in
  // `tables` under `switches`.
  EventTrace(const std::string& text, long objects, const marlib::EventTables& tables,
             const marlib::EventSwitches& switches)
      : tables_(tables), switches_(switches) {
    Value e;
    try {
      e = caldrakit::read_from_string(text);
    } catch (...) {
      // Whatever the reader throws becomes a RoadError, which the main program reports as a plain
      // message.
      throw RoadError("not an event: " + text);
    }
    if (!pair_p(e) || !caldrakit::symbol_p(car(e))) throw RoadError("not an event: " + text);
    // A definition has the shape ((NAME PARAMETER ...) BODY): its car gives the parameters and the
    // car of its cdr the body.
    const Value definition = definition_of(car(e));
    if (!pair_p(definition)) throw RoadError("no event " + caldrakit::write_to_string(car(e)) + " in the set");
    std::vector<Value> parameters = elements(cdr(car(definition)));
    std::vector<Value> names = elements(cdr(e));
    // The loop below indexes both lists with one counter, so their lengths must agree first.
    if (names.size() != parameters.size())
      throw RoadError(text + ": " + std::to_string(parameters.size()) + " objects wanted");
    std::string binding_text;
    for (std::size_t n = 0; n < names.size(); ++n) {
      long index = -1;
      // An object may be given by number or by colour name. A name that matches nothing leaves
      // index at -1, so the range check below refuses it together with numbers out of range.
      if (caldrakit::integer_p(names[n])) {
        index = caldrakit::integer_value(names[n]);
      } else {
        for (long k = 0; k < objects && index < 0; ++k)
          if (name_of(k) == caldrakit::display_to_string(names[n])) index = k;
      }
      if (index < 0 || index >= objects)
        throw RoadError(text + ": no object " + caldrakit::display_to_string(names[n]) + " in the movie");
      // Two substitutions run in parallel: bindings_ puts in the object numbers that evaluation
      // needs, names_ the colours that printed calls show.
      bindings_.emplace_back(parameters[n], Value(index));
      names_.emplace_back(parameters[n], marlib::colour_of(index));
      binding_text += caldrakit::concat(n ? " " : "", caldrakit::display_to_string(parameters[n]), "=", name_of(index));
    }
    // The event as a call on object numbers: (PICK-UP X Y Z) on objects 0, 1 and 2 becomes
    // (PICK-UP 0 1 2).
    instance_ = substitute(caldrakit::cons(car(e), cdr(car(definition))), bindings_);
    title_ = text + " (" + binding_text + ")";
    // Comes last because split names and binds the parts, which needs bindings_ and names_
    // complete.
    split(car(cdr(definition)));
  }

  // The parts that hold or break at frame t, on one line.
  std::string frame_line(int t) {
    // A line may read "PICK-UP: guard holds; REST3 holds; HOLD3 breaks 2", where 2 is the operand
    // listed under that number in the summary.
    std::string out = "  " + short_title() + ":";
    if (!guards_.empty()) out += " guard" + breaks(guards_, t) + ";";
    for (std::size_t n = 0; n < phases_.size(); ++n) {
      const Part& p = phases_[n];
      out += " " + p.name;
      // Only a plain AND can be reported operand by operand. Other phases, among them an AND that
      // starts with relations, are tested whole.
      if (head_is(p.expression, "AND") && !relation_list_p(p.expression)) {
        out += breaks(operands(p), t);
      } else {
        out += holds(p.bound, t) ? " holds" : " -";
      }
      if (n + 1 < phases_.size()) out += ";";
    }
    out += holds(instance_, t) ? "; event holds here" : "";
    return out;
  }

  // Guards and operands are numbered from 1 in the same order as breaks counts them, so this
  // listing is the key to the frame lines.
  void write_summary(std::ostream& out) {
    out << title_ << "\n";
    for (std::size_t n = 0; n < guards_.size(); ++n)
      out << "  guard " << n + 1 << " " << caldrakit::write_to_string(guards_[n].expression) << " "
          << intervals_text(occurrences(guards_[n].bound)) << "\n";
    for (const Part& p : phases_) {
      out << "  " << p.name << " " << intervals_text(occurrences(p.bound)) << "\n";
      if (head_is(p.expression, "AND") && !relation_list_p(p.expression)) {
        std::vector<Part> ops = operands(p);
        for (std::size_t n = 0; n < ops.size(); ++n)
          out << "    " << n + 1 << " " << caldrakit::write_to_string(ops[n].expression) << "\n";
      } else {
        out << "    " << caldrakit::write_to_string(p.expression) << "\n";
      }
    }
    // Each alternative of the OR is shown with its own intervals, including those that frame_line
    // does not follow.
    for (std::size_t n = 0; n < alternatives_.size(); ++n)
      out << "  alternative " << n + 1 << " " << outline(alternatives_[n].expression) << " "
          << intervals_text(occurrences(alternatives_[n].bound)) << "\n";
    out << "  the event " << intervals_text(occurrences(instance_)) << "\n";
  }

 private:
  std::string short_title() const { return caldrakit::write_to_string(car(instance_)); }

  // The definition of the current set whose head is named `name` (the last
  // one, should there be more), or #F.
  Value definition_of(const Value& name) const {
    Value definition = caldrakit::kFalse;
    for (Value p = marlib::aggregate_event_types_(switches_); pair_p(p); p = cdr(p))
      if (car(car(car(p))) == name) definition = car(p);
    return definition;
  }

  Part part(const std::string& name, const Value& e) const { return {name, e, substitute(e, bindings_)}; }

  // (AND R P ...) whose R is a list of Allen relations, such as (<).
  static bool relation_list_p(const Value& e) {
    if (!head_is(e, "AND") || !pair_p(cdr(e))) return false;
    Value r = car(cdr(e));
    if (!caldrakit::list_p(r)) return false;
    // One element that is no relation settles it: (AND (<) P Q) passes, while in (AND (SUPPORTED?
    // X) P) the first operand is an ordinary test.
    for (; pair_p(r); r = cdr(r))
      if (!marlib::allen_relation_symbol_p(car(r))) return false;
    return true;
  }

  // The name a phase goes by: REST, CHANGE or HOLD and the arity, as the
  // definitions' blocks are named; a call goes by its own text.
  std::string phase_name(const Value& e, std::size_t n) const {
    // The number is the count of the traced event's objects, not of those the phase mentions. For
    // an AND only the first operand is looked at, so with three objects (AND (NOT P) Q) is REST3
    // whatever Q is.
    const std::string arity = std::to_string(bindings_.size());
    if (head_is(e, "OR")) return "CHANGE" + arity;
    if (head_is(e, "AND") && pair_p(cdr(e))) {
      if (head_is(car(cdr(e)), "ATTACHED?")) return "HOLD" + arity;
      if (head_is(car(cdr(e)), "NOT")) return "REST" + arity;
    }
    if (pair_p(e) && caldrakit::symbol_p(car(e)) && pair_p(definition_of(car(e))))
      return caldrakit::write_to_string(substitute(e, names_));
    return "PART" + std::to_string(n + 1);
  }

  // Guards: the operands of the body's AND that are no sequence; phases:
  // the stretches of the longest BEGIN (the first alternative of an OR, or
  // the BEGIN itself), or the operands of an AND with a relation list.
  void split(const Value& body) {
    std::vector<Value> ops;
    // Here the operands after the relation list are the phases themselves, and there are no
    // guards.
    if (head_is(body, "AND") && relation_list_p(body)) {
      ops = elements(cdr(cdr(body)));
      for (std::size_t n = 0; n < ops.size(); ++n) phases_.push_back(part(phase_name(ops[n], n), ops[n]));
      return;
    }
    // Any other body counts as a single operand: a bare BEGIN or OR becomes the sequence, and a
    // bare test becomes the only guard.
    if (head_is(body, "AND"))
      ops = elements(cdr(body));
    else
      ops = {body};
    Value sequence = caldrakit::kFalse;
    for (const Value& op : ops) {
      if (head_is(op, "OR") || head_is(op, "BEGIN"))
        sequence = op;
      else
        guards_.push_back(part("guard", op));
    }
    if (!pair_p(sequence)) return;
    std::vector<Value> begins;
    if (head_is(sequence, "OR")) {
      for (const Value& alternative : elements(cdr(sequence))) {
        alternatives_.push_back(part("alternative", alternative));
        if (head_is(alternative, "BEGIN")) begins.push_back(alternative);
      }
    } else {
      begins.push_back(sequence);
    }
    if (begins.empty()) return;
    // The phases come from the first alternative that is a BEGIN; the others appear only in the
    // summary.
    std::vector<Value> stretches = elements(cdr(begins.front()));
    for (std::size_t n = 0; n < stretches.size(); ++n)
      phases_.push_back(part(phase_name(stretches[n], n), stretches[n]));
  }

  // A sequence with its stretches by their names: (BEGIN REST3 HOLD3).
  std::string outline(const Value& e) const {
    if (!head_is(e, "BEGIN")) return caldrakit::write_to_string(e);
    std::string out = "(BEGIN";
    std::vector<Value> stretches = elements(cdr(e));
    for (std::size_t n = 0; n < stretches.size(); ++n) out += caldrakit::concat(" ", phase_name(stretches[n], n));
    return out + ")";
  }

  // The parts have no name because they are referred to by position. Building them anew for each
  // frame repeats no evaluation, since occurrences looks them up by their text.
  std::vector<Part> operands(const Part& p) const {
    std::vector<Part> out;
    for (const Value& op : elements(cdr(p.expression))) out.push_back(part("", op));
    return out;
  }

  const IntervalSet& occurrences(const Value& bound) {
    // The key is the written form of the bound expression, so equal expressions in different parts
    // share one evaluation over the whole movie. Inserting into a std::map does not move its
    // elements, so references returned earlier stay valid.
    const std::string key = caldrakit::write_to_string(bound);
    auto it = cache_.find(key);
    if (it == cache_.end())
      it = cache_.emplace(key, marlib::occurrences_of(tables_, switches_, bound)).first;
    return it->second;
  }

  // Whether the expression holds at frame t: a (NOT (DIAMOND P)) or a
  // (NOT P) where P does not hold there, an OR where one operand holds, an
  // AND without relations where all do, anything else where one of its
  // intervals holds the frame.
  bool holds(const Value& e, int t) {
    if (head_is(e, "NOT")) {
      Value p = car(cdr(e));
      // DIAMOND is dropped only directly under NOT and with a single operand; the length of 2
      // counts the head. So (NOT (DIAMOND (SUPPORTED? 1))) holds at frame 5 when (SUPPORTED? 1)
      // does not. Elsewhere a DIAMOND goes to occurrences as it stands.
      if (head_is(p, "DIAMOND") && caldrakit::length(p) == 2) p = car(cdr(p));
      return !holds(p, t);
    }
    if (head_is(e, "OR")) {
      for (const Value& op : elements(cdr(e)))
        if (holds(op, t)) return true;
      return false;
    }
    // A relation list is not an expression that can hold at a frame, so an AND with one is left to
    // occurrences as a whole.
    if (head_is(e, "AND") && !relation_list_p(e)) {
      for (const Value& op : elements(cdr(e)))
        if (!holds(op, t)) return false;
      return true;
    }
    return covers(occurrences(e), t);
  }

  // " holds", or " breaks" and the numbers of the parts that do not hold.
  std::string breaks(const std::vector<Part>& parts, int t) {
    // If the second and third of three parts fail, the result is " breaks 2 3"; an empty list of
    // parts gives " holds".
    std::string broken;
    for (std::size_t n = 0; n < parts.size(); ++n)
      if (!holds(parts[n].bound, t)) broken += caldrakit::concat(" ", std::to_string(n + 1));
    return broken.empty() ? " holds" : " breaks" + broken;
  }

  std::vector<std::pair<Value, Value>> bindings_, names_;
  Value instance_;
  std::string title_;
  // Held by reference: the tables must outlive this object and stay unchanged, or the sets in
  // cache_ would no longer match them. The switches are a copy.
  const marlib::EventTables& tables_;
  const marlib::EventSwitches switches_;
  std::vector<Part> guards_, phases_, alternatives_;
  std::map<std::string, IntervalSet> cache_;
};

}  // namespace

void write_trace(std::ostream& out, const Road& road, const std::string& event) {
  const marlib::PolygonMovie& movie = road.movie.polygons;
  const int frames = int(movie.size());
  // The first frame sets the object count for the whole movie, so every later frame must have at
  // least as many polygons, in the same object order.
  const int n = frames ? int(movie[0].size()) : 0;
  // The tables the road's events were listed from, those of the movie
  // under analysis.
  const marlib::EventTables& tables = marlib::event_tables;
  std::unique_ptr<EventTrace> trace;
  // Built before anything is written, so an event that is refused throws without leaving half a
  // trace behind.
  if (!event.empty()) trace = std::make_unique<EventTrace>(event, n, tables, road.event_switches);
  // finish is one past the last slot: start 10 and finish 40 print as 30 frames, slots 10 to 39.
  out << "capture: " << frames << " frames, slots " << road.start << " to " << road.finish - 1;
  if (road.decided)
    out << " (motion decided at slot " << road.start << ", rest at slot " << road.finish + 18 << ")";
  else
    out << " (given)";
  out << "; " << road.tracked << " frames tracked\n";
  out << "objects:";
  for (int k = 0; k < n; ++k) out << " " << k << " " << name_of(k);
  out << "\n";
  for (int t = 0; t < frames; ++t) {
    out << "frame " << t << " (slot " << road.start + t << ")\n";
    for (int k = 0; k < n; ++k)
      out << "  polygon " << name_of(k) << " "
          << caldrakit::write_to_string(caldrakit::polygon_to_value(movie[std::size_t(t)][std::size_t(k)])) << "\n";
    const marlib::ContactList& contacts = tables.contacts[std::size_t(t)];
    out << "  contacts:";
    for (std::size_t c = 0; c < contacts.size(); ++c)
      out << " " << c << ":" << name_of(contacts[c].i) << "-" << name_of(contacts[c].j) << "@"
          << point_text(contacts[c].p);
    out << "\n";
    // The joint flags are indexed by contact, in the order of this frame's contact list, while
    // ground_p and same_layer_p are indexed by object.
    const marlib::KinematicModel& m = road.models[std::size_t(t)].front();
    out << "  model: grounded";
    for (int k = 0; k < n; ++k)
      if (m.ground_p[std::size_t(k)]) out << " " << name_of(k);
    // A joint is printed with its contact's number from the line above, so the two can be matched.
    // Any of the three flags makes it a joint, but only joint_w_p adds "(rigid)".
    out << "; joints";
    for (std::size_t c = 0; c < contacts.size(); ++c)
      if (m.joint_i_p[c] || m.joint_j_p[c] || m.joint_w_p[c])
        out << " " << c << ":" << name_of(contacts[c].i) << "-" << name_of(contacts[c].j)
            << (m.joint_w_p[c] ? "(rigid)" : "");
    out << "; same layer";
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        if (m.same_layer_p[std::size_t(a)][std::size_t(b)]) out << " " << name_of(a) << "/" << name_of(b);
    out << "\n  relations: supported";
    for (int x = 0; x < n; ++x)
      if (marlib::supported_p(tables, Value(long(x)), t)) out << " " << name_of(x);
    // Support has a direction, so both orders of a pair are looked up. The contact and attachment
    // loops below start y at x and print a pair once.
    out << "; supports";
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        if (tables.supports_p[std::size_t(x)][std::size_t(y)][std::size_t(t)])
          out << " " << name_of(x) << ">" << name_of(y);
    out << "; contacts";
    for (int x = 0; x < n; ++x)
      for (int y = x; y < n; ++y)
        if (tables.contacts_p[std::size_t(x)][std::size_t(y)][std::size_t(t)])
          out << " " << name_of(x) << "~" << name_of(y);
    out << "; attached";
    for (int x = 0; x < n; ++x)
      for (int y = x; y < n; ++y)
        if (tables.attached_p[std::size_t(x)][std::size_t(y)][std::size_t(t)])
          out << " " << name_of(x) << "+" << name_of(y);
    out << "\n";
    if (trace) out << trace->frame_line(t) << "\n";
  }
  // Comes after the last frame, and is written even for a movie without frames.
  if (trace) trace->write_summary(out);
}

}  // namespace road
