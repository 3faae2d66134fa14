// Reading an events text as the programs write it: one line per event
// instance, "(HEAD OBJECT...)@{intervals}", the compound events first.
#pragma once

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace examplestest {

struct Interval {
  long from, to;
};

// The compound event types of the "default" definitions.
inline bool compound(const std::string& head) {
  static const std::set<std::string> names{"PICK-UP", "PUT-DOWN", "STACK", "UNSTACK", "MOVE", "ASSEMBLE", "DISASSEMBLE"};
  return names.count(head) != 0;
}

// The instances of compound events in the text, such as
// "(PICK-UP MOVING RED BLUE)".
inline std::set<std::string> compound_events(const std::vector<std::string>& lines) {
  std::set<std::string> out;
  static const std::regex line_form(R"(^\(([A-Z-]+)( [A-Z]+)+\)@\{.*\}$)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, line_form) && compound(m[1].str())) out.insert(line.substr(0, line.find('@')));
  }
  return out;
}

// The intervals of the primitive line that starts with `head`, such as
// "(SUPPORTS? BLUE RED)", written "[[a:b])" each; none when there is no
// such line.
inline std::vector<Interval> intervals(const std::vector<std::string>& lines, const std::string& head) {
  std::vector<Interval> out;
  for (const std::string& line : lines) {
    if (line.rfind(head + "@", 0) != 0) continue;
    static const std::regex closed_open(R"(\[\[(\d+):(\d+)\]\))");
    for (std::sregex_iterator m(line.begin(), line.end(), closed_open), e; m != e; ++m)
      out.push_back({std::stol((*m)[1]), std::stol((*m)[2])});
  }
  return out;
}

inline std::string joined(const std::set<std::string>& events) {
  std::string out;
  for (const std::string& e : events) out += e + "\n";
  return out.empty() ? "(none)\n" : out;
}

}  // namespace examplestest
