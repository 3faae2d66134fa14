/*
 * Binds the console operations of the frame services, copying the variable arguments of the two
 * requests into vectors.
 */
#include "remote/frames/frame_console_ops.h"

#include <vector>

#include "remote/frames/frame_service.h"

namespace marlib {

void register_frame_service_operations(caldrakit::Operations& ops) {
  ops.define("define-frame-service", {"symbol", "procedure"},
             [](const Value& s, const Value& p) { return define_frame_service(s, p); });
  // For (S F 3 x) the vector is (3 x): the slot stays first, where frame_invoke_on looks for it.
  ops.define_raw("frame-invoke-on", {"server", "symbol"}, 2, -1, [](std::span<const Value> a) {
    return frame_invoke_on(a[0], a[1], std::vector<Value>(a.begin() + 2, a.end()));
  });
  ops.define_raw("frame-invoke", {"symbol"}, 1, -1, [](std::span<const Value> a) {
    return frame_invoke(a[0], std::vector<Value>(a.begin() + 1, a.end()));
  });
}

}  // namespace marlib
