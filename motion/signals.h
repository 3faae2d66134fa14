// Sampled signals and the ESPS FEA_SD sample files they are read from.
//
// A signal record is a sampled sound seen through an index window
// [min-index, max-index), with the value prior-sample below the window and
// posterior-sample from its end on; inside, index i reads source sample
// ((i − shift) / up-sample-factor) · down-sample-factor, and indices between
// up-sampled points read 0.0.
//
// Sources:
// - a float vector: the pair (float vector . element count), the vector made
//   by make-float-vector;
// - a mapped FEA_SD file: a read-only shared mapping of the whole file, its
//   byte order and the data offset of its header.  Samples are decoded from
//   the mapping on every read; nothing is copied.  The mapping is released
//   when the last reference to the file object goes.
//
// FEA_SD files as read here: eight unsigned 32-bit header words in the
// file's byte order (the magic 27162 at byte 16 decides which order), check
// code 3000 at byte 4, the data offset at byte 8, record size 2 at byte 12
// and align pad size 0 at byte 24; from the data offset on, signed 16-bit
// samples in the same order.  Every file is taken to be sampled at 22050
// Hz.  A data offset beyond the end of the file is refused as corrupt before
// any sample is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/reader.h"
#include "core/record.h"
#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// ---------------------------------------------------------------------------
// Native routines: their failures are the native panic (status 1).

namespace native {
// The length in bytes of the stream's file; the position is kept.  "ftell
// error", "fseek error".
long file_length(std::FILE* stream);
// A read-only shared mapping of the first `length` bytes.  "mmap error".
const std::uint8_t* make_mapped_file(std::FILE* stream, long length);
// 0.  "munmap error".
int free_mapped_file(const std::uint8_t* address, long length);
inline int mapped_file_ref(const std::uint8_t* address, long index) { return address[index]; }
}  // namespace native

// ---------------------------------------------------------------------------
// Signals.

#define MARLIB_SIGNAL_FIELDS(F, R)                                                                   \
  F(R, samples, "samples") F(R, prior_sample, "prior-sample") F(R, posterior_sample, "posterior-sample") \
  F(R, info_string, "info-string") F(R, min_index, "min-index") F(R, max_index, "max-index")         \
  F(R, shift, "shift") F(R, down_sample_factor, "down-sample-factor")                                \
  F(R, up_sample_factor, "up-sample-factor") F(R, sample_rate, "sample-rate")
CALDRA_DEFINE_RECORD(signal, "signal", MARLIB_SIGNAL_FIELDS)

// The fields, once the argument is known to be a signal ("Argument to
// MIN-INDEX is not a signal", ...).
Value min_index(const Value& s);
Value max_index(const Value& s);
Value sample_rate(const Value& s);

// The sample at integer index i, as a number.
Value signal_ref(const Value& s, const Value& i);

// Float vectors: n elements (at least one is allocated), 0.0 each.
Value make_float_vector(const Value& n);
void free_float_vector(const Value& v);
// Stores x rounded to single precision.
void float_vector_set(const Value& v, const Value& i, const Value& x);
// Element i of a float-vector source (the pair), widened to double; "Index
// to FLOAT-VECTOR-REF is out of bounds: ~s".
Value float_vector_ref(const Value& source, const Value& i);

// Mapped FEA_SD files.
bool big_endian_fea_p(const std::string& pathname);
bool little_endian_fea_p(const std::string& pathname);
Value make_mapped_big_endian_fea_sd_file(const std::string& pathname);
Value make_mapped_little_endian_fea_sd_file(const std::string& pathname);
bool mapped_fea_sd_file_p(const Value& v);
// Sample i; "Index to MAPPED-AU/FEA-SD-FILE-REF is out of bounds: ~s".
Value mapped_au_fea_sd_file_ref(const Value& f, const Value& i);
// The signal of a whole file ("sd" supplied as the extension when the
// pathname has none): window 0 .. number of samples, prior and posterior
// 0.0, rate 22050.
Value mapped_file_to_signal(const std::string& pathname);

// ---------------------------------------------------------------------------
// Byte order.  Bytes are 0 to 255; results are exact integers.

Value low_byte(const Value& x);
Value arithmetic_shift_byte_right(const Value& x);
Value double_byte_to_unsigned_integer(const Value& hi, const Value& lo);
Value double_byte_to_signed_integer(const Value& hi, const Value& lo);
Value quad_byte_to_unsigned_integer(const Value& b3, const Value& b2, const Value& b1, const Value& b0);
Value quad_byte_to_signed_integer(const Value& b3, const Value& b2, const Value& b1, const Value& b0);

// Readers, one byte at a time: the end-of-file value when the first byte of
// the group is the end, "File is corrupt" when the file ends inside it.
Value read_unsigned_little_endian_double_byte(caldrakit::IStream& in);
Value read_unsigned_big_endian_double_byte(caldrakit::IStream& in);
Value read_signed_little_endian_double_byte(caldrakit::IStream& in);
Value read_signed_big_endian_double_byte(caldrakit::IStream& in);
Value read_unsigned_little_endian_quad_byte(caldrakit::IStream& in);
Value read_unsigned_big_endian_quad_byte(caldrakit::IStream& in);
Value read_signed_little_endian_quad_byte(caldrakit::IStream& in);  // "unimplemented"
Value read_signed_big_endian_quad_byte(caldrakit::IStream& in);     // "unimplemented"

// Writers of the low 16 or 32 bits of x in two's complement; x must be an
// exact integer ("Argument is not a NUMBER: ~s", "OBJECT is not an exact
// integer").
void write_little_endian_double_byte(const Value& x, std::FILE* out);
void write_big_endian_double_byte(const Value& x, std::FILE* out);
void write_little_endian_quad_byte(const Value& x, std::FILE* out);
void write_big_endian_quad_byte(const Value& x, std::FILE* out);

}  // namespace marlib
