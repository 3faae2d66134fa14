#include "toolkit/console_ops.h"

#include "core/globals.h"
#include "toolkit/console.h"

namespace caldrakit {

void register_toolkit_operations(Operations& ops) {
  register_console_operations(ops);
  ops.define_variable("*reds*", &reds);
  ops.define_variable("*greens*", &greens);
  ops.define_variable("*blues*", &blues);
  ops.define_variable("*dither?*", &dither_p);
  ops.define_variable("*frame-rate*", &frame_rate);
}

}  // namespace caldrakit
