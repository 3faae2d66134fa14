// PNM files: the exact bytes written, what is read back, and the refusals.
#include "images/pnm.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "core/files.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"

namespace imagetest {
namespace {

// Goes through the Value form, so the tests can state a typed image as text; text_of is the way
// back.
Image image(const char* text) { return image_from_value(rd(text)); }
std::string text_of(const Image& i) { return w(to_value(i)); }

// The file that write-pnm makes of the image.
std::string written(const Image& i, const ScratchDir& dir) {
  // The name already has an extension, so none is added and slurp finds the file. Each call
  // replaces the one before.
  std::string path = dir.path("out.pnm");
  write_pnm(i, path);
  return slurp(path);
}

// Reads from memory. The name "test" takes the place of a pathname and is what error messages end
// with.
Image read_text(const std::string& bytes) {
  StringIStream in(bytes);
  return read_pnm(in, "test");
}

TEST(WritePnm, EveryFormInItsExactBytes) {
  ScratchDir dir;
  struct Case {
    const char* image;
    // A std::string and not a char pointer, because raw rasters hold zero bytes: the P6 case gives
    // its length, 11 bytes of header and 6 of samples.
    std::string bytes;
  };
  // Bitmaps are written inverted: a true cell is 0 and a false one 1. Colour samples are
  // interleaved by pixel though the image stores planes, so red (255 0), green (0 0) and blue (0
  // 255) come out as 255 0 0, then 0 0 255. The maxval goes into the header but does not limit the
  // samples: 200 is written as the byte c8 under a maxval of 100.
  const Case cases[] = {
      {"#(PBM #F #(#(#T #F)))", "P1\n2 1\n0\n1\n"},
      {"#(PGM #F 255 #(#(1 2 3) #(4 5 6)))", "P2\n3 2\n255\n1\n2\n3\n4\n5\n6\n"},
      {"#(PGM #T 255 #(#(1 2 3) #(4 5 6)))", std::string("P5\n3 2\n255\n\x01\x02\x03\x04\x05\x06")},
      {"#(PPM #F 255 #(#(255 0)) #(#(0 0)) #(#(0 255)))", "P3\n2 1\n255\n255\n0\n0\n0\n0\n255\n"},
      {"#(PPM #T 255 #(#(255 0)) #(#(0 0)) #(#(0 255)))", std::string("P6\n2 1\n255\n\xff\0\0\0\0\xff", 17)},
      // Plain forms write whatever the planes hold, in its text form.
      {"#(PGM #F 7 #(#(1.5 300 FOO)))", "P2\n3 1\n7\n1.5\n300\nFOO\n"},
      {"#(PBM #F #(#(0 ())))", "P1\n2 1\n0\n1\n"},
      // Raw forms compare with 255, never with the maxval.
      {"#(PGM #T 100 #(#(200)))", "P5\n1 1\n100\n\xc8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(image(c.image), dir), c.bytes) << c.image;
    // The stream overload must give the same bytes as the pathname one.
    StringOStream out;
    write_pnm(image(c.image), out);
    EXPECT_EQ(out.str(), c.bytes) << c.image;
  }
}

TEST(WritePnm, TheDefaultExtensionComesFromTheKindOfImage) {
  ScratchDir dir;
  struct Case {
    const char* image;
    const char* name;
    const char* file;
  };
  // An extension is added only if the last part of the path has none: "frame.x" stays as it is,
  // while the dot in the directory "d.x" does not count.
  const Case cases[] = {
      {"#(PGM #F 255 #(#(1)))", "frame", "frame.pgm"},
      {"#(PGM #F 255 #(#(1)))", "frame.x", "frame.x"},
      {"#(PPM #T 255 #(#(1)) #(#(1)) #(#(1)))", "shot", "shot.ppm"},
      {"#(PBM #F #(#(#T)))", "mask", "mask.pbm"},
      {"#(PBM #F #(#(#T)))", "d.x/mask", "d.x/mask.pbm"},
  };
  std::filesystem::create_directory(dir.path("d.x"));
  for (const Case& c : cases) {
    write_pnm(rd(c.image), dir.path(c.name));
    EXPECT_TRUE(std::filesystem::exists(dir.path(c.file))) << c.name;
  }
}

TEST(WritePnm, DashWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  write_pnm(rd("#(PGM #F 255 #(#(1 2)))"), "-");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "P2\n2 1\n255\n1\n2\n");
}

// Samples read from a bitmap are inverted again, 0 being true. Plain forms accept any run of white
// space, and a semicolon starts a comment that ends with its line.
TEST(ReadPnm, EveryFormFromText) {
  struct Case {
    std::string bytes;
    const char* image;
  };
  // Reading stops as soon as width times height samples are in: "10111" for a 2 x 1 bitmap gives
  // the 1 and the 0, and the open parenthesis in the last case is never parsed. In a raw file one
  // character after the maxval is skipped, so of two newlines the second is the sample 10.
  const Case cases[] = {
      {"P1\n3 1\n0 1 1\n", "#(PBM #F #(#(#T #F #F)))"},
      // A bitmap's samples are single digits, white space between them optional.
      {"P1\n4 2\n0110\n1001\n", "#(PBM #F #(#(#T #F #F #T) #(#F #T #T #F)))"},
      {"P1 3 2 01\t1 0\n\n10", "#(PBM #F #(#(#T #F #F) #(#T #F #T)))"},
      {"P1 2 1 0;a comment\n1", "#(PBM #F #(#(#T #F)))"},
      {"P1 2 1 10111", "#(PBM #F #(#(#F #T)))"},
      {"P2\n3 2\n255\n1 2 3\n4 5 6\n", "#(PGM #F 255 #(#(1 2 3) #(4 5 6)))"},
      {"P2   3\t2\n\n255 1\n2 3 4\n5 6", "#(PGM #F 255 #(#(1 2 3) #(4 5 6)))"},
      {"P2 2 1 65535 65535 1.5", "#(PGM #F 65535 #(#(65535 1.5)))"},
      {"P3 2 1 255 255 0 0 0 0 255", "#(PPM #F 255 #(#(255 0)) #(#(0 0)) #(#(0 255)))"},
      {"p6 1 1 255\n\x01\x02\x03", "#(PPM #T 255 #(#(1)) #(#(2)) #(#(3)))"},
      // Exactly one character follows the maxval: the raster may begin with white space.
      {"P5\n2 1\n255\n\n\x07", "#(PGM #T 255 #(#(10 7)))"},
      {std::string("P5 3 1 255 \0 \xff", 14), "#(PGM #T 255 #(#(0 32 255)))"},
      // Nothing after the last sample is looked at.
      {"P5 1 1 255 Axyz", "#(PGM #T 255 #(#(65)))"},
      {"P2 1 1 255 9 (", "#(PGM #F 255 #(#(9)))"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(read_text(c.bytes)), c.image) << c.bytes;
}

TEST(ReadPnm, FilesReadBackWhatWasWritten) {
  ScratchDir dir;
  // A colour image whose samples all differ, in every form.
  Plane r(5, 7), g(5, 7), b(5, 7);
  // Each sample fits a byte, as the raw form needs: with 35 cells red peaks at 34 * 7 = 238, green
  // goes down to 221 and blue peaks at 226. As height and width differ, swapping them would show.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      r.set_integer(y, x, (y * 7 + x) * 7 % 256);
      g.set_integer(y, x, 255 - (y * 7 + x));
      b.set_integer(y, x, (y * 31 + x * 17) % 256);
    }
  for (bool raw : {true, false}) {
    Image colour = Ppm{raw, 255, r, g, b};
    Image grey = Pgm{raw, 255, g};
    for (const Image& i : {colour, grey}) {
      write_pnm(i, dir.path("round"));
      // Only the grey and the colour image come through this loop, and index 1 is the grey one.
      // The write adds the extension itself, but the read needs the full name.
      std::string file = dir.path(i.index() == 1 ? "round.pgm" : "round.ppm");
      EXPECT_EQ(text_of(read_pnm(file)), text_of(i));
    }
  }
  // Bitmaps are tried in plain form only, since the raw form can be neither written nor read.
  Image bitmap = image("#(PBM #F #(#(#T #F #T) #(#F #F #T)))");
  write_pnm(bitmap, dir.path("b"));
  EXPECT_EQ(text_of(read_pnm(dir.path("b.pbm"))), text_of(bitmap));
  // read-pnm adds no extension.
  EXPECT_EQ(text_of(read_pnm(dir.path("b.pbm"))), text_of(bitmap));
}

TEST(ReadPnm, DashReadsStandardInputAndLeavesItOpen) {
  ScratchDir dir;
  // Two images follow each other in one input, so the first read must not take bytes of the
  // second. The last sample, 9, is a tab: it has to be taken as data after the single separating
  // space.
  spit(dir.path("in"), "P2 1 1 255 42\nP5 1 1 255 \x09");
  // Replacing stdin affects the whole process, so it is done in the child. Status 2 means the
  // input could not be opened, 3 that an image was read wrongly.
  EXPECT_EXIT(
      {
        if (!std::freopen(dir.path("in").c_str(), "r", stdin)) std::exit(2);
        bool first = text_of(read_pnm("-")) == "#(PGM #F 255 #(#(42)))";
        bool second = text_of(read_pnm("-")) == "#(PGM #T 255 #(#(9)))";
        std::exit(first && second ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ReadPnmDeathTest, MagicNumbersOtherThanP1ToP6Panic) {
  as_program();
  // The magic number has to be a symbol: a number, a list, a string and an empty input are refused
  // with the same text as an unknown symbol.
  for (const char* bytes : {"P7 1 1 255 0", "X 1 1", "5 1 1", "(P2) 1 1 255 0", "\"P2\" 1 1 255 0", ""})
    EXPECT_EXIT(read_text(bytes), testing::ExitedWithCode(255),
                exact_text("imagetest: Incorrect format for a pnm image\n"))
        << bytes;
  // P4 is recognised, so it gets a message of its own.
  EXPECT_EXIT(read_text("P4\n3 2\n\x01\x02"), testing::ExitedWithCode(255),
              exact_text("imagetest: Cannot (yet) read a raw pbm image\n"));
}

TEST(ReadPnmDeathTest, MalformedHeadersAreRunTimeErrors) {
  struct Case {
    const char* bytes;
    const char* message;
  };
  // The header is read with the Scheme reader: a line starting with "# " is a READ error and no
  // comment, and abc is reported in upper case. The limit on size is 2^28 cells: 16385 x 16384 is
  // 16384 cells over it, while 16384 x 16384 passes in a later test. For a bitmap the sample 0.0
  // fails at the point, since each digit is a sample by itself.
  const Case cases[] = {
      {"P2\n# a comment\n1 1\n255\n0\n", "READ"},
      {"P2 abc 1 255 0", "PNM header value is not an integer: ABC"},
      {"P2 1.5 1 255 0", "PNM header value is not an integer: 1.5"},
      {"P2 1 1 \"255\" 0", "PNM header value is not an integer: \"255\""},
      {"P5 0 3 255\n", "Invalid PNM image size 0 x 3: test"},
      {"P5 3 -2 255\n", "Invalid PNM image size 3 x -2: test"},
      {"P6 100000 100000 255\n", "Invalid PNM image size 100000 x 100000: test"},
      {"P2 16385 16384 255\n", "Invalid PNM image size 16385 x 16384: test"},
      {"P2 3 2", "PNM data end early: test"},
      {"P1 3 1 0 1 7", "PBM sample is neither 0 nor 1: test"},
      {"P1 2 2 0.0 1 1", "PBM sample is neither 0 nor 1: test"},
      {"P1 2 1 #t #f", "PBM sample is neither 0 nor 1: test"},
  };
  for (const Case& c : cases) EXPECT_EXIT(read_text(c.bytes), testing::ExitedWithCode(1), c.message) << c.bytes;
}

TEST(ReadPnmDeathTest, ARasterThatEndsEarlyIsAnError) {
  ScratchDir dir;
  struct Case {
    std::string bytes;
  };
  // Both plain and raw forms fall short here. A 2 x 1 P6 raster needs 6 bytes, so 4 end after the
  // second pixel's red and 5 after its green.
  const Case cases[] = {
      {"P2 3 2 255 1 2 3 4"},
      {"P1 2 1 0"},
      {"P3 1 2 255 1 2 3 4 5"},
      {"P5 2 2 255\n\x01\x02\x03"},
      {"P6 2 1 255\n\x01\x02\x03\x04"},  // cut after a red byte
      {"P6 2 1 255\n\x01\x02\x03\x04\x05"},
      {"P5 1 1 255"},  // not even the separator
  };
  for (const Case& c : cases) {
    // The same bytes are read from a file and from memory; only the name at the end of the message
    // differs.
    spit(dir.path("short"), c.bytes);
    EXPECT_EXIT(read_pnm(dir.path("short")), testing::ExitedWithCode(1),
                "PNM data end early: " + dir.path("short"))
        << c.bytes;
    EXPECT_EXIT(read_text(c.bytes), testing::ExitedWithCode(1), "PNM data end early: test") << c.bytes;
  }
  EXPECT_EXIT(read_pnm(dir.path("missing")), testing::ExitedWithCode(1), "missing");
}

// Caps the address space of a death test's child near what it uses now, so
// a large allocation fails (and the child aborts instead of exiting with 1).
void cap_memory_growth(std::size_t bytes) {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  // Status 2 keeps a failed setup apart from the status 1 that the tests expect of the reader.
  if (!f || std::fscanf(f, "%lu", &pages) != 1) std::exit(2);
  std::fclose(f);
  rlimit limit{};
  // The first field of statm is the size of the address space in pages, taken here as 4096 bytes
  // each. The limit is therefore present use plus the allowance.
  limit.rlim_cur = limit.rlim_max = pages * 4096ul + bytes;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
}

TEST(ReadPnmDeathTest, AHeaderLargerThanItsDataAllocatesNothingForIt) {
  ScratchDir dir;
  // 2^28 cells fit the cell limit, but a P6 raster of them is 768 MiB.
  std::string header = "P6 16384 16384 255\n";
  spit(dir.path("liar.ppm"), header + "\x01\x02\x03");
  std::string name = dir.path("liar.ppm");
  // The cap is set inside the child, so the test process keeps its own limit. With 64 MiB to
  // spare, a buffer sized from the header could not be had, and the child would not reach the
  // expected message.
  EXPECT_EXIT(
      {
        cap_memory_growth(64u << 20);
        read_pnm(name);
      },
      testing::ExitedWithCode(1), "PNM data end early: " + name);
  // A stream of unknown length: the buffer grows only with the data sent.
  EXPECT_EXIT(
      {
        cap_memory_growth(64u << 20);
        read_text(header + "\x01\x02\x03");
      },
      testing::ExitedWithCode(1), "PNM data end early: test");
  // The plain form has the same duty: three samples must not lead to planes of 2^28 cells.
  EXPECT_EXIT(
      {
        cap_memory_growth(64u << 20);
        read_text("P2 16384 16384 255 1 2 3");
      },
      testing::ExitedWithCode(1), "PNM data end early: test");
}

TEST(WritePnmDeathTest, RefusedImagesLeaveNoFile) {
  as_program();
  struct Case {
    const char* image;
    int status;
    std::string message;
  };
  // The two kinds of refusal differ in status: samples over 255 and raw bitmaps panic with 255,
  // while samples that are no byte or no number are run-time errors with 1. In the last case the
  // -1 comes first, yet the 256 is what gets reported.
  const Case cases[] = {
      {"#(PGM #T 255 #(#(1 256)))", 255, exact_text("imagetest: Grey value too large for raw pgm file format\n")},
      {"#(PPM #T 255 #(#(1 2)) #(#(3 4)) #(#(5 300)))", 255,
       exact_text("imagetest: Color value too large for raw ppm file format\n")},
      {"#(PBM #T #(#(#T)))", 255, exact_text("imagetest: Cannot (yet) write a raw pbm image\n")},
      {"#(PGM #T 255 #(#(1 -1)))", 1, "Argument not an unsigned 8-bit INTEGER: -1"},
      {"#(PGM #T 255 #(#(2.5)))", 1, "Argument not an unsigned 8-bit INTEGER: 2.5"},
      {"#(PPM #T 255 #(#(1)) #(#(FOO)) #(#(1)))", 1, "Argument is not a NUMBER: FOO"},
      // Every sample is compared with 255 before any is converted.
      {"#(PGM #T 255 #(#(-1 256)))", 255, exact_text("imagetest: Grey value too large for raw pgm file format\n")},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Value v = rd(c.image);
    EXPECT_EXIT(write_pnm(v, dir.path("refused")), testing::ExitedWithCode(c.status), c.message) << c.image;
    // The child writes to the same file system, so anything it created before the refusal would be
    // seen here.
    EXPECT_TRUE(dir.entries().empty()) << c.image;
    // A file already there stays as it was.
    std::string kept = dir.path(pbm_p(v) ? "kept.pbm" : pgm_p(v) ? "kept.pgm" : "kept.ppm");
    // The file has the extension that write_pnm will add to "kept", so the refused write is aimed
    // at this very file.
    spit(kept, "old contents");
    EXPECT_EXIT(write_pnm(v, dir.path("kept")), testing::ExitedWithCode(c.status), c.message) << c.image;
    EXPECT_EQ(slurp(kept), "old contents");
    // One entry means that no temporary file was left beside the old one.
    EXPECT_EQ(dir.entries().size(), 1u);
  }
}

TEST(WritePnmDeathTest, AFailedWriteIsAnError) {
  Image big = Ppm{true, 255, Plane(480, 640), Plane(480, 640), Plane(480, 640)};
  // /dev/full accepts the open and fails each write with no space left. The flush pushes out what
  // is still buffered, so exit 0 is reached only if the error went unnoticed.
  EXPECT_EXIT(
      {
        std::FILE* f = std::fopen("/dev/full", "w");
        if (!f) std::exit(2);
        FileOStream out(f);
        write_pnm(big, out);
        out.flush();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "No space left on device");
  // Through a pathname, a full device is reported as the error of the write
  // that failed, naming the file, whether the image fits the writer's buffer
  // or not.
  ScratchDir dir;
  // The links give the device a pathname with an image extension inside the scratch directory.
  std::filesystem::create_symlink("/dev/full", dir.path("full.ppm"));
  std::filesystem::create_symlink("/dev/full", dir.path("full.pgm"));
  struct Case {
    const char* name;
    Image image;
    const char* file;
  };
  // The small image is 15 bytes with its header, so its error can surface only when the buffer is
  // emptied at the end.
  const Case cases[] = {
      {"raw, large", big, "full.ppm"},
      {"plain, large", Pgm{false, 255, Plane(200, 200)}, "full.pgm"},
      {"raw, small", Pgm{true, 255, Plane(2, 2)}, "full.pgm"},
  };
  // The message is a regular expression, so the asterisks are escaped; the leading ^ demands that
  // nothing is printed before them.
  for (const Case& c : cases)
    EXPECT_EXIT(write_pnm(c.image, dir.path(c.file)), testing::ExitedWithCode(1),
                "^\\*\\*\\*\\*\\* WRITE-CHAR No space left on device: \"" + dir.path(c.file) + "\"\n")
        << c.name;
}

TEST(WritePnmDeathTest, ValuesThatAreNoImages) {
  as_program();
  ScratchDir dir;
  EXPECT_EXIT(write_pnm(Value(3), "-"), testing::ExitedWithCode(255),
              exact_text("imagetest: Non-PNM argument to WRITE-PNM\n"));
  // This vector has the PGM tag but no grey plane. It gets past the check that refuses the 3 above
  // and fails with another text.
  EXPECT_EXIT(write_pnm(rd("#(PGM #F 255)"), dir.path("x")), testing::ExitedWithCode(255),
              exact_text("imagetest: This shouldn't happen\n"));
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace imagetest
