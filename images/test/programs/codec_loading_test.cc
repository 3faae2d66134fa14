// The programs as built: none of them links the MPEG-1 codec libraries, and
// the console loads them only when a script first reads or writes an
// "Mpeg1" file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/test/test_files.h"
#include "core/strings.h"

namespace imagetest {
namespace {

TEST(CodecLoading, NoProgramLinksTheCodecs) {
  ScratchDir dir;
  for (const char* program : {CALDRAKIT_PROGRAM, OSTREL_PROGRAM, QUILMAR_PROGRAM, ROAD_PROGRAM, MPEG_PLAY_PROGRAM,
                              MPEG_ENCODE_PROGRAM}) {
    SCOPED_TRACE(program);
    ProgramRun ldd = run_program({"ldd", program}, dir);
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    EXPECT_NE(ldd.out.find("libc.so"), std::string::npos) << "ldd lists the libraries loaded at start:\n" << ldd.out;
    for (const char* codec : {"libavcodec", "libavformat", "libswscale", "libavutil", "libswresample"})
      EXPECT_EQ(ldd.out.find(codec), std::string::npos) << codec << " is loaded at start:\n" << ldd.out;
  }
}

// Whether the console's process has a file whose name holds NAME mapped, as
// a script finds it in /proc/self/maps.
const char mapped_p[] = R"((define (mapped? name)
  (let ((port (open-input-file "/proc/self/maps")) (n (string-length name)))
    (let loop ((line (read-line port)))
      (cond ((eof-object? line) (close-input-port port) #f)
            ((let scan ((k 0))
               (and (<= (+ k n) (string-length line))
                    (or (string=? (substring line k (+ k n)) name) (scan (+ k 1)))))
             (close-input-port port) #t)
            (else (loop (read-line port)))))))
)";

TEST(CodecLoading, TheConsoleOpensThemForItsFirstVideo) {
  ScratchDir dir;
  const std::string clip = caldrakit::concat("\"", dir.path("clip.Mpeg1"), "\""), jpegs = caldrakit::concat("\"", dir.path("clip.Jpeg"), "\"");
  auto two_frames = [](const std::string& file, const std::string& type) {
    return "(call-with-video-output-file " + file + " \"" + type + "\" 2\n"
           "  (lambda (port)\n"
           "    (write-pnm-to-video-output-port (ppm-constant 32 32 255 0 0) port)\n"
           "    (write-pnm-to-video-output-port (ppm-constant 32 32 0 255 0) port)))\n"
           "(write (list (video-file-length " + file + " \"" + type + "\") (mapped? \"libavcodec\")))";
  };
  struct Case {
    std::string script;
    std::string out;
  };
  const std::vector<Case> cases = {
      // libc is there, so the script can see a library.
      {"(write (list (mapped? \"libc.so\") (mapped? \"libavcodec\")))", "(#T #F)"},
      {"(write (ppm? (ppm-constant 32 32 255 0 0))) (write (mapped? \"libavcodec\"))", "#T#F"},
      // A "Jpeg" video needs no MPEG-1 codec; an "Mpeg1" one opens it.
      {two_frames(jpegs, "Jpeg"), "(2 #F)"},
      {two_frames(clip, "Mpeg1"), "(2 #T)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    spit(dir.path("script.scm"), std::string(mapped_p) + c.script + "\n");
    ProgramRun run = run_program({CALDRAKIT_PROGRAM, "-q", "-nh", "-np", dir.path("script.scm")}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out) << run.err;
  }
}

}  // namespace
}  // namespace imagetest
