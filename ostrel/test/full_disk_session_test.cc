// An export whose writing fails on the way (a full disk, the file-size
// limit, a read-only file system) is shown in the message pane with the
// system's reason and the file's name, and the command is abandoned: the
// program goes on with its movie and calibration, every file written whole
// before the failing one stays as it would have been written, and nothing
// half-written is left.  A second export to a good directory then writes
// the same files as an export made before the failure.
//
// The full disks are small tmpfs file systems mounted for the test (the
// tests run as root); where mounting is not permitted, those cases are
// skipped and say why.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "ostrel/test/window_session.h"

namespace {

using namespace ostrel_test;
using caldratest::text_of;

// The place of a file of the export "run" in the order the export writes
// them: the video, the polygon movie, then frame by frame its images,
// drawings and model files, and the events text last.
using Rank = std::tuple<long, int, long>;
std::optional<Rank> export_rank(const std::string& name) {
  if (name == "run.Jpeg") return Rank{-2, 0, 0};
  if (name == "run.polygon-movie") return Rank{-1, 0, 0};
  if (name == "run-events.text") return Rank{1L << 40, 0, 0};
  static const std::regex frame_file("run-([0-9]+)-(.*)");
  std::smatch m;
  if (!std::regex_match(name, m, frame_file)) return std::nullopt;
  const long frame = std::stol(m[1]);
  const std::string what = m[2];
  // Each kind of file of a frame, in order; those numbered by a model end
  // in "-J.ps".
  static const std::vector<std::string> kinds = {
      "image.ppm", "code.ppm", "polygons.ps", "preferred-models.kgp", "preferred-model-",
      "more-preferred-models.kgp", "more-preferred-model-", "most-preferred-model.kgp", "most-preferred-model.ps",
      "code-and-polygons.ppm", "code-and-most-preferred-model.ppm", "image-and-polygons.ppm",
      "image-and-most-preferred-model.ppm"};
  static const std::regex numbered("(.*-)([0-9]+)\\.ps");
  std::smatch n;
  const bool has_number = std::regex_match(what, n, numbered);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (what == kinds[k]) return Rank{frame, int(k), 0};
    if (has_number && n[1] == kinds[k]) return Rank{frame, int(k), std::stol(n[2])};
  }
  return std::nullopt;
}

// The names in a directory.
std::set<std::string> names_in(const std::string& where) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(where)) out.insert(e.path().filename().string());
  return out;
}

// Whether the files hold the same bytes.
bool same_file(const std::string& a, const std::string& b) {
  return std::filesystem::file_size(a) == std::filesystem::file_size(b) && text_of(a) == text_of(b);
}

// A file system of its own for a case, mounted while the object lives.
class Mount {
 public:
  // Mounts a tmpfs with `options` on `where` (made here); the mount's
  // refusal, when it is refused.
  std::optional<std::string> mount_tmpfs(const std::string& where, const std::string& options) {
    std::filesystem::create_directory(where);
    // In a mount namespace of this process's own where one can be had, so
    // that the mount goes with the process however it ends; the program is
    // started from this process afterwards and sees it.
    if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return std::string(std::strerror(errno));
    where_ = where;
    return std::nullopt;
  }
  ~Mount() {
    // Lazily, should a file still be open there.
    if (!where_.empty() && ::umount2(where_.c_str(), 0) != 0) ::umount2(where_.c_str(), MNT_DETACH);
  }

 private:
  std::string where_;
};

struct DiskCase {
  const char* name;
  // The tmpfs mount options, or "" for the file-size limit (on any disk).
  const char* mount_options;
  // The file-size limit in bytes set on the program before the export, or 0.
  long file_size_limit;
  const char* reason;
};

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

const DiskCase disk_cases[] = {
    {"Tmpfs256k", "size=256k,mode=0777", 0, "No space left on device"},
    {"Tmpfs1m", "size=1m,mode=0777", 0, "No space left on device"},
    {"FileSizeLimit", "", 100000, "File too large"},
    {"ReadOnly", "ro,size=256k", 0, "Read-only file system"},
};

struct FullDisk : OstrelSession, testing::WithParamInterface<DiskCase> {
  Mount mounted;

