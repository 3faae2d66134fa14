// Identification of the processor and the operating system, taken from
// uname(2) on first use and kept in the library globals cpu_type, os_type,
// os_version, os_major_version, os_minor_version and os_sub_version
// (core/globals.h).  A cache holding false is empty, so a version part that
// is not a number (the third field of the release 2.2.14-5.0 is "14-5")
// leaves its cache false and is looked up again at every call.
//
// The operations carry a trailing underscore: the globals they fill have
// their names.
#pragma once

#include <string_view>

#include "core/value.h"

namespace caldrakit {

Value cpu_type_();          // the machine, as uname -m prints it
Value os_type_();           // the system name, as uname -s prints it
Value os_version_();        // the release, as uname -r prints it
Value os_major_version_();  // the release's dot-separated fields 1, 2 and 3
Value os_minor_version_();  // as decimal numbers (false when not a number)
Value os_sub_version_();

// Field n (from 1) of a text split at ".", as cut -f n -d. gives it: the
// whole text when it holds no "."; the empty string past the last field.
std::string_view release_field(std::string_view release, int n);

}  // namespace caldrakit
