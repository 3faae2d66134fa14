#include "core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/error.h"
#include "core/globals.h"
#include "core/stop_signals.h"

namespace caldrakit {

namespace {
[[noreturn]] void file_error(const std::string& pathname, int err) {
  runtime_error_message(ErrorKind::kFile, "FILENAME->FILE",
                        std::string(std::strerror(err)) + ": " + write_to_string(Value(pathname)));
}

void check_pathname(const std::string& p) {
  if (p == "-") panic("Invalid pathname");
}
}  // namespace

std::FILE* open_input_file(const std::string& pathname) {
  std::FILE* f = std::fopen(pathname.c_str(), "r");
  if (!f) file_error(pathname, errno);
  return f;
}

Value read_line(IStream& s) {
  std::string line;
  bool any = false;
  while (true) {
    int c = s.get();
    if (c == -1) break;
    any = true;
    if (c == '\n') return make_string(std::move(line));
    line.push_back(char(c));
  }
  if (!any) return Value::eof();
  return make_string(std::move(line));
}

std::vector<std::string> read_file_lines(const std::string& pathname) {
  std::vector<std::string> lines;
  auto drain = [&](IStream& in) {
    while (true) {
      Value l = read_line(in);
      if (eof_object_p(l)) break;
      lines.push_back(string_chars(l));
    }
  };
  if (pathname == "-") {
    drain(standard_input());
  } else {
    std::FILE* f = open_input_file(pathname);
    FileIStream in(f);
    drain(in);
    std::fclose(f);
  }
  return lines;
}

Value read_file(const std::string& pathname) {
  std::vector<Value> out;
  for (auto& l : read_file_lines(pathname)) out.push_back(make_string(std::move(l)));
  return list_from(out);
}

namespace {

// A failed write, flush or close of a file being written.
[[noreturn]] void write_error(const std::string& pathname, int err) {
  runtime_error_message(ErrorKind::kFile, "WRITE-CHAR",
      std::string(std::strerror(err)) + ": " + write_to_string(Value(pathname)));
}

// An output stream on a file being written: every failure names the file.
// It is a FileOStream, so that writers of large files can reach the FILE.
class FileWriteStream : public FileOStream {
 public:
  FileWriteStream(std::FILE* f, const std::string& pathname) : FileOStream(f), f_(f), pathname_(pathname) {}

  void flush() override {
    errno = 0;
    if (std::fflush(f_) != 0 || std::ferror(f_)) write_error(pathname_, errno ? errno : EIO);
  }
  const std::string& pathname() const { return pathname_; }

 protected:
  void put_raw(char c) override {
    if (std::fputc(static_cast<unsigned char>(c), f_) == EOF) write_error(pathname_, errno);
  }

 private:
  std::FILE* f_;
  const std::string& pathname_;
};

}  // namespace

void write_failed(OStream& out, int err) {
  if (err == 0) err = EIO;
  if (auto* file = dynamic_cast<FileWriteStream*>(&out)) write_error(file->pathname(), err);
  std::string message = std::strerror(err);
  if (auto* file = dynamic_cast<FileOStream*>(&out); file && file->file() == stdout) message += ": \"-\"";
  runtime_error_message(ErrorKind::kFile, "WRITE-CHAR", message);
}

namespace {

// ---------------------------------------------------------------------------
// Scratch files being written.  Each is registered from its creation until
// it has been renamed into place or removed, so that neither an exit (a
// run-time error inside the writer) nor SIGHUP, SIGINT or SIGTERM leaves one
// behind.
// The list changes only while those signals are blocked, so the handler
// never sees it half-changed; writing files is the business of the main
// thread.  A child made by fork leaves its parent's scratch files alone.

struct PendingScratch {
  std::string path;  // formatted before it is registered
  pid_t owner = 0;
  PendingScratch* next = nullptr;
};
PendingScratch* pending_scratch = nullptr;

void remove_pending_scratch() {
  pid_t self = ::getpid();
  for (PendingScratch* p = pending_scratch; p; p = p->next)
    if (p->owner == self) ::unlink(p->path.c_str());
}

// Async-signal-safe: unlink, then the signal's default action.
void remove_scratch_and_stop(int sig) {
  remove_pending_scratch();
  take_default_course(sig);
}

}  // namespace

namespace detail {

// A scratch file made from a mkstemp template and registered while it
// exists.  The handler for a stop signal is installed only where the signal
// still has its default action, and only for as long as the file is
// registered; a handler or SIG_IGN that the program set stays in force.
class ScratchFile {
 public:
  // fd() is negative, and error() the reason, when the file cannot be made.
  explicit ScratchFile(const std::string& template_path) {
    entry_.path = template_path;
    StopSignalsHeld held;
    fd_ = ::mkostemp(entry_.path.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      registered_ = false;
      return;
    }
    static const bool removed_at_exit = std::atexit(remove_pending_scratch) == 0;
    (void)removed_at_exit;
    entry_.owner = ::getpid();
    entry_.next = pending_scratch;
    pending_scratch = &entry_;
    handlers_.install(remove_scratch_and_stop);
  }
  ~ScratchFile() {
    if (!registered_) return;
    StopSignalsHeld held;
    ::unlink(entry_.path.c_str());
    unregister();
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }

