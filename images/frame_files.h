// Movies as numbered frame files, and whole MPEG-1 files converted by the
// outside programs mpeg_play and mpeg_encode.
//
// A movie under the pathname B.E is the files B_00001.E, B_00002.E, ...:
// frame i is B, "_", i + 1 padded with zeros to five digits (from 100000 on
// unpadded) and ".E", E being the text after the last "." of the last
// component, so "clip.tar.ppm" keeps frames of its own
// ("clip.tar_00001.ppm").  Each file is one PNM image of any form.
//
// The MPEG operations run the two programs, found on PATH and started with
// an argument vector, on scratch files with fixed names (Caldrakit.mpg,
// Caldrakit_00001.ppm, ..., Caldrakit_00001.pnm, ..., Caldrakit.param)
// inside a private directory made for the one call under `*tmp*` and
// removed afterwards, so that calls never meet each other's files.
//   mpeg_play -quality on -dither ppm -quiet Caldrakit.mpg   (run in it)
//     writes the decoded frames as P6 files Caldrakit_00001.ppm, ...
//   mpeg_encode <directory>/Caldrakit.param   (output to /dev/null)
//     writes the MPEG-1 file the parameter file names on its OUTPUT line.
// A program that cannot be started, does not exit with status 0, or (for
// mpeg_encode) leaves no output file is the panic "mpeg_play failed" or
// "mpeg_encode failed".  The MPEG pathnames get the default extension
// "Mpeg1"; "-" is refused with "Invalid pathname", and so is an output
// pathname holding a newline, which would break the parameter file.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"
#include "images/image.h"

namespace caldrakit {

// "Invalid pathname" for "-", "No extension" without an extension.
std::string pnm_movie_frame_pathname(const std::string& pathname, int i);
// Consecutive frame files from frame 0 on that can be opened for reading.
int pnm_movie_length(const std::string& pathname);
std::vector<Image> read_pnm_movie(const std::string& pathname);
void write_pnm_movie(const std::vector<Image>& movie, const std::string& pathname);
// At the value edge: a vector of image records.
void write_pnm_movie(const Value& movie, const std::string& pathname);

std::vector<Ppm> read_mpeg(const std::string& pathname);
void write_mpeg(const std::vector<Image>& movie, const std::string& pathname);
// Frames first to last of the input, counted from 0, both included.
void clip_mpeg(const std::string& input, const std::string& output, int first, int last);

// The encoder's parameter file: 22 lines, each keyword padded to 17
// characters; `output` and `input_dir` as they are, `input` the line of the
// INPUT block ("Caldrakit_*.pnm [00001-00012]").
std::string mpeg_parameter_file(const std::string& output, const std::string& input_dir, const std::string& input);
// The frame number n (i + 1) with its zeros, as frame files spell it.
std::string padded_frame_number(long n);

}  // namespace caldrakit
