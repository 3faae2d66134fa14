// A fresh compute server given a hard frame, a dense random pile of 5 or
// 6 objects, answers it with the models the local search gives, or refuses
// it with its heap limit's message; it is never ended by a signal.  Among
// the frames are two whose search once reached the heap limit while a
// problem's image was being recorded, which wrote through what the limit
// had let go and ended the server with the C library's abort.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"
#include "geometry/point.h"
#include "models/search.h"
#include "models/test/search_scenes.h"
#include "remote/test/test_support.h"
#include "stability/kinematic.h"

namespace {

using namespace remote_test;

const std::string kHeapLimit =
    "***** SERVER Out of memory: the heap limit of 104857600 bytes was reached while serving "
    "SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS\n";

struct Served {
  std::string reply;
  Exit end;
};

// The reply the local search gives for the frame.
std::string local_reply(const std::string& frame) {
  const caldrakit::PolygonFrame polygons = caldrakit::polygon_frame_from_value(caldrakit::read_from_string(frame));
  testing::internal::CaptureStdout();
  const std::string reply = caldrakit::write_to_string(caldrakit::list({marlib::kinematic_models_to_value(
      marlib::simplified_minimal_polygon_kinematic_models(polygons, marlib::StabilityOptions{}))}));
  testing::internal::GetCapturedStdout();
  return reply;
}

// A fresh server, asked for the models of one frame (its text), and the
// local search's reply, made while the server searches.
Served ask_fresh_server(const std::string& frame, std::string& local) {
  Served s;
  const int port = free_port();
  Child child = spawn({OSTREL_PROGRAM, "-port", std::to_string(port)});
  const int fd = connect_to_child(child, port);
  if (fd < 0) {
    kill_child(child);
    s.end = wait_for(child);
    ADD_FAILURE() << "no connection to the server: " << s.end.err;
    return s;
  }
  send_all(fd, "(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS " + frame + ")");
  ::shutdown(fd, SHUT_WR);
  local = local_reply(frame);
  s.reply = receive_all(fd, 600.0);
  ::close(fd);
  s.end = wait_for(child, 600.0);
  return s;
}

TEST(ServerHeap, AFreshServerAnswersOrRefusesHardDenseFrames) {
  // Two frames that ended a server so, then random dense piles.
  std::vector<std::string> frames;
  for (const char* name : {"/hard-frame-server-abort.frame", "/dense-six-objects-server-abort.frame"}) {
    frames.push_back(slurp(std::string(OSTREL_TEST_DATA) + name));
    while (!frames.back().empty() && frames.back().back() == '\n') frames.back().pop_back();
  }
  for (int objects : {5, 6}) {
    marlib::test::SceneMaker maker(unsigned(7000 + objects));
    for (int k = 0; k < 10; ++k)
      frames.push_back(caldrakit::write_to_string(
          caldrakit::polygon_frame_to_value(maker.pile(objects, marlib::test::Outline::jittered))));
  }
  int answered = 0, refused = 0;
  for (const std::string& frame : frames) {
    SCOPED_TRACE(frame);
    std::string local;
    const Served s = ask_fresh_server(frame, local);
    ASSERT_TRUE(s.end.exited) << "ended by signal " << s.end.signal << (s.end.timed_out ? " (time bound)" : "")
                              << ": " << s.end.err;
    if (s.end.status == 0) {
      ++answered;
      EXPECT_EQ(s.end.err, "");
      EXPECT_EQ(s.reply, local);
    } else {
      ++refused;
      EXPECT_EQ(s.end.status, 1);
      EXPECT_EQ(s.reply, "");
      EXPECT_EQ(s.end.err, kHeapLimit);
    }
  }
  RecordProperty("answered", answered);
  RecordProperty("refused", refused);
  std::printf("%d frames answered, %d refused with the heap limit\n", answered, refused);
}

}  // namespace
