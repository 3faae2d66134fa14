// The video-file operations that take a procedure, for the console:
// call-with-video-input-file, call-with-video-output-file,
// map-adjacent-video-file and map-adjacent-video-file-to-object-file over
// the video layer of images/video.h, each registered only when no
// subsystem has registered it already.  Registered after the subsystems'
// operations (they use open-video-input-file and its kin by name).
#pragma once

#include "core/operations.h"

namespace caldrakit {

void register_video_procedure_operations(Operations& ops);

}  // namespace caldrakit
