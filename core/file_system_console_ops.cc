// The file-system operations in the console: existence and listings, the
// fields of a file's listing line, links, directories, fifos, removal,
// comparison of contents and compressed files.  Each takes its pathname as
// one string and hands it to the system as one argument (core/file_system.h:
// system calls, or a program started with an argument vector), so no
// character of a pathname is ever read by a shell.
#include <span>
#include <string>

#include "core/file_system.h"
#include "core/operations.h"

namespace caldrakit {

void register_file_system_operations(Operations& ops) {
  ops.define("quotify", {"pathname"}, [](std::string p) { return quotify(p); });
  ops.define("file-exists?", {"pathname"}, [](std::string p) { return file_exists_p(p); });
  ops.define("directory-list", {"pathname"}, [](std::string p) { return directory_list(p); });
  ops.define("recursive-directory-list", {"pathname"}, [](std::string p) { return recursive_directory_list(p); });
  ops.define_raw("file-info", {"pathname", "numeric?"}, 1, 2, [](OperationName self, std::span<const Value> a) {
    std::string p = Arg<std::string>::from(a[0], self.upper);
    return make_string(file_info(p, a.size() > 1 && a[1].truthy()));
  });

  // The fields of the listing line.
  ops.define("file-permission-flags", {"pathname"}, [](std::string p) { return file_permission_flags(p); });
  ops.define("directory?", {"pathname"}, [](std::string p) { return directory_p(p); });
  ops.define("symlink?", {"pathname"}, [](std::string p) { return symlink_p(p); });
  ops.define("file?", {"pathname"}, [](std::string p) { return file_p(p); });
  ops.define("file-number-of-links", {"pathname"}, [](std::string p) { return file_number_of_links(p); });
  ops.define("file-userid", {"pathname"}, [](std::string p) { return file_userid(p); });
  ops.define("file-uid", {"pathname"}, [](std::string p) { return file_uid(p); });
  ops.define("file-groupid", {"pathname"}, [](std::string p) { return file_groupid(p); });
  ops.define("file-gid", {"pathname"}, [](std::string p) { return file_gid(p); });
  ops.define("file-length", {"pathname"}, [](std::string p) { return file_length(p); });
  ops.define("file-mtime-month", {"pathname"}, [](std::string p) { return file_mtime_month(p); });
  ops.define("file-mtime-date", {"pathname"}, [](std::string p) { return file_mtime_date(p); });
  ops.define("file-mtime-time/year", {"pathname"}, [](std::string p) { return file_mtime_time_year(p); });
  ops.define("symlink-target", {"pathname"}, [](std::string p) { return symlink_target(p); });

  // Making and removing.
  ops.define("symlink", {"target", "link"}, [](std::string t, std::string l) { symlink(t, l); });
  ops.define("mkdir", {"pathname"}, [](std::string p) { mkdir(p); });
  ops.define("rm", {"pathname"}, [](std::string p) { rm(p); });
  ops.define("mkfifo", {"pathname"}, [](std::string p) { mkfifo(p); });
  ops.define("create-directory-and-parents-if-necessary", {"pathname"},
             [](std::string p) { create_directory_and_parents_if_necessary(p); });

  ops.define("same-contents?", {"pathname1", "pathname2"},
             [](std::string a, std::string b) { return same_contents_p(a, b); });

  // Compressed files; compress and uncompress give the program's wait status.
  ops.define("compressed?", {"pathname"}, [](std::string p) { return compressed_p(p); });
  ops.define("compressed", {"pathname"}, [](std::string p) { return compressed(p); });
  ops.define("compress", {"pathname"}, [](std::string p) { return compress(p); });
  ops.define("uncompress", {"pathname"}, [](std::string p) { return uncompress(p); });
}

}  // namespace caldrakit
