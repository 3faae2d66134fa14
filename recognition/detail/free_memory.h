// The memory the frame search may take: what the machine has free, within
// the memory limit of the process's control group, and what a process
// holds as its data limit counts it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace recognition::detail {

// The bytes of memory free for this process, or 0 when that cannot be
// learnt: the machine's MemAvailable, or less where the process's control
// group, or one above it, has a limit with less left under it: of version
// 2, memory.max (not "max") less memory.current; of version 1's memory
// controller, memory.limit_in_bytes less memory.usage_in_bytes.  At least
// 1 byte where that is learnt.  `root` is put before every path read ("/proc/...",
// the control groups' mount), for a test to give a tree of its own.
std::size_t memory_available(const std::string& root = "");

// The bytes of data a process (this one by default) holds, as its data
// limit counts them, or 0 when that cannot be learnt.
std::size_t data_held(pid_t pid = 0);

}  // namespace recognition::detail
