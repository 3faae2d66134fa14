// The memory free for the frame search, read from a tree laid out as /proc
// and the control groups' mounts are: the machine's MemAvailable, or less
// where the process's group, of version 2 or 1, or one above it, limits it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "recognition/detail/free_memory.h"

namespace recognition::detail {
namespace {

namespace fs = std::filesystem;

// The shift is done in 64 bits, so products such as 64 * 1024 * MiB in the cases below don't
// overflow.
constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

// A fresh directory, removed with the object.
struct Tree {
  // Owned by this object: the destructor deletes whatever lies under it.
  fs::path root;
  Tree() {
    // mkdtemp replaces the six X characters in place with a unique suffix, so the pattern has to
    // be a writable string and not a literal.
    std::string pattern = (fs::temp_directory_path() / "free-memory-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  ~Tree() { fs::remove_all(root); }
  // Takes a path as it would stand on a real machine, starting with a slash, and writes the text
  // at the same place under root.
  void put(const std::string& path, const std::string& text) const {
    // The leading slash has to go: joining root with an absolute path would yield that path alone,
    // and the write would go to the real /proc or /sys.
    const fs::path p = root / path.substr(1);
    // An ofstream doesn't create directories. Those already made by an earlier put are no error.
    fs::create_directories(p.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // disk before memory_available reads it.
    std::ofstream(p) << text;
  }
};

// The three figures differ, so taking MemTotal or MemFree by mistake would fail the cases that
// expect the machine's value.
const std::string meminfo = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    8388608 kB\n";
// In bytes: 8388608 kB * 1024 = 8589934592, or 8192 MiB. That exceeds 32 bits, hence the 64-bit
// factor.
const std::uint64_t machine = 8388608 * std::uint64_t(1024);
// The optional field shared:4 before the lone dash is absent from the other mount lines, so the
// file system type must be found from the dash and not by a fixed column.
const std::string v2_mount = "25 1 0:26 / /sys/fs/cgroup rw,relatime shared:4 - cgroup2 cgroup2 rw\n";
// The tmpfs line only holds the directory; the memory controller is found by the type cgroup and
// the option memory on the second line.
const std::string v1_mounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

TEST(MemoryAvailable, IsTheLeastOfTheMachinesAndTheControlGroupsRoom) {
  struct Case {
    const char* name;
    // Absolute path to content. A path left out means that the file doesn't exist in that case's
    // tree.
    std::map<std::string, std::string> files;
    // In bytes; 0 stands for an amount that can't be learnt.
    std::uint64_t expected;
  };
  // A group's room is its limit less its usage, with a missing usage file counted as 0, and the
  // least room on the way up wins: with 512 - 500 = 12 MiB in /job and 1024 - 256 = 768 MiB in
  // /job/step, 12 MiB is expected. Usage above the limit (1100 of 1024 MiB) gives 1, which stays
  // distinct from the 0 for nothing known. Where the mount's root is /job, that prefix is dropped
  // from /job/step, so the limit is read in /sys/fs/cgroup/step.
  const Case cases[] = {
      {"no control group", {{"/proc/meminfo", meminfo}}, machine},
      {"a group of version 1",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", v1_mounts},
        {"/proc/self/cgroup", "5:cpu,cpuacct:/other\n4:memory:/job\n0::/\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "1073741824\n"},
        {"/sys/fs/cgroup/memory/job/memory.usage_in_bytes", std::to_string(24 * MiB) + "\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       1000 * MiB},
      {"a group of version 1 whose controllers are joined",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", "36 32 0:33 / /sys/fs/cgroup/mem rw - cgroup cgroup rw,memory,hugetlb\n"},
        {"/proc/self/cgroup", "4:hugetlb,memory:/job/step\n"},
        {"/sys/fs/cgroup/mem/job/memory.limit_in_bytes", std::to_string(300 * MiB) + "\n"},
        {"/sys/fs/cgroup/mem/job/memory.usage_in_bytes", std::to_string(100 * MiB) + "\n"}},
       200 * MiB},
      {"a group of version 1 without the memory controller",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", "36 32 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"},
        {"/proc/self/cgroup", "4:cpu:/job\n"},
        {"/sys/fs/cgroup/cpu/job/memory.limit_in_bytes", std::to_string(300 * MiB) + "\n"}},
       machine},
      {"both versions, the least room of the two",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", v1_mounts + "37 32 0:34 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", "4:memory:/job\n0::/job\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", std::to_string(700 * MiB) + "\n"},
        {"/sys/fs/cgroup/unified/job/memory.max", std::to_string(900 * MiB) + "\n"}},
       700 * MiB},
      {"a group without a limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", v2_mount},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "max\n"},
        {"/sys/fs/cgroup/job/memory.current", "1000\n"}},
       machine},
      {"a group's limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", v2_mount},
        {"/proc/self/cgroup", "0::/job/step\n"},
        {"/sys/fs/cgroup/job/step/memory.max", std::to_string(1024 * MiB) + "\n"},
        {"/sys/fs/cgroup/job/step/memory.current", std::to_string(256 * MiB) + "\n"}},
       768 * MiB},
      {"the limit of a group above it",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", v2_mount},
        {"/proc/self/cgroup", "0::/job/step\n"},
        {"/sys/fs/cgroup/job/memory.max", std::to_string(512 * MiB) + "\n"},
        {"/sys/fs/cgroup/job/memory.current", std::to_string(500 * MiB) + "\n"},
        {"/sys/fs/cgroup/job/step/memory.max", std::to_string(1024 * MiB) + "\n"},
        {"/sys/fs/cgroup/job/step/memory.current", std::to_string(256 * MiB) + "\n"}},
       12 * MiB},
      {"the namespace's own group at the mount's top",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", v2_mount},
        {"/proc/self/cgroup", "0::/\n"},
        {"/sys/fs/cgroup/memory.max", std::to_string(2048 * MiB) + "\n"},
        {"/sys/fs/cgroup/memory.current", "0\n"}},
       2048 * MiB},
      {"a mount of a group below the top",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", "25 1 0:26 /job /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", "0::/job/step\n"},
        {"/sys/fs/cgroup/step/memory.max", std::to_string(100 * MiB) + "\n"}},
       100 * MiB},
      {"a limit above the machine's",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", v2_mount},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", std::to_string(64 * 1024 * MiB) + "\n"},
        {"/sys/fs/cgroup/job/memory.current", std::to_string(1024 * MiB) + "\n"}},
       machine},
      {"a group at its limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", v2_mount},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", std::to_string(1024 * MiB) + "\n"},
        {"/sys/fs/cgroup/job/memory.current", std::to_string(1100 * MiB) + "\n"}},
       1},
      {"no MemAvailable",
       {{"/proc/meminfo", "MemTotal:       16000000 kB\n"},
        {"/proc/self/mountinfo", v2_mount},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", std::to_string(300 * MiB) + "\n"},
        {"/sys/fs/cgroup/job/memory.current", std::to_string(100 * MiB) + "\n"}},
       200 * MiB},
      {"nothing to be learnt", {}, 0},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that no file of one case is seen by the next.
    Tree tree;
    for (const auto& [path, text] : c.files) tree.put(path, text);
    // The tree's root is passed in place of the system's, so the result doesn't depend on the
    // machine running the test. A mismatch prints the case's name and the loop goes on.
    EXPECT_EQ(memory_available(tree.root.string()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace recognition::detail
