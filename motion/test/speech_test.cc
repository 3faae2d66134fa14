// Spoken output of real speech: words recorded with espeak-ng and sox at
// test time, stored as FEA_SD files under a word template of the test's
// own, and spoken into a regular file standing in for the sound device,
// whose bytes sox reads back as 22050 Hz signed 16-bit samples.
#include "motion/speech.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "motion/describe.h"
#include "motion/signals.h"
#include "motion/test/fea_fixture.h"

namespace marlib {
namespace {

using motiontest::file_bytes;
using motiontest::raw_samples;
using motiontest::record_word;
using motiontest::run_program;
using motiontest::write_fea_sd;

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path("english"));
    std::filesystem::create_directories(dir_.path("japanese"));
    spoken_word_template = dir_.dir() + "/~a.sd";
    sound_device = dir_.path("dsp");
    std::ofstream(sound_device).flush();
    spoken_word_cache = caldrakit::kNil;
    language = caldrakit::intern("ENGLISH");
    // Two English words in the two byte orders, one Japanese word.
    hello_ = record_word(dir_.dir(), "hello", "en");
    world_ = record_word(dir_.dir(), "world", "en");
    konnichiwa_ = record_word(dir_.dir(), "konnichiwa", "ja");
    ASSERT_FALSE(hello_.empty()) << file_bytes(dir_.path("tools.log"));
    ASSERT_FALSE(world_.empty()) << file_bytes(dir_.path("tools.log"));
    ASSERT_FALSE(konnichiwa_.empty()) << file_bytes(dir_.path("tools.log"));
    write_fea_sd(dir_.path("english/hello.sd"), hello_, true);
    write_fea_sd(dir_.path("english/world.sd"), world_, false);
    write_fea_sd(dir_.path("japanese/hello.sd"), konnichiwa_, false);
  }
  void TearDown() override {
    spoken_word_cache = caldrakit::kNil;
    language = caldrakit::kFalse;
  }

  // What sox counts in the device file, read as raw 22050 Hz samples.
  std::string sox_stat() {
    std::string log = dir_.path("stat.log");
    run_program({"sox", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "-L", sound_device, "-n",
                 "stat"},
                log);
    return file_bytes(log);
  }

  caldratest::ScratchDir dir_;
  std::vector<std::int16_t> hello_, world_, konnichiwa_;
};

