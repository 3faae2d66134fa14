// The model search and selection operations of the console: the relation
// vectors and matrices, the model searches of a frame, the model cache,
// circumscription over a movie, object names, PostScript drawings and the
// movie, frame and object records.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_model_operations(caldrakit::Operations& ops);

}  // namespace marlib
