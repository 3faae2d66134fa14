// Video ports and video files in the console.
//
// A port is a value of its own that only the open operations make, so no
// number typed at the console can stand for one.  Closing a port marks its
// value closed, and a closed port given to an operation is the run-time
// error "Argument is not an open VIDEO-INPUT-PORT: ~s" (or output).  When
// the last reference to a port that is still open goes, an input port is
// closed and an output port abandoned (its file is not put in place).
#pragma once

#include <string_view>

#include "core/operations.h"
#include "core/value.h"
#include "images/video.h"

namespace caldrakit {

Value video_input_port_value(VideoInputPort port);
// The open input port a value holds; a run-time error of `op` otherwise.
VideoInputPort video_input_port_of(const Value& v, std::string_view op);

void register_video_operations(Operations& ops);

}  // namespace caldrakit
