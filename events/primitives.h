// The per-frame force-dynamic relations of the movie under analysis: an
// object is supported; one object supports, contacts or is attached to
// another.  `precompute` derives the tables of the last three from the
// movie and its chosen models once per movie; the primitives then read
// them by indexing.
#pragma once

#include <functional>
#include <vector>

#include "core/value.h"
#include "geometry/point.h"
#include "stability/kinematic.h"
#include "stability/options.h"

namespace marlib {

using caldrakit::PolygonMovie;

// Indexed by object x, then object y, then frame t.
using RelationTable = std::vector<std::vector<BoolVector>>;

// What the event primitives read: a movie, its models (a list per frame
// whose first element is the chosen model), its contacts per frame as
// all_contacts gives them with the options' epsilon2 and fast, and the
// three tables `precompute` derives from them; and the names the listing
// gives its objects (a vector of colours, or #F for A, B, C, ..., as
// *colours*).  The evaluation and the listing take one of these; two of
// them are two movies under analysis.
struct EventTables {
  PolygonMovie movie;
  Value colours = caldrakit::kFalse;
  std::vector<std::vector<KinematicModel>> models;
  std::vector<ContactList> contacts;
  RelationTable supports_p;
  RelationTable contacts_p;
  RelationTable attached_p;
};

// The tables of the movie under analysis, which the programs' commands, the
// console and the compute server read and write (empty until a movie is
// captured or loaded), and its parts under their own names.  Its colours
// are put there with the movie (by quilmar from the colours file, by
// recognition's movie_events, for ostrel and the off-line road, from the
// capture); the console's *colours* is the models' own global, which they
// set too.  (The stability code's `contacts` of two
// polygons has the plain name; the primitives that read the tables carry a
// trailing underscore.)
extern EventTables event_tables;
extern PolygonMovie& polygon_movie;
extern std::vector<std::vector<KinematicModel>>& kinematic_models;
extern std::vector<ContactList>& contacts_;
extern RelationTable& supports_p;
extern RelationTable& contacts_p;
extern RelationTable& attached_p;

// Fills the tables' contacts, supports_p, contacts_p and attached_p from
// their movie and models, in that order: the four steps below.  The
// contacts, the supports tests and the touching of polygons are asked with
// the options given (their switches' tolerances).  Each step replaces its
// part as it ends, so a step that stops leaves the parts before it made.
void precompute(EventTables& tables, const StabilityOptions& options);
void precompute_contacts(EventTables& tables, const StabilityOptions& options);
void precompute_supports_p(EventTables& tables, const StabilityOptions& options);
void precompute_contacts_p(EventTables& tables, const StabilityOptions& options);
void precompute_attached_p(EventTables& tables);

// The same on the movie under analysis (the console's precompute
// operations); each returns the part it made, precompute the new
// attached_p.
const RelationTable& precompute(const StabilityOptions& options);
const std::vector<ContactList>& precompute_contacts(const StabilityOptions& options);
const RelationTable& precompute_supports_p(const StabilityOptions& options);
const RelationTable& precompute_contacts_p(const StabilityOptions& options);
const RelationTable& precompute_attached_p();

// Whether object x supports object y in the frame: without x, y (and what
// is rigidly attached to it) could move.  The frame's contacts are element
// `frame` of `frame_contacts` (a movie's contacts per frame).
bool compute_supports_p(const std::vector<ContactList>& frame_contacts, int frame, int x, int y,
                        const PolygonFrame& polygons, const KinematicModel& model, const StabilityOptions& options);

// The body of DOWNLOAD-CONTACTS!: replaces `contacts_`; returns true.
bool download_contacts(std::vector<ContactList> frame_contacts);

// The way the supports table of the tables given is built (from their
// movie, models and contacts).  Unset, it is built here, entry by entry in
// the order x, y, t; the compute-server path installs a builder that hands
// the same tests (compute_supports_p with the same arguments, in the same
// order) to the servers and returns the same table.
using SupportsTableBuilder = std::function<RelationTable(const EventTables&, const StabilityOptions&)>;
extern SupportsTableBuilder supports_table_builder;
RelationTable local_supports_table(const EventTables& tables, const StabilityOptions& options);

// The chosen model of frame t of the tables (the first of its list).
const KinematicModel& chosen_model(const EventTables& tables, int t);

// The primitives, per frame.  Arguments that are not object indices of the
// movie (or frames outside it) stop with the run-time error of the access.
// Without tables they read those of the movie under analysis.
bool supported_p(const EventTables& tables, const Value& x, int t);
bool supports_p_(const EventTables& tables, const Value& x, const Value& y, int t);
bool contacts_p_(const EventTables& tables, const Value& x, const Value& y, int t);
bool attached_p_(const EventTables& tables, const Value& x, const Value& y, int t);
bool supported_p(const Value& x, int t);
bool supports_p_(const Value& x, const Value& y, int t);
bool contacts_p_(const Value& x, const Value& y, int t);
bool attached_p_(const Value& x, const Value& y, int t);

// The value forms that travel to compute servers: a table as a vector over x
// of vectors over y of vectors over frames of booleans; the contacts as a
// vector over frames of contact lists; the models as a vector over frames of
// model lists.
Value relation_table_to_value(const RelationTable& table);
RelationTable relation_table_from_value(const Value& v);
Value frame_contacts_to_value(const std::vector<ContactList>& frame_contacts);
std::vector<ContactList> frame_contacts_from_value(const Value& v);
Value movie_models_to_value(const std::vector<std::vector<KinematicModel>>& models);
std::vector<std::vector<KinematicModel>> movie_models_from_value(const Value& v);

}  // namespace marlib
