#include "language/detail/kept_forms.h"

#include <algorithm>
#include <cstddef>

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// The entries kept beside the forms, let go once their forms are unused
// (language/detail/kept_forms.h).

namespace {

// The fewest entries at which a round runs, and when the next one is due.
constexpr std::size_t least_round = 16384;
std::size_t next_round = least_round;
std::size_t made = 0;

}  // namespace

std::size_t forms_kept() { return notes_kept() + expansions_kept() + shapes_kept(); }
std::size_t kept_entries_made() { return made; }

std::size_t let_go_of_unused_forms() {
  // Cycles that nothing holds (a named let's closure and its environment)
  // may hold forms: they go first.
  collect_cycles();
  // A round takes what it can: an expansion let go leaves its parts'
  // notes unused, a note let go its lambda forms' shapes, and so on, each
  // a pass more, up to a bound; what is left goes in a later round.
  for (int pass = 0; pass < 64; ++pass) {
    const std::size_t n = let_go_of_unused_notes() + let_go_of_unused_expansions() + let_go_of_unused_shapes();
    if (n == 0) break;
  }
  const std::size_t kept = forms_kept();
  next_round = std::max(least_round, 2 * kept);
  return kept;
}

void before_keeping_a_form() {
  ++made;
  if (forms_kept() >= next_round) [[unlikely]] let_go_of_unused_forms();
}

}  // namespace caldrakit::language_detail
