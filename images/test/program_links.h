// Helpers of the tests that hold a program to what it links: the libraries
// ldd says it loads, the files its link was given (the linker's map), the
// test of a library's or archive's name against those it must not take,
// and the two checks made of them.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "images/test/test_files.h"

namespace imagetest {

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The file name at the end of a path.
inline std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Whether the library or archive `file` is the window system's (Xlib, XCB)
// or one of the archives named.
inline bool unwanted(const std::string& file, const std::vector<std::string>& archives) {
  const std::string name = base_name(file);
  if (name.rfind("libX", 0) == 0 || name.rfind("libxcb", 0) == 0) return true;
  for (const std::string& archive : archives)
    if (name == archive) return true;
  return false;
}

// The libraries ldd lists for the program, as it names them (the first
// word of each of its lines), and its run.
struct Loaded {
  ProgramRun ldd;
  std::vector<std::string> libraries;
};
inline Loaded loaded_libraries(const std::string& program, const ScratchDir& scratch) {
  Loaded l{run_program({"ldd", program}, scratch), {}};
  for (const std::string& line : lines(l.ldd.out)) {
    std::istringstream fields(line);
    std::string library;
    if (fields >> library) l.libraries.push_back(library);
  }
  return l;
}

// The files the linker's map says the link was given (its LOAD lines).
inline std::vector<std::string> link_inputs(const std::string& map_path) {
  std::vector<std::string> given;
  for (const std::string& line : lines(slurp(map_path)))
    if (line.rfind("LOAD ", 0) == 0) given.push_back(line.substr(5));
  return given;
}

// The program loads none of the window system's libraries and none of the
// archives named, by what ldd says.
inline void expect_loads_none(const std::string& program, const std::vector<std::string>& archives) {
  const ScratchDir scratch;
  const Loaded loaded = loaded_libraries(program, scratch);
  ASSERT_EQ(loaded.ldd.status, 0) << loaded.ldd.out;
  ASSERT_NE(loaded.ldd.out.find("libc.so"), std::string::npos) << loaded.ldd.out;
  for (const std::string& library : loaded.libraries) EXPECT_FALSE(unwanted(library, archives)) << library;
}

// The link whose map is map_path was given none of them either, and was
// given the archive `given` (so the map does list what the link took).
inline void expect_link_given_none(const std::string& map_path, std::string_view given,
                                   const std::vector<std::string>& archives) {
  const std::vector<std::string> files = link_inputs(map_path);
  ASSERT_FALSE(files.empty()) << map_path;
  bool seen = false;
  for (const std::string& file : files) {
    seen = seen || base_name(file) == given;
    EXPECT_FALSE(unwanted(file, archives)) << file;
  }
  EXPECT_TRUE(seen) << "the map lists the libraries the link was given, " << given << " among them";
}

}  // namespace imagetest
