// What the evaluator keeps beside the forms it evaluates, found through a
// form's address (kept_forms.cc): the notes of direct forms (direct.cc),
// the expansions of do and quasiquote (expansions.cc) and the shapes of
// lambda forms (closures.cc).  Each entry holds its form, so that the
// address stays the form's while the entry lives.
//
// An entry lives as long as its form is in use: once nothing but the
// tables' own entries holds the form (its count is the number of entries
// under it), no evaluation can reach the form again, and the entry goes.
// Nothing an entry keeps holds its own form (a tree of a lambda form
// refers to it by address), so a form that only the tables hold is seen
// as such; what an entry let go held may leave other forms unused in their
// turn, which the same round takes too, as it takes the cycles of values
// that nothing holds (which may hold forms) first.  The round runs when the entries
// have doubled since the last one left (and at least a few thousand are
// kept), so that what is in use is never taken apart or expanded again,
// however many forms there are, and what is not is given back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value.h"

namespace caldrakit::language_detail {

// The entry of a form in each table, and its entries taken out of the
// table for the forms that `form_unused` says of (the number taken out).
bool note_kept(const Object* form);
bool expansion_kept(const Object* form);
bool shape_kept(const Object* form);
std::size_t notes_kept();
std::size_t expansions_kept();
std::size_t shapes_kept();
std::size_t let_go_of_unused_notes();
std::size_t let_go_of_unused_expansions();
std::size_t let_go_of_unused_shapes();

// Whether nothing but the tables' entries holds the form.
inline bool form_unused(const Object* form) {
  return form->refcount == std::uint32_t(note_kept(form)) + std::uint32_t(expansion_kept(form)) +
                               std::uint32_t(shape_kept(form));
}

// Called by a table before it adds an entry: runs the round of letting go
// when it is due.
void before_keeping_a_form();

// Runs the round now (for a test); the entries kept after it.
std::size_t let_go_of_unused_forms();

// The entries kept in all, and the entries made since the program started
// (a note, an expansion or a shape made anew counts once).
std::size_t forms_kept();
std::size_t kept_entries_made();

}  // namespace caldrakit::language_detail
