// Video frames as X pixmaps: the frames of a video file, or images made
// from each pair of adjacent frames, turned into pixmaps by pnm_to_pixmap
// as they are read, one frame at a time.
//
// These need the drawing context of pixmap.h (an open display and
// color_gc).  The pixmaps belong to the caller.  When something stops a
// whole-file operation half-way (an error in the procedure, a frame that
// cannot be shown), the pixmaps it made so far are freed and the input
// port is closed before the error goes on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/operations.h"
#include "images/image.h"
#include "images/video.h"
#include "toolkit/xlib.h"

namespace caldrakit {

// The next frame of the port as a pixmap; nullopt at the end of the file.
std::optional<Pixmap> read_pixmap_from_video_input_port(VideoInputPort port);
// Frame i (from 0) as a pixmap; nullopt when the file has i frames or
// fewer.
std::optional<Pixmap> video_file_frame_to_pixmap(const std::string& pathname, const std::string& type, int i);
// Every frame, in file order.
std::vector<Pixmap> video_file_to_pixmaps(const std::string& pathname, const std::string& type);

// The console's operations of this file (and read-pixmap-from-video-input-
// port on the console's port values).
void register_video_pixmap_operations(Operations& ops);

}  // namespace caldrakit

namespace marlib {

// For every frame after the first, the procedure's image of (previous
// frame, current frame) as a pixmap: one pixmap fewer than the frames, in
// frame order.  A file of one frame gives no pixmap and never calls the
// procedure.
std::vector<::Pixmap> processed_video_file_to_pixmaps(
    const std::string& pathname, const std::string& type,
    const std::function<caldrakit::Image(const caldrakit::Ppm& previous, const caldrakit::Ppm& current)>& procedure);

}  // namespace marlib
