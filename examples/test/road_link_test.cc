// The off-line road links what it uses: no window system, no window toolkit
// and none of the interactive program, neither in what it loads (ldd) nor
// in what its link was given (the linker's map of the program).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Output {
  int status = -1;
  std::string out;
};

// The standard output and exit status of a program run with these
// arguments.
Output run(const std::vector<std::string>& argv) {
  Output result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool unwanted(const std::string& file) {
  const std::string name = base_name(file);
  return name.rfind("libX", 0) == 0 || name.rfind("libxcb", 0) == 0 || name == "libtoolkit.a" ||
         name == "libostrel_app.a" || name == "libcapture.a" || name == "libmodels_drawing.a";
}

TEST(RoadLink, LoadsNoWindowSystem) {
  const Output ldd = run({"ldd", ROAD});
  ASSERT_EQ(ldd.status, 0) << ldd.out;
  ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
  for (const std::string& line : lines(ldd.out)) {
    std::istringstream fields(line);
    std::string library;
    fields >> library;
    EXPECT_FALSE(unwanted(library)) << line;
  }
}

TEST(RoadLink, ItsLinkIsGivenNeitherTheToolkitNorTheWindow) {
  std::ifstream in(ROAD_LINK_MAP);
  ASSERT_TRUE(in) << ROAD_LINK_MAP;
  std::stringstream map;
  map << in.rdbuf();
  bool tracker = false;
  for (const std::string& line : lines(map.str())) {
    if (line.rfind("LOAD ", 0) != 0) continue;
    const std::string file = line.substr(5);
    tracker = tracker || base_name(file) == "libcapture_tracker.a";
    EXPECT_FALSE(unwanted(file)) << file;
  }
  EXPECT_TRUE(tracker) << "the map lists the libraries the link was given";
}

}  // namespace
