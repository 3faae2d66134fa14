// The undo trail of backtrackable assignment.
//
// A backtrackable assignment reads the location's present value, pushes an
// undo record (the location and that value) and then writes the new value.
// Choice points and search forms remember a mark and undo back to it; the
// search forms themselves live with the nondeterministic search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/value.h"

namespace caldrakit {

struct UndoRecord {
  enum class Kind : std::uint8_t { Car, Cdr, StringChar, VectorElement, Native };
  Kind kind;
  Value location;
  std::size_t index = 0;
  Value old;
  std::function<void()> native_undo;  // for typed locations outside values
};

std::vector<UndoRecord>& trail();
inline std::size_t trail_mark() { return trail().size(); }
// Undoes every record newer than `mark`, newest first.
void undo_trail_to(std::size_t mark);
// Drops every record newer than `mark` without undoing it (the assignments
// stay in force).
void drop_trail_to(std::size_t mark);

void local_set_car(const Value& pair, Value v);
void local_set_cdr(const Value& pair, Value v);
void local_string_set(const Value& string, std::int64_t index, Value character);
void local_vector_set(const Value& vector, std::int64_t index, Value v);

// Backtrackable assignment of a typed location: `undo` restores it.
void push_native_undo(std::function<void()> undo);

}  // namespace caldrakit
