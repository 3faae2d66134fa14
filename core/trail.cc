/*
 * Saves the old contents of pairs, strings and vectors before overwriting them, so that a search
 * can put them back. Each local_ setter reads the old value, pushes a record and then writes.
 * undo_trail_to replays the records and drop_trail_to forgets them, both on the single vector that
 * trail() returns.
 */
#include "core/trail.h"

#include "core/error.h"

namespace caldrakit {

// Allocated once and never deleted, so no destructor touches the recorded values at process exit.
std::vector<UndoRecord>& trail() {
  static auto* t = new std::vector<UndoRecord>();
  return *t;
}

namespace {
// Uses the plain setters, since the local_ ones would push new records while undoing.
void undo(UndoRecord& r) {
  switch (r.kind) {
    case UndoRecord::Kind::Car:
      set_car(r.location, std::move(r.old));
      break;
    case UndoRecord::Kind::Cdr:
      set_cdr(r.location, std::move(r.old));
      break;
    case UndoRecord::Kind::StringChar:
      string_chars_mut(r.location)[r.index] = static_cast<char>(r.old.char_value());
      break;
    case UndoRecord::Kind::VectorElement:
      vector_set(r.location, std::int64_t(r.index), std::move(r.old));
      break;
    case UndoRecord::Kind::Native:
      r.native_undo();
      break;
  }
}
}  // namespace

void undo_trail_to(std::size_t mark) {
  auto& t = trail();
  while (t.size() > mark) {
    // Moved out and popped first: a native undo may itself push records and so reallocate the
    // vector.
    UndoRecord r = std::move(t.back());
    t.pop_back();
    undo(r);
  }
}

void drop_trail_to(std::size_t mark) {
  auto& t = trail();
  // Without the test, a mark above the size would make resize add blank records.
  if (t.size() > mark) t.resize(mark);
}

void local_set_car(const Value& pair, Value v) {
  Value old = car(pair);
  trail().push_back({UndoRecord::Kind::Car, pair, 0, std::move(old), {}});
  set_car(pair, std::move(v));
}

void local_set_cdr(const Value& pair, Value v) {
  Value old = cdr(pair);
  trail().push_back({UndoRecord::Kind::Cdr, pair, 0, std::move(old), {}});
  set_cdr(pair, std::move(v));
}

void local_string_set(const Value& string, std::int64_t index, Value character) {
  std::string& chars = string_chars_mut(string);
  if (index < 0 || std::size_t(index) >= chars.size())
    runtime_error("STRING-SET!", "Argument is out of range: ~s", Value(static_cast<long long>(index)));
  if (!char_p(character)) runtime_error("STRING-SET!", "Argument is not a CHARACTER: ~s", character);
  // Through unsigned char, so that byte 0xE9 is recorded as 233 and not as a negative number.
  Value old = Value::character(static_cast<unsigned char>(chars[index]));
  trail().push_back({UndoRecord::Kind::StringChar, string, std::size_t(index), old, {}});
  chars[index] = static_cast<char>(character.char_value());
}

void local_vector_set(const Value& vector, std::int64_t index, Value v) {
  // vector_ref rejects a bad index before anything is recorded.
  Value old = vector_ref(vector, index);
  trail().push_back({UndoRecord::Kind::VectorElement, vector, std::size_t(index), std::move(old), {}});
  vector_set(vector, index, std::move(v));
}

void push_native_undo(std::function<void()> undo_fn) {
  trail().push_back({UndoRecord::Kind::Native, Value(), 0, Value(), std::move(undo_fn)});
}

}  // namespace caldrakit
