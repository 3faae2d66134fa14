// The frame transfer over a socket pair: the request text first, then the
// slot's raw bytes; every byte arrives, a short transfer is an error that
// leaves the slot alone, a closed peer is a failed send, not a SIGPIPE.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "capture/frame_store.h"
#include "capture/frame_transfer.h"
#include "capture/tracker.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/test/expected_text.h"

namespace {

using namespace marlib;
using caldratest::exact_text;

class FrameTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    out_ = ::fdopen(fds[0], "w");
    in_ = ::fdopen(fds[1], "r");
  }
  void TearDown() override {
    close_out();
    if (in_) std::fclose(in_);
    meteor_shutdown_offline();
  }
  void close_out() {
    if (out_) std::fclose(out_);
    out_ = nullptr;
  }
  static std::size_t slot_size() { return std::size_t(meteor_slot_rows()) * meteor_width * 3; }
  // Slot s filled with a pattern of its own.
  static void fill(int s, int seed) {
    for (std::size_t i = 0; i < slot_size(); ++i)
      meteor_frames[std::size_t(s) * slot_size() + i] = std::uint8_t((i * 7 + std::size_t(seed)) % 251);
  }
  static std::string bytes(int s, std::size_t from, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(meteor_frames) + std::size_t(s) * slot_size() + from, n);
  }
  // Writes `text` raw on the sending end from another thread (a frame is
  // larger than the socket's buffer) and closes it.
  std::thread send_raw(std::string text) {
    return std::thread([this, text] {
      std::fwrite(text.data(), 1, text.size(), out_);
      close_out();
    });
  }
  std::string read_all() {
    std::string all;
    for (int c; (c = std::fgetc(in_)) != EOF;) all.push_back(char(c));
    return all;
  }
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
};

// What the stream still holds goes out before the raw bytes.
TEST_F(FrameTransfer, SendsTheBufferedRequestThenTheWholeSlot) {
  meteor_startup_offline(240, 320, 3, 1);
  ASSERT_EQ(frame_transfer_bytes(), 115200u);
  fill(2, 5);
  bool sent = false;
  std::thread sender([&] {
    caldrakit::FileOStream stream(out_);
    stream.put("(CHECK 2)");
    sent = send_frame(stream, fileno(out_), 2);
    close_out();
  });
  std::string got = read_all();
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_EQ(got.size(), 9 + 115200u);
  EXPECT_EQ(got.substr(0, 9), "(CHECK 2)");
  EXPECT_TRUE(got.substr(9) == bytes(2, 0, 115200));
}

// The receiver takes the frame through the stream's buffer, which has
// already read past the request, and the stream goes on after it.
TEST_F(FrameTransfer, ReceivesTheFrameAfterTheRequestThroughTheStreamsBuffer) {
  meteor_startup_offline(240, 320, 2, 1);
  fill(0, 1);
  fill(1, 2);
  std::string frame = bytes(0, 0, 115200);
  std::thread sender = send_raw("(CHECK 1)" + frame + "(NEXT)");
  caldrakit::FileIStream stream(in_);
  EXPECT_EQ(caldrakit::write_to_string(caldrakit::read(stream)), "(CHECK 1)");
  EXPECT_TRUE(receive_frame(stream, 1));
  EXPECT_EQ(caldrakit::write_to_string(caldrakit::read(stream)), "(NEXT)");
  sender.join();
  EXPECT_TRUE(bytes(1, 0, 115200) == frame);
}

// A transfer cut short is an error, and the slot keeps what it held: no
// frame of 255s from the end of input.
TEST_F(FrameTransfer, AShortTransferIsAnErrorAndLeavesTheSlotAsItWas) {
  meteor_startup_offline(240, 320, 2, 1);
  fill(1, 9);
  std::string before = bytes(1, 0, 115200);
  std::thread sender = send_raw(std::string(1000, 'x'));
  caldrakit::FileIStream stream(in_);
  EXPECT_FALSE(receive_frame(stream, 1));
  sender.join();
  EXPECT_TRUE(bytes(1, 0, 115200) == before);
}

// A full-height slot holds two transfers' worth: the sender takes its
// second half, the receiver fills its first half.
TEST_F(FrameTransfer, AFullHeightSlotSendsItsSecondHalfAndReceivesIntoItsFirst) {
  meteor_startup_offline(240, 320, 2, 0);
  ASSERT_EQ(slot_size(), 230400u);
  fill(0, 3);
  fill(1, 4);
  std::string second_half = bytes(0, 115200, 115200), untouched = bytes(1, 115200, 115200);
  std::thread sender([&] {
    caldrakit::FileOStream stream(out_);
    EXPECT_TRUE(send_frame(stream, fileno(out_), 0));
    close_out();
  });
  caldrakit::FileIStream stream(in_);
  EXPECT_TRUE(receive_frame(stream, 1));
  sender.join();
  EXPECT_TRUE(bytes(1, 0, 115200) == second_half);
  EXPECT_TRUE(bytes(1, 115200, 115200) == untouched);
}

TEST_F(FrameTransfer, ASendToAClosedPeerFailsWithoutASignal) {
  meteor_startup_offline(240, 320, 1, 1);
  std::fclose(in_);
  in_ = nullptr;
  caldrakit::FileOStream stream(out_);
  errno = 0;
  EXPECT_FALSE(send_frame(stream, fileno(out_), 0));
  EXPECT_EQ(errno, EPIPE);
}

TEST_F(FrameTransfer, SlotsOutsideTheStoreAreRefused) {
  meteor_startup_offline(240, 320, 2, 1);
  caldratest::as_program("capturetest");
  const std::string refused = exact_text("capturetest: Slot out of bounds\n");
  caldrakit::FileOStream out(out_);
  caldrakit::FileIStream in(in_);
  EXPECT_EXIT(send_frame(out, fileno(out_), 2), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(receive_frame(in, -1), ::testing::ExitedWithCode(255), refused);
}

}  // namespace
