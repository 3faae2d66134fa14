// Preloaded into the interactive program by the export's interruption
// tests: stops the program at a chosen rename of an export, as a user's
// signal or a kill at that moment would.
//
//   EXPORT_STOP="put N SIGNAL"    at the Nth file of the export put in place
//   EXPORT_STOP="write N SIGNAL"  at the Nth file written into the export's
//                                 hidden directory
//
// N is a number from 1, or, for "put", "middle" or "last" of the files the
// hidden directory holds when the first is put in place.  SIGNAL is KILL,
// INT, TERM or HUP, sent to the whole process before the rename; after any
// but KILL the rename goes on.  EXPORT_STOP_LOG names a file that is told
// "put|write N of TOTAL SIGNAL" when the signal is sent.
//
//   EXPORT_STAGES_LOG=FILE        each time an export makes its hidden
//                                 directory, FILE is told how many hidden
//                                 directories of the name are there already
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether `path` is inside an export's hidden directory (".NAME.export-XXXXXX/").
bool staged_p(const char* path) {
  const char* at = std::strstr(path, ".export-");
  return at != nullptr && std::strchr(at, '/') != nullptr;
}

std::size_t entries_beside(const char* path) {
  std::string dir(path);
  dir.erase(dir.rfind('/'));
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    ::closedir(d);
  }
  return n;
}

struct Stop {
  bool put = false;
  std::string at;
  int sig = 0;
  std::string name;
};

const Stop* stop() {
  static const Stop* const s = [] () -> const Stop* {
    const char* text = std::getenv("EXPORT_STOP");
    if (text == nullptr) return nullptr;
    char what[16] = {}, at[32] = {}, sig[16] = {};
    if (std::sscanf(text, "%15s %31s %15s", what, at, sig) != 3) return nullptr;
    auto* s = new Stop;
    s->put = std::strcmp(what, "put") == 0;
    s->at = at;
    s->name = sig;
    s->sig = s->name == "KILL" ? SIGKILL : s->name == "INT" ? SIGINT : s->name == "TERM" ? SIGTERM : SIGHUP;
    return s;
  }();
  return s;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  static long puts = 0, writes = 0, total = 0;
  static bool sent = false;
  const Stop* s = stop();
  if (s != nullptr && !sent) {
    long count = 0, n = 0;
    if (s->put && staged_p(from) && !staged_p(to)) {
      if (puts == 0) total = long(entries_beside(from));
      count = ++puts;
      n = s->at == "last" ? total : s->at == "middle" ? (total + 1) / 2 : std::atol(s->at.c_str());
    } else if (!s->put && staged_p(to)) {
      count = ++writes;
      n = std::atol(s->at.c_str());
    }
    if (count > 0 && count == n) {
      sent = true;
      if (const char* log = std::getenv("EXPORT_STOP_LOG")) {
        if (std::FILE* f = std::fopen(log, "w")) {
          std::fprintf(f, "%s %ld of %ld %s\n", s->put ? "put" : "write", count, s->put ? total : 0L, s->name.c_str());
          std::fclose(f);
        }
      }
      ::kill(::getpid(), s->sig);
    }
  }
  return real(from, to);
}

extern "C" char* mkdtemp(char* pattern) {
  using Make = char* (*)(char*);
  static const Make real = reinterpret_cast<Make>(::dlsym(RTLD_NEXT, "mkdtemp"));
  const char* log = std::getenv("EXPORT_STAGES_LOG");
  const char* at = std::strstr(pattern, ".export-");
  if (log != nullptr && at != nullptr) {
    // The directory and the name's head, ".NAME.export-".
    const char* slash = std::strrchr(pattern, '/');
    const std::string dir = slash ? std::string(pattern, std::size_t(slash - pattern)) : ".";
    const std::string head(slash ? slash + 1 : pattern, at + std::strlen(".export-"));
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (struct dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, head.c_str(), head.size()) == 0) ++n;
      ::closedir(d);
    }
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%zu\n", n);
      std::fclose(f);
    }
  }
  return real(pattern);
}
