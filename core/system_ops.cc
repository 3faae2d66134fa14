// The process and the system it runs on: fatal errors and exit, sleeping,
// the processor clock and timing, the identification of the processor and
// the operating system, and the process's own globals.
#include <cstdlib>
#include <vector>

#include "core/base_ops.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/number_format.h"
#include "core/random.h"
#include "core/system_id.h"

namespace caldrakit {

void register_system_operations(Operations& ops) {
  // Fatal errors and the end of the process.
  ops.define_raw("panic", {"format-string", "arguments"}, 1, -1,
                 [](OperationName self, std::span<const Value> a) -> Value {
                   panic_values(Arg<std::string>::from(a[0], self.upper), std::vector<Value>(a.begin() + 1, a.end()));
                 });
  ops.define("fuck-up", {}, []() -> Value { fuck_up(); });
  ops.define_raw("usage", {"format-string", "arguments"}, 1, -1,
                 [](OperationName self, std::span<const Value> a) -> Value {
                   usage_values(Arg<std::string>::from(a[0], self.upper), std::vector<Value>(a.begin() + 1, a.end()));
                 });
  ops.define_raw("exit", {"status"}, 0, 1, [](OperationName self, std::span<const Value> a) -> Value {
    int status = a.empty() ? 0 : int(Arg<std::int64_t>::from(a[0], self.upper));
    close_stdout();
    std::exit(status);
  });
  ops.define("usleep", {"n"}, [](std::int64_t n) { usleep(n); });
  // The process's own globals, the program's name among them.
  ops.define_variable("*panic?*", &panic_p);
  ops.define_variable("*fail?*", &fail_p);
  ops.define_global("*program*", [] { return program; }, [](const Value& v) { program = v; });

  // The processor clock and timing.
  ops.define("read-clock", {}, [] { return read_clock(); });
  ops.define("clock-reset", {}, [] { return clock_reset(); });
  ops.define("clock-sample", {}, [] { return clock_sample(); });
  ops.define("clock-time-out", {}, [] { return clock_time_out(); });
  ops.define("clock-time-in", {}, [] { return clock_time_in(); });
  ops.define("time", {"format-string", "thunk"}, [](std::string f, ProcedureArg thunk) {
    return time(f, [&thunk] { return thunk({}); });
  });
  // The processor clock's state (read-clock, clock-time-out, clock-time-in).
  ops.define_variable("*clock-time*", &clock_time);
  ops.define_variable("*clock-in-time-out*", &clock_in_time_out);
  ops.define_variable("*start-time-out*", &start_time_out);
  ops.define_variable("*time-out-time*", &time_out_time);

  // System identification.
  ops.define("cpu-type", {}, [] { return cpu_type_(); });
  ops.define("os-type", {}, [] { return os_type_(); });
  ops.define("os-version", {}, [] { return os_version_(); });
  ops.define("os-major-version", {}, [] { return os_major_version_(); });
  ops.define("os-minor-version", {}, [] { return os_minor_version_(); });
  ops.define("os-sub-version", {}, [] { return os_sub_version_(); });
  // Their caches: false until the operation first runs.
  ops.define_global("*cpu-type*", [] { return cpu_type; }, [](const Value& v) { cpu_type = v; });
  ops.define_global("*os-type*", [] { return os_type; }, [](const Value& v) { os_type = v; });
  ops.define_global("*os-version*", [] { return os_version; }, [](const Value& v) { os_version = v; });
  ops.define_global("*os-major-version*", [] { return os_major_version; }, [](const Value& v) { os_major_version = v; });
  ops.define_global("*os-minor-version*", [] { return os_minor_version; }, [](const Value& v) { os_minor_version = v; });
  ops.define_global("*os-sub-version*", [] { return os_sub_version; }, [](const Value& v) { os_sub_version = v; });
}

}  // namespace caldrakit
