/*
 * Reads samples through signals, which describe how an index maps to a source, and converts
 * integers to and from bytes in either order. A source is a pair of a float vector and its count,
 * or a memory-mapped FEA-SD file; signal_ref resolves the index and hands it to the reader of that
 * source, which checks the bounds. mapped_file_to_signal finds the byte order by probing, checks
 * the header, and only then maps the file. Both kinds of storage are heap objects handed to the
 * Value that adopts them, and the destructor of a mapped file releases its mapping.
 */
#include "motion/signals.h"

#include <sys/mman.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/files.h"

namespace marlib {

using caldrakit::kFalse;
using caldrakit::make_flonum;
using caldrakit::make_integer;

// ---------------------------------------------------------------------------
// Native routines.

namespace native {

// The position is put back at the end, so a caller may ask in the middle of reading, as
// mapped_file_to_signal does after the header.
long file_length(std::FILE* stream) {
  long here = std::ftell(stream);
  if (here < 0) caldrakit::native_panic("ftell error");
  if (std::fseek(stream, 0, SEEK_END) != 0) caldrakit::native_panic("fseek error");
  long end = std::ftell(stream);
  if (end < 0) caldrakit::native_panic("ftell error");
  if (std::fseek(stream, here, SEEK_SET) != 0) caldrakit::native_panic("fseek error");
  return end;
}

// The mapping outlives the stream, which the caller closes on return. The length must be above 0,
// since mmap refuses an empty range.
const std::uint8_t* make_mapped_file(std::FILE* stream, long length) {
  void* p = mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, fileno(stream), 0);
  if (p == MAP_FAILED) caldrakit::native_panic("mmap error");
  return static_cast<const std::uint8_t*>(p);
}

int free_mapped_file(const std::uint8_t* address, long length) {
  if (munmap(const_cast<std::uint8_t*>(address), std::size_t(length)) != 0) caldrakit::native_panic("munmap error");
  return 0;
}

}  // namespace native

