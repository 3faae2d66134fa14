#include "tracking/console_ops.h"

#include "core/record_ops.h"
#include "tracking/ellipse_fit.h"
#include "tracking/fitting_console_ops.h"
#include "tracking/track_console_ops.h"

namespace marlib {

void register_tracking_operations(caldrakit::Operations& ops) {
  // ---- Colour statistics and the off-line video trackers.
  register_track_operations(ops);

  // ---- Ellipse target fitting and active contours.
  caldrakit::define_record_operations(ops, target_record_type());
  register_fitting_operations(ops);
}

}  // namespace marlib
