#include "recognition/road.h"

#include "core/error.h"
#include "events/compute_services.h"
#include "events/listing.h"
#include "events/primitives.h"
#include "models/parameters.h"
#include "recognition/servers.h"

namespace recognition {

namespace {

// The event primitives' movie, colours and models become these.
void analyse(const caldrakit::PolygonMovie& movie, const caldrakit::Value& colours, const MovieModels& chosen) {
  if (&movie != &marlib::polygon_movie) marlib::polygon_movie = movie;
  if (&colours != &marlib::colours) marlib::colours = colours;
  if (&chosen != &marlib::kinematic_models) marlib::kinematic_models = chosen;
}

}  // namespace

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

std::vector<std::string> movie_events(const caldrakit::PolygonMovie& movie, const caldrakit::Value& colours,
                                      const MovieModels& chosen, const marlib::StabilityOptions& options,
                                      const marlib::EventSwitches& events) {
  make_relations(movie, colours, chosen, options);
  download_movie();
  return marlib::event_listing(
      marlib::event_tables, options.switches, events,
      [&events](const std::vector<caldrakit::Value>& instances) { return remote_occurrences(instances, events); });
}

void make_relations(const caldrakit::PolygonMovie& movie, const caldrakit::Value& colours, const MovieModels& chosen,
                    const marlib::StabilityOptions& options) {
  analyse(movie, colours, chosen);
  marlib::precompute(options);
}

void write_events(const marlib::SearchSwitches& switches, const marlib::EventSwitches& events,
                  const std::function<void(const std::string&)>& on_line) {
  marlib::event_listing(marlib::event_tables, switches, events, {}, on_line);
}

}  // namespace recognition
