/*
 * Implements records as vectors headed by a type symbol, with field i in element i + 1. Each
 * access first checks the shape with is and panics with a text the constructor prepared for that
 * field, so the three lists of texts run parallel to the fields.
 */
#include "core/record.h"

#include "core/error.h"
#include "core/trail.h"

namespace caldrakit {

namespace {
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}
}  // namespace

std::string record_accessor_error(const std::string& record, const std::string& field, int kind) {
  std::string base = upper(record + "-" + field);
  switch (kind) {
    case 0:
      return base + " error";
    case 1:
      return "SET-" + base + "! error";
    default:
      return "LOCAL-SET-" + base + "! error";
  }
}

RecordType::RecordType(std::string name, std::initializer_list<const char*> fields)
    : name_(std::move(name)), symbol_(intern(upper(name_))) {
  for (const char* f : fields) {
    fields_.emplace_back(f);
    get_errors_.push_back(record_accessor_error(name_, f, 0));
    set_errors_.push_back(record_accessor_error(name_, f, 1));
    local_errors_.push_back(record_accessor_error(name_, f, 2));
  }
}

bool RecordType::is(const Value& v) const {
  if (!vector_p(v)) return false;
  const auto& e = vector_elements(v);
  // The size test comes first, so e[0] exists when it is compared. A vector built elsewhere with
  // the same head and length also passes.
  return e.size() == fields_.size() + 1 && e[0] == symbol_;
}

Value RecordType::make(std::vector<Value> fields) const {
  fields.insert(fields.begin(), symbol_);
  return make_vector(std::move(fields));
}

const Value& RecordType::get(const Value& r, std::size_t field) const {
  if (!is(r)) panic("~a", get_errors_[field]);
  return vector_elements(r)[field + 1];
}

void RecordType::set(const Value& r, std::size_t field, Value v) const {
  if (!is(r)) panic("~a", set_errors_[field]);
  vector_elements(r)[field + 1] = std::move(v);
}

void RecordType::local_set(const Value& r, std::size_t field, Value v) const {
  if (!is(r)) panic("~a", local_errors_[field]);
  // Unlike set, this goes through local_vector_set, so backtracking can undo the change.
  local_vector_set(r, std::int64_t(field + 1), std::move(v));
}

}  // namespace caldrakit