  // 0, or the errno of a failed rename (the file then stays registered).
  int rename_to(const std::string& target) {
    StopSignalsHeld held;
    if (std::rename(entry_.path.c_str(), target.c_str()) != 0) return errno;
    unregister();
    return 0;
  }

 private:
  // With the stop signals blocked.
  void unregister() {
    for (PendingScratch** p = &pending_scratch; *p; p = &(*p)->next) {
      if (*p == &entry_) {
        *p = entry_.next;
        break;
      }
    }
    registered_ = false;
    handlers_.restore();
  }

  PendingScratch entry_;
  int fd_ = -1;
  int error_ = 0;
  bool registered_ = true;
  StopSignalHandlers handlers_;
};

}  // namespace detail

namespace {

// Where a pathname's data lives: symbolic links followed to the file they
// name, which need not exist yet.
struct WriteTarget {
  std::string path;
  bool exists = false;
  mode_t mode = 0;
};

// True for a link, fifo or device that someone else has put in a sticky
// directory that everyone may write (such as /tmp): the kernel follows such
// a link, or opens such a fifo to create a file, only for its owner or the
// directory's, and a link resolved here by hand or a file written where it
// is must be refused in the same way.
bool planted_p(const std::string& path, const struct stat& st) {
  auto slash = path.rfind('/');
  std::string where = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat dir;
  if (::stat(where.c_str(), &dir) != 0) return false;
  if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return false;
  return st.st_uid != ::geteuid() && st.st_uid != dir.st_uid;
}

// 0, or the errno of the failure.
int write_target(const std::string& pathname, WriteTarget& target) {
  std::string path = pathname;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      target = {path, false, 0};
      return 0;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && planted_p(path, st)) return EACCES;
    if (!S_ISLNK(st.st_mode)) {
      target = {path, true, st.st_mode};
      return 0;
    }
    if (links == 40) return ELOOP;
    std::vector<char> buffer(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n;
    while ((n = ::readlink(path.c_str(), buffer.data(), buffer.size())) >= ssize_t(buffer.size()))
      buffer.resize(buffer.size() * 2);
    if (n < 0) return errno;
    std::string link(buffer.data(), std::size_t(n));
    auto slash = path.rfind('/');
    if (link.starts_with('/') || slash == std::string::npos)
      path = link;
    else
      path = path.substr(0, slash + 1) + link;
  }
}

}  // namespace

ReplacingFile::ReplacingFile() = default;
ReplacingFile::~ReplacingFile() { abandon(); }

int ReplacingFile::open(const std::string& pathname) {
  abandon();
  WriteTarget target;
  if (int e = write_target(pathname, target)) return e;
  target_ = target.path;
  if (target.exists && !S_ISREG(target.mode)) {
    // A device or a fifo is written where it is; nothing could replace it.
    int fd = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    file_ = ::fdopen(fd, "w");
    if (!file_) {
      int e = errno;
      ::close(fd);
      return e;
    }
    return 0;
  }
  // The scratch file has a short name of its own beside the file, so that
  // any name that fits the directory fits it too.
  auto slash = target.path.rfind('/');
  std::string beside = slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
  auto scratch = std::make_unique<detail::ScratchFile>(beside + ".Caldrakit-XXXXXX");
  if (scratch->fd() < 0) return scratch->error();
  mode_t mode = target.mode & 07777;
  if (!target.exists) {
    // What an ordinary create would give.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // A file system without permissions refuses this; the file is still made.
  ::fchmod(scratch->fd(), mode);
  file_ = ::fdopen(scratch->fd(), "w");
  if (!file_) {
    int e = errno;
    ::close(scratch->fd());
    return e;
  }
  scratch_ = std::move(scratch);
  return 0;
}

void ReplacingFile::commit(const std::string& pathname) {
  std::FILE* f = file_;
  file_ = nullptr;
  errno = 0;
  if (std::fclose(f) != 0) write_error(pathname, errno ? errno : EIO);
  if (!scratch_) return;
  if (int e = scratch_->rename_to(target_)) file_error(pathname, e);
  scratch_.reset();
}

void ReplacingFile::abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  scratch_.reset();
}

