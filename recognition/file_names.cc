/*
 * Formats per-frame file names: base m, frame 3 and what x give m-3-x.
 */
#include "recognition/file_names.h"

#include "core/printer.h"

namespace recognition {

std::string frame_file_name(const std::string& base, int i, const std::string& what) {
  return caldrakit::format_to_string("~a-~s-" + what, {caldrakit::Value(base), caldrakit::Value(i)});
}

}  // namespace recognition
