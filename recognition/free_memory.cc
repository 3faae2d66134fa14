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

// A hierarchy of control groups that can limit memory: where it is
// mounted, the group of its own that the mount shows at its top, and the
// names of its files of a group's limit and use.  Version 2's one
// hierarchy ("cgroup2": memory.max, memory.current), or version 1's
// memory controller ("cgroup" with the "memory" option:
// memory.limit_in_bytes, memory.usage_in_bytes).
struct Mount {
  std::string point, top;
  bool version_1 = false;
};
bool memory_controller_p(const std::string& options) {
  std::istringstream in(options);
  for (std::string option; std::getline(in, option, ',');)
    if (option == "memory") return true;
  return false;
}
std::optional<Mount> cgroup_mount(const std::string& root, bool version_1) {
  std::ifstream in(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    // ID PARENT MAJOR:MINOR TOP POINT OPTIONS [FIELDS...] - TYPE SOURCE SUPER-OPTIONS
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream after(line.substr(dash + 3));
    std::string type, source, options;
    if (!(after >> type)) continue;
    if (version_1 ? type != "cgroup" || !(after >> source >> options) || !memory_controller_p(options)
                  : type != "cgroup2")
      continue;
    std::istringstream before(line.substr(0, dash));
    std::string id, parent, device;
    Mount m;
    m.version_1 = version_1;
    if (before >> id >> parent >> device >> m.top >> m.point) return m;
  }
  return std::nullopt;
}

// The process's group in that hierarchy, from /proc/self/cgroup: "0::PATH"
// for version 2, "N:CONTROLLERS:PATH" with "memory" among the controllers
// for version 1.
std::optional<std::string> cgroup_path(const std::string& root, bool version_1) {
  std::ifstream in(root + "/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (version_1 ? memory_controller_p(controllers) : line.rfind("0::", 0) == 0) return line.substr(second + 1);
  }
  return std::nullopt;
}

// The least room left under the memory limits of the process's group and
// the groups above it that the mount shows, in one hierarchy, or nullopt
// where none has a limit.
std::optional<std::uint64_t> cgroup_room(const std::string& root, bool version_1) {
  const std::optional<Mount> mount = cgroup_mount(root, version_1);
  std::optional<std::string> path = cgroup_path(root, version_1);
  if (!mount || !path || path->empty() || (*path)[0] != '/') return std::nullopt;
  const char* const limit_file = version_1 ? "/memory.limit_in_bytes" : "/memory.max";
  const char* const use_file = version_1 ? "/memory.usage_in_bytes" : "/memory.current";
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
    if (const std::optional<std::uint64_t> limit = number_in(group + limit_file)) {
      const std::uint64_t used = number_in(group + use_file).value_or(0);
      const std::uint64_t left = *limit > used ? *limit - used : 0;
      room = room ? std::min(*room, left) : left;
    }
    if (below.empty()) break;
    below.erase(below.rfind('/'));
  }
  return room;
}

// The least of both hierarchies' room (a machine may mount both, version
// 1's memory controller and version 2's hierarchy without it).
std::optional<std::uint64_t> cgroup_room(const std::string& root) {
  const std::optional<std::uint64_t> two = cgroup_room(root, false), one = cgroup_room(root, true);
  if (two && one) return std::min(*two, *one);
  return two ? two : one;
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
