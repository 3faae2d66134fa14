// The force-dynamic stability operations of the console: kinematic records,
// the tolerance geometry, contacts, boolean relation matrices, the motion of
// contact points, the linear-program drivers and the stability tests.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_stability_operations(caldrakit::Operations& ops);

}  // namespace marlib
