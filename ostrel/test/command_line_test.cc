// The interactive command line: refusals of the whole program (no display
// reached: the child's display is one that does not exist), and the
// settling of the options into the globals, in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "capture/tracker.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/series.h"
#include "images/image_size.h"
#include "models/parameters.h"
#include "ostrel/app.h"
#include "ostrel/colour_classes.h"
#include "ostrel/command_line.h"
#include "recognition/command_line.h"
#include "remote/client.h"
#include "remote/test/test_support.h"
#include "stability/kinematic.h"

namespace {

using namespace caldrakit;
using caldratest::w;

// Compared for equality with everything the program writes on standard error, so an option added,
// renamed or moved in the program's usage text must be changed here too. The program's path is
// part of it because run passes OSTREL_PROGRAM as the first argument.
const std::string usage_line =
    std::string("usage: ") + OSTREL_PROGRAM +
    " [-servers pathname] [-fps #] [[-640x480|-800x600|-1024x480|-1024x768|-1280x1024|-1600x1024|-1600x1200]] "
    "[-window-position x y] [-rgby pathname] [-fill #] [-x-weight #] [-y-weight #] [-a-weight #] "
    "[-correspondence-threshold #] [-cache] [[-fast|-cheap]] [-twice] [-new-temporal-circumscription-cost] "
    "[-new-indexing] [-event-definition-set-name type] [-delta #] [-fuzz #] [-movak2001]\n";

// Runs the real program in a child process, since a refusal ends the process that makes it, and
// waits for its end, so each case starts from untouched globals.
remote_test::Exit run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{OSTREL_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  // A display that cannot be reached: reaching for it would give its own
  // message, not the refusal.
  remote_test::Child c = remote_test::spawn(argv, {"DISPLAY=:65000"});
  return remote_test::wait_for(c);
}

// Both kinds of refusal end with status 255 but open differently: the usage line shows the path
// the program was started by, the settling panics the bare name ostrel. Standard error is compared
// whole, so an extra message, such as one about the display, fails the case.
TEST(CommandLine, RefusalsAreTheUsageLineOrTheSettlingPanicsWithStatus255) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string set_name = "ostrel: Unknown event-defintion--set name\n";
  const std::string rate = "ostrel: Frame rate does not yield an integral downsample factor\n";
  // The cases with two faults fix the order of the checks. With a bad rate and an unknown set
  // name, the set name is reported, though -fps comes first on the line; the rate is reported only
  // once the set name is accepted.
  const std::vector<Case> cases = {
      {{"-640x480", "-1600x1200"}, usage_line},
      {{"-fast", "-cheap"}, usage_line},
      {{"-cheap", "-cheap"}, usage_line},
      {{"-cache", "-cache"}, usage_line},
      {{"-fill"}, usage_line},
      {{"-fill", "x"}, usage_line},
      {{"-fill", "2.5"}, usage_line},
      // A number past a double is none.
      {{"-fill", "1e400"}, usage_line},
      {{"-delta", "-1e400"}, usage_line},
      {{"-x-weight", "1e400"}, usage_line},
      {{"-window-position", "0", "1e400"}, usage_line},
      {{"-window-position", "0"}, usage_line},
      {{"-delta", "1", "-delta", "1"}, usage_line},
      // A tolerance is not negative (a width may be).
      {{"-fuzz", "-1"}, usage_line},
      {{"-fuzz", "-1", "-movak2001"}, usage_line},
      {{"-delta", "-1", "-fuzz", "-2."}, usage_line},
      {{"-bogus"}, usage_line},
      {{"pathname"}, usage_line},
      {{"-usage"}, usage_line},
      {{"-port", "5000", "extra"}, usage_line},
      {{"-port", "5000.5"}, usage_line},
      {{"-port", "5000."}, usage_line},
      {{"-event-definition-set-name", "foo"}, set_name},
      {{"-fps", "7"}, rate},
      {{"-fps", "0"}, rate},
      {{"-fps", "-30"}, rate},
      {{"-fps", "7", "-event-definition-set-name", "foo"}, set_name},
      // -movak2001 names its own set, whatever the option said.
      {{"-event-definition-set-name", "foo", "-movak2001", "-fps", "7"}, rate},
  };
  for (const Case& c : cases) {
    remote_test::Exit e = run(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    // Checked apart from the status, so that a child ended by a signal is not taken for one that
    // refused.
    EXPECT_TRUE(e.exited) << shown;
    EXPECT_EQ(e.status, 255) << shown;
    EXPECT_EQ(e.err, c.err) << shown;
  }
}

// Settles command lines inside the test process, where the results can be read straight from the
// globals.
class Settling : public ::testing::Test {
 protected:
  // The globals outlive a test, so each test starts by undoing what others here change: the colour
  // classes, the tracker's values, the movak2001 flag and the server list. This runs once for a
  // test, not before each settle, so later calls in one test start from what the earlier ones
  // left.
  void SetUp() override {
    caldratest::as_program("ostrel");
    ostrel::reset_application_globals();
    ostrel::reset_colour_classes();
    marlib::meteor_reset_hack_track();
    marlib::movak2001_bug_p = false;
    marlib::servers = kNil;
  }
  // Takes the two steps in the order they need: parsing turns the texts into an Options record,
  // and settling carries that record into the globals. The program name goes in front because the
  // parser is given a whole argv.
  ostrel::Options settle(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ostrel"};
    argv.insert(argv.end(), args.begin(), args.end());
    ostrel::Options o = ostrel::parse_command_line(argv);
    ostrel::settle_parameters(o);
    return o;
  }
};

TEST_F(Settling, DefaultsAndTheLayoutSizes) {
  settle({});
  EXPECT_EQ(marlib::width, 1590);
  EXPECT_EQ(marlib::height, 774);
  EXPECT_EQ(frame_rate, 30.0);
  // w gives a value's written form, so these comparisons also tell a string from a symbol and an
  // integer from a floating number: "2" and "2." differ.
  EXPECT_EQ(w(marlib::event_definition_set_name), "\"default\"");
  EXPECT_EQ(w(marlib::delta), "2");
  EXPECT_EQ(w(marlib::fuzz), "0");
  EXPECT_EQ(w(ostrel::fill), "5");
  EXPECT_EQ(w(ostrel::correspondence_threshold), "0.15");
  EXPECT_FALSE(ostrel::window_position_p);
  for (const auto& c : ostrel::colour_classes) EXPECT_TRUE(c.enabled);
  // Each expected size is the option's width less 10 and its height less 250: -1024x768 gives 1014
  // by 518. The default above is the size that -1600x1024 gives.
  const std::pair<const char*, std::pair<int, int>> sizes[] = {
      {"-640x480", {630, 230}},    {"-800x600", {790, 350}},    {"-1024x480", {1014, 230}}, {"-1024x768", {1014, 518}},
      {"-1280x1024", {1270, 774}}, {"-1600x1024", {1590, 774}}, {"-1600x1200", {1590, 950}}};
  for (const auto& [option, size] : sizes) {
    // The second coordinate is written as a floating number on purpose: "4.0" must still arrive as
    // the integer 4.
    settle({option, "-window-position", "3", "4.0"});
    EXPECT_EQ(marlib::width, size.first) << option;
    EXPECT_EQ(marlib::height, size.second) << option;
    EXPECT_TRUE(ostrel::window_position_p);
    EXPECT_EQ(window_position_x, 3);
    EXPECT_EQ(window_position_y, 4);
  }
  // A position past an int's range: the nearest end of it.
  settle({"-window-position", "1e20", "-99999999999999999999"});
  EXPECT_EQ(window_position_x, std::numeric_limits<int>::max());
  EXPECT_EQ(window_position_y, std::numeric_limits<int>::min());
}

TEST_F(Settling, IntegralFloatingTextsStayFloatingAndRatesWithIntegralFactorsPass) {
  settle({"-fill", "5.0", "-delta", "3.", "-fps", "7.5", "-x-weight", "2"});
  EXPECT_EQ(w(ostrel::fill), "5.");
  EXPECT_EQ(w(marlib::delta), "3.");
  EXPECT_EQ(w(ostrel::x_weight), "2");
  EXPECT_EQ(frame_rate, 7.5);
  // The rates that pass go into 30 a whole, positive number of times: 30 / 7.5 is 4. Of those that
  // fail, 7 gives a fraction, 60 gives one half, -30 gives -1, and 0 has no quotient.
  for (double ok : {30.0, 15.0, 10.0, 7.5, 3.0}) EXPECT_TRUE(ostrel::integral_downsample_p(ok)) << ok;
  for (double bad : {7.0, 0.0, -30.0, -15.0, 29.0, 60.0}) EXPECT_FALSE(ostrel::integral_downsample_p(bad)) << bad;
  // No frames of width and no tolerance are taken.
  settle({"-delta", "0", "-fuzz", "0."});
  EXPECT_EQ(w(marlib::delta), "0");
  EXPECT_EQ(w(marlib::fuzz), "0.");
}

// A negative width is taken as given; the filter then makes every frame
// true, as an empty window does.
TEST_F(Settling, ANegativeDeltaIsTakenAndMakesEveryFrameTrue) {
  // The last width is given without a point but is written back with one, as a floating number;
  // delta_width must still return it exactly.
  const struct {
    const char* text;
    const char* written;
    long width;
  } cases[] = {{"-1", "-1", -1}, {"-2.", "-2.", -2}, {"-2147483647", "-2147483647.", -2147483647}};  // past the integers: a float
  // Holds both zeros and ones, so a filter that handed its input back, or one that cleared it,
  // would not give the expected row of ones.
  const marlib::FrameSeries series = {0, 1, 0, 0, 1, 1, 0};
  for (const auto& c : cases) {
    settle({"-delta", c.text});
    EXPECT_EQ(w(marlib::delta), c.written) << c.text;
    EXPECT_EQ(marlib::delta_width(), c.width) << c.text;
    EXPECT_EQ(marlib::averaging_pulse_filter(series, marlib::delta_width()), marlib::FrameSeries(series.size(), 1))
        << c.text;
  }
}

// What the capture cleans up under is the record the settling leaves
// below the window, which the window's globals mirror.
TEST_F(Settling, TheCapturesCorrespondenceIsTheCommandLines) {
  // The expected fields are fill, the x, y and a weights, and the threshold. All cases are settled
  // in one process with no reset between them, so they also show that an option left out returns
  // to its default: the second case sets the x weight to 3, and the third, which does not name it,
  // expects 1.
  const struct {
    std::vector<std::string> args;
    recognition::Correspondence expected;
  } cases[] = {
      {{}, {5, 1.0, 1.0, 1.0, 0.15}},
      {{"-fill", "2", "-x-weight", "3", "-y-weight", "0.5", "-a-weight", "2.", "-correspondence-threshold", "0.3"},
       {2, 3.0, 0.5, 2.0, 0.3}},
      {{"-fill", "7.0", "-correspondence-threshold", "1"}, {7, 1.0, 1.0, 1.0, 1.0}},
      {{"-fill", "9", "-x-weight", "4", "-movak2001"}, {5, 1.0, 1.0, 1.0, 0.15}},
      // Past an int: the nearest end of its range, which every frame
      // number compares with as with the number given.
      {{"-fill", "99999999999999999999"}, {std::numeric_limits<int>::max(), 1.0, 1.0, 1.0, 0.15}},
      {{"-fill", "-1e300"}, {std::numeric_limits<int>::min(), 1.0, 1.0, 1.0, 0.15}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    settle(c.args);
    const recognition::Correspondence got = recognition::correspondence_parameters();
    EXPECT_EQ(got.fill, c.expected.fill) << shown;
    EXPECT_EQ(got.x_weight, c.expected.x_weight) << shown;
    EXPECT_EQ(got.y_weight, c.expected.y_weight) << shown;
    EXPECT_EQ(got.a_weight, c.expected.a_weight) << shown;
    EXPECT_EQ(got.threshold, c.expected.threshold) << shown;
    // The window's global keeps the number as given while the record holds an int, so the global
    // is clamped before the two are compared: 99999999999999999999 becomes the largest int. The
    // weights and the threshold need no such step.
    EXPECT_EQ(std::clamp(number_value(ostrel::fill), double(std::numeric_limits<int>::min()),
                         double(std::numeric_limits<int>::max())),
              got.fill)
        << shown;
    EXPECT_EQ(number_value(ostrel::x_weight), got.x_weight) << shown;
    EXPECT_EQ(number_value(ostrel::y_weight), got.y_weight) << shown;
    EXPECT_EQ(number_value(ostrel::a_weight), got.a_weight) << shown;
    EXPECT_EQ(number_value(ostrel::correspondence_threshold), got.threshold) << shown;
  }
}

TEST_F(Settling, Movak2001OverridesWhateverTheOrder) {
  // Options stand on both sides of -movak2001: -cache and -x-weight follow it and are overridden
  // just as -fill and -cheap before it are.
  settle({"-fill", "9", "-cheap", "-twice", "-new-indexing", "-delta", "7", "-fuzz", "3", "-movak2001", "-cache",
          "-x-weight", "4"});
  EXPECT_EQ(w(ostrel::fill), "5");
  EXPECT_EQ(w(ostrel::x_weight), "1.");
  EXPECT_FALSE(marlib::cheap_p);
  EXPECT_FALSE(marlib::fast_p);
  EXPECT_FALSE(marlib::cache_p);
  EXPECT_FALSE(marlib::twice_p);
  EXPECT_FALSE(ostrel::new_indexing_p);
  EXPECT_TRUE(marlib::movak2001_bug_p);
  EXPECT_EQ(w(marlib::event_definition_set_name), "\"movak2001\"");
  EXPECT_EQ(w(marlib::delta), "2");
  EXPECT_EQ(w(marlib::fuzz), "0");
}

TEST_F(Settling, CheapMakesFastToo) {
  settle({"-cheap"});
  EXPECT_TRUE(marlib::fast_p);
  EXPECT_TRUE(marlib::cheap_p);
  // Settled straight after -cheap, so this also shows that the cheap flag is cleared again and not
  // left from the call before.
  settle({"-fast"});
  EXPECT_TRUE(marlib::fast_p);
  EXPECT_FALSE(marlib::cheap_p);
}

TEST_F(Settling, ColourFileWithRedDisabledSendsSaturation101AndKeepsTheBound) {
  caldratest::ScratchDir dir;
  // The first four lists each hold an enabled flag and six bounds, red first and green second; the
  // fifth has no flag and holds the motion settings. Red is the disabled one, and its 349. has a
  // point so that the written form can show whether the kind of number is kept.
  const std::string text =
      "((#F 10 349. 40 60 30 50) (#T 122 164 29 71 22 55) (#T 192 227 32 66 27 61) (#T 50 70 40 65 55 80) "
      "(20 50 6 100 10))";
  {
    // The inner block closes the stream, so the text is on disk before the settling reads it. The
    // option then names the file without .rgby, which the reading adds.
    std::ofstream(dir.path("c.rgby")) << text << "\n";
  }
  settle({"-rgby", dir.path("c")});
  EXPECT_FALSE(ostrel::colour_classes[ostrel::RED].enabled);
  EXPECT_EQ(w(ostrel::colour_classes[ostrel::RED].bounds[1]), "349.");
  EXPECT_EQ(w(ostrel::colour_classes[ostrel::RED].bounds[2]), "40");
  // The tracker's values are separate from the class's bounds: the class still holds 40 as its low
  // saturation while 101 is what the tracker was sent. The high hue goes over as the integer 349
  // though the bound is floating.
  EXPECT_EQ(marlib::meteor_rsl.load(), 101);
  EXPECT_EQ(marlib::meteor_rhh.load(), 349);
  EXPECT_EQ(marlib::meteor_gsl.load(), 29);
  EXPECT_EQ(marlib::meteor_motion_threshold.load(), 20);
  EXPECT_EQ(marlib::meteor_motion_proximity_threshold.load(), 10);
  // Written back, the file is the same value, floating bounds included.
  ostrel::write_colour_file(dir.path("back.rgby"));
  EXPECT_EQ(w(read_object_from_file(dir.path("back.rgby"))), text);
  EXPECT_EQ(w(read_object_from_file(dir.path("back.rgby"))), w(read_object_from_file(dir.path("c.rgby"))));
  // Enabling red sends its own saturation low again.
  ostrel::colour_classes[ostrel::RED].enabled = true;
  // The flag belongs to the colour class, and this call carries the class to the tracker, so it
  // has to come after the change.
  ostrel::push_colour(ostrel::RED);
  EXPECT_EQ(marlib::meteor_rsl.load(), 40);
}

TEST_F(Settling, DefaultColourFileValue) {
  settle({});
  EXPECT_EQ(w(ostrel::colour_file_value()),
            "((#T 13 336 36 74 35 70) (#T 122 164 29 71 22 55) (#T 192 227 32 66 27 61) (#T 50 70 40 65 55 80) "
            "(24 60 4 200 8))");
}

TEST_F(Settling, ServersFileLinesGiveServersInReverseOrder) {
  caldratest::ScratchDir dir;
  {
    // The three lines also try the format: a third field is ignored, and a tab parts the fields as
    // well as a space does.
    std::ofstream(dir.path("s.servers")) << "h1 47001 extra\nh2 47002\nh3\t47003\n";
  }
  ostrel::define_servers_from_file(dir.path("s"));
  std::vector<std::string> hosts;
  for (Value p = marlib::servers; pair_p(p); p = cdr(p)) hosts.push_back(string_chars(marlib::server_hostname(car(p))));
  EXPECT_EQ(hosts, (std::vector<std::string>{"h3", "h2", "h1"}));
  // The first server in the list comes from the last line, so its port must be the one given with
  // h3, as an integer.
  EXPECT_EQ(w(marlib::server_port(car(marlib::servers))), "47003");
}

TEST_F(Settling, ServersFileFaultsAreRunTimeErrorsAndNothingIsStarted) {
  caldratest::ScratchDir dir;
  {
    std::ofstream(dir.path("one.servers")) << "lonely\n";
    // The host name holds a shell command: were it passed to a shell when the server is started,
    // touch would make the file PWNED in the scratch directory.
    std::ofstream(dir.path("bad.servers")) << "bad;touch " << dir.path("PWNED") << " 47103\n";
  }
  // EXPECT_EXIT runs its statement in a child process and matches the pattern against that child's
  // standard error, so the test goes on after the exit. Run-time errors end with status 1, unlike
  // the 255 of the command line's refusals.
  EXPECT_EXIT(ostrel::define_servers_from_file(dir.path("one")), ::testing::ExitedWithCode(1), "lonely");
  EXPECT_EXIT(
      {
        ostrel::define_servers_from_file(dir.path("bad"));
        marlib::start_servers();
      },
      ::testing::ExitedWithCode(1), "Invalid compute-server host name");
  // The child's memory is gone, but a file it had made would still be on disk, so its absence can
  // be checked from here.
  EXPECT_FALSE(can_open_file_for_input_p(dir.path("PWNED")));
}

}  // namespace
