/*
 * Answers questions about files and changes them, partly by system calls and partly by running
 * programs such as ls, rm and compress. The accessors for owner, length, times and the like share
 * one path: field_of calls file_info, which checks the pathname and has listing_line run ls, and
 * field_ref picks one field of the line. run waits for its program to end, so the scratch files
 * that caught the output can be read as soon as it returns. compress and uncompress hand back the
 * wait status, while rm panics on one that is not zero.
 */
#include "core/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/reader.h"
#include "core/strings.h"

extern char** environ;

namespace caldrakit {

namespace {

// ld takes "-" as standard input; the functions that need a real directory entry turn the name
// down here before they touch the file system.
void refuse_standard_stream(const std::string& pathname) {
  if (pathname == "-") panic("Invalid pathname");
}

// ---------------------------------------------------------------------------
// Running programs.

// A scratch file in tmp_ that no name refers to: it goes away with the
// descriptor, whatever way the process takes.
class ScratchFile {
 public:
  ScratchFile() {
    std::string name = tmp("Caldrakit.XXXXXX");
    // mkstemp writes the name it chose over the X's, so it needs a writable copy that ends in a
    // null byte.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    fd_ = ::mkstemp(buffer.data());
    if (fd_ < 0) system_failure("Can't make a scratch file in " + tmp_);
    ::unlink(buffer.data());
  }
  ~ScratchFile() { ::close(fd_); }
  // A copy would hold the same descriptor, and the two destructors would close it twice.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  int fd() const { return fd_; }

  // What the program wrote, as lines (a last line without a line feed still
  // counts).
  std::vector<std::string> lines() const {
    std::string text;
    char buffer[4096];
    // The program wrote through a duplicate of this descriptor, which shares its file offset, so
    // the offset stands at the end of the output and has to go back to 0.
    if (::lseek(fd_, 0, SEEK_SET) < 0) system_failure("Can't read a scratch file");
    while (true) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        system_failure("Can't read a scratch file");
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> result;
    std::size_t start = 0;
    // "a\nb" gives "a" and "b". "a\n" gives only "a", since start is then 2, the size of the text;
    // an empty file gives no lines.
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      result.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }

