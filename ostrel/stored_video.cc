#include "ostrel/stored_video.h"

#include <cstring>

#include "capture/frame_store.h"
#include "capture/table_movies.h"
#include "core/error.h"
#include "core/files.h"
#include "core/printer.h"
#include "images/pnm.h"
#include "images/video.h"

namespace ostrel {

using namespace caldrakit;

void frames_to_video_file(int first, int last, const std::string& name, const std::string& type) {
  marlib::meteor_check_slots(first, last, true);
  {
    // The video layer ends the program, without the system's reason, on a
    // file it cannot open; one that cannot be made is found out here first
    // and is the error of every other file that cannot be made.  The trial
    // leaves nothing behind.
    const std::string file = default_extension(name, type);
    ReplacingFile trial;
    if (int e = trial.open(file))
      runtime_error_message(ErrorKind::kFile, "FILENAME->FILE",
                            std::string(std::strerror(e)) + ": " + write_to_string(Value(file)));
  }
  call_with_video_output_file(name, type, last - first, [first, last](VideoOutputPort port) {
    for (int s = first; s < last; ++s) write_pnm_to_video_output_port(Image(marlib::meteor_frame_to_ppm(s)), port);
    return kFalse;
  });
}

}  // namespace ostrel
