/*
 * Answers from uname() through two helpers that return a filled global cache at once and otherwise
 * look the value up and store it. Version parts go from the release through release_field() to a
 * decimal number.
 */
#include "core/system_id.h"

#include <sys/utsname.h>

#include <string>

#include "core/error.h"
#include "core/globals.h"
#include "core/reader.h"

namespace caldrakit {

namespace {

struct utsname system_name() {
  struct utsname u;
  if (::uname(&u) != 0) system_failure("uname");
  return u;
}

// The first line of a text, as reading back a command's output gives it.
std::string first_line(const char* text) {
  std::string s(text);
  return s.substr(0, s.find('\n'));
}

Value cached(Value& cache, std::string (*look_up)()) {
  if (cache.truthy()) return cache;
  cache = Value(look_up());
  return cache;
}

Value cached_version_part(Value& cache, int n) {
  if (cache.truthy()) return cache;
  std::string release = first_line(system_name().release);
  // release_field() returns a view into release, so that string must live until the number is
  // read.
  cache = string_to_number(release_field(release, n), 10);
  return cache;
}

}  // namespace

std::string_view release_field(std::string_view release, int n) {
  // A release of "7" therefore gives 7 as its major, minor and sub version alike.
  if (release.find('.') == std::string_view::npos) return release;
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    std::size_t dot = release.find('.', start);
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
  // With no further dot, npos - start exceeds what is left and substr() stops at the end: field 2
  // of "5.15" is "15".
  return release.substr(start, release.find('.', start) - start);
}

Value cpu_type_() {
  return cached(cpu_type, [] { return first_line(system_name().machine); });
}
Value os_type_() {
  return cached(os_type, [] { return first_line(system_name().sysname); });
}
Value os_version_() {
  return cached(os_version, [] { return first_line(system_name().release); });
}
Value os_major_version_() { return cached_version_part(os_major_version, 1); }
Value os_minor_version_() { return cached_version_part(os_minor_version, 2); }
Value os_sub_version_() { return cached_version_part(os_sub_version, 3); }

}  // namespace caldrakit
