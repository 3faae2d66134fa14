/*
 * Builds one operation table out of many by passing the caller's table by reference through each
 * subsystem's registration function in turn, keeping no state of its own.
 */
#include "console/library.h"

#include "capture/console_ops.h"
#include "console/console.h"
#include "core/console_ops.h"
#include "events/console_ops.h"
#include "geometry/console_ops.h"
#include "images/console_ops.h"
#include "models/console_ops.h"
#include "motion/console_ops.h"
#include "regions/console_ops.h"
#include "remote/console_ops.h"
#include "remote/frames/frame_console_ops.h"
#include "stability/console_ops.h"
#include "toolkit/console_ops.h"
#include "tracking/console_ops.h"

namespace caldrakit {

void register_console_library(Operations& ops) {
  register_core_operations(ops);
  register_geometry_operations(ops);
  // This function is declared in namespace marlib, so the call needs the qualifier that the
  // unqualified ones do without.
  marlib::register_stability_operations(ops);
  marlib::register_model_operations(ops);
  marlib::register_event_operations(ops);
  register_image_operations(ops);
  marlib::register_remote_operations(ops);
  marlib::register_frame_service_operations(ops);
  marlib::register_capture_operations(ops);
  marlib::register_tracking_operations(ops);
  marlib::register_region_operations(ops);
  marlib::register_motion_operations(ops);
  // Has an effect beyond the table: it also installs the evaluator's hooks, which decide where
  // evaluation errors and noted interrupts go.
  register_console_operations(ops);
  register_toolkit_operations(ops);
}

}  // namespace caldrakit