  // Sets the program's soft limit of file sizes (the hard one stays, so
  // that the soft one may be raised again).
  void set_file_size_limit(const std::string& limit) {
    int status = 0;
    run_tool(server, {"prlimit", "--pid", std::to_string(app->pid()), "--fsize=" + limit + ":"}, &status);
    ASSERT_EQ(status, 0);
  }
  // Exports the movie under `where`/run and waits until the export is
  // over.
  void export_to(const std::string& where) {
    std::filesystem::create_directories(where);
    set_pathname(where + "/run");
    click(4, 5);
    ASSERT_TRUE(export_ends(where + "/run")) << error_output();
  }
  // Waits until the message pane begins with `text`; false at once should
  // the program end instead (it has its last words on standard error
  // before its window goes).
  bool still_says(const std::string& text) {
    if (!error_output().empty()) return false;
    const Window pane = message_pane();
    XWindowAttributes a;
    XGetWindowAttributes(d, pane, &a);
    const int width = std::min(a.width, 5 + 9 * int(text.size()));
    auto left_part = [&](const std::vector<unsigned long>& all) {
      std::vector<unsigned long> out;
      for (int y = 0; y < a.height; ++y)
        out.insert(out.end(), all.begin() + long(y) * a.width, all.begin() + long(y) * a.width + width);
      return out;
    };
    const std::vector<unsigned long> want = left_part(expected(pane, 5, 14, text));
    const auto deadline = WindowClock::now() + kPatience;
    while (WindowClock::now() < deadline) {
      if (!error_output().empty()) return false;
      if (left_part(grab(pane, a.width, a.height)) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void save_rgby_to(const std::string& where) {
    set_pathname(where + "/run");
    click(4, 2);
    ASSERT_TRUE(appears(where + "/run.rgby")) << error_output();
  }
};

TEST_P(FullDisk, AFailedWriteIsShownAndTheMovieKept) {
  const DiskCase& c = GetParam();
  const std::string failing = dir.path("failing");
  if (*c.mount_options != '\0') {
    if (std::optional<std::string> refused = mounted.mount_tmpfs(failing, c.mount_options))
      GTEST_SKIP() << "a tmpfs cannot be mounted here (" << *refused << "), so the " << c.name
                   << " case cannot be made; run the test as root with mounts permitted";
  } else {
    std::filesystem::create_directory(failing);
  }
  // With SIGXFSZ ignored, a write past the file-size limit fails with
  // EFBIG, as a write to a full disk fails.
  start({"-800x600", "-window-position", "0", "0"}, true, {}, {"bash", "-c", "trap '' XFSZ; exec \"$0\" \"$@\""});
  capture();
  // The export and the calibration as they are before the failure.
  export_to(dir.path("before"));
  save_rgby_to(dir.path("before"));
  const std::string reference = dir.path("before");
  const std::set<std::string> written = names_in(reference);
  std::vector<std::string> order;
  for (const std::string& name : written)
    if (name != "run.rgby") {
      ASSERT_TRUE(export_rank(name)) << "a file the export does not write: " << name;
      order.push_back(name);
    }
  std::sort(order.begin(), order.end(),
            [](const std::string& a, const std::string& b) { return *export_rank(a) < *export_rank(b); });
  ASSERT_GE(order.size(), 20u);

  // Under a file-size limit the disk itself has room: an earlier export is
  // there first, and the failed one must leave it whole.
  std::set<std::string> earlier;
  if (c.file_size_limit != 0) {
    export_to(failing);
    for (const std::string& name : names_in(failing)) earlier.insert(name);
    ASSERT_EQ(earlier.size(), order.size());
    set_file_size_limit(std::to_string(c.file_size_limit));
  }
  set_pathname(failing + "/run");
  click(4, 5);
  // The message names a file of the export, under the name given.
  const std::string said = std::string(c.reason) + ": \"" + failing + "/run";
  ASSERT_TRUE(still_says(said)) << error_output();
  // Nothing of the failed export is put in place, and what it had written
  // goes as the command is abandoned: the earlier set is left whole.
  const auto deadline = WindowClock::now() + kPatience;
  while (names_in(failing) != earlier && WindowClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(names_in(failing), earlier) << "files besides the earlier export";
  for (const std::string& name : earlier)
    EXPECT_TRUE(same_file(failing + "/" + name, reference + "/" + name)) << name;

  // The program goes on with the same movie and calibration.
  if (c.file_size_limit != 0) set_file_size_limit("unlimited");
  const std::string again = dir.path("again");
  export_to(again);
  save_rgby_to(again);
  EXPECT_EQ(names_in(again), written);
  for (const std::string& name : written)
    EXPECT_TRUE(std::filesystem::exists(again + "/" + name) && same_file(again + "/" + name, reference + "/" + name))
        << name << " differs from the export before the failure";
  EXPECT_TRUE(says(""));
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, testing::ValuesIn(disk_cases),
                         [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

}  // namespace
