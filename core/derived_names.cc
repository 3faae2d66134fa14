/*
 * Joins a base, a suffix and an extension into one pathname, reserving the full length beforehand.
 */
#include "core/derived_names.h"

namespace caldrakit {

std::string derived_pathname(const std::string& base, const std::string& suffix, const std::string& extension) {
  std::string out;
  out.reserve(base.size() + suffix.size() + 1 + extension.size());
  out += base;
  out += suffix;
  out += '.';
  out += extension;
  return out;
}

}  // namespace caldrakit
