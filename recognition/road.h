// The road from the movie under analysis to its events: the models of every
// frame, the choice of one per frame, the relations and the events text.
// These are the steps after the capture that the road's driver
// (driver.h) takes, and which the programs that have their movie already
// (the window's Models and Events, the batch program) take themselves.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/value.h"
#include "events/expression.h"
#include "events/primitives.h"
#include "geometry/point.h"
#include "recognition/frame_search.h"

namespace recognition {

// The start-up of the libraries the road runs on, in the order they start:
// the event-recognition module (which registers DOWNLOAD-CONTACTS! and
// COMPUTE-SUPPORTS?), its supports table then taking the servers' path.
void startup();

// The model lists of the frames, each reduced to the model circumscription
// chooses in it under the switches; "No models" when a frame has none.
MovieModels chosen_models(const MovieModels& models, const marlib::SearchSwitches& switches);

// The models of every frame searched where `search` searches (`done` told
// of each frame in order), and the chosen ones under the search's switches.
MovieModels movie_models(const caldrakit::PolygonMovie& movie, FrameSearch& search, const FrameDone& done = {});

// The tables of the movie with its objects' colours and its chosen models:
// a record of the three and of the tables precompute makes of them under
// the options (the supports tests on the servers when there are any).
// Nothing else is written.
marlib::EventTables make_relations(const caldrakit::PolygonMovie& movie, const caldrakit::Value& colours,
                                   const MovieModels& chosen, const marlib::StabilityOptions& options);

// The events text of the movie with its objects' colours and its chosen
// models, line by line.  The colours become the event primitives' colours
// (marlib::colours) and the tables made of the movie (make_relations) the
// movie under analysis (marlib::event_tables), where the later commands and
// the occurrences asked here without servers read them; the tables are sent
// to the servers and the occurrences of every instance asked of them or
// found here under `events`.
std::vector<std::string> movie_events(const caldrakit::PolygonMovie& movie, const caldrakit::Value& colours,
                                      const MovieModels& chosen, const marlib::StabilityOptions& options,
                                      const marlib::EventSwitches& events);

// The events text of the tables given, found here, each line given to
// `on_line` as soon as it is made; the instances those of the switches, the
// evaluation under `events`.
void write_events(const marlib::EventTables& tables, const marlib::SearchSwitches& switches,
                  const marlib::EventSwitches& events, const std::function<void(const std::string&)>& on_line);

}  // namespace recognition
