// Pathnames as strings: their directory and extension parts, names of
// temporary files, and whether a file can be opened for reading.  The
// file system itself (listings, links, removal) is in
// core/file_system_console_ops.cc.
#include <string>
#include <vector>

#include "core/base_ops.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/strings.h"

namespace caldrakit {

// Fills the given table with thin wrappers that hand converted arguments to the library's pathname
// functions. Strings are checked by the table's argument conversion before a body runs, so the
// bodies need no checks of their own, except for the list taken by "strip". Running it again
// replaces the entries of the same names.
void register_pathname_operations(Operations& ops) {
  ops.define("has-directory?", {"pathname"}, [](std::string p) { return has_directory_p(p); });
  ops.define("directory", {"pathname"}, [](std::string p) { return directory(p); });
  ops.define("strip-directory", {"pathname"}, [](std::string p) { return strip_directory(p); });
  ops.define("has-extension?", {"pathname"}, [](std::string p) { return has_extension_p(p); });
  ops.define("extension", {"pathname"}, [](std::string p) { return extension(p); });
  ops.define("strip-extension", {"pathname"}, [](std::string p) { return strip_extension(p); });
  ops.define("default-extension", {"pathname", "extension"}, [](std::string p, std::string e) {
    return default_extension(p, e);
  });
  ops.define("replace-extension", {"pathname", "extension"}, [](std::string p, std::string e) {
    return replace_extension(p, e);
  });
  ops.define("strip", {"pathname", "suffixes", "digits?"},
             [](OperationName self, std::string pathname, const Value& suffixes, bool digits) {
               // A const Value& parameter accepts anything, so the list check has to be made here,
               // before list_to_vector walks it.
               if (!list_p(suffixes)) runtime_error(self.upper, "Argument is not a LIST: ~s", suffixes);
               std::vector<std::string> s;
               // A suffix that is not a string stops with an error naming STRIP, before any
               // stripping; an empty list leaves s empty.
               for (const Value& x : list_to_vector(suffixes)) s.push_back(Arg<std::string>::from(x, self.upper));
               return strip(pathname, s, digits);
             });
  ops.define("directory-prefix?", {"directory", "pathname"},
             [](std::string d, std::string p) { return directory_prefix_p(d, p); });

  // Temporary files and readable files.
  ops.define("tmp", {"name"}, [](std::string n) { return tmp(n); });
  // The table keeps this pointer and reads or assigns tmp_ through it, so tmp_ must outlive the
  // entry.
  ops.define_variable("*tmp*", &tmp_);
  ops.define("can-open-file-for-input?", {"pathname"}, [](std::string p) { return can_open_file_for_input_p(p); });
}

}  // namespace caldrakit
