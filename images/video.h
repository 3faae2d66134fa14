// Video files and ports: movies stored as "Jpeg" files (complete JPEG
// images one after another, video_jpeg.h) or "Mpeg1" files (one MPEG-1
// video stream, video_mpeg1.h), read and written one frame at a time.
//
// Two layers.  The native layer (the play and encode interfaces) keeps one
// input and one output per process and hands out samples one at a time; the
// library layer opens ports by type name, reads frames as ppm records,
// writes any image as the next frame, and works on whole files.
//
// Pathnames: "-" is refused with the panic "Invalid pathname", and a
// pathname without an extension gets the type name as one ("m" is m.Jpeg).
// A type other than "Jpeg" or "Mpeg1" (compared exactly) is the panic
// "Unrecognized video type".
//
// A second open of the same direction while a port is open is the panic
// "video input port already open" ("video output port already open").
// An output file is written under a hidden scratch name beside it and put
// in place when its port is closed, so a run that stops half-way (an exit,
// a panic, SIGINT or SIGTERM) leaves no half-written video; until the close
// the file at the pathname, if any, is the old one.
//
// Files that cannot be opened print "can't open <path>" ("Jpeg", both
// directions), "mpeg_play: Could not open MPEG input file" or
// "mpeg_encode: Could not open MPEG output file" and exit with status 1.  A
// frame whose maxval is not 255 is refused by both types the same way: a
// message on standard error and exit status 1, before the frame is encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"
#include "images/image.h"
#include "images/video_mpeg1.h"

namespace caldrakit {

// "Jpeg" 0, "Mpeg1" 1.
int video_type_enum(const std::string& type);

// ---------------------------------------------------------------------------
// The native layer.  Input: open_video_input_file, then read_video and,
// while it answers 1, the sample getters, then close_video_input_port.
// Output: open_video_output_file, then per frame begin_video_frame, the
// sample setters (the low 8 bits of each sample are stored) and
// end_video_frame, then close_video_output_port.  Rows and columns are not
// checked, as nothing native is.

struct NativeVideoPort;

// A null port for a type code other than 0 and 1.
NativeVideoPort* open_video_input_file(const char* path, int type);
int read_video(NativeVideoPort* port);  // 1: a new frame; 0: no further frame
// "Jpeg": of the last frame read (0 before the first); "Mpeg1": from the
// sequence header, known from the open on.
int get_video_width(NativeVideoPort* port);
int get_video_height(NativeVideoPort* port);
int get_video_red(NativeVideoPort* port, int row, int column);
int get_video_green(NativeVideoPort* port, int row, int column);
int get_video_blue(NativeVideoPort* port, int row, int column);
// The current frame whole: width × height × 3 bytes, red, green, blue.
const std::uint8_t* get_video_rgb(NativeVideoPort* port);
void close_video_input_port(NativeVideoPort* port);

// A null port for a type code other than 0 and 1.  "Mpeg1" encodes frames
// 0 to frames - 1 and drops later ones.
NativeVideoPort* open_video_output_file(const char* path, int type, int frames);
// An "Mpeg1" output with encoder parameters of its own.
NativeVideoPort* open_mpeg1_output_file(const char* path, int frames, const Mpeg1Parameters& parameters);
void begin_video_frame(int width, int height, int maxval);
void put_video_red(int row, int column, int sample);
void put_video_green(int row, int column, int sample);
void put_video_blue(int row, int column, int sample);
// The frame being built whole, for writers that fill it at once.
std::uint8_t* put_video_rgb();
void end_video_frame();
// Finishes the file ("Mpeg1": the sequence end code) and puts it in place;
// should that fail, the port is abandoned as it fails.
void close_video_output_port(NativeVideoPort* port);
// Drops the output: the scratch file is removed and the pathname keeps
// what it had.  For a port given up half-way (an error inside a procedure
// writing it).
void abandon_video_output_port(NativeVideoPort* port);

// ---------------------------------------------------------------------------
// The library layer.

struct VideoInputPort {
  NativeVideoPort* native = nullptr;
};
struct VideoOutputPort {
  NativeVideoPort* native = nullptr;
};

VideoInputPort open_video_input_file(const std::string& pathname, const std::string& type);
int get_video_width(VideoInputPort port);
int get_video_height(VideoInputPort port);
// The next frame: raw, maxval 255, the file's size; nullopt at the end.
std::optional<Ppm> read_ppm_from_video_input_port(VideoInputPort port);
void close_video_input_port(VideoInputPort port);
// Opens, calls, closes, and gives the procedure's result.
Value call_with_video_input_file(const std::string& pathname, const std::string& type,
                                 const std::function<Value(VideoInputPort)>& procedure);

int video_file_length(const std::string& pathname, const std::string& type);
// Frame i counted from 0; nullopt when the file has i frames or fewer.
std::optional<Ppm> video_file_frame_to_ppm(const std::string& pathname, const std::string& type, int i);
std::vector<Ppm> video_file_to_pnm_movie(const std::string& pathname, const std::string& type);

VideoOutputPort open_video_output_file(const std::string& pathname, const std::string& type, int frames);
// A pgm is written as pgm->ppm of it, a pbm as pbm->ppm.
void write_pnm_to_video_output_port(const Image& image, VideoOutputPort port);
// Anything but an image record is "This shouldn't happen".
void write_pnm_to_video_output_port(const Value& image, VideoOutputPort port);
void close_video_output_port(VideoOutputPort port);
// Opens, calls, closes, and gives the procedure's result.  When the
// procedure does not return (a panic raised as an error) the output is
// abandoned, not put in place.
Value call_with_video_output_file(const std::string& pathname, const std::string& type, int frames,
                                  const std::function<Value(VideoOutputPort)>& procedure);

// Every image in order, the file declared to hold the movie's length.
void pnm_movie_to_video_file(const std::vector<Image>& movie, const std::string& pathname, const std::string& type);
// At the value edge: a vector of image records.
void pnm_movie_to_video_file(const Value& movie, const std::string& pathname, const std::string& type);

// For every pair of adjacent input frames (previous, current) the
// procedure's image becomes the next output frame; the output is declared
// to hold one frame fewer than the input.
void map_adjacent_video_file(const std::string& input, const std::string& input_type, const std::string& output,
                             const std::string& output_type,
                             const std::function<Image(const Ppm& previous, const Ppm& current)>& procedure);
// The procedure's results over adjacent frames, in order, written as one
// vector to a value file.
void map_adjacent_video_file_to_object_file(
    const std::string& input, const std::string& input_type, const std::string& output,
    const std::function<Value(const Ppm& previous, const Ppm& current)>& procedure);

}  // namespace caldrakit
