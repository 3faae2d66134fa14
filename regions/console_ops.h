// The line and region operations of the console: ratio regions and their
// capacities, the recursive segmentation, components, costs, outlines and
// DIMACS files, and the line-segment operations, each on library values.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_region_operations(caldrakit::Operations& ops);

}  // namespace marlib
