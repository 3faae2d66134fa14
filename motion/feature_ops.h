// The console operations of the motion-model records and features: the psi
// record and read-psis, the two feature lists, the angle helpers, the 18
// feature operations and their 49 derivative operations, the counts, the
// two further distances, the feature, observation and derivative matrices,
// radial? and feature-index.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_feature_operations(caldrakit::Operations& ops);

}  // namespace marlib
