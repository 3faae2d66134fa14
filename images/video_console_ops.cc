/*
 * Wraps the native video ports as console values and registers the video operations over them. An
 * open operation puts the native pointer in a counted object with a direction and an open flag;
 * later operations take the value, check both through port_object, and pass the pointer on to the
 * video library. Whichever path ends a port clears the flag before the native close or abandon
 * runs, so a port is ended once, by an operation or by the destructor. Whole-file operations work
 * from pathnames and make no port value, while the call-with operations hold one for the length of
 * a procedure call.
 */
#include "images/video_console_ops.h"

#include <utility>
#include <vector>

#include "core/error.h"
#include "images/image.h"
#include "images/image_operations.h"

namespace caldrakit {

namespace {

using V = const Value&;

// Owns one native port for as long as open is true. The destructor acts only on a port that no
// operation closed: an input is simply closed, but an output is abandoned, since a file nobody
// finished must not replace the one at its pathname.
struct VideoPortObject : Opaque {
  NativeVideoPort* native;
  bool input;
  bool open = true;
  VideoPortObject(NativeVideoPort* n, bool in) : native(n), input(in) {}
  ~VideoPortObject() override {
    if (!open) return;
    open = false;
    if (input)
      close_video_input_port(native);
    else
      abandon_video_output_port(native);
  }
};

// Gives null for a value that is not opaque, an opaque object of another kind, a port of the other
// direction and a port already closed. An open input port asked for with input false is therefore
// null. Callers choose whether null is an error or just means there is nothing left to close.
VideoPortObject* port_object(const Value& v, bool input) {
  if (!v.is(Type::Opaque)) return nullptr;
  auto* o = dynamic_cast<VideoPortObject*>(static_cast<Opaque*>(v.object()));
  return o != nullptr && o->input == input && o->open ? o : nullptr;
}

Value video_output_port_value(VideoOutputPort port) {
  return Value::adopt(new VideoPortObject(port.native, false));
}

// The reference points into the object that v holds, so it must not outlive v.
VideoPortObject& open_output_of(V v, std::string_view op) {
  VideoPortObject* o = port_object(v, false);
  if (o == nullptr) runtime_error(op, "Argument is not an open VIDEO-OUTPUT-PORT: ~s", v);
  return *o;
}

// The end of the input becomes the false value, which a console loop can test for, rather than an
// error.
Value frame_value(const std::optional<Ppm>& frame) { return frame ? to_value(*frame) : kFalse; }

}  // namespace

Value video_input_port_value(VideoInputPort port) { return Value::adopt(new VideoPortObject(port.native, true)); }

// Hands out a copy of the native pointer and leaves the object's flag alone, so a caller that
// closes the port natively must clear the flag too, as close-video-input-port does.
VideoInputPort video_input_port_of(const Value& v, std::string_view op) {
  VideoPortObject* o = port_object(v, true);
  if (o == nullptr) runtime_error(op, "Argument is not an open VIDEO-INPUT-PORT: ~s", v);
  return {o->native};
}

void register_video_operations(Operations& ops) {
  ops.define("video-type-enum", {"type"}, [](std::string type) { return video_type_enum(type); });

  // Input.
  ops.define("open-video-input-file", {"pathname", "type"}, [](std::string pathname, std::string type) {
    return video_input_port_value(open_video_input_file(pathname, type));
  });
  ops.define("get-video-width", {"port"},
             [](OperationName self, V p) { return get_video_width(video_input_port_of(p, self.upper)); });
  ops.define("get-video-height", {"port"},
             [](OperationName self, V p) { return get_video_height(video_input_port_of(p, self.upper)); });
  ops.define("read-ppm-from-video-input-port", {"port"}, [](OperationName self, V p) {
    return frame_value(read_ppm_from_video_input_port(video_input_port_of(p, self.upper)));
  });
  ops.define("close-video-input-port", {"port"}, [](OperationName self, V p) {
    VideoInputPort port = video_input_port_of(p, self.upper);
    // Cleared before the native close: if that close raises an error, the destructor will not
    // close the same port again.
    port_object(p, true)->open = false;
    close_video_input_port(port);
  });
  ops.define("video-file-length", {"pathname", "type"},
             [](std::string pathname, std::string type) { return video_file_length(pathname, type); });
  // Frames count from 0, so in a file of 3 frames index 2 is the last and index 3 gives false.
  ops.define("video-file-frame->ppm", {"pathname", "type", "i"}, [](std::string pathname, std::string type, int i) {
    return frame_value(video_file_frame_to_ppm(pathname, type, i));
  });
  ops.define("video-file->pnm-movie", {"pathname", "type"}, [](std::string pathname, std::string type) {
    std::vector<Value> frames;
    // The whole movie is decoded before the first frame is converted, so memory use grows with the
    // length of the file.
    for (const Ppm& frame : video_file_to_pnm_movie(pathname, type)) frames.push_back(to_value(frame));
    return make_vector(std::move(frames));
  });

  // Output.
  ops.define("open-video-output-file", {"pathname", "type", "frames"},
             [](std::string pathname, std::string type, int frames) {
               return video_output_port_value(open_video_output_file(pathname, type, frames));
             });
  ops.define("write-pnm-to-video-output-port", {"pnm", "port"}, [](OperationName self, V image, V p) {
    // The port is checked before the image, so a closed port is the error reported even when the
    // image is bad as well.
    VideoPortObject& port = open_output_of(p, self.upper);
    write_pnm_to_video_output_port(image, VideoOutputPort{port.native});
  });
  ops.define("close-video-output-port", {"port"}, [](OperationName self, V p) {
    VideoPortObject& port = open_output_of(p, self.upper);
    // Cleared first because a native close that fails abandons the port itself; with the flag
    // still set, the destructor would abandon it a second time.
    port.open = false;
    close_video_output_port(VideoOutputPort{port.native});
  });
  ops.define("pnm-movie->video-file", {"pnm-movie", "pathname", "type"},
             [](V movie, std::string pathname, std::string type) { pnm_movie_to_video_file(movie, pathname, type); });
  // Calls of a procedure over ports and frames.  The port is closed after
  // the procedure returns (unless it closed it itself); an output file
  // whose procedure stops with an error is abandoned.
  ops.define("call-with-video-input-file", {"pathname", "type", "procedure"},
             [](std::string pathname, std::string type, ProcedureArg procedure) {
               Value port = video_input_port_value(open_video_input_file(pathname, type));
               Value result = procedure({port});
               // Null here when the procedure closed the port itself. Otherwise the port is closed
               // even if the procedure stored it or returned it, so a port that escapes is a
               // closed one.
               if (VideoPortObject* o = port_object(port, true)) {
                 o->open = false;
                 close_video_input_port(VideoInputPort{o->native});
               }
               return result;
             });
  ops.define("call-with-video-output-file", {"pathname", "type", "frames", "procedure"},
             [](std::string pathname, std::string type, int frames, ProcedureArg procedure) {
               Value port = video_output_port_value(open_video_output_file(pathname, type, frames));
               Value result = procedure({port});
               // Reached only when the procedure returns, and only this close puts the file in
               // place. On an error the flag stays set and the destructor abandons the output.
               if (VideoPortObject* o = port_object(port, false)) {
                 o->open = false;
                 close_video_output_port(VideoOutputPort{o->native});
               }
               return result;
             });
  ops.define("map-adjacent-video-file",
             {"input-pathname", "input-type", "output-pathname", "output-type", "procedure"},
             [](std::string input, std::string input_type, std::string output, std::string output_type,
                ProcedureArg procedure) {
               // An input of 5 frames calls the procedure 4 times, with frames 0 and 1 first and 3
               // and 4 last.
               map_adjacent_video_file(input, input_type, output, output_type,
                                       [&procedure](const Ppm& previous, const Ppm& current) {
                                         // The result must convert back to an image, because it
                                         // becomes the next output frame.
                                         return image_from_value(procedure({to_value(previous), to_value(current)}));
                                       });
             });
  ops.define("map-adjacent-video-file-to-object-file", {"input-pathname", "input-type", "output-pathname", "procedure"},
             [](std::string input, std::string input_type, std::string output, ProcedureArg procedure) {
               map_adjacent_video_file_to_object_file(input, input_type, output,
                                                      [&procedure](const Ppm& previous, const Ppm& current) {
                                                        // No image conversion here: the results are stored
                                                        // as values, not as frames.
                                                        return procedure({to_value(previous), to_value(current)});
                                                      });
             });
  ops.define("convert-video-file",
             {"input-pathname", "input-type", "output-pathname", "output-type", "first", "last"},
             [](std::string input, std::string input_type, std::string output, std::string output_type, int first,
                int last) {
               marlib::convert_video_file(input, input_type, output, output_type, first, last);
               return kFalse;
             });
}

}  // namespace caldrakit
