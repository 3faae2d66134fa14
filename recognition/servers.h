// The compute servers' part of the road: the parameters they search and
// recognise under, the supports table and the occurrences asked of them.
#pragma once

#include <vector>

#include "core/value.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/primitives.h"
#include "stability/options.h"

namespace recognition {

// Sends SET-PARAMETERS! (the switches' fast and cheap, the event switches'
// set name, delta and fuzz) to every server, all requests first, and waits
// for the replies; returns them.
caldrakit::Value send_parameters(const marlib::SearchSwitches& switches, const marlib::EventSwitches& events);

// Makes the event-recognition module build its supports table on the
// servers whenever `servers` is not empty.
void install_server_paths();

// Sends the movie of the tables given, its chosen models and the tables
// `precompute` made of them to every server (DOWNLOAD!).
void download_movie(const marlib::EventTables& tables);

// The occurrences of every instance: one OCCURRENCES-OF request each to the
// servers (which evaluate under the parameters sent them), the replies
// gathered once all have been sent (the servers hold the tables downloaded
// last); here, over the tables given and under `events`, without servers.
std::vector<marlib::IntervalSet> remote_occurrences(const marlib::EventTables& tables,
                                                    const std::vector<caldrakit::Value>& instances,
                                                    const marlib::EventSwitches& events);

// An interval bound at plus or minus infinity travels as "inf." or "-inf.",
// which reads back as the symbol INF. or -INF.; this gives every
// extended-spanning-interval record of the list its infinite bounds back.
caldrakit::Value mend_infinite_bounds(const caldrakit::Value& intervals);

}  // namespace recognition
