// Descriptions of model states: plain sentences, in English or Japanese,
// of what each object does in each state of a psi and how each pair of
// objects stands and moves relative to each other.
//
// Each statement is decided from the density the state gives one feature
// (read by feature name, parameters.h): a density too wide (standard
// deviation above *sigma-threshold*) or too weakly concentrated (kappa
// below *kappa-threshold*) leaves it undetermined, a centre below the
// statement's threshold makes it a statement of rest, and otherwise the
// sentence names the direction and grades the rate (" slowly", the empty
// word or " quickly": the rate words carry their leading blank).  Each
// sentence template sits in one table entry with its English and Japanese
// texts and the order in which each takes its arguments.
//
// *language* is the symbol ENGLISH or JAPANESE; any other value stops every
// operation that needs a word with "This shouldn't happen".
#pragma once

#include <string>

#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// The module's globals, with their defaults.
extern Value language;   // *language*: #F
extern Value roles;      // *roles*: #F, or a vector naming each object
extern double motion_threshold;  // *motion-threshold*: 1.0
extern double sigma_threshold, kappa_threshold;
extern double slow_motion_threshold, fast_motion_threshold;
extern double acceleration_threshold, slow_acceleration_threshold, fast_acceleration_threshold;
extern double rotation_threshold, slow_rotation_threshold, fast_rotation_threshold;
extern double growth_threshold, slow_growth_threshold, fast_growth_threshold;
extern double stretching_threshold, slow_stretching_threshold, fast_stretching_threshold;
extern double distance_threshold;
extern double relative_motion_threshold, slow_relative_motion_threshold, fast_relative_motion_threshold;
extern double changing_relative_position_threshold, slow_changing_relative_position_threshold,
    fast_changing_relative_position_threshold;

// The four direction tables, vectors of eight strings.
const Value& english_velocity_descriptions();
const Value& english_relative_position_descriptions();
const Value& japanese_velocity_descriptions();
const Value& japanese_relative_position_descriptions();

// Element trunc(4θ/π + 4.5) mod 8 of the table.
Value describe_angle(double theta, const Value& table);
// " slowly" below slow, "" below fast, " quickly" from fast on.
std::string describe_rate(double x, double slow, double fast);
// "counterclockwise" for w > 0, else "clockwise".
std::string describe_angular_velocity(double w);
// Element k of *roles* when it is a vector, else k.
Value role(const Value& k);
// The event name in the language of *language*.
std::string english_event_name_to_language(const std::string& name);

// A sentence string, or #F when there is nothing to say.
Value describe_motion(bool report_unknown, const Value& psi, const Value& u, const Value& k);
Value describe_acceleration(bool report_unknown, const Value& psi, const Value& u, const Value& k);
Value describe_rotation(bool report_unknown, const Value& psi, const Value& u, const Value& k);
Value describe_growth(bool report_unknown, const Value& psi, const Value& u, const Value& k);
Value describe_stretching(bool report_unknown, const Value& psi, const Value& u, const Value& k);
Value describe_relative_position(bool report_unknown, const Value& psi, const Value& u, const Value& k1,
                                 const Value& k2);
Value describe_relative_motion(bool report_unknown, const Value& psi, const Value& u, const Value& k1,
                               const Value& k2);
Value describe_changing_relative_position(bool report_unknown, const Value& psi, const Value& u,
                                          const Value& k1, const Value& k2);

// Every state: its heading ("state 0"), then, prefixed by two blanks, the
// sentences of each object and then of each pair (k1, k2) with k2 < k1,
// for the features the psi's list holds.  A psi with no states gives ().
Value interpret(bool report_unknown, const Value& psi);

}  // namespace marlib
