// Running the built batch program as a process, for the end-to-end tests.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quilmar_test {

struct Outcome {
  int status;
  std::string out, err;
};

inline std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Runs the program with the arguments (no shell), capturing both streams;
// a file_size_limit other than 0 runs it under that limit of file sizes, and
// a time_bound other than 0 ends it (SIGALRM, status -1) once it has run
// that many seconds, for runs that might otherwise wait for ever; `unprivileged`
// runs it as the user nobody when this process is root, whom no file's mode
// keeps out.
inline Outcome run_quilmar(const std::vector<std::string>& args, rlim_t file_size_limit = 0,
                           unsigned time_bound = 0, bool unprivileged = false) {
  char out_name[] = "/tmp/quilmar-out-XXXXXX";
  char err_name[] = "/tmp/quilmar-err-XXXXXX";
  int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (file_size_limit != 0) {
      rlimit limit{file_size_limit, file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(97);
    }
    if (time_bound != 0) alarm(time_bound);  // kept across exec
    if (unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(96);
    std::vector<char*> argv;
    std::string program = QUILMAR_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(98);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(out_fd);
  close(err_fd);
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out_name), slurp(err_name)};
  unlink(out_name);
  unlink(err_name);
  return r;
}

}  // namespace quilmar_test
