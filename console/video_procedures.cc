/*
 * Lets console code run its own procedure over video files. Two operations open a port, call the
 * procedure with it and close the port, reaching the open and close operations by name when they
 * run. The other two convert their arguments and hand the video layer a callback, which turns each
 * pair of frames into values and calls the procedure. Registration looks in the table first, so an
 * operation already there under the same name is kept.
 */
#include "console/video_procedures.h"

#include <string>

#include "core/error.h"
#include "images/image.h"
#include "images/video.h"

namespace caldrakit {

namespace {

// Calls an operation of the table by its name.
Value op(const char* name, std::initializer_list<Value> args) { return call(intern(name), args); }

// The count n serves as both minimum and maximum, so these operations take an exact number of
// arguments. The lookup must come before name is moved into define_raw.
void define_missing(Operations& ops, std::string name, std::vector<std::string> parameters, int n, OperationFn fn) {
  if (ops.find(name) == nullptr) ops.define_raw(std::move(name), std::move(parameters), n, n, std::move(fn));
}

// Returns a copy of the characters, so a procedure that changes the string object while the
// mapping runs does not alter the path in use.
std::string string_argument(const Value& v, std::string_view name) {
  if (!string_p(v)) runtime_error(name, "Argument is not a STRING: ~s", v);
  return string_chars(v);
}

}  // namespace

// Must run after other registrations of these names, because define_missing sees only what ops
// already holds.
void register_video_procedure_operations(Operations& ops) {
  // The port is the one open-video-input-file makes; it is closed after the
  // procedure returns (and, should the procedure not return, when nothing
  // refers to it any more).
  define_missing(ops, "call-with-video-input-file", {"pathname", "type", "procedure"}, 3, [](std::span<const Value> a) {
    // Converted before the port is opened, so an argument that is not a procedure is reported with
    // no file open.
    Value procedure = procedure_value(a[2], "CALL-WITH-VIDEO-INPUT-FILE");
    Value port = op("OPEN-VIDEO-INPUT-FILE", {a[0], a[1]});
    Value result = call(procedure, {port});
    // The result is held across the close, whose own value is dropped.
    op("CLOSE-VIDEO-INPUT-PORT", {port});
    return result;
  });
  // Should the procedure not return, the output is abandoned, not put in
  // place.
  define_missing(ops, "call-with-video-output-file", {"pathname", "type", "frames", "procedure"}, 4,
                 [](std::span<const Value> a) {
                   // As for input, a bad procedure is reported before any output is begun.
                   Value procedure = procedure_value(a[3], "CALL-WITH-VIDEO-OUTPUT-FILE");
                   Value port = op("OPEN-VIDEO-OUTPUT-FILE", {a[0], a[1], a[2]});
                   Value result = call(procedure, {port});
                   op("CLOSE-VIDEO-OUTPUT-PORT", {port});
                   return result;
                 });
  define_missing(ops, "map-adjacent-video-file", {"input", "input-type", "output", "output-type", "procedure"}, 5,
                 [](std::span<const Value> a) {
                   constexpr std::string_view name = "MAP-ADJACENT-VIDEO-FILE";
                   std::string input = string_argument(a[0], name), input_type = string_argument(a[1], name),
                               output = string_argument(a[2], name), output_type = string_argument(a[3], name);
                   Value procedure = procedure_value(a[4], name);
                   // The callback holds procedure by reference, so it may be called only while
                   // this call is running.
                   map_adjacent_video_file(input, input_type, output, output_type,
                                           [&](const Ppm& previous, const Ppm& current) {
                                             // What the procedure returns must convert back to an
                                             // image, since it becomes output video.
                                             return image_from_value(
                                                 call(procedure, {to_value(previous), to_value(current)}));
                                           });
                   return Value::undefined();
                 });
  define_missing(ops, "map-adjacent-video-file-to-object-file", {"input", "input-type", "output", "procedure"}, 4,
                 [](std::span<const Value> a) {
                   constexpr std::string_view name = "MAP-ADJACENT-VIDEO-FILE-TO-OBJECT-FILE";
                   std::string input = string_argument(a[0], name), input_type = string_argument(a[1], name),
                               output = string_argument(a[2], name);
                   Value procedure = procedure_value(a[3], name);
                   map_adjacent_video_file_to_object_file(input, input_type, output,
                                                          [&](const Ppm& previous, const Ppm& current) {
                                                            // Here the value is passed on unconverted, so the
                                                            // procedure need not return an image.
                                                            return call(procedure, {to_value(previous), to_value(current)});
                                                          });
                   return Value::undefined();
                 });
}

}  // namespace caldrakit