 private:
  int fd_ = -1;
};

// The environment of the programs we run: ours, in the C locale, without
// the settings that change the look of a listing.
std::vector<std::string> program_environment() {
  // The "=" ends each name, so that a prefix test matches whole names: "LANG=" does not match
  // "LANGUAGE=en", which needs an entry of its own.
  static const char* const dropped[] = {"LANG=", "LANGUAGE=", "TIME_STYLE=", "QUOTING_STYLE=",
                                        "BLOCK_SIZE=", "LS_BLOCK_SIZE=", "POSIXLY_CORRECT="};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // This drops an inherited LC_ALL too, so the one added after the loop is the only one.
    if (entry.starts_with("LC_")) continue;
    if (std::any_of(std::begin(dropped), std::end(dropped), [&](const char* d) { return entry.starts_with(d); }))
      continue;
    env.emplace_back(entry);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

struct Redirect {
  int child_fd;
  int fd;  // -1: /dev/null
};

// Starts the program (found on the command search path unless the name has
// a "/") and waits for it.  The result is the wait status; a program that
// cannot be started counts as exit code 127, as the shell reports it.
int run(const std::vector<std::string>& argv, const std::vector<Redirect>& redirects = {}) {
  // Output still in our buffer has to go out before the program writes to the same standard
  // output, or the two would appear in the wrong order.
  flush_stdout();
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The strings are complete before pointers to them are taken: a vector that grows moves its
  // strings and would leave the pointers dangling. They have to live until the spawn call returns.
  std::vector<std::string> env_strings = program_environment();
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const auto& r : redirects) {
    if (r.fd < 0)
      posix_spawn_file_actions_addopen(&actions, r.child_fd, "/dev/null", O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&actions, r.fd, r.child_fd);
  }
  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // A wait status keeps the exit code in its second byte, so 127 << 8 = 32512 looks to callers
  // like a program that exited with 127.
  if (rc != 0) return 127 << 8;
  int status = 0;
  // A signal can interrupt the wait while the program still runs; only another error is a failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) system_failure("waitpid");
  }
  return status;
}

// The long listing line of ls -l -d (-n -d when numeric).  Anything on
// standard error, or no line, means the listing went wrong.
std::string listing_line(const std::string& pathname, bool numeric) {
  ScratchFile out, err;
  std::string ls = system_v_p ? "ls" : "/usr/5bin/ls";
  // "-d" lists a directory itself and not its contents; "--" keeps a pathname that begins with "-"
  // from being taken as an option.
  int status = run({ls, numeric ? "-n" : "-l", "-d", "--", pathname}, {{1, out.fd()}, {2, err.fd()}});
  std::vector<std::string> lines = out.lines();
  if (status != 0 || !err.lines().empty() || lines.empty()) fuck_up();
  return lines.front();
}

// Fields count from 0: in "-rw-r--r-- 1 root staff 120 May 4 10:15 notes", field 0 is the flags, 2
// the owner, 4 the length and 5 the month.
std::string field_of(const std::string& pathname, int n, bool numeric = false) {
  return field_ref(file_info(pathname, numeric), n);
}

// True for an integer, or a floating-point number equal to its rounding.
bool integral_number_p(const Value& x) {
  if (integer_p(x)) return true;
  // For 3.0 the floor of 3.5 is 3, equal; for 2.5 the floor of 3.0 is 3, not equal.
  return flonum_p(x) && flonum_value(x) == std::floor(flonum_value(x) + 0.5);
}

struct stat lstat_of(const std::string& pathname) {
  struct stat st;
  if (::lstat(pathname.c_str(), &st) != 0) fuck_up();
  return st;
}

// The kind of file, after file_info's checks.
mode_t kind_of(const std::string& pathname) {
  refuse_standard_stream(pathname);
  if (!file_exists_p(pathname)) panic("Can't get info for nonexistent file");
  // lstat describes a symbolic link itself, so a link to a directory satisfies symlink_p and not
  // directory_p.
  return lstat_of(pathname).st_mode & S_IFMT;
}

std::string joined(const std::string& directory_path, const char* name) {
  // Avoids a doubled slash: "/" and "tmp" give "/tmp", not "//tmp". An empty directory path gives
  // "/tmp" as well.
  if (!directory_path.empty() && directory_path.back() == '/') return directory_path + name;
  return directory_path + "/" + name;
}

// The entries of a directory other than "." and "..", in the order the
// system reads them; nullopt-like failure is reported by the caller.
bool read_directory(const std::string& pathname, std::vector<std::string>& names) {
  DIR* d = ::opendir(pathname.c_str());
  if (!d) return false;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // therefore cleared before each call, and read before closedir can change it.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    errno = 0;
  }
  bool ok = errno == 0;
  ::closedir(d);
  return ok;
}

// Adds a path before what lies below it. Links are listed but not followed, so a link to a
// directory above cannot make the walk endless. Each directory is closed before the recursion, so
// open descriptors do not pile up with depth.
void walk(const std::string& pathname, std::vector<Value>& out) {
  out.push_back(make_string(pathname));
  struct stat st;
  if (::lstat(pathname.c_str(), &st) != 0) fuck_up();
  if (!S_ISDIR(st.st_mode)) return;
  std::vector<std::string> names;
  if (!read_directory(pathname, names)) fuck_up();
  for (const auto& name : names) walk(joined(pathname, name.c_str()), out);
}

