// The console's operations of training, scoring, classification, the
// library-value likelihood and its gradients, the correspondence search
// and the model parameters by feature.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_training_operations(caldrakit::Operations& ops);

}  // namespace marlib
