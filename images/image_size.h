// The image and layout size in pixels that drawings and layouts read.
// The interactive program's window set-up and the batch program set it to
// 320 x 240.
#pragma once

namespace marlib {

extern int width;   // 640 at start-up
extern int height;  // 480 at start-up

}  // namespace marlib
