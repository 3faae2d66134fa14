// An export that cannot be written ends the program with the system's error
// text and status 1, and leaves no finished-looking export behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "ostrel/test/window_session.h"

namespace {

using namespace ostrel_test;

struct FullDisk : OstrelSession {};

TEST_F(FullDisk, ExportPastTheFileSizeLimitStopsWithTheErrorAndStatus1) {
  // With SIGXFSZ ignored, a write past the file-size limit fails with
  // EFBIG, as a write to a full disk fails.  After the capture, files of the
  // program may grow to 100,000 bytes: the export's "Jpeg" video of the
  // movie does not fit.
  start({"-800x600", "-window-position", "0", "0"}, true, {}, {"bash", "-c", "trap '' XFSZ; exec \"$0\" \"$@\""});
  capture();
  int status = 0;
  run_tool(server, {"prlimit", "--pid", std::to_string(app->pid()), "--fsize=100000"}, &status);
  ASSERT_EQ(status, 0);
  set_pathname(dir.path("run"));
  click(4, 5);
  const int s = app->wait();
  ASSERT_TRUE(WIFEXITED(s)) << error_output();
  EXPECT_EQ(WEXITSTATUS(s), 1) << error_output();
  // The failed write is named as the system names it, and no file of the
  // export, whole or in part, is left.
  const std::string text = error_output();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "***** WRITE-CHAR File too large: \"" + dir.path("run.Jpeg") + "\"\n");
  for (const std::string& name : dir.entries()) EXPECT_EQ(name.rfind("run", 0), std::string::npos) << name;
}

}  // namespace
