// The objects of the movie under analysis and the event instances of a
// definition head: every tuple of objects for its parameters, delivered one
// at a time to a continuation or collected.
#include <vector>

#include "core/error.h"
#include "events/expression.h"
#include "events/primitives.h"

namespace marlib {

using caldrakit::Flow;

std::vector<Value> objects() { return objects(event_tables); }

std::vector<Value> objects(const EventTables& tables) {
  if (tables.movie.empty())
    caldrakit::runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", caldrakit::kFalse);
  std::vector<Value> out;
  const long n = static_cast<long>(tables.movie.front().size());
  for (long k = 0; k < n; ++k) out.push_back(Value(k));
  return out;
}

namespace {

// Each of the remaining objects in turn for the next parameter, until
// `count` are chosen; with `distinct`, an object chosen is not offered
// again.
Flow choose_arguments(const Value& name, const std::vector<Value>& remaining, std::size_t count,
                      std::vector<Value>& chosen, bool distinct, caldrakit::Cont<const Value&> k) {
  if (chosen.size() == count) {
    std::vector<Value> instance = {name};
    instance.insert(instance.end(), chosen.begin(), chosen.end());
    return k(caldrakit::list_from(instance));
  }
  return caldrakit::a_member_of<Value>(remaining, [&](const Value& o) {
    chosen.push_back(o);
    Flow flow;
    if (distinct) {
      std::vector<Value> rest;
      for (const Value& r : remaining)
        if (!(r == o)) rest.push_back(r);
      flow = choose_arguments(name, rest, count, chosen, distinct, k);
    } else {
      flow = choose_arguments(name, remaining, count, chosen, distinct, k);
    }
    chosen.pop_back();
    return flow;
  });
}

}  // namespace

Flow an_event(const Value& head, bool distinct, caldrakit::Cont<const Value&> k) {
  return an_event(event_tables, head, distinct, k);
}

Flow an_event(const EventTables& tables, const Value& head, bool distinct, caldrakit::Cont<const Value&> k) {
  std::vector<Value> h = caldrakit::list_to_vector(head);
  std::vector<Value> chosen;
  return choose_arguments(h[0], objects(tables), h.size() - 1, chosen, distinct, k);
}

std::vector<Value> all_events(const Value& head, bool distinct) { return all_events(event_tables, head, distinct); }

std::vector<Value> all_events(const EventTables& tables, const Value& head, bool distinct) {
  return caldrakit::collect_all<Value>(
      [&](caldrakit::Cont<const Value&> k) { return an_event(tables, head, distinct, k); });
}

// The nondeterministic map of the console, whose procedure makes choices as
// an_event does.
namespace {
// The results so far are held in reverse, a new list per step, so that no
// alternative sees another's.
Flow map_from(ElementChoice f, const std::vector<Value>& elements, std::size_t i, const Value& reversed,
              caldrakit::Cont<const Value&> k) {
  if (i == elements.size()) {
    Value out = caldrakit::kNil;
    for (Value p = reversed; caldrakit::pair_p(p); p = caldrakit::cdr(p)) out = caldrakit::cons(caldrakit::car(p), out);
    return k(out);
  }
  return f(elements[i], [&](const Value& r) { return map_from(f, elements, i + 1, caldrakit::cons(r, reversed), k); });
}
}  // namespace

Flow my_map(ElementChoice f, const Value& list, caldrakit::Cont<const Value&> k) {
  return map_from(f, caldrakit::list_to_vector(list), 0, caldrakit::kNil, k);
}

}  // namespace marlib
