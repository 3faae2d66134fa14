#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

namespace {
[[noreturn]] void file_error(const std::string& pathname, int err) {
  runtime_error_message("FILENAME->FILE",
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

void write_file_atomically(const std::string& pathname,
                           const std::function<void(OStream&)>& writer) {
  if (pathname == "-") {
    writer(standard_output());
    standard_output().flush();
    return;
  }
  std::string dir = ".";
  auto slash = pathname.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : pathname.substr(0, slash);
  std::string base = slash == std::string::npos ? pathname : pathname.substr(slash + 1);
  std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) file_error(pathname, errno);
  std::string temp_name(name.data());
  // Keep the permissions an ordinary create would give.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* f = ::fdopen(fd, "w");
  if (!f) {
    int e = errno;
    ::close(fd);
    ::unlink(temp_name.c_str());
    file_error(pathname, e);
  }
  // A write failure inside the writer ends the process through the stream's
  // run-time error; remove the scratch file first.
  struct Guard {
    std::string name;
    bool armed = true;
    ~Guard() {
      if (armed) ::unlink(name.c_str());
    }
  };
  static std::vector<std::string>* pending = new std::vector<std::string>();
  pending->push_back(temp_name);
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit([] {
      for (auto& n : *pending) ::unlink(n.c_str());
    });
  }
  Guard guard{temp_name};
  {
    FileOStream out(f);
    writer(out);
  }
  bool failed = std::fflush(f) != 0 || std::ferror(f);
  int e = errno;
  if (std::fclose(f) != 0 && !failed) {
    failed = true;
    e = errno;
  }
  if (failed) file_error(pathname, e);
  if (std::rename(temp_name.c_str(), pathname.c_str()) != 0) file_error(pathname, errno);
  guard.armed = false;
  pending->pop_back();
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