std::vector<std::int16_t> joined(std::initializer_list<const std::vector<std::int16_t>*> parts) {
  std::vector<std::int16_t> out;
  for (const auto* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

TEST_F(Speech, WordsLandInOrderOnTheDevice) {
  speak("hello  world\thello");
  std::vector<std::int16_t> expected = joined({&hello_, &world_, &hello_});
  EXPECT_EQ(raw_samples(sound_device), expected);
  std::string stat = sox_stat();
  EXPECT_NE(stat.find("Samples read:"), std::string::npos) << stat;
  std::size_t at = stat.find("Samples read:");
  EXPECT_EQ(std::stol(stat.substr(at + 13)), long(expected.size())) << stat;
  // Each word was loaded once.
  EXPECT_EQ(caldrakit::length(spoken_word_cache), 2u);
  EXPECT_EQ(caldrakit::string_chars(caldrakit::car(caldrakit::car(spoken_word_cache))), "english/world");

  // The same word in Japanese is a new entry, read from its own file.
  language = caldrakit::intern("JAPANESE");
  std::filesystem::resize_file(sound_device, 0);
  speak("hello");
  EXPECT_EQ(raw_samples(sound_device), konnichiwa_);
  EXPECT_EQ(caldrakit::length(spoken_word_cache), 3u);
  EXPECT_EQ(caldrakit::string_chars(caldrakit::car(caldrakit::car(spoken_word_cache))), "japanese/hello");
}

TEST_F(Speech, NothingIsPlayedUnlessEveryWordIsThere) {
  // Nothing to say: the device is not even opened.
  std::filesystem::remove(sound_device);
  speak("");
  speak(" \t ");
  EXPECT_FALSE(std::filesystem::exists(sound_device));
  std::ofstream(sound_device).flush();

  EXPECT_EXIT(speak("hello nosuchword"), testing::ExitedWithCode(1), "nosuchword.sd");
  EXPECT_EQ(std::filesystem::file_size(sound_device), 0u);
  EXPECT_EXIT(speak("hello ../english/hello"), testing::ExitedWithCode(255), "Invalid word");
  language = caldrakit::kFalse;
  EXPECT_EXIT(speak("hello"), testing::ExitedWithCode(255), "This shouldn't happen");
}

TEST_F(Speech, SignalChecksBeforeAndDuringPlayback) {
  Value v = make_float_vector(Value(4));
  auto signal = [&](int min, double prior, double posterior, Value rate) {
    return make_signal(caldrakit::cons(v, Value(4)), caldrakit::make_flonum(prior), caldrakit::make_flonum(posterior),
                       caldrakit::make_string(""), Value(min), Value(4), Value(0), Value(1), Value(1), rate);
  };
  const double samples[] = {-32768.4, 32767.4, 0.5, -0.5};
  for (int i = 0; i < 4; ++i) float_vector_set(v, Value(i), caldrakit::make_flonum(samples[i]));
  signal_to_dev_dsp(signal(0, 0.0, 0.0, Value(22050)));
  // floor(x + 0.5) of the single-precision samples.
  EXPECT_EQ(raw_samples(sound_device), (std::vector<std::int16_t>{-32768, 32767, 1, 0}));

  struct Case {
    Value s;
    const char* message;
  } cases[] = {
      {signal(0, 0.0, 0.0, caldrakit::kFalse), "Can't play signal with unknown sample rate"},
      {signal(0, 0.0, 2.0, Value(22050)), "Can't write non-quiescent signals"},
      {signal(0, 3.0, 0.0, Value(22050)), "Can't write non-quiescent signals"},
  };
  std::filesystem::resize_file(sound_device, 0);
  for (const Case& c : cases)
    EXPECT_EXIT(signal_to_dev_dsp(c.s), testing::ExitedWithCode(255), c.message);
  EXPECT_EQ(std::filesystem::file_size(sound_device), 0u);

  // A window from -3 over seven source samples, the first three below 0:
  // zero, they are checked and not played; one of them 1.0, nothing plays.
  Value seven = make_float_vector(Value(7));
  for (int i = 3; i < 7; ++i) float_vector_set(seven, Value(i), caldrakit::make_flonum(100.0 * i));
  auto from_minus_three = [&] {
    return make_signal(caldrakit::cons(seven, Value(7)), caldrakit::make_flonum(0.0), caldrakit::make_flonum(0.0),
                       caldrakit::make_string(""), Value(-3), Value(4), Value(-3), Value(1), Value(1), Value(22050));
  };
  signal_to_dev_dsp(from_minus_three());
  EXPECT_EQ(raw_samples(sound_device), (std::vector<std::int16_t>{300, 400, 500, 600}));
  std::filesystem::resize_file(sound_device, 0);
  float_vector_set(seven, Value(1), caldrakit::make_flonum(1.0));
  EXPECT_EXIT(signal_to_dev_dsp(from_minus_three()), testing::ExitedWithCode(255),
              "Can't write signals with non-zero prior content");
  EXPECT_EQ(std::filesystem::file_size(sound_device), 0u);

  // A sample rounding to 32768: the samples before it reach the device.
  std::filesystem::resize_file(sound_device, 0);
  float_vector_set(v, Value(2), caldrakit::make_flonum(32767.5));
  EXPECT_EXIT(signal_to_dev_dsp(signal(0, 0.0, 0.0, Value(22050))), testing::ExitedWithCode(255),
              "Sample out of range");
  EXPECT_EQ(raw_samples(sound_device), (std::vector<std::int16_t>{-32768, 32767}));
}

}  // namespace
}  // namespace marlib
