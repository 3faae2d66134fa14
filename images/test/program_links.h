// Helpers of the tests that hold a program to what it links: the libraries
// ldd says it loads, the files its link was given (the linker's map), and
// the test of a library's or archive's name against those it must not take.
#pragma once

#include <initializer_list>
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
inline bool unwanted(const std::string& file, std::initializer_list<std::string_view> archives) {
  const std::string name = base_name(file);
  if (name.rfind("libX", 0) == 0 || name.rfind("libxcb", 0) == 0) return true;
  for (std::string_view archive : archives)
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

}  // namespace imagetest