void write_file_atomically(const std::string& pathname,
                           const std::function<void(OStream&)>& writer) {
  if (pathname == "-") {
    writer(standard_output());
    flush_stdout();
    return;
  }
  ReplacingFile out;
  if (int e = out.open(pathname)) file_error(pathname, e);
  FileWriteStream stream(out.file(), pathname);
  writer(stream);
  stream.flush();
  out.commit(pathname);
}

const char* data_file_refusal(unsigned mode) {
  if (S_ISREG(mode)) return nullptr;
  return S_ISDIR(mode) ? std::strerror(EISDIR) : "Not a regular file";
}

std::string output_file_refusal(const std::string& pathname) {
  if (pathname == "-") return "";
  struct stat st;
  if (::stat(pathname.c_str(), &st) == 0) {
    if (const char* why = data_file_refusal(st.st_mode)) return why;
  } else if (errno != ENOENT) {
    return std::strerror(errno);
  }
  ReplacingFile probe;
  if (int e = probe.open(pathname)) return std::strerror(e);
  probe.abandon();
  return "";
}

Value write_file(const Value& lines, const std::string& pathname) {
  write_file_atomically(pathname, [&](OStream& out) {
    for (Value p = lines; pair_p(p); p = cdr(p)) {
      display(car(p), out);
      out.put('\n');
    }
  });
  return kFalse;
}

Value read_object_from_file(const std::string& pathname) {
  if (pathname == "-") return read(standard_input());
  std::FILE* f = open_input_file(pathname);
  FileIStream in(f);
  Value v = read(in);
  std::fclose(f);
  return v;
}

void write_object_to_file(const Value& v, const std::string& pathname) {
  write_file_atomically(pathname, [&](OStream& out) {
    pretty_write(v, out);
    out.put('\n');
  });
}

bool has_directory_p(const std::string& p) {
  check_pathname(p);
  return p.find('/') != std::string::npos;
}

std::string directory(const std::string& p) {
  check_pathname(p);
  auto i = p.rfind('/');
  if (i == std::string::npos) panic("No directory");
  return p.substr(0, i);
}

std::string strip_directory(const std::string& p) {
  check_pathname(p);
  auto i = p.rfind('/');
  return i == std::string::npos ? p : p.substr(i + 1);
}

std::string strip(const std::string& pathname, const std::vector<std::string>& suffixes, bool digits) {
  std::string name = pathname;
  for (;;) {
    if (has_extension_p(name)) {
      name = strip_extension(name);
    } else if (has_directory_p(name)) {
      name = strip_directory(name);
    } else if (digits && !name.empty() && name.back() >= '0' && name.back() <= '9') {
      name.pop_back();
    } else {
      bool stripped = false;
      for (const std::string& s : suffixes) {
        std::string tail = "-" + s;
        if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
          name.erase(name.size() - tail.size());
          stripped = true;
          break;
        }
      }
      if (!stripped) return name;
    }
  }
}

bool has_extension_p(const std::string& p) {
  check_pathname(p);
  for (std::size_t i = p.size(); i-- > 0;) {
    if (p[i] == '/') return false;
    if (p[i] == '.') return true;
  }
  return false;
}

std::string extension(const std::string& p) {
  if (!has_extension_p(p)) panic("No extension");
  std::string last = strip_directory(p);
  return last.substr(last.find('.') + 1);
}

std::string strip_extension(const std::string& p) {
  check_pathname(p);
  for (std::size_t i = p.size(); i-- > 0;) {
    if (p[i] == '/') return p;
    if (p[i] == '.') return p.substr(0, i);
  }
  return p;
}

std::string default_extension(const std::string& p, const std::string& ext) {
  return has_extension_p(p) ? p : p + "." + ext;
}

std::string replace_extension(const std::string& p, const std::string& ext) {
  return strip_extension(p) + "." + ext;
}

std::string tmp(const std::string& name) { return tmp_ + "/" + name; }

bool can_open_file_for_input_p(const std::string& p) {
  if (p == "-") return true;
  std::FILE* f = std::fopen(p.c_str(), "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace caldrakit
