/*
 * Turns the densities that the states of a psi give their features into English or Japanese
 * sentences. interpret walks the states, objects and pairs and calls the describe functions whose
 * features the psi lists. Each of those weighs a spread and a centre against the thresholds and
 * fills a map of slot letters, which say lays out in the order of the current language.
 * Thresholds, language and roles are mutable globals read afresh at each call, so a change shows
 * in the next sentence. A language has to be set before the first word is needed.
 */
#include "motion/describe.h"

#include <cmath>
#include <map>
#include <vector>

#include "core/error.h"
#include "core/printer.h"
#include "geometry/angles.h"
#include "motion/parameters.h"
#include "motion/psi.h"

namespace marlib {

// The initial #F is neither of the two symbols, so english() stops until a program has chosen a
// language.
Value language = caldrakit::kFalse;
// While this is not a vector, objects appear in the sentences under their bare index, as in "0
// is-not-moving".
Value roles = caldrakit::kFalse;
double motion_threshold = 1.0;
// A sigma or a kappa equal to its threshold still counts as known. At the default of 0.0 a kappa
// that is not negative passes, so the kappa tests leave nothing undetermined until the threshold
// is raised.
double sigma_threshold = 10000.0, kappa_threshold = 0.0;
double slow_motion_threshold = 10.0, fast_motion_threshold = 20.0;
double acceleration_threshold = 1.0, slow_acceleration_threshold = 10.0, fast_acceleration_threshold = 20.0;
// These three are in degrees: describe_rotation converts the mean from radians before it compares.
double rotation_threshold = 5.0, slow_rotation_threshold = 15.0, fast_rotation_threshold = 30.0;
// At 0.0 the rest test, an absolute value below the threshold, cannot succeed, so a known change
// is reported as growing or shrinking until this is raised. The same goes for stretching below.
double growth_threshold = 0.0, slow_growth_threshold = 50.0, fast_growth_threshold = 100.0;
double stretching_threshold = 0.0, slow_stretching_threshold = 50.0, fast_stretching_threshold = 100.0;
// A mean distance of exactly 50.0 already counts as far.
double distance_threshold = 50.0;
double relative_motion_threshold = 1.0, slow_relative_motion_threshold = 10.0,
       fast_relative_motion_threshold = 20.0;
// In degrees as well, compared after the conversion from radians.
double changing_relative_position_threshold = 5.0, slow_changing_relative_position_threshold = 15.0,
       fast_changing_relative_position_threshold = 30.0;

namespace {

using caldrakit::kFalse;

// The symbol is compared by identity and looked up again at each call. Any value but the two ends
// in the stop below, so callers need no third case.
bool english() {
  if (caldrakit::eq_p(language, caldrakit::intern("ENGLISH"))) return true;
  if (caldrakit::eq_p(language, caldrakit::intern("JAPANESE"))) return false;
  caldrakit::fuck_up();
}

// A word of each language.
struct Words {
  const char* english;
  const char* japanese;
  // The member english hides the function of that name in here, so the call has to be qualified.
  const char* get() const { return marlib::english() ? english : japanese; }
};

// A sentence of each language, each with the order in which it takes its
// arguments, by slot letter: R the object (1 and 2 the two of a pair), r
// the rate word, D a direction, S a sense of rotation, N nearness, W, P
// and V the words of approach and recession.
struct Sentence {
  // A slot string needs one letter for each ~a of its text, in the order of the text. The two
  // languages may use different slots: kPositionFar takes N in English, while its Japanese text
  // has the distance built in and needs only 1, 2 and D.
  const char* english;
  const char* english_slots;
  const char* japanese;
  const char* japanese_slots;
};

using Slots = std::map<char, Value>;

// at() throws on a letter without a value, so a describe function must fill the slots its sentence
// names in both languages; extra slots are ignored. For kRotation, R as 0, r as " slowly" and S as
// "clockwise" give "0 is-rotating slowly clockwise", while the Japanese order RSr puts the sense
// before the rate.
Value say(const Sentence& s, const Slots& slots) {
  bool e = english();
  std::vector<Value> args;
  for (const char* c = e ? s.english_slots : s.japanese_slots; *c != 0; ++c) args.push_back(slots.at(*c));
  return caldrakit::make_string(caldrakit::format_to_string(e ? s.english : s.japanese, args));
}

Value text(const std::string& s) { return caldrakit::make_string(s); }
double number(const Value& v) { return caldrakit::number_value(v); }

const Words kStateWord{"state", "jotai"};
// The templates have no blank before the rate slot, so the empty rate word leaves no double space
// behind.
const Words kSlowly{" slowly", " yukkuri"}, kQuickly{" quickly", " subayaku"};
const Words kCounterclockwise{"counterclockwise", "hidarimawarini"}, kClockwise{"clockwise", "migimawarini"};
const Words kFar{"far-from", "kara-hanareta-tokoro"}, kClose{"close-to", "no-chikaku"};
// Japanese splits recession and approach into a word after the second object and a verb at the
// end. English has one word before the second object, and its empty verbs fill a slot that the
// English template does not take.
const Words kAwayFrom{"away-from", "kara"}, kRecedes{"", "hanarete-ikimasu"};
const Words kTowards{"towards", "no-hou-he"}, kApproaches{"", "ugoiteimasu"};

const Sentence kMotionUnknown{"it-is-not-known-whether ~a is-moving", "R", "~a ga-ugoiteiru-kadouka-wakarimasen", "R"};
const Sentence kMotionRest{"~a is-not-moving", "R", "~a ga-ugoiteimasen", "R"};
const Sentence kMotionDirected{"~a is-moving~a ~a", "RrD", "~a ga ~a no-hou-he~a ugoiteimasu", "RDr"};
const Sentence kMotion{"~a is-moving~a", "Rr", "~a ga~a ugoiteimasu", "Rr"};

const Sentence kAccelerationUnknown{"it-is-not-known-whether ~a is-accelerating", "R",
                                    "~a ga-kasoku-shiteiru-kadouka-wakarimasen", "R"};
const Sentence kAccelerationRest{"~a is-not-accelerating", "R", "~a ga-kasoku-shiteimasen", "R"};
const Sentence kAcceleration{"~a is-accelerating~a", "Rr", "~a ga~a kasoku-shiteimasu", "Rr"};

const Sentence kRotationUnknown{"it-is-not-known-whether ~a is-rotating", "R", "~a ga-mawatteiru-kadouka-wakarimasen",
                                "R"};
const Sentence kRotationRest{"~a is-not-rotating", "R", "~a ga-mawatteimasen", "R"};
const Sentence kRotation{"~a is-rotating~a ~a", "RrS", "~a ga ~a~a mawatteimasu", "RSr"};

const Sentence kGrowthUnknown{"it-is-not-known-whether ~a is-changing-size", "R",
                              "~a no-ookisa-ga-kawatteiru-kadouka-wakarimasen", "R"};
const Sentence kGrowthRest{"~a is-not-changing-size", "R", "~a no-ookisa-ga-kawatteimasen", "R"};
const Sentence kGrowing{"~a is-growing~a", "Rr", "~a ga~a ookikunatteikimasu", "Rr"};
const Sentence kShrinking{"~a is-shrinking~a", "Rr", "~a ga~a chiisakunatteikimasu", "Rr"};

const Sentence kStretchingUnknown{"it-is-not-known-whether ~a is-changing-shape", "R",
                                  "~a no-katachi-ga-kawatteiru-kadouka-wakarimasen", "R"};
const Sentence kStretchingRest{"~a is-not-changing-shape", "R", "~a no-katachi-ga-kawatteimasen", "R"};
const Sentence kFlatter{"~a is~a becoming-more-flat", "Rr", "~a ga~a hirataku-natteikimasu", "Rr"};
const Sentence kRounder{"~a is~a becoming-more-round", "Rr", "~a ga~a maruku-natteikimasu", "Rr"};

// In English the far and close templates are alike and the N slot tells them apart; in Japanese
// the texts themselves differ.
const Sentence kPositionFar{"~a is ~a and ~a ~a", "1ND2", "~a ga ~a no ~a no-hanareta-tokoro-ni-arimasu", "12D"};
const Sentence kPositionClose{"~a is ~a and ~a ~a", "1ND2", "~a ga ~a no-sugu ~a ni-arimasu", "12D"};
const Sentence kPositionDistance{"~a is ~a ~a", "1N2", "~a ga ~a ~a ni-arimasu", "12N"};
const Sentence kPositionDirection{"~a is ~a ~a", "1D2", "~a ga ~a no ~a ni-arimasu", "12D"};
const Sentence kPositionUnknown{"the-relative-position-of ~a and ~a is-not-known", "12",
                                "~a to ~a no-soutaiteki-ichi-ha-wakarimasen", "12"};

const Sentence kRelativeMotionUnknown{"it-is-not-known-whether ~a is-moving-towards-or-away-from ~a", "12",
                                      "~a ga ~a kara-hanarete-iku-noka-te-he-chikazuite-iku-noka-wakarimasen", "12"};
const Sentence kRelativeMotionRest{"~a is-not-moving-towards-or-away-from ~a", "12",
                                   "~a ga ~a ni-chikazuki-mo-shinai-shi-hanare-mo-shimasen", "12"};
const Sentence kRelativeMotion{"~a is-moving~a ~a ~a", "1rW2", "~a ga ~a ~a~a ~a", "12PrV"};

const Sentence kAroundUnknown{"it-is-not-known-whether ~a is-moving-around ~a", "12",
                              "~a ga ~a no-mawari-wo-mawatteiru-kadouka-wakarimasen", "12"};
const Sentence kAroundRest{"~a is-not-moving-around ~a", "12", "~a ga ~a no-mawari-wo-mawatteimasen", "12"};
const Sentence kAround{"~a is-moving~a ~a around ~a", "1rS2", "~a ga ~a no-mawari-wo ~a~a mawatteimasu", "12Sr"};

Value table(std::initializer_list<const char*> words) {
  std::vector<Value> out;
  for (const char* w : words) out.push_back(caldrakit::make_string(w));
  return caldrakit::make_vector(std::move(out));
}

// Both languages keep the same order of sectors, so one index from describe_angle serves either
// table.
const Value& velocity_table() {
  return english() ? english_velocity_descriptions() : japanese_velocity_descriptions();
}
const Value& relative_position_table() {
  return english() ? english_relative_position_descriptions() : japanese_relative_position_descriptions();
}

Value rate(double x, double slow, double fast) { return text(describe_rate(x, slow, fast)); }
// #F stands for nothing to say, and interpret drops it.
Value unknown(bool report, const Sentence& s, const Slots& slots) { return report ? say(s, slots) : kFalse; }

bool holds(const Value& features, Feature f) {
  const Value& symbol = feature_symbol(f);
  // The walk ends at the first tail that is not a pair, so an empty list holds no feature.
  for (Value p = features; caldrakit::pair_p(p); p = caldrakit::cdr(p))
    if (caldrakit::eq_p(caldrakit::car(p), symbol)) return true;
  return false;
}

std::size_t state_count(const Value& b) {
  return caldrakit::vector_p(b) ? caldrakit::vector_length(b) : caldrakit::length(b);
}

}  // namespace

// Built on the first call and kept for the rest of the run. The entries go counterclockwise from
// leftward in eighths of a turn, which is the order describe_angle relies on.
const Value& english_velocity_descriptions() {
  static const Value t = table({"leftward", "leftward-and-downward", "downward", "rightward-and-downward", "rightward",
                                "rightward-and-upward", "upward", "leftward-and-upward"});
  return t;
}
// Each entry is opposite to the velocity entry at the same index: an angle of 0 selects index 4,
// which is rightward there and to-the-left-of here. This fits a vector from the first object to
// the second, since the first stands on the left when the vector points right.
const Value& english_relative_position_descriptions() {
  static const Value t =
      table({"to-the-right-of", "above-and-to-the-right-of", "above", "above-and-to-the-left-of", "to-the-left-of",
             "below-and-to-the-left-of", "below", "below-and-to-the-right-of"});
  return t;
}
const Value& japanese_velocity_descriptions() {
  static const Value t =
      table({"hidari", "hidarishita", "shita", "migishita", "migi", "migiue", "ue", "hidariue"});
  return t;
}
const Value& japanese_relative_position_descriptions() {
  static const Value t =
      table({"migi", "migiue", "ue", "hidariue", "hidari", "hidarishita", "shita", "migishita"});
  return t;
}

// The circle falls into eight sectors centred on the multiples of π/4: the 0.5 sets the borders
// halfway between them, and the 4 puts -π at the start of the table. An angle of 0 gives 4.5 and
// index 4, π/2 gives 6.5 and index 6, and π gives 8.5, cut to 8 and reduced to 0, the same entry
// as for -π.
Value describe_angle(double theta, const Value& table) {
  long index = long(std::trunc(4.0 * theta / 3.141592653589793 + 4.5)) % 8;
  // The C++ remainder takes the sign of its left operand, so an angle far enough below -π would
  // index before the table without this step.
  if (index < 0) index += 8;
  return caldrakit::vector_ref(table, index);
}

// With the motion limits 10 and 20, a speed of 9 gives the slow word, 10 the empty word and 20 the
// quick one. The slow limit is tested first, so it wins if the two are ever set in reverse.
std::string describe_rate(double x, double slow, double fast) {
  if (x < slow) return kSlowly.get();
  if (x < fast) return "";
  return kQuickly.get();
}

// Zero counts as clockwise. The callers here test for rest first, so with a positive rest
// threshold zero does not reach this.
std::string describe_angular_velocity(double w) { return w > 0 ? kCounterclockwise.get() : kClockwise.get(); }

// The describe functions call this before any test, so with a vector in roles k must be one of its
// indices even when no sentence comes out.
Value role(const Value& k) { return caldrakit::vector_p(roles) ? caldrakit::vector_ref(roles, k.fixnum_value()) : k; }

// English hands back whatever name it is given. Japanese knows only the names in the list, so
// "pick-up" becomes "hirou" and a name not listed reaches the stop at the end.
std::string english_event_name_to_language(const std::string& name) {
  if (english()) return name;
  static const std::pair<const char*, const char*> names[] = {{"pick-up", "hirou"}, {"put-down", "oku"},
                                                              {"push", "osu"},      {"pull", "hiku"},
                                                              {"tip", "katamukeru"}, {"tap", "tataku"}};
  for (const auto& [from, to] : names)
    if (name == from) return to;
  caldrakit::fuck_up();
}

// Only the spread of the speed can leave motion undetermined; a vague orientation just drops the
// direction from the sentence. With the defaults, a mean speed of 12 and a mean orientation of 0
// give the empty rate word and index 4: "0 is-moving rightward".
Value describe_motion(bool report, const Value& psi, const Value& u, const Value& k) {
  Slots slots{{'R', role(k)}};
  if (number(psi_sigma_magnitude_of_the_velocity_vector(psi, u, k)) > sigma_threshold)
    return unknown(report, kMotionUnknown, slots);
  double m = number(psi_mu_magnitude_of_the_velocity_vector(psi, u, k));
  if (m < motion_threshold) return say(kMotionRest, slots);
  slots['r'] = rate(m, slow_motion_threshold, fast_motion_threshold);
  if (number(psi_kappa_orientation_of_the_velocity_vector(psi, u, k)) >= kappa_threshold) {
    slots['D'] = describe_angle(number(psi_mean_orientation_of_the_velocity_vector(psi, u, k)), velocity_table());
    return say(kMotionDirected, slots);
  }
  return say(kMotion, slots);
}

// Follows describe_motion without the step for the direction. A mean of 15 lies between the
// default limits 10 and 20, so the rate word is empty: "0 is-accelerating".
Value describe_acceleration(bool report, const Value& psi, const Value& u, const Value& k) {
  Slots slots{{'R', role(k)}};
  if (number(psi_sigma_finite_difference_of_the_magnitude_of_the_velocity_vector(psi, u, k)) > sigma_threshold)
    return unknown(report, kAccelerationUnknown, slots);
  double m = number(psi_mu_finite_difference_of_the_magnitude_of_the_velocity_vector(psi, u, k));
  if (m < acceleration_threshold) return say(kAccelerationRest, slots);
  slots['r'] = rate(m, slow_acceleration_threshold, fast_acceleration_threshold);
  return say(kAcceleration, slots);
}

// The spread of an angle is given by kappa, where a low value means vague, so this test runs the
// other way from the sigma tests. A mean of 0.1 radians is about 5.7 degrees, above the rest limit
// of 5 and below 15, and reads "0 is-rotating slowly counterclockwise".
Value describe_rotation(bool report, const Value& psi, const Value& u, const Value& k) {
  Slots slots{{'R', role(k)}};
  if (number(psi_kappa_angular_velocity(psi, u, k)) < kappa_threshold) return unknown(report, kRotationUnknown, slots);
  double w = caldrakit::radians_to_degrees(number(psi_mean_angular_velocity(psi, u, k)));
  if (std::fabs(w) < rotation_threshold) return say(kRotationRest, slots);
  // The rate is graded on the size alone, since a negative value would fall below the slow limit
  // however fast the turn; the sign goes into the S slot.
  slots['r'] = rate(std::fabs(w), slow_rotation_threshold, fast_rotation_threshold);
  slots['S'] = text(describe_angular_velocity(w));
  return say(kRotation, slots);
}

// The sign picks the sentence and the size the rate. With the default limits a mean of -60 counts
// as 60, between 50 and 100, so the object is-shrinking with no rate word.
Value describe_growth(bool report, const Value& psi, const Value& u, const Value& k) {
  Slots slots{{'R', role(k)}};
  if (number(psi_sigma_finite_difference_of_the_area(psi, u, k)) > sigma_threshold)
    return unknown(report, kGrowthUnknown, slots);
  double m = number(psi_mu_finite_difference_of_the_area(psi, u, k));
  if (std::fabs(m) < growth_threshold) return say(kGrowthRest, slots);
  slots['r'] = rate(m > 0 ? m : -m, slow_growth_threshold, fast_growth_threshold);
  return say(m > 0 ? kGrowing : kShrinking, slots);
}

// Works as describe_growth does. A rising eccentricity reads as flatter because an ellipse gets
// more elongated as its eccentricity nears 1.
Value describe_stretching(bool report, const Value& psi, const Value& u, const Value& k) {
  Slots slots{{'R', role(k)}};
  if (number(psi_sigma_finite_difference_of_the_eccentricity(psi, u, k)) > sigma_threshold)
    return unknown(report, kStretchingUnknown, slots);
  double m = number(psi_mu_finite_difference_of_the_eccentricity(psi, u, k));
  if (std::fabs(m) < stretching_threshold) return say(kStretchingRest, slots);
  slots['r'] = rate(m > 0 ? m : -m, slow_stretching_threshold, fast_stretching_threshold);
  return say(m > 0 ? kFlatter : kRounder, slots);
}

// Distance and direction are judged apart, and either one alone is enough for a sentence; report
// matters only when both are vague. A mean distance of 80 and an angle of 0 give "1 is far-from
// and to-the-left-of 0".
Value describe_relative_position(bool report, const Value& psi, const Value& u, const Value& k1, const Value& k2) {
  Slots slots{{'1', role(k1)}, {'2', role(k2)}};
  bool distance_known = number(psi_sigma_distance_between_ellipse_centres(psi, u, k1, k2)) <= sigma_threshold;
  bool far = false;
  if (distance_known) {
    far = number(psi_mu_distance_between_ellipse_centres(psi, u, k1, k2)) >= distance_threshold;
    slots['N'] = text(far ? kFar.get() : kClose.get());
  }
  bool direction_known =
      number(psi_kappa_orientation_of_the_vector_between_ellipse_centres(psi, u, k1, k2)) >= kappa_threshold;
  if (direction_known)
    slots['D'] = describe_angle(number(psi_mean_orientation_of_the_vector_between_ellipse_centres(psi, u, k1, k2)),
                                relative_position_table());
  if (distance_known && direction_known) return say(far ? kPositionFar : kPositionClose, slots);
  if (distance_known) return say(kPositionDistance, slots);
  if (direction_known) return say(kPositionDirection, slots);
  return unknown(report, kPositionUnknown, slots);
}

// A growing distance means recession and a shrinking one approach. With the defaults a mean of -12
// has the size 12, between 10 and 20, so the rate word is empty: "1 is-moving towards 0".
Value describe_relative_motion(bool report, const Value& psi, const Value& u, const Value& k1, const Value& k2) {
  Slots slots{{'1', role(k1)}, {'2', role(k2)}};
  if (number(psi_sigma_finite_difference_of_the_distance_between_ellipse_centres(psi, u, k1, k2)) > sigma_threshold)
    return unknown(report, kRelativeMotionUnknown, slots);
  double m = number(psi_mu_finite_difference_of_the_distance_between_ellipse_centres(psi, u, k1, k2));
  if (std::fabs(m) < relative_motion_threshold) return say(kRelativeMotionRest, slots);
  slots['r'] = rate(std::fabs(m), slow_relative_motion_threshold, fast_relative_motion_threshold);
  slots['W'] = text(m > 0 ? kAwayFrom.get() : kTowards.get());
  // English reads the word from W and Japanese from P, so both are filled whichever language is
  // set.
  slots['P'] = slots['W'];
  slots['V'] = text(m > 0 ? kRecedes.get() : kApproaches.get());
  return say(kRelativeMotion, slots);
}

// The turn of the line between the two centres, judged by kappa like describe_rotation. A mean of
// 0.3 radians is about 17 degrees, between the limits 15 and 30, and gives "1 is-moving
// counterclockwise around 0".
Value describe_changing_relative_position(bool report, const Value& psi, const Value& u, const Value& k1,
                                          const Value& k2) {
  Slots slots{{'1', role(k1)}, {'2', role(k2)}};
  if (number(psi_kappa_finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres(psi, u, k1, k2)) <
      kappa_threshold)
    return unknown(report, kAroundUnknown, slots);
  double m = caldrakit::radians_to_degrees(
      number(psi_mean_finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres(psi, u, k1, k2)));
  if (std::fabs(m) < changing_relative_position_threshold) return say(kAroundRest, slots);
  slots['r'] = rate(std::fabs(m), slow_changing_relative_position_threshold, fast_changing_relative_position_threshold);
  slots['S'] = text(describe_angular_velocity(m));
  return say(kAround, slots);
}

Value interpret(bool report, const Value& psi) {
  std::size_t uu = state_count(psi_b(psi));
  // A psi without states returns here, before kk is checked and before a language is needed.
  if (uu == 0) return caldrakit::kNil;
  const Value& features = psi_features(psi);
  const Value& kk_value = psi_kk(psi);
  if (!kk_value.is_fixnum()) caldrakit::runtime_error("INTERPRET", "Argument is not an INTEGER: ~s", kk_value);
  const std::int64_t kk = kk_value.fixnum_value();
  using F = Feature;
  std::vector<Value> out;
  // The describe functions answer #F for an unreported doubt, and the string test keeps it out of
  // the result.
  auto add = [&](const Value& sentence) {
    if (caldrakit::string_p(sentence)) out.push_back(text("  " + caldrakit::string_chars(sentence)));
  };
  for (std::size_t state = 0; state < uu; ++state) {
    Value u = caldrakit::make_integer(std::int64_t(state));
    // The heading goes in before any sentence is sought, so a state with nothing to say still
    // shows up.
    out.push_back(text(caldrakit::format_string("~a ~a", text(kStateWord.get()), u)));
    for (std::int64_t object = 0; object < kk; ++object) {
      Value k = caldrakit::make_integer(object);
      // describe_motion reads the densities of both features, so one of them alone is not enough
      // to call it.
      if (holds(features, F::magnitude_of_the_velocity_vector) && holds(features, F::orientation_of_the_velocity_vector))
        add(describe_motion(report, psi, u, k));
      if (holds(features, F::finite_difference_of_the_magnitude_of_the_velocity_vector))
        add(describe_acceleration(report, psi, u, k));
      if (holds(features, F::angular_velocity)) add(describe_rotation(report, psi, u, k));
      if (holds(features, F::finite_difference_of_the_area)) add(describe_growth(report, psi, u, k));
      if (holds(features, F::finite_difference_of_the_eccentricity)) add(describe_stretching(report, psi, u, k));
    }
    // Each unordered pair comes up once, with the larger index as the subject: for kk of 3 these
    // are (1, 0), (2, 0) and (2, 1).
    for (std::int64_t a = 0; a < kk; ++a)
      for (std::int64_t b = 0; b < a; ++b) {
        Value k1 = caldrakit::make_integer(a), k2 = caldrakit::make_integer(b);
        if (holds(features, F::distance_between_ellipse_centres) &&
            holds(features, F::orientation_of_the_vector_between_ellipse_centres))
          add(describe_relative_position(report, psi, u, k1, k2));
        if (holds(features, F::finite_difference_of_the_distance_between_ellipse_centres))
          add(describe_relative_motion(report, psi, u, k1, k2));
        if (holds(features, F::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres))
          add(describe_changing_relative_position(report, psi, u, k1, k2));
      }
  }
  return caldrakit::list_from(out);
}

}  // namespace marlib
