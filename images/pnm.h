// PBM, PGM and PPM files: the plain forms P1, P2, P3 and the raw forms P5,
// P6 (P4, the raw bitmap, is refused both ways).
//
// Reading takes the magic number and the header values with the value
// reader (so "p6" is P6, and a "#" comment is the reader's error), then
// exactly one character after the maxval of a raw form, then the samples row
// by row.  The header must give a size of at least one cell and at most 2^28
// cells, and a raw form must not claim more bytes than the file holds; a
// raster that ends before its last sample is the run-time error "PNM data
// end early: <name>".  Nothing is allocated for the samples before these
// checks (on a stream of unknown length the buffers grow with the data).
//
// Writing checks the whole image first (a raw sample over 255 panics, a
// negative or non-integral one is a run-time error) and writes the file
// through the core's write-then-rename writer, so a refused image leaves no
// file.
#pragma once

#include <string>

#include "core/printer.h"
#include "core/reader.h"
#include "images/image.h"

namespace caldrakit {

// Cells a PNM header may ask for.
constexpr std::int64_t max_pnm_cells = std::int64_t(1) << 28;

// One image from a stream; `name` names the source in messages.  The stream
// is left just after the last sample.
Image read_pnm(IStream& in, const std::string& name);
// "-" reads the current input port and leaves it open; any other pathname
// is opened as given (no extension is added), read and closed.
Image read_pnm(const std::string& pathname);

// One image to a stream.
void write_pnm(const Image& image, OStream& out);
// "-" writes to the current output port; any other pathname first gets the
// default extension "pbm", "pgm" or "ppm" by the kind of image.
void write_pnm(const Image& image, const std::string& pathname);
// write-pnm at the value edge: anything but an image stops with the panic
// "Non-PNM argument to WRITE-PNM" on "-" and "This shouldn't happen" on a
// pathname (whose extension is chosen first).
void write_pnm(const Value& image, const std::string& pathname);

}  // namespace caldrakit
