// Running caldrakit as a user does: arguments, a whole standard input,
// and what it wrote with its exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace caldrakit {

inline std::string temp_path(const std::string& name) {
  return testing::TempDir() + "console-" + std::to_string(getpid()) + "-" + name;
}

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Transcript {
  std::string out, err;
  int status = -1;  // the exit status, or -1 when the program did not exit
  long max_rss_kb = 0;  // the child's peak resident size
};

// Runs caldrakit with `args` and `input` as its whole standard input.
inline Transcript run_caldrakit(const std::vector<std::string>& args, const std::string& input) {
  std::string in = temp_path("in"), out = temp_path("out"), err = temp_path("err");
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = {CALDRAKIT_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid;
  Transcript t;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    t.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) t.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  t.out = slurp(out);
  t.err = slurp(err);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return t;
}


}  // namespace caldrakit
