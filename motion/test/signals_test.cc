// Signals and FEA_SD files: both byte orders against the same samples, the
// window and resampling, the header checks in their order, and the byte
// helpers.
#include "motion/signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/reader.h"
#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "motion/test/fea_fixture.h"

namespace marlib {
namespace {

using caldratest::w;
using motiontest::file_bytes;
using motiontest::fea_header;
using motiontest::write_fea_sd;

// Checks signals over FEA_SD files and over float vectors. write_fea_sd makes files in either byte
// order, mapped_file_to_signal turns them into signals, and samples are read back through
// signal_ref, then compared as numbers or as printed text. Damaged headers come from changing
// words of fea_header, and each must end the process with its own message. The byte helpers are
// tried last, on plain values, on a file they write and on a stream they read.
double at(const Value& s, int i) { return caldrakit::number_value(signal_ref(s, Value(i))); }

// The values reach both ends of the signed 16-bit range, so a lost sign shows, and so do swapped
// bytes: 1 would read as 256.
const std::vector<std::int16_t> kSamples = {0, 1, -1, 32767, -32768, 1234, -4321};

TEST(Signals, BothByteOrdersReadTheSameSamples) {
  caldratest::ScratchDir dir;
  write_fea_sd(dir.path("big.sd"), kSamples, true);
  write_fea_sd(dir.path("little.sd"), kSamples, false);
  EXPECT_TRUE(big_endian_fea_p(dir.path("big.sd")));
  EXPECT_FALSE(little_endian_fea_p(dir.path("big.sd")));
  EXPECT_TRUE(little_endian_fea_p(dir.path("little.sd")));
  EXPECT_FALSE(big_endian_fea_p(dir.path("little.sd")));

  // No extension: "sd" is supplied.
  Value big = mapped_file_to_signal(dir.path("big"));
  Value little = mapped_file_to_signal(dir.path("little.sd"));
  const int n = int(kSamples.size());
  for (const Value& s : {big, little}) {
    // max_index is one past the last sample: seven samples have indices 0 to 6, and index 7
    // already gives the posterior value.
    EXPECT_EQ(w(max_index(s)), std::to_string(n));
    EXPECT_EQ(w(min_index(s)), "0");
    EXPECT_EQ(w(sample_rate(s)), "22050");
    EXPECT_EQ(w(signal_info_string(s)), "\"\"");
    for (int i = 0; i < n; ++i) EXPECT_EQ(at(s, i), double(kSamples[std::size_t(i)])) << i;
    // Outside the window: the prior and posterior samples.
    EXPECT_EQ(w(signal_ref(s, Value(-1))), w(caldrakit::make_flonum(0.0)));
    EXPECT_EQ(w(signal_ref(s, Value(n))), w(caldrakit::make_flonum(0.0)));
  }
  // 0xFFFF and 0x8000 read as doubles.
  EXPECT_EQ(w(signal_ref(big, Value(2))), w(caldrakit::make_flonum(-1.0)));
  EXPECT_EQ(w(signal_ref(little, Value(4))), w(caldrakit::make_flonum(-32768.0)));

  // The source itself refuses indices past its data.
  EXPECT_EXIT(mapped_au_fea_sd_file_ref(signal_samples(big), Value(n)), testing::ExitedWithCode(255),
              "Index to MAPPED-AU/FEA-SD-FILE-REF is out of bounds: 7");
  EXPECT_EXIT(mapped_au_fea_sd_file_ref(signal_samples(big), Value(-1)), testing::ExitedWithCode(255),
              "Index to MAPPED-AU/FEA-SD-FILE-REF is out of bounds: -1");
}

TEST(Signals, WindowShiftAndResampling) {
  Value v = make_float_vector(Value(4));
  const double values[] = {1.5, 2.5, 3.5, 4.5};
  for (int i = 0; i < 4; ++i) float_vector_set(v, Value(i), caldrakit::make_flonum(values[i]));
  // The source is a pair of the vector and its length. The prior -7 and posterior 9 differ from
  // each other and from the samples, so a result shows which side of the window it came from.
  Value source = caldrakit::cons(v, Value(4));
  auto signal = [&](int min, int max, int shift, int down, int up) {
    return make_signal(source, caldrakit::make_flonum(-7.0), caldrakit::make_flonum(9.0), caldrakit::make_string(""),
                       Value(min), Value(max), Value(shift), Value(down), Value(up), Value(22050));
  };
  // In these cases index i reads source sample i·down/up - shift, or gives 0 where the division
  // leaves a remainder. With up 2, index 2 is sample 1, or 2.5, and index 1 is 0. With down 2,
  // index 1 is sample 2, or 3.5. With shift -1, index -1 is sample 0, or 1.5.
  struct Case {
    int min, max, shift, down, up;
    std::vector<double> from_minus_one;  // indices -1, 0, 1, ...
  } cases[] = {
      {0, 4, 0, 1, 1, {-7.0, 1.5, 2.5, 3.5, 4.5, 9.0}},
      {0, 4, 0, 1, 2, {-7.0, 1.5, 0.0, 2.5, 0.0, 9.0}},
      {0, 2, 0, 2, 1, {-7.0, 1.5, 3.5, 9.0}},
      {-1, 3, -1, 1, 1, {1.5, 2.5, 3.5, 4.5, 9.0}},
  };
  for (const Case& c : cases) {
    Value s = signal(c.min, c.max, c.shift, c.down, c.up);
    // min and max limit signal indices, not source samples: with up 2 the window still ends at 4,
    // though only two samples have been reached. Entry k stands for index k - 1.
    for (std::size_t k = 0; k < c.from_minus_one.size(); ++k)
      EXPECT_EQ(at(s, int(k) - 1), c.from_minus_one[k]) << "up " << c.up << " down " << c.down << " at " << k;
  }
  EXPECT_EXIT(float_vector_ref(source, Value(4)), testing::ExitedWithCode(255),
              "Index to FLOAT-VECTOR-REF is out of bounds: 4");
  EXPECT_EXIT(min_index(Value(3)), testing::ExitedWithCode(255), "Argument to MIN-INDEX is not a signal");
  EXPECT_EXIT(sample_rate(Value(3)), testing::ExitedWithCode(255), "Argument to SAMPLE-RATE is not a signal");
}

TEST(Signals, CorruptFilesAreRefusedBeforeAnySampleIsRead) {
  caldratest::ScratchDir dir;
  // Starts from a good header and changes one word, or two if word2 is not negative, so everything
  // else in the header stays valid.
  auto header = [](int word, std::uint32_t value, int word2 = -1, std::uint32_t value2 = 0) {
    std::vector<std::uint32_t> h = fea_header();
    h[std::size_t(word)] = value;
    if (word2 >= 0) h[std::size_t(word2)] = value2;
    return h;
  };
  struct Case {
    const char* name;
    std::vector<std::uint32_t> header;
    // The two samples take four bytes, so three extra ones make the data size odd.
    std::string extra;
    const char* message;
  } cases[] = {
      // The checks run in order: a wrong check code wins over a wrong record
      // size.
      {"check", header(1, 3001, 3, 4), "", "Can only read FEA-SD files with check code 3000"},
      {"record", header(3, 4), "", "Can only read FEA-SD files with record size 2"},
      {"pad", header(6, 1), "", "Can only read FEA-SD files with align pad size 0"},
      {"magic", header(4, 27163), "", "Can only read FEA-SD files"},
      {"odd", fea_header(), "\x01\x02\x03", "Corrupt FEA-SD file; data size is odd"},
      {"offset", header(2, 1000), "", "Corrupt FEA-SD file; the data offset is past the end of the file"},
  };
  for (const Case& c : cases) {
    std::string path = dir.path(std::string(c.name) + ".sd");
    for (bool big : {true, false}) {
      write_fea_sd(path, {5, 6}, big, c.header, c.extra);
      // The newline matters: the shortest message, "Can only read FEA-SD files", is also the
      // beginning of several others and would match them without it.
      EXPECT_EXIT(mapped_file_to_signal(path), testing::ExitedWithCode(255), std::string(": ") + c.message + "\n")
          << c.name;
    }
  }
  // A file ending inside the first five words.
  std::FILE* f = std::fopen(dir.path("short.sd").c_str(), "wb");
  // Ten bytes are two whole four-byte words and half of the third. The count is passed explicitly
  // because the data contains zero bytes.
  std::fwrite("\0\0\0\0\0\0\x0b\xb8\0\0", 1, 10, f);
  std::fclose(f);
  EXPECT_EXIT(mapped_file_to_signal(dir.path("short.sd")), testing::ExitedWithCode(255), "File is corrupt");
  // A missing file exits with code 1, not the 255 of a corrupt one.
  EXPECT_EXIT(mapped_file_to_signal(dir.path("missing.sd")), testing::ExitedWithCode(1), "missing.sd");

  // A data offset at the end of the file: no samples.
  write_fea_sd(dir.path("empty.sd"), {}, true);
  // An offset equal to the file's size is accepted with a length of 0, whereas the larger offset
  // above is refused.
  EXPECT_EQ(w(max_index(mapped_file_to_signal(dir.path("empty.sd")))), "0");
}

TEST(Signals, ByteHelpers) {
  // The shift rounds down, so -257 gives -2, and with the low byte 255 the number can be put
  // together again: -2·256 + 255 = -257. Bytes are passed highest first: 128 and 0 make 32768,
  // which as a signed value is 32768 - 65536 = -32768.
  struct Case {
    Value got;
    const char* expected;
  } cases[] = {
      {low_byte(Value(-1)), "255"},
      {low_byte(Value(513)), "1"},
      {arithmetic_shift_byte_right(Value(-1)), "-1"},
      {arithmetic_shift_byte_right(Value(-257)), "-2"},
      {arithmetic_shift_byte_right(Value(513)), "2"},
      {double_byte_to_unsigned_integer(Value(255), Value(255)), "65535"},
      {double_byte_to_signed_integer(Value(255), Value(255)), "-1"},
      {double_byte_to_signed_integer(Value(128), Value(0)), "-32768"},
      {double_byte_to_signed_integer(Value(127), Value(255)), "32767"},
      {quad_byte_to_unsigned_integer(Value(0), Value(0), Value(0x6A), Value(0x1A)), "27162"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(c.got), c.expected);

  caldratest::ScratchDir dir;
  std::string path = dir.path("bytes");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  write_big_endian_double_byte(Value(-2), out);
  write_little_endian_double_byte(Value(-2), out);
  write_big_endian_quad_byte(Value(27162), out);
  write_little_endian_quad_byte(Value(-1), out);
  std::fclose(out);
  // The length 12 is needed because the expected bytes contain zeros, at which a plain C string
  // would end. -2 is FF FE with the high byte first and FE FF with the low byte first.
  EXPECT_EQ(file_bytes(path), std::string("\xFF\xFE\xFE\xFF\x00\x00\x6A\x1A\xFF\xFF\xFF\xFF", 12));
  // The null stream shows that the argument must be checked before anything is written; 1. is a
  // whole number but not an exact one.
  EXPECT_EXIT(write_big_endian_double_byte(caldrakit::make_flonum(1.0), nullptr), testing::ExitedWithCode(255),
              "OBJECT is not an exact integer");

  // Seven bytes serve the reads below: two, then four, then a single one left over.
  caldrakit::StringIStream in(std::string("\xFF\xFE\x01\x02\x03\x04\x05", 7));
  EXPECT_EQ(w(read_signed_big_endian_double_byte(in)), "-2");
  EXPECT_EQ(w(read_unsigned_little_endian_quad_byte(in)), w(caldrakit::make_integer(0x04030201)));
  // One byte left: corrupt; none left: the end of the file.
  EXPECT_EXIT(read_unsigned_big_endian_double_byte(in), testing::ExitedWithCode(255), "File is corrupt");
  // EXPECT_EXIT ran its read in a child process, so the last byte is still in this stream and has
  // to be taken off to reach the end.
  in.get();
  EXPECT_TRUE(caldrakit::eof_object_p(read_unsigned_big_endian_quad_byte(in)));
}

}  // namespace
}  // namespace marlib

