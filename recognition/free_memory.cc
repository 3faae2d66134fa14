#include "recognition/detail/free_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace recognition::detail {

namespace {

// The number a file holds alone on its first line, or nullopt (none, or
// "max", or no such file).
std::optional<std::uint64_t> number_in(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(word.c_str(), nullptr, 10);
}

// Where the control groups of version 2 are mounted, and the group of
// theirs the mount shows at its top; nullopt where they are not mounted.
struct Mount {
  std::string point, top;
};
std::optional<Mount> cgroup2_mount(const std::string& root) {
  std::ifstream in(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    // ID PARENT MAJOR:MINOR TOP POINT OPTIONS [FIELDS...] - TYPE SOURCE ...
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream after(line.substr(dash + 3));
    std::string type;
    if (!(after >> type) || type != "cgroup2") continue;
    std::istringstream before(line.substr(0, dash));
    std::string id, parent, device;
    Mount m;
    if (before >> id >> parent >> device >> m.top >> m.point) return m;
  }
  return std::nullopt;
}

// The process's group of version 2 ("0::PATH" in /proc/self/cgroup).
std::optional<std::string> cgroup2_path(const std::string& root) {
  std::ifstream in(root + "/proc/self/cgroup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  return std::nullopt;
}

// The least room left under the memory limits of the process's group and
// the groups above it that the mount shows, or nullopt where none has a
// limit.
std::optional<std::uint64_t> cgroup_room(const std::string& root) {
  const std::optional<Mount> mount = cgroup2_mount(root);
  std::optional<std::string> path = cgroup2_path(root);
  if (!mount || !path || path->empty() || (*path)[0] != '/') return std::nullopt;
  // The group's path below the mount's top.
  std::string below = *path;
  if (mount->top != "/") {
    if (below.rfind(mount->top, 0) != 0) return std::nullopt;
    below = below.substr(mount->top.size());
  }
  while (!below.empty() && below.back() == '/') below.pop_back();
  std::optional<std::uint64_t> room;
  for (;;) {
    const std::string group = root + mount->point + below;
    if (const std::optional<std::uint64_t> limit = number_in(group + "/memory.max")) {
      const std::uint64_t used = number_in(group + "/memory.current").value_or(0);
      const std::uint64_t left = *limit > used ? *limit - used : 0;
      room = room ? std::min(*room, left) : left;
    }
    if (below.empty()) break;
    below.erase(below.rfind('/'));
  }
  return room;
}

}  // namespace

std::size_t memory_available(const std::string& root) {
  std::size_t available = 0;
  {
    std::ifstream in(root + "/proc/meminfo");
    std::string key;
    std::size_t kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit)
      if (key == "MemAvailable:") {
        available = kb * 1024;
        break;
      }
  }
  if (const std::optional<std::uint64_t> room = cgroup_room(root)) {
    const std::size_t r = std::size_t(std::min<std::uint64_t>(*room, std::numeric_limits<std::size_t>::max()));
    available = std::max<std::size_t>(1, available ? std::min(available, r) : r);
  }
  return available;
}

std::size_t data_held(pid_t pid) {
  std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmData:", 0) == 0) return std::size_t(std::strtoull(line.c_str() + 7, nullptr, 10)) * 1024;
  return 0;
}

}  // namespace recognition::detail
