/*
 * Compares and reverses text and splits it into fields at white space. The three field functions
 * share whitespace_p() and pass over leading, repeated and trailing white space alike, so
 * field_ref() accepts just the numbers 0 to number_of_fields() - 1.
 */
#include "core/strings.h"

#include "core/error.h"

namespace caldrakit {

bool prefix_p(std::string_view p, std::string_view s) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

bool suffix_p(std::string_view p, std::string_view s) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string string_reverse(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

bool directory_prefix_p(std::string_view d, std::string_view p) {
  if (p == d) return true;
  // The size test comes first so that p[d.size()] is in range; "a/b" covers "a/b/c" but not
  // "a/bc".
  return p.size() > d.size() && prefix_p(d, p) && p[d.size()] == '/';
}

bool whitespace_p(char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::int64_t number_of_fields(std::string_view s) {
  std::int64_t n = 0;
  bool after_white = true;
  for (char c : s) {
    bool white = whitespace_p(c);
    // A field counts at its first character, so " ab c" gives 2 and blank text 0.
    if (!white && after_white) ++n;
    after_white = white;
  }
  return n;
}

std::string field_ref(std::string_view s, std::int64_t n) {
  std::size_t i = 0;
  auto skip_white = [&] {
    while (i < s.size() && whitespace_p(s[i])) ++i;
  };
  auto skip_field = [&] {
    while (i < s.size() && !whitespace_p(s[i])) ++i;
  };
  // The walk runs off the end of the string when there is no field n.
  auto off_the_end = [] { runtime_error("CAR", "Argument not a PAIR: ~s", kNil); };
  if (n < 0) off_the_end();
  skip_white();
  for (; n > 0; --n) {
    if (i == s.size()) off_the_end();
    skip_field();
    skip_white();
  }
  // For "a b " and n = 2 the loop passes both fields and the last space, and ends here.
  if (i == s.size()) off_the_end();
  std::size_t start = i;
  skip_field();
  return std::string(s.substr(start, i - start));
}

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && whitespace_p(s[i])) ++i;
    if (i == s.size()) return out;
    std::size_t start = i;
    while (i < s.size() && !whitespace_p(s[i])) ++i;
    out.emplace_back(s.substr(start, i - start));
  }
}

}  // namespace caldrakit