std::string last_component(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "a/b//" has become "a/b" and gives "b". "/" keeps its slash above and gives an empty string.
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Makes one shell word. A single quote cannot stand inside single quotes, so each one closes the
// quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quotify(const std::string& pathname) {
  std::string word = "'";
  for (char c : pathname) {
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  return word + "'";
}

bool file_exists_p(const std::string& pathname) {
  refuse_standard_stream(pathname);
  struct stat st;
  // With lstat a dangling symbolic link counts as existing. Only ENOENT means absent; any other
  // error, such as a directory that may not be searched, ends in fuck_up.
  if (::lstat(pathname.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  fuck_up();
}

Value directory_list(const std::string& pathname) {
  struct stat st;
  // stat follows links, so a link to a directory lists that directory's entries. The names come
  // back bare and in byte order, without the directory in front.
  if (::stat(pathname.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      // A dangling symbolic link is still listed by its name.
      if (::lstat(pathname.c_str(), &st) == 0) return list({Value(pathname)});
      return kNil;
    }
    fuck_up();
  }
  if (!S_ISDIR(st.st_mode)) return list({Value(pathname)});
  std::vector<std::string> names;
  if (!read_directory(pathname, names)) fuck_up();
  std::sort(names.begin(), names.end());
  std::vector<Value> values;
  for (const auto& n : names) values.push_back(make_string(n));
  return list_from(values);
}

Value recursive_directory_list(const std::string& pathname) {
  refuse_standard_stream(pathname);
  if (!file_exists_p(pathname)) panic("Can't get recursive directory list for nonexistent file");
  std::vector<Value> paths;
  walk(pathname, paths);
  return list_from(paths);
}

std::string file_info(const std::string& pathname, bool numeric) {
  refuse_standard_stream(pathname);
  if (!file_exists_p(pathname)) panic("Can't get info for nonexistent file");
  return listing_line(pathname, numeric);
}

std::string file_permission_flags(const std::string& pathname) { return field_of(pathname, 0); }

Value file_number_of_links(const std::string& pathname) { return string_to_number(field_of(pathname, 1)); }

Value file_userid(const std::string& pathname) {
  std::string owner = field_of(pathname, 2);
  // ls prints the number where the system has no name for the owner, so a numeric field means
  // there is no userid to return.
  if (integral_number_p(string_to_number(owner))) panic("Can't get userid");
  return make_string(owner);
}

Value file_uid(const std::string& pathname) {
  Value uid = string_to_number(field_of(pathname, 2, true));
  if (!integral_number_p(uid)) panic("Can't get uid");
  return uid;
}

Value file_groupid(const std::string& pathname) {
  std::string group = field_of(pathname, 3);
  if (integral_number_p(string_to_number(group))) panic("Can't get groupid");
  return make_string(group);
}

Value file_gid(const std::string& pathname) {
  Value gid = string_to_number(field_of(pathname, 3, true));
  if (!integral_number_p(gid)) panic("Can't get gid");
  return gid;
}

Value file_length(const std::string& pathname) { return string_to_number(field_of(pathname, 4)); }

Value file_mtime_month(const std::string& pathname) {
  std::string month = field_of(pathname, 5);
  Value position = kFalse;
  std::int64_t i = 0;
  for (const Value* p = &month_names(); pair_p(*p); p = &cdr(*p), ++i) {
    if (string_chars(car(*p)) == month) {
      // The index counts from 0 and the month from 1: a match at index 2 gives 3.
      position = make_integer(i);
      break;
    }
  }
  return add(position, Value(1));  // no position is the arithmetic's error
}

Value file_mtime_date(const std::string& pathname) { return string_to_number(field_of(pathname, 6)); }

// ls shows a time of day for a recent file and a year for others, so the result can have either
// form.
std::string file_mtime_time_year(const std::string& pathname) { return field_of(pathname, 7); }

bool directory_p(const std::string& pathname) { return kind_of(pathname) == S_IFDIR; }
bool symlink_p(const std::string& pathname) { return kind_of(pathname) == S_IFLNK; }
bool file_p(const std::string& pathname) { return kind_of(pathname) == S_IFREG; }

std::string symlink_target(const std::string& pathname) {
  if (!symlink_p(pathname)) panic("Not a link");
  std::vector<char> buffer(256);
  while (true) {
    ssize_t n = ::readlink(pathname.c_str(), buffer.data(), buffer.size());
    if (n < 0) fuck_up();
    // readlink cuts a long target without an error and adds no null byte. A completely filled
    // buffer may thus be a cut one: a target of 256 bytes is read again with room for 512.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

void symlink(const std::string& target, const std::string& link) {
  if (target == "-" || link == "-") panic("Invalid pathname");
  std::string where = link;
  struct stat st;
  // An existing directory as link receives the new link inside it, under the target's last
  // component: target "/a/b" and link "d" make "d/b".
  if (!link.empty() && ::stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    where = joined(link, last_component(target).c_str());
  if (::symlink(target.c_str(), where.c_str()) != 0) panic("SYMLINK failed");
}

void mkdir(const std::string& pathname) {
  // The :: reaches the system call; a bare mkdir would name this function. The process's umask
  // takes permissions away from 0777.
  if (::mkdir(pathname.c_str(), 0777) != 0) panic("MKDIR failed");
}

void rm(const std::string& pathname) {
  // With -f a path that does not exist is no error, so removing it twice does not panic.
  if (run({"rm", "-r", "-f", "--", pathname}) != 0) panic("RM failed");
}

void mkfifo(const std::string& pathname) {
  if (::mkfifo(pathname.c_str(), 0666) != 0) panic("MKFIFO failed");
}

namespace {
// Makes the directory d where it is missing, those above it first.  A
// relative d ends at its first component, made in the working directory; a
// link to a directory counts as the directory.
void make_directory_and_parents(std::string d) {
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d.empty() || d == "/") return;
  struct stat st;
  // lstat finds a dangling link too; the stat that follows then fails and the panic names the
  // link, instead of a later mkdir failing on it.
  if (::lstat(d.c_str(), &st) == 0) {
    if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) panic("~a exists but is not a directory", d);
    return;
  }
  // Not a directory: a component above is a plain file, which the
  // recursion names.
  if (errno != ENOENT && errno != ENOTDIR) fuck_up();
  std::size_t slash = d.rfind('/');
  if (slash != std::string::npos) make_directory_and_parents(d.substr(0, slash));
  // The parents exist by now: for "a/b/c" the recursion goes down to "a", and the directories are
  // made as "a", "a/b", "a/b/c".
  mkdir(d);
}
}  // namespace

void create_directory_and_parents_if_necessary(const std::string& pathname) {
  make_directory_and_parents(directory(pathname));
}

bool same_contents_p(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") panic("Invalid pathname");
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  int fb = fa < 0 ? -1 : ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  // The descriptors are closed first because panic throws, rather than exits, when panic_p is
  // false.
  auto failed = [&] {
    if (fa >= 0) ::close(fa);
    if (fb >= 0) ::close(fb);
    panic("SAME-CONTENTS? failed");
  };
  if (fa < 0 || fb < 0) failed();
  // Reads up to `size` bytes, fewer only at the end of the file.
  auto fill = [&](int fd, char* buffer, std::size_t size) -> std::size_t {
    std::size_t got = 0;
    // read may return less than asked before the end of the file. Without the loop, equal files
    // could yield blocks of different sizes and be taken as different.
    while (got < size) {
      ssize_t n = ::read(fd, buffer + got, size - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        failed();
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  };
  std::vector<char> ba(65536), bb(65536);
  bool same = true;
  while (true) {
    std::size_t na = fill(fa, ba.data(), ba.size());
    std::size_t nb = fill(fb, bb.data(), bb.size());
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) {
      same = false;
      break;
    }
    // A short block marks the end of both files, as na equals nb here. Files of exactly 65536
    // bytes take one more round, which reads 0 bytes from each.
    if (na < ba.size()) break;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

bool compressed_p(const std::string& pathname) {
  refuse_standard_stream(pathname);
  // Checked before the unsigned subtraction below, which would wrap; the message shows the signed
  // index, -1 for a name of 1 byte.
  if (pathname.size() < 2)
    runtime_error("STRING-REF", "Argument is out of range: ~s", make_integer(static_cast<std::int64_t>(pathname.size()) - 2));
  return pathname.compare(pathname.size() - 2, 2, ".Z") == 0;
}

std::string compressed(const std::string& pathname) {
  refuse_standard_stream(pathname);
  return pathname + ".Z";
}

// The result is the raw wait status, not the exit code: an exit with 1 comes back as 256.
int compress(const std::string& pathname) {
  refuse_standard_stream(pathname);
  return run({"compress", "-f", "--", pathname});
}

int uncompress(const std::string& pathname) {
  refuse_standard_stream(pathname);
  return run({"uncompress", "--", pathname});
}

void ld(const std::string& pathname, const std::function<void(const Value&)>& evaluate) {
  auto load = [&](IStream& s) {
    // Each value is evaluated before the next is read, so evaluation has taken effect by the time
    // the following text is parsed.
    for (Value v = read(s); !eof_object_p(v); v = read(s))
      if (evaluate) evaluate(v);
  };
  // Standard input is read as it is, without a default extension, and is left open.
  if (pathname == "-") {
    load(standard_input());
    return;
  }
  std::FILE* f = open_input_file(default_extension(pathname, "sc"));
  FileIStream s(f);
  load(s);
  std::fclose(f);
}

}  // namespace caldrakit
