/*
 * Shares recognition work out among the servers in the global list and turns their replies back
 * into local types. State that each server must hold goes out with invoke_on, one request per
 * server; single questions go out with invoke, which names no server. Hence the contacts must
 * arrive before the supports requests, and download_movie must run before remote_occurrences. With
 * an empty list, supports and occurrences are computed locally and nothing is sent.
 */
#include "recognition/servers.h"

#include "core/error.h"
#include "core/globals.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/listing.h"
#include "events/primitives.h"
#include "events/series.h"
#include "geometry/point.h"
#include "models/cache.h"
#include "models/circumscription.h"
#include "models/parameters.h"
#include "remote/client.h"
#include "stability/kinematic.h"

namespace recognition {

using namespace caldrakit;
using namespace marlib;

namespace {

// The supports table with servers: the contact lists to every server once,
// then one COMPUTE-SUPPORTS? request per object pair and frame in the order
// x, y, t, each to the first idle server, and the replies gathered at the
// end.
RelationTable remote_supports_table(const EventTables& tables, const StabilityOptions& options) {
  if (null_p(servers)) return local_supports_table(tables, options);
  Value frame_contacts = frame_contacts_to_value(tables.contacts);
  std::vector<Value> downloads;
  for (Value p = servers; pair_p(p); p = cdr(p))
    downloads.push_back(invoke_on(car(p), intern("DOWNLOAD-CONTACTS!"), {frame_contacts}));
  // Waits until the servers have the contacts, since a COMPUTE-SUPPORTS? request carries only its
  // frame's polygons and model and may land on any of them.
  deresult(list_from(downloads));
  const std::size_t frames = tables.movie.size();
  // The object count comes from the first frame, so the other frames need the same number of
  // objects; an empty movie gives 0 and no supports requests.
  const std::size_t n = frames ? tables.movie[0].size() : 0;
  // Converted once per frame, as the same value goes into n * n requests.
  std::vector<Value> polygons, models;
  for (std::size_t t = 0; t < frames; ++t) {
    polygons.push_back(polygon_frame_to_value(tables.movie[t]));
    models.push_back(kinematic_model_to_value(chosen_model(tables, int(t))));
  }
  Value symbol = intern("COMPUTE-SUPPORTS?");
  std::vector<Value> xs;
  // Two objects over three frames make 2 * 2 * 3 = 12 requests, nested as x, y, t, the shape
  // relation_table_from_value reads back.
  for (std::size_t x = 0; x < n; ++x) {
    std::vector<Value> ys;
    for (std::size_t y = 0; y < n; ++y) {
      std::vector<Value> ts;
      for (std::size_t t = 0; t < frames; ++t)
        ts.push_back(invoke(symbol, {Value(long(t)), Value(long(x)), Value(long(y)), polygons[t], models[t]}));
      ys.push_back(make_vector(std::move(ts)));
    }
    xs.push_back(make_vector(std::move(ys)));
  }
  return relation_table_from_value(deresult(make_vector(std::move(xs))));
}

Value mend_bound(const Value& v) {
  if (symbol_p(v)) {
    if (symbol_name(v) == "INF.") return Value(caldrakit::infinity);
    if (symbol_name(v) == "-INF.") return Value(caldrakit::minus_infinity);
  }
  return v;
}

}  // namespace

Value mend_infinite_bounds(const Value& intervals) {
  std::vector<Value> out;
  for (Value p = intervals; pair_p(p); p = cdr(p)) {
    Value u = car(p);
    if (extended_spanning_interval_p(u)) {
      std::vector<Value> fields = vector_elements(u);
      // Field 0 is left alone; the bounds sit in fields 1 to 4, and finite ones pass through
      // unchanged.
      for (std::size_t k = 1; k <= 4; ++k) fields[k] = mend_bound(fields[k]);
      u = make_vector(std::move(fields));
    }
    out.push_back(u);
  }
  return list_from(out);
}

// Only sets the hook: remote_supports_table tests the server list at each call, so the list may
// change after start-up.
void install_server_paths() { supports_table_builder = remote_supports_table; }

Value send_parameters(const marlib::SearchSwitches& switches, const marlib::EventSwitches& events) {
  std::vector<Value> invocations;
  for (Value p = servers; pair_p(p); p = cdr(p))
    invocations.push_back(invoke_on(car(p), intern("SET-PARAMETERS!"),
                                    {Value::boolean(switches.fast), Value::boolean(switches.cheap),
                                     events.definition_set_name, events.delta, events.fuzz}));
  return deresult(list_from(invocations));
}

std::vector<IntervalSet> remote_occurrences(const EventTables& tables, const std::vector<Value>& instances,
                                            const EventSwitches& events) {
  if (null_p(servers)) return local_occurrences(tables, instances, events);
  Value symbol = intern("OCCURRENCES-OF");
  std::vector<Value> invocations;
  invocations.reserve(instances.size());
  for (const Value& instance : instances) invocations.push_back(invoke(symbol, {instance}));
  Value replies = deresult(list_from(invocations));
  std::vector<IntervalSet> out;
  out.reserve(instances.size());
  // Replies are read in request order, so out[i] belongs to instances[i]. The bounds are mended
  // before the conversion, which would otherwise meet symbols in place of infinities.
  for (Value p = replies; pair_p(p); p = cdr(p)) out.push_back(interval_set_from_value(mend_infinite_bounds(car(p))));
  return out;
}

void download_movie(const EventTables& tables) {
  if (null_p(servers)) return;
  Value movie = polygon_movie_to_value(tables.movie);
  Value models = movie_models_to_value(tables.models);
  Value frame_contacts = frame_contacts_to_value(tables.contacts);
  Value supports = relation_table_to_value(tables.supports_p);
  Value contacts = relation_table_to_value(tables.contacts_p);
  Value attached = relation_table_to_value(tables.attached_p);
  std::vector<Value> invocations;
  for (Value p = servers; pair_p(p); p = cdr(p))
    invocations.push_back(
        invoke_on(car(p), intern("DOWNLOAD!"), {movie, models, frame_contacts, supports, contacts, attached}));
  // Waits for the replies, so that a later OCCURRENCES-OF finds the tables in place whichever
  // server takes it.
  deresult(list_from(invocations));
}

}  // namespace recognition
