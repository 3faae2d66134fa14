// The frames of a movie searched one after another here and on workers:
// over generated dense movies (random piles and hands of tracked outlines,
// a tracked frame on which lp_solve fails to invert a basis, frames that
// come back so that the per-frame cache finds them), with and without the
// cache, in the default mode and in -fast and -cheap, the model lists, the
// cache, the order the frames are reported in and what is printed on
// standard output are the same byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/sanitizers.h"
#include "models/parameters.h"
#include "models/search.h"
#include "models/test/search_scenes.h"
#include "recognition/frame_search.h"
#include "stability/contacts.h"
#include "stability/kinematic.h"
#include "stability/lp.h"
#include "stability/options.h"

namespace recognition {
namespace {

using caldrakit::PolygonFrame;
using caldrakit::PolygonMovie;
using marlib::test::Outline;
using marlib::test::SceneMaker;

PolygonFrame failed_inversion_frame() {
  std::ifstream in(std::string(MODELS_TEST_DATA) + "/frames/m026f10.frame");
  EXPECT_TRUE(in.good());
  std::ostringstream s;
  s << in.rdbuf();
  return caldrakit::polygon_frame_from_value(caldrakit::read_from_string(s.str()));
}

// Dense frames of 4 objects, the frame lp_solve cannot invert on twice, and
// earlier frames again.
PolygonMovie dense_movie(unsigned seed) {
  SceneMaker maker(seed);
  PolygonMovie movie;
  for (int k = 0; k < 6; ++k)
    movie.push_back(k % 2 ? maker.hand(4, Outline::tracked) : maker.pile(4, Outline::tracked));
  movie.insert(movie.begin() + 2, failed_inversion_frame());
  movie.push_back(movie[1]);
  movie.push_back(movie[1]);
  movie.push_back(failed_inversion_frame());
  movie.push_back(movie[4]);
  return movie;
}

struct Outcome {
  MovieModels models;
  std::vector<std::size_t> reported;  // the frames `done` was told of, in order
  std::string output, errors;
  std::vector<ModelList> cache;
  std::size_t searched_first = 0;  // the frames searched here before the workers started
  marlib::LpStatistics statistics;  // the search's lp_solve counts, all and per frame
  std::vector<marlib::LpStatistics> frame_statistics;
};

// alone_seconds: how long the frames are searched in this process before
// the workers take the rest (0: the workers from the first frame); the
// search's options.
Outcome run(const PolygonMovie& movie, std::size_t workers, double alone_seconds = 0,
            LocalFrameSearch::WorkerHooks hooks = {}, const marlib::StabilityOptions& options = {}) {
  Outcome r;
  // The switches as the test has set their globals.
  marlib::StabilityOptions with_switches = options;
  with_switches.switches = marlib::current_switches();
  LocalFrameSearch search(with_switches, workers, alone_seconds);
  search.set_worker_hooks(std::move(hooks));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.models = search.search(movie, [&](std::size_t t, const ModelList& ms) {
    r.reported.push_back(t);
    EXPECT_EQ(caldrakit::write_to_string(marlib::kinematic_models_to_value(ms)),
              caldrakit::write_to_string(marlib::kinematic_models_to_value(r.models.size() > t ? r.models[t] : ms)));
  });
  caldrakit::flush_stdout();
  r.output = testing::internal::GetCapturedStdout();
  r.errors = testing::internal::GetCapturedStderr();
  r.cache.assign(search.model_cache()->begin(), search.model_cache()->end());
  r.searched_first = search.frames_searched_first();
  r.statistics = search.statistics();
  r.frame_statistics = search.frame_statistics();
  return r;
}

std::string text(const MovieModels& models) {
  std::string s;
  for (const ModelList& ms : models) s += caldrakit::write_to_string(marlib::kinematic_models_to_value(ms)) + "\n";
  return s;
}

struct Mode {
  const char* name;
  bool fast, cheap, cache;
};

class ManyWorkers : public ::testing::TestWithParam<Mode> {};

TEST_P(ManyWorkers, GiveWhatOneGivesByteForByte) {
  const Mode mode = GetParam();
  marlib::fast_p = mode.fast;
  marlib::cheap_p = mode.cheap;
  marlib::cache_p = mode.cache;
  int reports = 0;
  for (unsigned seed : {11u, 12u}) {
    const PolygonMovie movie = dense_movie(seed);
    // A frame predicted long (the movie has some, but for -fast, which
    // finds fewer contacts) starts the workers at once; without such
    // frames, the first frame is searched here when the workers wait for a
    // while.
    PolygonMovie light;
    for (const PolygonFrame& f : movie)
      if (marlib::all_contacts(f, marlib::epsilon2, marlib::fast_p).size() < long_frame_contacts) light.push_back(f);
    EXPECT_EQ(light.size() < movie.size(), !mode.fast);
    ASSERT_EQ(light[2], failed_inversion_frame());
    const Outcome one = run(movie, 1), light_one = run(light, 1);
    ASSERT_EQ(one.models.size(), movie.size());
    using Run = std::pair<const PolygonMovie*, const Outcome*>;
    for (const auto& [m, base] : {Run{&movie, &one}, Run{&light, &light_one}}) {
      // Workers from the first frame, and workers that take over once the
      // first frame has been searched here.
      for (auto [workers, alone] : {std::pair{2u, 0.0}, std::pair{5u, 0.0}, std::pair{5u, 1e-3}, std::pair{2u, 1e-3}}) {
        const Outcome many = run(*m, workers, alone);
        const std::string where = std::to_string(workers) + " workers after " + std::to_string(alone) + " s, seed " +
                                  std::to_string(seed) + (m == &light ? ", light frames" : "");
        EXPECT_EQ(text(many.models), text(base->models)) << where;
        EXPECT_EQ(many.output, base->output) << where;
        EXPECT_EQ(text(many.cache), text(base->cache)) << where;
        EXPECT_EQ(many.reported, base->reported) << where;
        EXPECT_EQ(many.searched_first, (m == &light || light.size() == movie.size()) && alone > 0 ? 1u : 0u) << where;
      }
    }
    std::vector<std::size_t> in_order(movie.size());
    for (std::size_t t = 0; t < movie.size(); ++t) in_order[t] = t;
    EXPECT_EQ(one.reported, in_order);
    // The workers take the frames out of frame order.
    EXPECT_NE(worker_order(movie, 0, marlib::current_switches()), in_order);
    // With the cache, the frames that come back are found in it.
    EXPECT_EQ(one.cache.empty(), !mode.cache);
    if (mode.cache) {
      EXPECT_LT(one.cache.size(), movie.size());
    }
    for (std::size_t at = one.output.find("Inverting failed"); at != std::string::npos;
         at = one.output.find("Inverting failed", at + 1))
      ++reports;
  }
  // The frame lp_solve cannot invert on is reported each time it is
  // searched: twice a movie at least.
  if (!mode.fast) {
    EXPECT_GE(reports, 4);
  }
  marlib::fast_p = marlib::cheap_p = marlib::cache_p = false;
}

INSTANTIATE_TEST_SUITE_P(Modes, ManyWorkers,
                         ::testing::Values(Mode{"default", false, false, false}, Mode{"cache", false, false, true},
                                           Mode{"fast", true, false, false}, Mode{"cheap_cache", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Stop {};

TEST(ManyWorkersStopped, AtTheFirstFrameNotTakenLeaveTheFramesBeforeIt) {
  const PolygonMovie movie = dense_movie(13);
  std::vector<std::size_t> reported;
  LocalFrameSearch search(marlib::current_options(), 4, 0);
  testing::internal::CaptureStdout();
  EXPECT_THROW(search.search(movie,
                             [&](std::size_t t, const ModelList&) {
                               reported.push_back(t);
                               if (t == 3) throw Stop{};
                             }),
               Stop);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1, 2, 3}));
  // What was printed is what the frames up to the one stopped at print.
  const Outcome prefix = run(PolygonMovie(movie.begin(), movie.begin() + 4), 1);
  EXPECT_EQ(output, prefix.output);
  EXPECT_NE(output.find("Inverting failed"), std::string::npos);
  // Every worker has been stopped and waited for.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Searched from a thread other than the first, as the console's loop
// searches: the heap the first thread leaves in a worker is not the worker
// thread's to take, and what leaves the search is the same.
TEST(ManyWorkersFromAThread, GiveWhatOneGives) {
  const PolygonMovie movie = dense_movie(16);
  const Outcome one = run(movie, 1);
  Outcome many;
  std::thread([&] { many = run(movie, 3); }).join();
  EXPECT_EQ(text(many.models), text(one.models));
  EXPECT_EQ(many.output, one.output);
  EXPECT_EQ(many.reported, one.reported);
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The counts of a record, which records of the same searches give exactly
// (the seconds are measured).
std::vector<long> counts(const marlib::LpStatistics& s) {
  return {s.solve_calls,          s.failed_inversions, s.bounded_solves,
          s.stored_alike_answers, s.checked_shortcuts, s.checked_routed_solves};
}

std::size_t lines_of(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// The frames the dense movie gives again (dense_movie): each, and the
// earlier frame it is.
const std::vector<std::pair<std::size_t, std::size_t>> again = {{7, 1}, {8, 1}, {9, 2}, {10, 4}};

bool given_again(std::size_t t) {
  return std::any_of(again.begin(), again.end(), [&](const auto& a) { return a.first == t; });
}

struct CacheOn {
  explicit CacheOn(bool on) : was_(marlib::cache_p) { marlib::cache_p = on; }
  ~CacheOn() { marlib::cache_p = was_; }
  bool was_;
};

// One search's record is the sum of its frames', whether the frames are
// searched here or on workers, with the per-frame cache or without; each
// failed inversion lp_solve counts here prints its line, and the frame
// that fails counts its failures wherever it is searched.
TEST(SearchStatistics, AreTheSumOfTheFramesWhereverSearched) {
  const PolygonMovie movie = dense_movie(19);
  for (bool cache : {false, true}) {
    const CacheOn on(cache);
    for (std::size_t workers : {1, 3}) {
      const std::string where = std::string(cache ? "cache" : "no cache") + ", " + std::to_string(workers) + " workers";
      const Outcome r = run(movie, workers);
      ASSERT_EQ(r.frame_statistics.size(), movie.size()) << where;
      marlib::LpStatistics sum;
      for (const marlib::LpStatistics& f : r.frame_statistics) sum += f;
      EXPECT_EQ(counts(sum), counts(r.statistics)) << where;
      EXPECT_NEAR(sum.solve_seconds, r.statistics.solve_seconds, 1e-9) << where;
      EXPECT_GT(r.statistics.solve_calls, 0) << where;
      EXPECT_GT(r.statistics.solve_seconds, 0) << where;
      EXPECT_GE(r.frame_statistics[2].failed_inversions, 1) << where;
      // Without the cache, every frame but those given again is searched.
      for (std::size_t t = 0; t < movie.size(); ++t) {
        if (!cache && !given_again(t)) {
          EXPECT_GT(r.frame_statistics[t].solve_calls, 0) << where << ", frame " << t;
        }
      }
      if (workers == 1) {
        EXPECT_EQ(lines_of(r.output, "Inverting failed\n"), std::size_t(r.statistics.failed_inversions)) << where;
      }
    }
  }
}

// Without verdicts carried from one program to another, a frame's counts
// are its own: a frame searched once counts on a worker what it counts
// here, a frame given what an earlier one's search gave counts nothing of
// that search, and a frame the cache would have found here is searched on
// a worker all the same, so that a search on workers counts at least what
// the search here counts, frame by frame.
TEST(SearchStatistics, WithoutReuseAreTheFramesOwnOnWorkersAsHere) {
  marlib::StabilityOptions no_reuse;
  no_reuse.reuse = false;
  const PolygonMovie movie = dense_movie(20);
  for (bool cache : {false, true}) {
    const CacheOn on(cache);
    const Outcome one = run(movie, 1, 0, {}, no_reuse), many = run(movie, 3, 0, {}, no_reuse);
    ASSERT_EQ(one.frame_statistics.size(), movie.size());
    ASSERT_EQ(many.frame_statistics.size(), movie.size());
    EXPECT_EQ(one.statistics.stored_alike_answers, 0);
    EXPECT_EQ(many.statistics.stored_alike_answers, 0);
    // Without the cache, the frames given again are searched again here
    // but not on the workers.
    if (cache) {
      EXPECT_GE(many.statistics.solve_calls, one.statistics.solve_calls);
    }
    for (std::size_t t = 0; t < movie.size(); ++t) {
      const std::string where = std::string(cache ? "cache" : "no cache") + ", frame " + std::to_string(t);
      const marlib::LpStatistics &here = one.frame_statistics[t], &there = many.frame_statistics[t];
      if (cache) {
        EXPECT_GE(there.solve_calls, here.solve_calls) << where;
      } else if (given_again(t)) {
        EXPECT_EQ(counts(there), counts(marlib::LpStatistics{})) << where;
        const std::size_t earlier = std::find_if(again.begin(), again.end(), [&](const auto& a) { return a.first == t; })->second;
        EXPECT_EQ(counts(here), counts(one.frame_statistics[earlier])) << where;
      } else {
        EXPECT_EQ(counts(there), counts(here)) << where;
      }
    }
  }
}

// With the verdicts carried from frame to frame on a thread (as they are
// by default), the first frame a worker searches counts what it counts
// searched alone on a thread of its own.
TEST(SearchStatistics, OfAWorkersFirstFrameAreThoseOfTheFrameAlone) {
  const PolygonMovie movie = dense_movie(21);
  std::vector<std::pair<long, std::size_t>> firsts;  // each worker and its first frame
  LocalFrameSearch::WorkerHooks hooks;
  hooks.taken = [&](long worker, std::size_t frame) {
    if (std::none_of(firsts.begin(), firsts.end(), [&](const auto& f) { return f.first == worker; }))
      firsts.emplace_back(worker, frame);
  };
  const Outcome many = run(movie, 3, 0, hooks);
  ASSERT_EQ(many.frame_statistics.size(), movie.size());
  ASSERT_GE(firsts.size(), 1u);
  testing::internal::CaptureStdout();
  for (const auto& [worker, frame] : firsts) {
    marlib::LpStatistics alone;
    std::thread([&, frame = frame] {
      const marlib::LpStatistics before = marlib::lp_statistics();
      marlib::simplified_minimal_polygon_kinematic_models(movie[frame], marlib::current_options());
      alone = marlib::lp_statistics() - before;
    }).join();
    EXPECT_EQ(counts(many.frame_statistics[frame]), counts(alone)) << "worker " << worker << ", frame " << frame;
  }
  caldrakit::flush_stdout();
  testing::internal::GetCapturedStdout();
}

// A frame no search can take (a polygon with a zero-length edge): the
// search ends there with the error of the search of one frame after
// another, after the frames before it, whichever searched it first.
TEST(ManyWorkersFailed, AtAFrameNoneCanSearchStopAsOneWorkerStops) {
  const bool panic_was = caldrakit::panic_p;
  caldrakit::panic_p = false;  // a panic throws, so that the test sees it
  PolygonMovie movie = dense_movie(14);
  PolygonFrame bad = movie[0];
  bad.back().push_back(bad.back().back());
  movie.insert(movie.begin() + 5, bad);
  struct Ended {
    std::string error, output;
    std::vector<std::size_t> reported;
    std::size_t searched_here = 0;
  };
  auto end = [&](std::size_t workers, double alone) {
    Ended e;
    LocalFrameSearch search(marlib::current_options(), workers, alone);
    testing::internal::CaptureStdout();
    try {
      search.search(movie, [&](std::size_t t, const ModelList&) { e.reported.push_back(t); });
    } catch (const caldrakit::InternalError& error) {
      e.error = error.what();
    }
    caldrakit::flush_stdout();
    e.output = testing::internal::GetCapturedStdout();
    e.searched_here = search.frames_searched_here();
    return e;
  };
  const Ended one = end(1, 0.25);
  EXPECT_NE(one.error.find("zero-length edge"), std::string::npos) << one.error;
  EXPECT_EQ(one.reported, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  for (auto [workers, alone] : {std::pair{3u, 0.0}, std::pair{2u, 1e-6}}) {
    const Ended many = end(workers, alone);
    EXPECT_EQ(many.error, one.error) << workers;
    EXPECT_EQ(many.reported, one.reported) << workers;
    EXPECT_EQ(many.output, one.output) << workers;
    // The worker's failure sent the frame back here.
    EXPECT_EQ(many.searched_here, 1u) << workers;
  }
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  caldrakit::panic_p = panic_was;
}

// The lines of a text, sorted.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A worker killed or stopped while it searches a frame (held in it until
// then, once it has said which frame it took): each is said so on
// standard error, one line with the worker, the frame and how it went, a
// stopped one is ended, and its frame is searched here; the rest is what
// one worker gives.
TEST(ManyWorkersLost, AreSaidSoAndTheirFramesSearchedHere) {
  const caldrakit::Value program_was = caldrakit::program;
  caldrakit::program = caldrakit::Value("search-test");
  const PolygonMovie movie = dense_movie(17);
  const Outcome one = run(movie, 1);
  struct Case {
    const char* name;
    int signal;
    std::size_t workers;
    bool each;  // every frame's worker is hit, or that of frame 2 alone
    const char* how;
  };
  const Case cases[] = {
      {"one killed", SIGKILL, 3, false, "was killed by signal 9"},
      {"one stopped", SIGSTOP, 3, false, "was stopped by signal 19, and has been ended"},
      {"one ended", SIGTERM, 2, false, "was killed by signal 15"},
      {"each killed", SIGKILL, 4, true, "was killed by signal 9"},
      {"each stopped", SIGSTOP, 2, true, "was stopped by signal 19, and has been ended"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<long, std::size_t>> hit;  // the workers hit, and their frames
    LocalFrameSearch::WorkerHooks hooks;
    hooks.taken = [&](long worker, std::size_t frame) {
      if (!c.each && frame != 2) return;
      hit.emplace_back(worker, frame);
      ASSERT_EQ(::kill(pid_t(worker), c.signal), 0);
    };
    // In the worker: it searches nothing more once it has taken a frame to
    // be hit.
    hooks.starting = [&](std::size_t frame) {
      if (c.each || frame == 2)
        for (;;) ::pause();
    };
    const Outcome many = run(movie, c.workers, 0, hooks);
    // Each frame searched once, on a worker hit as it took it.
    ASSERT_EQ(hit.size(), c.each ? 7u : 1u) << c.name;
    std::string said = one.errors;
    for (const auto& [worker, frame] : hit)
      said += "search-test: worker " + std::to_string(worker) + " searching frame " + std::to_string(frame) + " " +
              c.how + "; frame " + std::to_string(frame) + " is searched here\n";
    EXPECT_EQ(sorted_lines(many.errors), sorted_lines(said)) << c.name;
    EXPECT_EQ(text(many.models), text(one.models)) << c.name;
    EXPECT_EQ(many.output, one.output) << c.name;
    EXPECT_EQ(many.reported, one.reported) << c.name;
    // Every worker, stopped or not, has been ended and waited for.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.name;
    EXPECT_EQ(errno, ECHILD) << c.name;
  }
  caldrakit::program = program_was;
}

// The start time of process `pid` (field 22 of its stat line), or "" when
// it is gone: ended and reaped, or ended and not yet reaped (a zombie).
std::string running_since(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return "";
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return "";
  std::istringstream fields(line.substr(name_end + 2));
  std::string field, state;
  fields >> state;
  if (state == "Z" || state == "X") return "";
  for (int k = 4; k <= 22 && fields >> field; ++k) {
  }
  return field;
}

// A program whose workers search frames that hold them (a frame search
// that keeps them busy) and that is killed, or that exits on its own while
// they search: no worker outlives it by more than a moment, where a worker
// left to itself would search its frame to the end, for ever here.
TEST(ManyWorkersOrphaned, EndWithTheirProgram) {
  const PolygonMovie movie = dense_movie(19);
  struct Case {
    const char* name;
    std::size_t workers;
    bool exits;         // the program exits by itself once each worker has taken a frame
    bool from_thread;   // the search runs on a thread of the program, not its first one
  };
  const Case cases[] = {
      {"two workers, the program killed", 2, false, false},
      {"four workers of a search on a thread, the program killed", 4, false, true},
      {"three workers, the program exits", 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      ::close(report[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // The program is told of each frame a worker has taken, with the
      // worker's pid: its own sign that the worker runs.  In the worker,
      // the frame is never done.
      std::size_t taken = 0;
      LocalFrameSearch::WorkerHooks hooks;
      hooks.taken = [&](long worker, std::size_t) {
        const pid_t pid = pid_t(worker);
        if (::write(report[1], &pid, sizeof pid) != ssize_t(sizeof pid)) std::_Exit(4);
        if (++taken == c.workers && c.exits) std::_Exit(1);
      };
      hooks.starting = [](std::size_t) {
        for (;;) ::pause();
      };
      auto search = [&] {
        LocalFrameSearch s(marlib::StabilityOptions{}, c.workers, 0);
        s.set_worker_hooks(hooks);
        s.search(movie);
      };
      if (c.from_thread)
        std::thread(search).join();
      else
        search();
      std::_Exit(0);
    }
    ::close(report[1]);
    // Each worker's pid, as the program learns it, within a bound it never
    // needs.
    std::vector<std::pair<pid_t, std::string>> workers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (workers.size() < c.workers && std::chrono::steady_clock::now() < deadline) {
      struct pollfd in = {report[0], POLLIN, 0};
      if (::poll(&in, 1, 1000) <= 0) continue;
      pid_t pid;
      if (::read(report[0], &pid, sizeof pid) != ssize_t(sizeof pid)) break;
      workers.emplace_back(pid, running_since(pid));
    }
    ::close(report[0]);
    EXPECT_EQ(workers.size(), c.workers);
    if (!c.exits) ::kill(program, SIGKILL);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (c.exits)
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    else
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Gone within a bound far past the moment it takes.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const auto& [pid, since] : workers) {
      bool gone = since.empty() || running_since(pid) != since;
      while (!gone && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gone = running_since(pid) != since;
      }
      EXPECT_TRUE(gone) << "worker " << pid << " outlived its program";
      if (!gone) ::kill(pid, SIGKILL);
    }
  }
}

// The bytes of address space this process has mapped.
std::size_t address_space() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmSize:", 0) == 0) return std::size_t(std::strtoull(line.c_str() + 7, nullptr, 10)) * 1024;
  return 0;
}

// Memory that runs out (the address space limited to 16 MB more than the
// process has when the search starts, which the movie's costliest frame,
// frame 3 of 16 contacts, needs and the frames before it do not) ends the
// program with one line that names the frame, status 1 and no backtrace,
// with one worker and with eight.
constexpr bool sanitized = caldrakit::sanitized_build;

TEST(ManyWorkersOutOfMemory, EndTheProgramWithOneLineNamingTheFrame) {
  if (sanitized) GTEST_SKIP() << "a sanitizer's allocator ends the process itself when memory runs out";
  // In a fresh process: what a heap holds free after other tests would
  // move the frame memory runs out at.
  const std::string style_was = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PolygonMovie movie = dense_movie(18);
  ASSERT_EQ(marlib::all_contacts(movie[3], marlib::epsilon2, marlib::fast_p).size(), 16u);
  for (std::size_t workers : {1u, 8u}) {
    auto limited = [&] {
      struct rlimit limit = {rlim_t(address_space() + (std::size_t(16) << 20)), RLIM_INFINITY};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
      LocalFrameSearch search(marlib::current_options(), workers, 0);
      search.search(movie);
      std::_Exit(0);
    };
    EXPECT_EXIT(limited(), testing::ExitedWithCode(1),
                testing::Eq("Memory ran out in the search of frame 3: Cannot allocate memory\n"))
        << workers << " workers";
  }
  GTEST_FLAG_SET(death_test_style, style_was);
}

// How a search of the movie ends in a fresh process whose address space is
// limited to `headroom` bytes more than it has mapped at the start: its
// status (or the signal that ended it) and what it wrote on standard error.
struct LimitedEnd {
  bool exited = false;
  int status = 0;  // the exit status, or the signal
  std::string errors;
};

LimitedEnd search_limited(const PolygonMovie& movie, std::size_t workers, std::size_t headroom) {
  int err[2];
  if (::pipe(err) != 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child == 0) {
    // Its own process group, its workers with it, for the bound below.
    ::setpgid(0, 0);
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    struct rlimit limit = {rlim_t(address_space() + headroom), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    LocalFrameSearch search(marlib::current_options(), workers, 0);
    search.search(movie);
    std::_Exit(0);
  }
  ::setpgid(child, child);
  ::close(err[1]);
  LimitedEnd end;
  // Bounded: a search that has not ended in this time is ended, with its
  // workers, and reported as a hang (SIGKILL).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd in = {err[0], POLLIN, 0};
    const int ready = ::poll(&in, 1, int(std::max<long long>(0, left.count())));
    if (ready == 0) {
      ::kill(-child, SIGKILL);
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) end.errors.append(buffer, std::size_t(n));
    else if (errno != EINTR) break;
  }
  ::close(err[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Any worker left behind goes with the group.
  ::kill(-child, SIGKILL);
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return end;
}

// Over a sweep of address-space limits, from little more than the process
// has to enough for the whole movie, the search of a dense movie either
// answers or ends with the one line that says memory ran out and at which
// frame, status 1; never by a signal, with one worker and with several.
// lp_solve's problems are made, filled and solved as memory runs out at
// every point of their making.
TEST(ManyWorkersOutOfMemory, AtAnyLimitAnswerOrSayMemoryRanOut) {
  if (sanitized) GTEST_SKIP() << "a sanitizer's allocator ends the process itself when memory runs out";
  const PolygonMovie movie = dense_movie(18);
  const std::regex ran_out("Memory ran out in the search of frame [0-9]+: Cannot allocate memory\n");
  int answered = 0, refused = 0;
  for (std::size_t workers : {1u, 4u})
    for (std::size_t mb : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 12u, 14u, 16u, 20u, 24u, 28u, 32u, 36u, 40u, 48u,
                           64u, 96u, 160u}) {
      const LimitedEnd end = search_limited(movie, workers, mb << 20);
      const std::string where = std::to_string(workers) + " workers, " + std::to_string(mb) + " MB";
      if (!end.exited) {
        ADD_FAILURE() << where << ": ended by signal " << end.status << ", having said\n" << end.errors;
      } else if (end.status == 0) {
        EXPECT_EQ(end.errors, "") << where;
        ++answered;
      } else {
        EXPECT_EQ(end.status, 1) << where << "\n" << end.errors;
        EXPECT_TRUE(std::regex_match(end.errors, ran_out)) << where << ": said\n" << end.errors;
        ++refused;
      }
    }
  // The sweep reaches both ends.
  EXPECT_GT(answered, 0);
  EXPECT_GT(refused, 0);
}

// The order the workers take the frames in: the frames with the most
// contacts first, the others after them in frame order; a frame whose
// contacts cannot be found (a zero-length edge) comes last, and finding
// out prints nothing and does not end the program as its panic would.
TEST(WorkerOrder, PutsTheFramesWithTheMostContactsFirst) {
  const bool panic_was = caldrakit::panic_p;
  caldrakit::panic_p = true;
  PolygonMovie movie = dense_movie(15);
  PolygonFrame bad = movie[3];
  bad.front().push_back(bad.front().back());
  movie.insert(movie.begin() + 4, bad);
  std::vector<std::size_t> contacts;
  for (const PolygonFrame& f : movie)
    contacts.push_back(&f == &movie[4] ? 0 : marlib::all_contacts(f, marlib::epsilon2, marlib::fast_p).size());
  for (std::size_t first : {std::size_t(0), std::size_t(3), movie.size() - 1, movie.size()}) {
    testing::internal::CaptureStdout();
    const std::vector<std::size_t> order = worker_order(movie, first, marlib::current_switches());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(order.size(), movie.size() - first);
    std::vector<std::size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 0; k < sorted.size(); ++k) EXPECT_EQ(sorted[k], first + k);
    for (std::size_t k = 1; k < order.size(); ++k) {
      const std::size_t a = order[k - 1], b = order[k];
      EXPECT_TRUE(contacts[a] > contacts[b] || (contacts[a] == contacts[b] && a < b))
          << "frame " << a << " (" << contacts[a] << " contacts) before frame " << b << " (" << contacts[b] << ")";
    }
    if (first <= 4) {
      EXPECT_EQ(order.back(), 4u);
    }
  }
  // The fixture has frames of different costs.
  EXPECT_NE(*std::min_element(contacts.begin(), contacts.begin() + 4), *std::max_element(contacts.begin(), contacts.end()));
  caldrakit::panic_p = panic_was;
}

// A tower of boxes, each on the one below: 6 objects have 10 contacts.
PolygonFrame tower(int objects) {
  auto box = [](int x0, int y0, int x1, int y1) {
    using caldrakit::Num;
    using caldrakit::Point;
    return caldrakit::Polygon{Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)),
                              Point(Num(x0), Num(y1))};
  };
  PolygonFrame f{box(20, 200, 300, 230)};
  for (int k = 1, bottom = 200, half = 60; k < objects; ++k, bottom -= 30, half -= 8)
    f.push_back(box(160 - half, bottom - 30, 160 + half, bottom));
  return f;
}

// However long the frames may be searched here first, a movie with a frame
// predicted long is searched on the workers from its first frame; what
// leaves the search is the same.
TEST(ManyWorkersWaited, NotForAFramePredictedLong) {
  const PolygonFrame small = tower(3), long_one = tower(6);
  ASSERT_LT(marlib::all_contacts(small, marlib::epsilon2, marlib::fast_p).size(), long_frame_contacts);
  ASSERT_GE(marlib::all_contacts(long_one, marlib::epsilon2, marlib::fast_p).size(), long_frame_contacts);
  struct Case {
    PolygonMovie movie;
    std::size_t workers, first;
  };
  const Case cases[] = {
      {{long_one, small, small, small}, 2, 0},
      {{small, small, long_one, small}, 3, 0},
      {{small, small, small, small}, 2, 4},
      {{long_one, small}, 1, 2},
  };
  for (const Case& c : cases) {
    const Outcome one = run(c.movie, 1);
    LocalFrameSearch search(marlib::current_options(), c.workers, 1e6);
    testing::internal::CaptureStdout();
    const MovieModels models = search.search(c.movie);
    caldrakit::flush_stdout();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), one.output);
    EXPECT_EQ(text(models), text(one.models));
    EXPECT_EQ(search.frames_searched_first(), c.first) << c.workers << " workers";
  }
}

// The places of worker_order's order, for frames of these costs.
std::vector<std::uint64_t> places_of(const std::vector<std::size_t>& costs) {
  std::vector<std::uint64_t> order(costs.size());
  for (std::size_t t = 0; t < order.size(); ++t) order[t] = t;
  std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) { return costs[a] > costs[b]; });
  return order;
}

// Workers taking the places of `order` by take_place, one finishing its
// frame at a time (in turn, or as a draw from the seed picks): the places
// each took, in the order it took them.
std::vector<std::vector<std::size_t>> takes(const std::vector<std::size_t>& costs, const std::vector<std::uint64_t>& order,
                                            std::size_t workers, unsigned seed) {
  std::unique_ptr<std::atomic<std::uint8_t>[]> taken(new std::atomic<std::uint8_t>[order.size()]());
  std::vector<std::vector<std::size_t>> took(workers);
  std::vector<std::size_t> last(workers, order.size());
  std::vector<char> done(workers, 0);
  std::mt19937 draw(seed);
  for (std::size_t turn = 0, left = workers; left > 0; ++turn) {
    const std::size_t k = seed ? draw() % workers : turn % workers;
    if (done[k]) continue;
    const std::size_t place = take_place(taken.get(), order.data(), order.size(), costs, last[k]);
    if (place >= order.size()) {
      EXPECT_EQ(place, order.size());
      done[k] = 1;
      --left;
      continue;
    }
    EXPECT_EQ(taken[place].load(), 1);
    // Every frame costlier than the one taken was taken before it, and so
    // was every frame before it in order when it is predicted long.
    for (std::size_t p = 0; p < order.size(); ++p) {
      if (costs[order[p]] > costs[order[place]] || (p < place && costs[order[place]] >= long_frame_contacts)) {
        EXPECT_EQ(taken[p].load(), 1) << "frame " << order[place] << " taken before frame " << order[p];
      }
    }
    last[k] = place;
    took[k].push_back(place);
  }
  return took;
}

// Each frame is taken once, the costliest first, those predicted long one
// after another in order and alike ones in stretches: a worker goes on
// with the frame after the one it searched.  One worker takes them in
// worker_order.
TEST(WorkerTakes, TheCostliestFirstAndAlikeFramesInStretches) {
  std::vector<std::size_t> mixed;
  for (std::size_t t = 0; t < 60; ++t) mixed.push_back(t % 13 == 4 ? 15 : t % 17 == 2 ? 11 : t < 30 ? 8 : 6);
  struct Case {
    const char* name;
    std::vector<std::size_t> costs;
  };
  const Case cases[] = {{"alike", std::vector<std::size_t>(99, 8)}, {"mixed", mixed}, {"one", {8}}, {"none", {}}};
  for (const Case& c : cases) {
    const std::vector<std::uint64_t> order = places_of(c.costs);
    std::vector<std::size_t> in_order(order.size());
    for (std::size_t p = 0; p < in_order.size(); ++p) in_order[p] = p;
    EXPECT_EQ(takes(c.costs, order, 1, 0).front(), in_order) << c.name;
    for (std::size_t workers : {2u, 8u})
      for (unsigned seed : {0u, 5u, 6u}) {
        const std::string where = std::string(c.name) + ", " + std::to_string(workers) + " workers, seed " + std::to_string(seed);
        std::vector<std::size_t> all;
        std::size_t following = 0, alike = 0;
        for (const std::vector<std::size_t>& own : takes(c.costs, order, workers, seed)) {
          all.insert(all.end(), own.begin(), own.end());
          for (std::size_t n = 0; n < own.size(); ++n) {
            if (c.costs[order[own[n]]] >= long_frame_contacts) continue;
            ++alike;
            if (n > 0 && own[n - 1] + 1 == own[n]) ++following;
          }
        }
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, in_order) << where;
        // A worker starts a stretch about once per halving of the longest
        // stretch left; taking each frame in turn, none would follow on its
        // worker's last one once there are more workers than one.
        if (alike > 10) {
          EXPECT_GE(2 * following, alike) << where;
        }
      }
  }
}

TEST(LocalWorkers, AreFewerWhenTheEnvironmentSaysSo) {
  ::unsetenv("CALDRA_WORKERS");
  const std::size_t all = local_workers();
  EXPECT_GE(all, 1u);
  struct Case {
    const char* value;
    std::size_t expected;
  };
  const Case cases[] = {{"1", 1}, {"0", all}, {"-3", all}, {"two", all}, {"2x", all}, {"100000", all}};
  for (const Case& c : cases) {
    ::setenv("CALDRA_WORKERS", c.value, 1);
    EXPECT_EQ(local_workers(), c.expected) << c.value;
  }
  ::unsetenv("CALDRA_WORKERS");
}

}  // namespace
}  // namespace recognition

