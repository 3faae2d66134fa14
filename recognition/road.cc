/*
 * Carries a movie through to its event text by handing each step to marlib and the compute
 * servers. movie_models searches the frames and narrows each one's models through chosen_models;
 * make_relations bundles movie, colours and chosen models and lets precompute add the rest.
 * movie_events stores that bundle in the global marlib::event_tables before sending and listing
 * it, so a second call replaces what the first left there, while write_events takes its tables
 * from the caller.
 */
#include "recognition/road.h"

#include "core/error.h"
#include "events/compute_services.h"
#include "events/listing.h"
#include "events/primitives.h"
#include "models/parameters.h"
#include "recognition/servers.h"

namespace recognition {

void startup() {
  marlib::events_startup();
  install_server_paths();
}

MovieModels chosen_models(const MovieModels& models, const marlib::SearchSwitches& switches) {
  for (const ModelList& ms : models)
    if (ms.empty()) caldrakit::panic("No models");
  return marlib::circumscription(models, switches);
}

MovieModels movie_models(const caldrakit::PolygonMovie& movie, FrameSearch& search, const FrameDone& done) {
  return chosen_models(search.search(movie, done), search.options().switches);
}

marlib::EventTables make_relations(const caldrakit::PolygonMovie& movie, const caldrakit::Value& colours,
                                   const MovieModels& chosen, const marlib::StabilityOptions& options) {
  marlib::EventTables tables;
  tables.movie = movie;
  tables.colours = colours;
  // The three inputs must be in place first, as precompute is given only the tables and the
  // options.
  tables.models = chosen;
  marlib::precompute(tables, options);
  return tables;
}

std::vector<std::string> movie_events(const caldrakit::PolygonMovie& movie, const caldrakit::Value& colours,
                                      const MovieModels& chosen, const marlib::StabilityOptions& options,
                                      const marlib::EventSwitches& events) {
  // The movie under analysis once its tables are whole, whatever the
  // listing then meets.
  marlib::event_tables = make_relations(movie, colours, chosen, options);
  // A caller may pass marlib::colours itself; the address test avoids copying the global onto
  // itself.
  if (&colours != &marlib::colours) marlib::colours = colours;
  const marlib::EventTables& tables = marlib::event_tables;
  download_movie(tables);
  return marlib::event_listing(tables, options.switches, events, [&](const std::vector<caldrakit::Value>& instances) {
    return remote_occurrences(tables, instances, events);
  });
}

void write_events(const marlib::EventTables& tables, const marlib::SearchSwitches& switches,
                  const marlib::EventSwitches& events, const std::function<void(const std::string&)>& on_line) {
  // The empty fourth argument stands where movie_events passes its callback to the servers.
  marlib::event_listing(tables, switches, events, {}, on_line);
}

}  // namespace recognition
