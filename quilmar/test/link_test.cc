// The batch program links what it uses: no window system, no window
// toolkit and no console language, neither in what it loads (ldd) nor in
// what its link was given (the linker's map of the program).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "quilmar/test/run_quilmar.h"

namespace {

std::string command_output(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The file name at the end of a path.
std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool unwanted(const std::string& file) {
  const std::string name = base_name(file);
  return name.rfind("libX", 0) == 0 || name.rfind("libxcb", 0) == 0 || name == "libtoolkit.a" ||
         name == "libtoolkit_console_ops.a" || name == "liblanguage.a" || name == "libmodels_drawing.a";
}

TEST(QuilmarLink, LoadsNoWindowSystem) {
  const std::string loaded = command_output("ldd '" QUILMAR_BINARY "'");
  ASSERT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
  for (const std::string& line : lines(loaded)) {
    std::istringstream fields(line);
    std::string library;
    fields >> library;
    EXPECT_FALSE(unwanted(library)) << line;
  }
}

TEST(QuilmarLink, ItsLinkIsGivenNeitherTheToolkitNorTheLanguage) {
  const std::vector<std::string> map = lines(quilmar_test::slurp(QUILMAR_LINK_MAP));
  std::vector<std::string> given;
  for (const std::string& line : map)
    if (line.rfind("LOAD ", 0) == 0) given.push_back(line.substr(5));
  bool events = false;
  for (const std::string& file : given) {
    events = events || base_name(file) == "libevents.a";
    EXPECT_FALSE(unwanted(file)) << file;
  }
  EXPECT_TRUE(events) << "the map lists the libraries the link was given";
}

}  // namespace
