/*
 * Turns failures into messages on standard error followed by process exit, and hands out raw or
 * NaN-filled memory. The variadic reporters format into a fixed stack buffer; warnings and traces
 * then go through write_stderr, while panic passes its text to caldrakit::native_panic. Two
 * file-level variables hold the state: the trace flags, which trace_on reads before trace formats
 * anything, and the running total that my_malloc updates. A failed allocation ends the process,
 * except in try_alloc_unset_doubles, which returns an empty block.
 */
#include "motion/native.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "core/error.h"

namespace marlib::native {

namespace {

// Messages are formatted into a buffer of this size; longer ones are cut.
constexpr std::size_t kMessageBuffer = 1024;

int trace_flags[kTraceChannels] = {};
long long total_allocated = 0;

// Standard output goes out before anything is written on standard error.
void write_stderr(const char* text) {
  caldrakit::flush_stdout();
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace

void panic(const char* format, ...) {
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  caldrakit::native_panic(message);
}

void reportWarn(const char* format, ...) {
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The 16 extra bytes hold the prefix and newline: 9 + 1023 + 1 and the terminator make 1034,
  // within 1040, so a message of full length keeps its newline.
  char line[kMessageBuffer + 16];
  std::snprintf(line, sizeof line, "WARNING: %s\n", message);
  write_stderr(line);
}

void trace(int channel, const char* format, ...) {
  if (!trace_on(channel)) return;
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  write_stderr(message);
}

// The range tests must come before the array read. A channel out of range simply counts as off
// here, whereas set_trace panics on it.
bool trace_on(int channel) { return channel >= 0 && channel < kTraceChannels && trace_flags[channel] != 0; }

void set_trace(int channel, int flag) {
  if (channel < 0 || channel >= kTraceChannels) panic("set_trace: Index out of range");
  trace_flags[channel] = flag;
}

void set_version_printing(int flag) { set_trace(3, flag); }

void print_version(const char* version, const char* date, const char* program_name) {
  trace(3, "%s: Version %s  Last Edit Date %s\n", program_name, version, date);
}

void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy, taken before the
  // first vsnprintf.
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::size_t at = out.size();
    // The extra byte takes vsnprintf's terminator and is trimmed afterwards: appending "42" to
    // "ab" resizes to 5, writes at offset 2, then resizes to 4.
    out.resize(at + std::size_t(n) + 1);
    std::vsnprintf(out.data() + at, std::size_t(n) + 1, format, again);
    out.resize(at + std::size_t(n));
  }
  va_end(again);
}

void precondition_failed(const char* routine, const char* condition) {
  panic("%s: precondition failed: %s", routine, condition);
}

void allocation_failure(std::size_t bytes, std::source_location where) {
  // Clamped because the message prints a long; the SIZE_MAX that alloc_block passes for an
  // overflowing count shows as LONG_MAX.
  long shown = bytes > std::size_t(LONG_MAX) ? LONG_MAX : long(bytes);
  char line[kMessageBuffer];
  std::snprintf(line, sizeof line, "%s(%d): memory allocation failure. %ld bytes\n", where.file_name(),
                int(where.line()), shown);
  write_stderr(line);
  std::exit(1);
}

void* _safe_malloc(std::size_t bytes, std::source_location where) {
  void* p = std::malloc(bytes);
  // malloc may return null for zero bytes, which is not a failure.
  if (p == nullptr && bytes != 0) allocation_failure(bytes, where);
  return p;
}

void* my_malloc(int bytes, std::source_location where) {
  const char* file = where.file_name();
  int line = int(where.line());
  if (bytes == 0) panic("%s(%d) Call to malloc with 0 arg", file, line);
  total_allocated += bytes;
  trace(1, "%s(%d) Allocating %d bytes, %lld total\n", file, line, bytes, total_allocated);
  // A negative count takes the failure path instead of being cast to size_t, where -1 would become
  // the largest possible request.
  void* p = bytes < 0 ? nullptr : std::malloc(std::size_t(bytes));
  if (p == nullptr) panic("%s(%d) Out of memory error", file, line);
  return p;
}

long long allocation_total() { return total_allocated; }

namespace {
void fill_unset(double* p, std::size_t n) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < n; ++k) p[k] = nan;
}
}  // namespace

Block<double> alloc_unset_doubles(std::size_t n, std::source_location where) {
  Block<double> b = alloc_block<double>(n, where);
  fill_unset(b.get(), n);
  return b;
}

Block<double> try_alloc_unset_doubles(std::size_t n) {
  // Dividing avoids the overflow that n * sizeof(double) could hit, which would allocate a short
  // block that fill_unset then overruns. A null result for n = 0 is therefore not an allocation
  // failure.
  if (n == 0 || n > SIZE_MAX / sizeof(double)) return Block<double>();
  Block<double> b(static_cast<double*>(std::malloc(n * sizeof(double))));
  if (b) fill_unset(b.get(), n);
  return b;
}

}  // namespace marlib::native
