// The motion models' operations in the console: the bridge to native
// models (observation matrices and their tables, models, their scoring,
// decoding and re-estimation, decoded paths) and negate-ellipse, with the
// operations of psi records and features (feature_ops.h) and of training,
// scoring, classification and the correspondence search (training_ops.h).
#pragma once

#include "core/operations.h"

namespace marlib {

void register_motion_operations(caldrakit::Operations& ops);

}  // namespace marlib