namespace {

// An exact integer argument, else the run-time error of the operation.
std::int64_t integer_of(const Value& v, const char* op) {
  if (!v.is_fixnum()) caldrakit::runtime_error(op, "Argument is not an INTEGER: ~s", v);
  return v.fixnum_value();
}

// ---------------------------------------------------------------------------
// Sources.

struct FloatVectorObject : caldrakit::Opaque {
  std::vector<float> elements;
};

// Returns null for anything else and raises no error. Both kinds of storage are Opaque, so the
// dynamic_cast is what tells them apart.
FloatVectorObject* float_vector_object(const Value& v) {
  if (!v.is(caldrakit::Type::Opaque)) return nullptr;
  return dynamic_cast<FloatVectorObject*>(static_cast<caldrakit::Opaque*>(v.object()));
}

FloatVectorObject& float_vector_of(const Value& v, const char* op) {
  FloatVectorObject* o = float_vector_object(v);
  if (o == nullptr) caldrakit::runtime_error(op, "Argument is not a FLOAT-VECTOR: ~s", v);
  return *o;
}

struct MappedFile : caldrakit::Opaque {
  // Null until the mapping succeeds, which tells the destructor that there is nothing to unmap.
  const std::uint8_t* address = nullptr;
  long length = 0;
  bool big_endian = true;
  std::int64_t data_offset = 0;
  ~MappedFile() override {
    if (address != nullptr) native::free_mapped_file(address, length);
  }
};

const MappedFile* mapped_file_object(const Value& v) {
  if (!v.is(caldrakit::Type::Opaque)) return nullptr;
  return dynamic_cast<const MappedFile*>(static_cast<const caldrakit::Opaque*>(v.object()));
}

// Closes the stream at the end of the scope.
struct InputFile {
  explicit InputFile(const std::string& pathname) : file(caldrakit::open_input_file(pathname)), in(file) {}
  ~InputFile() { std::fclose(file); }
  // A copy would close the same stream twice.
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::FILE* file;
  caldrakit::FileIStream in;
};

// b1 is the byte that comes first in the file. FF FE is 65534 and so −2 in big-endian order; in
// little-endian order it is 65279 and so −257.
std::int64_t combine(int b1, int b2, bool big_endian) {
  int hi = big_endian ? b1 : b2, lo = big_endian ? b2 : b1;
  std::int64_t v = 256 * hi + lo;
  return v >= 32768 ? v - 65536 : v;
}

Value make_mapped_fea_sd_file(const std::string& pathname, bool big_endian) {
  InputFile file(pathname);
  long length = native::file_length(file.file);
  // The data offset lies in bytes 8 to 11; a file too short for it is no
  // FEA_SD file (and an empty file cannot be mapped).
  if (length < 12) caldrakit::panic("Can only read FEA-SD files");
  auto object = std::make_unique<MappedFile>();
  object->address = native::make_mapped_file(file.file, length);
  object->length = length;
  object->big_endian = big_endian;
  const std::uint8_t* a = object->address;
  // The top byte is widened to 64 bits before its shift, as 128 or more shifted by 24 would not
  // fit an int. These four bytes are the third header word, header[2] in mapped_file_to_signal.
  object->data_offset = big_endian ? (std::int64_t(a[8]) << 24) | (a[9] << 16) | (a[10] << 8) | a[11]
                                   : (std::int64_t(a[11]) << 24) | (a[10] << 16) | (a[9] << 8) | a[8];
  return Value::adopt(object.release());
}

using QuadReader = Value (*)(caldrakit::IStream&);

bool fea_p(const std::string& pathname, QuadReader read_quad) {
  InputFile file(pathname);
  // Skips four words to reach the fifth. A file that ends between these words is simply not
  // FEA-SD, but one that ends inside a word stops with the panic in read_group.
  for (int k = 0; k < 4; ++k)
    if (caldrakit::eof_object_p(read_quad(file.in))) return false;
  Value magic = read_quad(file.in);
  return magic.is_fixnum() && magic.fixnum_value() == 27162;
}

// The bytes of a group, or nothing when the stream is already at its end.
bool read_group(caldrakit::IStream& in, int n, int* bytes) {
  for (int k = 0; k < n; ++k) {
    int c = in.get();
    if (c < 0) {
      // An end between groups is an ordinary end of file; an end inside one is an error.
      if (k == 0) return false;
      caldrakit::panic("File is corrupt");
    }
    bytes[k] = c;
  }
  return true;
}

std::int64_t exact_integer_of(const Value& x, const char* op) {
  if (!caldrakit::number_p(x)) caldrakit::runtime_error(op, "Argument is not a NUMBER: ~s", x);
  if (!x.is_fixnum()) caldrakit::panic("OBJECT is not an exact integer");
  return x.fixnum_value();
}

// Writes the low n bytes of x and drops the rest without a check. A negative number arrives
// converted to unsigned, in two's complement, so −2 in two bytes is FE FF little-endian and FF FE
// big-endian.
void put_bytes(std::FILE* out, std::uint64_t x, int n, bool big_endian) {
  for (int k = 0; k < n; ++k) {
    int shift = 8 * (big_endian ? n - 1 - k : k);
    std::fputc(int((x >> shift) & 0xFF), out);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Signals.

Value min_index(const Value& s) {
  if (!signal_p(s)) caldrakit::panic("Argument to MIN-INDEX is not a signal");
  return signal_min_index(s);
}

Value max_index(const Value& s) {
  if (!signal_p(s)) caldrakit::panic("Argument to MAX-INDEX is not a signal");
  return signal_max_index(s);
}

Value sample_rate(const Value& s) {
  if (!signal_p(s)) caldrakit::panic("Argument to SAMPLE-RATE is not a signal");
  return signal_sample_rate(s);
}

Value signal_ref(const Value& s, const Value& index) {
  std::int64_t i = integer_of(index, "SIGNAL-REF");
  // An index runs from the minimum up to but not including the maximum; outside, the prior or
  // posterior sample is returned and the source is not touched.
  if (i < integer_of(signal_min_index(s), "SIGNAL-REF")) return signal_prior_sample(s);
  if (i >= integer_of(signal_max_index(s), "SIGNAL-REF")) return signal_posterior_sample(s);
  // With shift 2, up factor 2 and down factor 3, index 8 gives j = 6 and source position 6 / 2 · 3
  // = 9, while index 7 gives j = 5, which 2 does not divide, and so 0.0.
  std::int64_t j = i - integer_of(signal_shift(s), "SIGNAL-REF");
  std::int64_t up = integer_of(signal_up_sample_factor(s), "SIGNAL-REF");
  if (up == 0) caldrakit::runtime_error("REMAINDER", "Divisor is equal to 0: ~s", Value(0));
  if (j % up != 0) return make_flonum(0.0);
  Value k = make_integer(j / up * integer_of(signal_down_sample_factor(s), "SIGNAL-REF"));
  const Value& source = signal_samples(s);
  // Anything that is not a mapped file is taken as a pair of float vector and count.
  if (mapped_fea_sd_file_p(source)) return mapped_au_fea_sd_file_ref(source, k);
  return float_vector_ref(source, k);
}

Value make_float_vector(const Value& n) {
  std::int64_t count = integer_of(n, "MAKE-FLOAT-VECTOR");
  if (count < 0) caldrakit::runtime_error("MAKE-FLOAT-VECTOR", "Argument is not a non-negative INTEGER: ~s", n);
  auto object = std::make_unique<FloatVectorObject>();
  // A count of 0 still gets one element, so the elements can outnumber the count; float_vector_ref
  // therefore bounds by the count in the pair as well.
  object->elements.assign(std::size_t(count > 0 ? count : 1), 0.0f);
  return Value::adopt(object.release());
}

void free_float_vector(const Value& v) {
  FloatVectorObject& o = float_vector_of(v, "FREE-FLOAT-VECTOR");
  // The object stays valid with no elements, so later reads and writes are refused as out of
  // bounds, and freeing again changes nothing.
  o.elements.clear();
  o.elements.shrink_to_fit();
}

void float_vector_set(const Value& v, const Value& index, const Value& x) {
  FloatVectorObject& o = float_vector_of(v, "FLOAT-VECTOR-SET!");
  std::int64_t i = integer_of(index, "FLOAT-VECTOR-SET!");
  if (!caldrakit::number_p(x)) caldrakit::runtime_error("FLOAT-VECTOR-SET!", "Argument is not a NUMBER: ~s", x);
  if (i < 0 || std::size_t(i) >= o.elements.size())
    caldrakit::panic("Index to FLOAT-VECTOR-SET! is out of bounds: ~s", index);
  // Stored in single precision: 0.1 reads back as about 0.1000000015.
  o.elements[std::size_t(i)] = float(caldrakit::number_value(x));
}

Value float_vector_ref(const Value& source, const Value& index) {
  const Value& vector = caldrakit::car(source);
  std::int64_t count = integer_of(caldrakit::cdr(source), "FLOAT-VECTOR-REF");
  FloatVectorObject& o = float_vector_of(vector, "FLOAT-VECTOR-REF");
  std::int64_t i = integer_of(index, "FLOAT-VECTOR-REF");
  // The count of the pair bounds the index; a vector freed or made smaller
  // than the count it is paired with bounds it too.
  if (i < 0 || i >= count || std::size_t(i) >= o.elements.size())
    caldrakit::panic("Index to FLOAT-VECTOR-REF is out of bounds: ~s", index);
  return make_flonum(double(o.elements[std::size_t(i)]));
}

bool big_endian_fea_p(const std::string& pathname) { return fea_p(pathname, read_unsigned_big_endian_quad_byte); }
bool little_endian_fea_p(const std::string& pathname) {
  return fea_p(pathname, read_unsigned_little_endian_quad_byte);
}

Value make_mapped_big_endian_fea_sd_file(const std::string& pathname) {
  return make_mapped_fea_sd_file(pathname, true);
}
Value make_mapped_little_endian_fea_sd_file(const std::string& pathname) {
  return make_mapped_fea_sd_file(pathname, false);
}

bool mapped_fea_sd_file_p(const Value& v) { return mapped_file_object(v) != nullptr; }

Value mapped_au_fea_sd_file_ref(const Value& f, const Value& index) {
  const MappedFile* m = mapped_file_object(f);
  if (m == nullptr) caldrakit::runtime_error("MAPPED-AU/FEA-SD-FILE-REF", "Argument is not a mapped FEA-SD file: ~s", f);
  std::int64_t i = integer_of(index, "MAPPED-AU/FEA-SD-FILE-REF");
  // Both bytes of the sample must lie in the file. With an offset of 100 and a length of 104,
  // index 1 ends at byte 103 and passes, while index 2 would need byte 105.
  if (i < 0 || m->data_offset + 2 * i + 1 >= m->length)
    caldrakit::panic("Index to MAPPED-AU/FEA-SD-FILE-REF is out of bounds: ~s", index);
  long at = long(m->data_offset + 2 * i);
  int b1 = native::mapped_file_ref(m->address, at), b2 = native::mapped_file_ref(m->address, at + 1);
  return make_flonum(double(combine(b1, b2, m->big_endian)));
}

Value mapped_file_to_signal(const std::string& name) {
  std::string pathname = caldrakit::default_extension(name, "sd");
  QuadReader read_quad;
  bool big_endian;
  // Each probe opens the file for itself, so the header is read again from its first word below.
  // Big-endian is tried first.
  if (big_endian_fea_p(pathname)) {
    read_quad = read_unsigned_big_endian_quad_byte;
    big_endian = true;
  } else if (little_endian_fea_p(pathname)) {
    read_quad = read_unsigned_little_endian_quad_byte;
    big_endian = false;
  } else {
    caldrakit::panic("Can only read FEA-SD files");
  }
  InputFile file(pathname);
  std::int64_t header[8];
  for (std::int64_t& word : header) {
    Value v = read_quad(file.in);
    // The byte-order test has seen five words; the other three must be
    // there as well.
    if (caldrakit::eof_object_p(v)) caldrakit::panic("Corrupt FEA-SD file; the header is incomplete");
    word = v.is_fixnum() ? v.fixnum_value() : std::int64_t(caldrakit::number_value(v));
  }
  if (header[1] != 3000) caldrakit::panic("Can only read FEA-SD files with check code 3000");
  if (header[3] != 2) caldrakit::panic("Can only read FEA-SD files with record size 2");
  // The probe has already seen this word, so a mismatch means the file changed between the two
  // openings.
  if (header[4] != 27162) caldrakit::fuck_up();
  if (header[6] != 0) caldrakit::panic("Can only read FEA-SD files with align pad size 0");
  std::int64_t data_offset = header[2];
  std::int64_t length = native::file_length(file.file);
  // An offset equal to the length passes and gives a signal of no samples.
  if (data_offset > length) caldrakit::panic("Corrupt FEA-SD file; the data offset is past the end of the file");
  std::int64_t data_size = length - data_offset;
  if (data_size % 2 != 0) caldrakit::panic("Corrupt FEA-SD file; data size is odd");
  Value samples = big_endian ? make_mapped_big_endian_fea_sd_file(pathname)
                             : make_mapped_little_endian_fea_sd_file(pathname);
  return make_signal(samples, make_flonum(0.0), make_flonum(0.0), caldrakit::make_string(""), Value(0),
                     make_integer(data_size / 2), Value(0), Value(1), Value(1), Value(22050));
}

// ---------------------------------------------------------------------------
// Byte order.

Value low_byte(const Value& x) {
  std::int64_t v = integer_of(x, "LOW-BYTE");
  // % keeps the sign of its left operand, so 256 is added to bring a negative remainder up: −2
  // gives −2 + 256 = 254, and 5 gives 261 % 256 = 5.
  return Value(int(((v % 256) + 256) % 256));
}

Value arithmetic_shift_byte_right(const Value& x) {
  std::int64_t v = integer_of(x, "ARITHMETIC-SHIFT-BYTE-RIGHT");
  // Rounds toward minus infinity, where plain division would round toward zero: −257 gives −(512 /
  // 256) = −2. With low_byte the value can be put together again: 256 · −2 + 255 = −257.
  return make_integer(v >= 0 ? v / 256 : -((-v + 255) / 256));
}

Value double_byte_to_unsigned_integer(const Value& hi, const Value& lo) {
  return make_integer(256 * integer_of(hi, "DOUBLE-BYTE->UNSIGNED-INTEGER") +
                      integer_of(lo, "DOUBLE-BYTE->UNSIGNED-INTEGER"));
}

Value double_byte_to_signed_integer(const Value& hi, const Value& lo) {
  std::int64_t v =
      256 * integer_of(hi, "DOUBLE-BYTE->SIGNED-INTEGER") + integer_of(lo, "DOUBLE-BYTE->SIGNED-INTEGER");
  // A high byte of 128 or more makes the result negative: 128 and 0 give 32768, hence −32768.
  return make_integer(v >= 32768 ? v - 65536 : v);
}

Value quad_byte_to_unsigned_integer(const Value& b3, const Value& b2, const Value& b1, const Value& b0) {
  const char* op = "QUAD-BYTE->UNSIGNED-INTEGER";
  return make_integer(integer_of(b3, op) * 16777216 + integer_of(b2, op) * 65536 + integer_of(b1, op) * 256 +
                      integer_of(b0, op));
}

Value quad_byte_to_signed_integer(const Value&, const Value&, const Value&, const Value&) {
  caldrakit::panic("unimplemented");
}

Value read_unsigned_little_endian_double_byte(caldrakit::IStream& in) {
  int b[2];
  if (!read_group(in, 2, b)) return Value::eof();
  // b holds the bytes in file order, so here the second is the high one: 01 02 reads as 513, and
  // as 258 in the big-endian reader.
  return make_integer(256 * b[1] + b[0]);
}

Value read_unsigned_big_endian_double_byte(caldrakit::IStream& in) {
  int b[2];
  if (!read_group(in, 2, b)) return Value::eof();
  return make_integer(256 * b[0] + b[1]);
}

Value read_signed_little_endian_double_byte(caldrakit::IStream& in) {
  int b[2];
  if (!read_group(in, 2, b)) return Value::eof();
  return make_integer(combine(b[0], b[1], false));
}

Value read_signed_big_endian_double_byte(caldrakit::IStream& in) {
  int b[2];
  if (!read_group(in, 2, b)) return Value::eof();
  return make_integer(combine(b[0], b[1], true));
}

Value read_unsigned_little_endian_quad_byte(caldrakit::IStream& in) {
  int b[4];
  if (!read_group(in, 4, b)) return Value::eof();
  // b[3] alone is widened, as only the shift by 24 can exceed an int; the result is never
  // negative.
  return make_integer((std::int64_t(b[3]) << 24) | (b[2] << 16) | (b[1] << 8) | b[0]);
}

Value read_unsigned_big_endian_quad_byte(caldrakit::IStream& in) {
  int b[4];
  if (!read_group(in, 4, b)) return Value::eof();
  return make_integer((std::int64_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
}

Value read_signed_little_endian_quad_byte(caldrakit::IStream& in) {
  int b[4];
  if (!read_group(in, 4, b)) return Value::eof();
  caldrakit::panic("unimplemented");
}

Value read_signed_big_endian_quad_byte(caldrakit::IStream& in) {
  int b[4];
  if (!read_group(in, 4, b)) return Value::eof();
  caldrakit::panic("unimplemented");
}

void write_little_endian_double_byte(const Value& x, std::FILE* out) {
  // Signed and unsigned values share the double-byte writers, as −1 and 65535 both come out as FF
  // FF.
  put_bytes(out, std::uint64_t(exact_integer_of(x, "WRITE-LITTLE-ENDIAN-DOUBLE-BYTE")), 2, false);
}
void write_big_endian_double_byte(const Value& x, std::FILE* out) {
  put_bytes(out, std::uint64_t(exact_integer_of(x, "WRITE-BIG-ENDIAN-DOUBLE-BYTE")), 2, true);
}
void write_little_endian_quad_byte(const Value& x, std::FILE* out) {
  put_bytes(out, std::uint64_t(exact_integer_of(x, "WRITE-LITTLE-ENDIAN-QUAD-BYTE")), 4, false);
}
void write_big_endian_quad_byte(const Value& x, std::FILE* out) {
  put_bytes(out, std::uint64_t(exact_integer_of(x, "WRITE-BIG-ENDIAN-QUAD-BYTE")), 4, true);
}

}  // namespace marlib
