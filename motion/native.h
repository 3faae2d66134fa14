// The native layer's own ways out and its memory: the fatal exit `panic`
// ("panic: %s\n", status 1), warnings on standard error, a switchable trace
// of 25 channels, always-on preconditions, and allocation that never comes
// back empty.
//
// Every native routine checks its preconditions in every build type.  A
// violated one stops the process through `panic` with the routine and the
// condition:
//
//   panic: logGauss(): precondition failed: p->sigma>=0.01
//
// before anything is read or written out of place.
//
// Routines that take the caller's line and file as their last arguments
// take a std::source_location instead, which defaults to the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>

namespace marlib::native {

// Formats as printf does into a buffer of 1024 bytes (a longer message is
// cut to 1023 characters), writes "panic: %s\n" with it on standard error
// after flushing standard output, and exits with status 1.
[[noreturn]] void panic(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same formatting, "WARNING: %s\n" on standard error; returns.
void reportWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The trace channels 0 .. 24, all off at start.  In use: 0, standard
// deviations raised to their minimum; 1, the allocation log of my_malloc;
// 2, numeric anomalies; 3, the version banner.
inline constexpr int kTraceChannels = 25;
// Writes the formatted text (no newline added) on standard error when the
// channel is on.
void trace(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "set_trace: Index out of range" for a channel outside 0 .. 24.
void set_trace(int channel, int flag);
void set_version_printing(int flag);  // channel 3
// "%s: Version %s  Last Edit Date %s\n" on channel 3.
void print_version(const char* version, const char* date, const char* program_name);
bool trace_on(int channel);

// Appends printf-formatted text: how the printouts are put together before
// they go to their stream.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A violated precondition of `routine` (spelled as its messages spell it,
// "logGauss()"): the condition's text goes into the panic.
[[noreturn]] void precondition_failed(const char* routine, const char* condition);
inline void require(bool holds, const char* routine, const char* condition) {
  if (!holds) [[unlikely]]
    precondition_failed(routine, condition);
}

// A block of `bytes` bytes; when the system allocator fails, writes
// "%s(%d): memory allocation failure. %ld bytes\n" (file, line, bytes) on
// standard error and exits with status 1.  Never returns null (a zero-byte
// request gets what the system allocator gives).
void* _safe_malloc(std::size_t bytes, std::source_location where = std::source_location::current());
// A zero count panics with "%s(%d) Call to malloc with 0 arg"; otherwise the
// count is added to the allocation total, traced on channel 1 as
// "%s(%d) Allocating %d bytes, %d total\n", and allocated; failure panics
// with "%s(%d) Out of memory error".
void* my_malloc(int bytes, std::source_location where = std::source_location::current());
// The running sum of the counts given to my_malloc.
long long allocation_total();

// Blocks made by the allocators above, released with the system's free.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Block = std::unique_ptr<T[], FreeDeleter>;

// A block of n elements through _safe_malloc; a byte count past the
// address range counts as a failed allocation.  n = 0 gives an empty block.
template <class T>
Block<T> alloc_block(std::size_t n, std::source_location where = std::source_location::current());

// The same, every element a NaN: storage that is read before anything was
// stored in it trips a precondition instead of giving an arbitrary number.
Block<double> alloc_unset_doubles(std::size_t n, std::source_location where = std::source_location::current());
// NaN-filled as above, but null when the system allocator fails (n > 0), for
// the allocators that fail with messages of their own.
Block<double> try_alloc_unset_doubles(std::size_t n);

// ---------------------------------------------------------------------------

// The allocation-failure line of _safe_malloc, then exit status 1.
[[noreturn]] void allocation_failure(std::size_t bytes, std::source_location where);

template <class T>
Block<T> alloc_block(std::size_t n, std::source_location where) {
  static_assert(std::is_trivial_v<T>, "blocks hold plain numbers and addresses");
  if (n == 0) return Block<T>();
  if (n > SIZE_MAX / sizeof(T)) allocation_failure(SIZE_MAX, where);
  return Block<T>(static_cast<T*>(_safe_malloc(n * sizeof(T), where)));
}

}  // namespace marlib::native
