// The built-in event definition sets, and the current one that
// event_definition_set_name picks.  Recurring parts of the bodies are
// written once as text blocks and spliced into the definitions before they
// are read, so every stored definition holds its complete expression.
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/reader.h"
#include "events/expression.h"
#include "core/strings.h"

namespace marlib {

// Starts as #F, which names no set: the first call of a defined event looks up its definition and
// ends in fuck_up unless one of the three names was set before. Expressions made of built-in forms
// alone never get that far.
Value event_definition_set_name = caldrakit::kFalse;

namespace {

// Three participants: X is the agent, Y the patient, Z what Y rests on.
const char* const guard3 =
    "(NOT (DIAMOND (EQUAL? X Y))) (NOT (DIAMOND (EQUAL? Z X))) (NOT (DIAMOND (EQUAL? Z Y))) "
    "(SUPPORTED? Y) (NOT (DIAMOND (ATTACHED? X Z)))";
// Y rests on Z and X has nothing to do with it. (NOT (DIAMOND P)) admits only intervals that share
// no time with an occurrence of P, since the default DIAMOND relations leave out only meeting and
// lying apart. A bare (NOT P) merely says that the interval itself is not an occurrence of P.
const char* const rest3 =
    "(AND (NOT (DIAMOND (ATTACHED? X Y))) (NOT (DIAMOND (SUPPORTS? X Y))) (SUPPORTS? Z Y) "
    "(NOT (DIAMOND (SUPPORTED? X))) (NOT (DIAMOND (ATTACHED? Y Z))) (NOT (DIAMOND (SUPPORTS? Y X))) "
    "(NOT (DIAMOND (SUPPORTS? Y Z))) (NOT (DIAMOND (SUPPORTS? X Z))) (NOT (DIAMOND (SUPPORTS? Z X))))";
// Differs from rest3 in its first three conditions alone. Z supports Y there and at no shared
// moment here, so one interval cannot satisfy both.
const char* const hold3 =
    "(AND (ATTACHED? X Y) (SUPPORTS? X Y) (NOT (DIAMOND (SUPPORTS? Z Y))) "
    "(NOT (DIAMOND (SUPPORTED? X))) (NOT (DIAMOND (ATTACHED? Y Z))) (NOT (DIAMOND (SUPPORTS? Y X))) "
    "(NOT (DIAMOND (SUPPORTS? Y Z))) (NOT (DIAMOND (SUPPORTS? X Z))) (NOT (DIAMOND (SUPPORTS? Z X))))";
// Y attached to Z is allowed only in this phase; rest3 and hold3 both rule it out.
const char* const change3 = "(OR (ATTACHED? X Y) (ATTACHED? Y Z))";

// Four participants: W the agent, X the patient, Y what X rests on, Z what
// Y rests on.
const char* const guard4 =
    "(NOT (DIAMOND (EQUAL? W X))) (NOT (DIAMOND (EQUAL? Y W))) (NOT (DIAMOND (EQUAL? Y X))) "
    "(NOT (DIAMOND (EQUAL? Z W))) (NOT (DIAMOND (EQUAL? Z X))) (NOT (DIAMOND (EQUAL? Z Y))) "
    "(SUPPORTED? X) (NOT (DIAMOND (ATTACHED? W Y)))";
// Z supports Y here and in rest4 alike, so the lower pair stays put while X changes hands.
const char* const hold4 =
    "(AND (ATTACHED? W X) (SUPPORTS? W X) (NOT (DIAMOND (SUPPORTS? Y X))) (SUPPORTS? Z Y) "
    "(NOT (ATTACHED? Z Y)) (NOT (DIAMOND (SUPPORTED? W))) (NOT (DIAMOND (ATTACHED? X Y))) "
    "(NOT (DIAMOND (SUPPORTS? X W))) (NOT (DIAMOND (SUPPORTS? X Y))) (NOT (DIAMOND (SUPPORTS? W Y))) "
    "(NOT (DIAMOND (SUPPORTS? Y W))))";
const char* const rest4 =
    "(AND (NOT (DIAMOND (ATTACHED? W X))) (NOT (DIAMOND (SUPPORTS? W X))) (SUPPORTS? Y X) "
    "(SUPPORTS? Z Y) (NOT (ATTACHED? Z Y)) (NOT (DIAMOND (SUPPORTED? W))) "
    "(NOT (DIAMOND (ATTACHED? X Y))) (NOT (DIAMOND (SUPPORTS? X W))) (NOT (DIAMOND (SUPPORTS? X Y))) "
    "(NOT (DIAMOND (SUPPORTS? W Y))) (NOT (DIAMOND (SUPPORTS? Y W))))";
const char* const change4 = "(OR (ATTACHED? W X) (ATTACHED? X Y))";

// Replaces every block name in the template by its text.
std::string expand(std::string text) {
  static const std::vector<std::pair<std::string, std::string>> blocks = {
      {"GUARD3", guard3}, {"REST3", rest3}, {"HOLD3", hold3}, {"CHANGE3", change3},
      {"GUARD4", guard4}, {"REST4", rest4}, {"HOLD4", hold4}, {"CHANGE4", change4}};
  // The search restarts at the front after each replacement, so a text containing its own name
  // would loop forever, and one containing a name earlier in the table would leave that name
  // unexpanded.
  for (const auto& [name, body] : blocks) {
    std::string::size_type at;
    while ((at = text.find(name)) != std::string::npos) text.replace(at, name.size(), body);
  }
  return text;
}

// Each entry becomes a list of head and body, such as ((PICK-UP2 X Y Z) (AND ...)):
// find_definition compares the first symbol of the head, and the check takes the rest of it as
// parameters. The first of two equal names wins. A definition must not call itself, even through
// others, because the check follows every call into its body and would never end.
Value build_set(const std::vector<std::pair<const char*, const char*>>& definitions) {
  std::vector<Value> set;
  for (const auto& [head, body] : definitions)
    set.push_back(caldrakit::read_from_string(caldrakit::concat("(", head, " ", expand(body), ")")));
  return caldrakit::list_from(set);
}

// BEGIN makes each phase meet the next, so a rest that passes straight into a hold needs the
// second alternative, without the change phase. The guard must hold over the same interval as the
// whole sequence, because AND without relations means (=).
const char* const pick_up = "(AND GUARD3 (OR (BEGIN REST3 CHANGE3 HOLD3) (BEGIN REST3 HOLD3)))";
const char* const put_down = "(AND GUARD3 (OR (BEGIN HOLD3 CHANGE3 REST3) (BEGIN HOLD3 REST3)))";
const char* const stack = "(AND GUARD4 (OR (BEGIN HOLD4 CHANGE4 REST4) (BEGIN HOLD4 REST4)))";
const char* const unstack = "(AND GUARD4 (OR (BEGIN REST4 CHANGE4 HOLD4) (BEGIN REST4 HOLD4)))";
// Calls are looked up by name in the set in force, so this one text uses the three-phase PICK-UP
// and PUT-DOWN in the movak2001 set and the two-alternative ones elsewhere.
const char* const move = "(AND (NOT (DIAMOND (EQUAL? Y Z))) (BEGIN (PICK-UP W X Y) (PUT-DOWN W X Z)))";
// The relation < asks for a gap between the two events, where BEGIN would have them meet: W puts Y
// on Z, and some time later X on Y.
const char* const assemble = "(AND (<) (PUT-DOWN W Y Z) (STACK W X Y Z))";
const char* const disassemble = "(AND (<) (UNSTACK W X Y Z) (PICK-UP W Y Z))";

Value build_default() {
  return build_set({{"(PICK-UP X Y Z)", pick_up},
                    {"(PUT-DOWN X Y Z)", put_down},
                    {"(STACK W X Y Z)", stack},
                    {"(UNSTACK W X Y Z)", unstack},
                    {"(MOVE W X Y Z)", move},
                    {"(ASSEMBLE W X Y Z)", assemble},
                    {"(DISASSEMBLE W X Y Z)", disassemble}});
}

// The numbered heads expose single phases in the order of their event: PICK-UP1 is the rest,
// PICK-UP2 the change and PICK-UP3 the hold, while PUT-DOWN1 starts from the hold.
Value build_debugging() {
  return build_set({{"(PICK-UP1 X Y Z)", "(AND GUARD3 REST3)"},
                    {"(PICK-UP2 X Y Z)", "(AND GUARD3 CHANGE3)"},
                    {"(PICK-UP3 X Y Z)", "(AND GUARD3 HOLD3)"},
                    {"(PUT-DOWN1 X Y Z)", "(AND GUARD3 HOLD3)"},
                    {"(PUT-DOWN2 X Y Z)", "(AND GUARD3 CHANGE3)"},
                    {"(PUT-DOWN3 X Y Z)", "(AND GUARD3 REST3)"},
                    {"(STACK1 W X Y Z)", "(AND GUARD4 HOLD4)"},
                    {"(STACK2 W X Y Z)", "(AND GUARD4 CHANGE4)"},
                    {"(STACK3 W X Y Z)", "(AND GUARD4 REST4)"},
                    {"(UNSTACK1 W X Y Z)", "(AND GUARD4 REST4)"},
                    {"(UNSTACK2 W X Y Z)", "(AND GUARD4 CHANGE4)"},
                    {"(UNSTACK3 W X Y Z)", "(AND GUARD4 HOLD4)"},
                    {"(PICK-UP X Y Z)", pick_up},
                    {"(PUT-DOWN X Y Z)", put_down},
                    {"(STACK W X Y Z)", stack},
                    {"(UNSTACK W X Y Z)", unstack},
                    {"(MOVE W X Y Z)", move},
                    {"(ASSEMBLE W X Y Z)", assemble},
                    {"(DISASSEMBLE W X Y Z)", disassemble}});
}

// The change phase is required here. STACK and UNSTACK build on PUT-DOWN and PICK-UP, whose guard
// already keeps W, X and Y apart, so only the pairs with Z are listed.
Value build_movak() {
  return build_set(
      {{"(PICK-UP X Y Z)", "(AND GUARD3 (BEGIN REST3 CHANGE3 HOLD3))"},
       {"(PUT-DOWN X Y Z)", "(AND GUARD3 (BEGIN HOLD3 CHANGE3 REST3))"},
       {"(STACK W X Y Z)",
        "(AND (NOT (DIAMOND (EQUAL? Z W))) (NOT (DIAMOND (EQUAL? Z X))) (NOT (DIAMOND (EQUAL? Z Y))) "
        "(PUT-DOWN W X Y) (SUPPORTS? Z Y) (NOT (ATTACHED? Z Y)))"},
       {"(UNSTACK W X Y Z)",
        "(AND (NOT (DIAMOND (EQUAL? Z W))) (NOT (DIAMOND (EQUAL? Z X))) (NOT (DIAMOND (EQUAL? Z Y))) "
        "(PICK-UP W X Y) (SUPPORTS? Z Y) (NOT (ATTACHED? Z Y)))"},
       {"(MOVE W X Y Z)", move},
       {"(ASSEMBLE W X Y Z)", assemble},
       {"(DISASSEMBLE W X Y Z)", disassemble},
       {"(PICK-UP-STACK V W X Y Z)", "(BEGIN (PICK-UP V W X) (STACK V W Y Z))"},
       {"(UNSTACK-PUT-DOWN V W X Y Z)", "(BEGIN (UNSTACK V W X Y) (PUT-DOWN V W Z))"},
       {"(UNSTACK-STACK U V W X Y Z)", "(BEGIN (UNSTACK U V W X) (STACK U V Y Z))"}});
}

}  // namespace

// Each set is built once, during static initialization. Cache keys hold a form's identity and not
// its text, so kept results of a definition's body are found again only because the body stays the
// same object.
const Value aggregate_event_types = build_default();
const Value debugging_aggregate_event_types = build_debugging();
const Value movak_aggregate_event_types = build_movak();

// Must accept exactly the names that aggregate_event_types_ handles; a new set needs an entry in
// both.
bool event_definition_set_name_p(const std::string& name) {
  return name == "movak2001" || name == "debugging" || name == "default";
}

const Value& aggregate_event_types_(const EventSwitches& switches) {
  const Value& set_name = switches.definition_set_name;
  if (caldrakit::string_p(set_name)) {
    const std::string& name = caldrakit::string_chars(set_name);
    if (name == "movak2001") return movak_aggregate_event_types;
    if (name == "debugging") return debugging_aggregate_event_types;
    if (name == "default") return aggregate_event_types;
  }
  // Reached for #F, any other non-string and unknown names; nothing is returned after it.
  caldrakit::fuck_up();
}

// The switches are a temporary, but the reference returned is to one of the sets above, so it
// outlives the call.
const Value& aggregate_event_types_() { return aggregate_event_types_(current_event_switches()); }

}  // namespace marlib
