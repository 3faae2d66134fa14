// The console's evaluator beside GNU Guile's (`guile --no-auto-compile -s`,
// its interpreter, not its compiler), on the same programs in one run:
//
//   loop     a named let of 1,000,000 steps, two additions each;
//   fib      naive (fib 25);
//   sort     a merge sort, written in the language, of 100,000 numbers;
//   strings  a string built by 20,000 string-appends.
//
// Each program is run by both (caldrakit of this build, guile found on the
// PATH; `apt-get install guile-3.0`, which the project itself does not
// need), best of three; the time is the processor time of the process
// (user and system), which a loaded machine disturbs less than the time on
// the clock, and the time of an empty program, the start-up of the
// process, is taken off each.  Both must print the same text.  Printed: the
// seconds of each and the ratio caldrakit / guile.  Then the peak resident
// size of both on the two loops that make closures referring to each other:
// a named let run on each of 1,000,000 steps, and a closure kept in the
// environment of the one before it, which is then dropped.
//
//   build/bench/language_bench [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Program {
  const char* name;
  const char* text;
};

const Program programs[] = {
    {"loop",
     "(define (run) (let loop ((i 0) (acc 0)) (if (= i 1000000) acc (loop (+ i 1) (+ acc 1)))))\n"
     "(display (run)) (newline)\n"},
    {"fib",
     "(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n"
     "(display (fib 25)) (newline)\n"},
    {"sort",
     "(define (numbers n)\n"
     "  (let loop ((k 0) (x 7) (acc '()))\n"
     "    (if (= k n) acc (loop (+ k 1) (remainder (+ (* x 75) 74) 65537) (cons x acc)))))\n"
     "(define (merge a b)\n"
     "  (cond ((null? a) b) ((null? b) a)\n"
     "        ((< (car b) (car a)) (cons (car b) (merge a (cdr b))))\n"
     "        (else (cons (car a) (merge (cdr a) b)))))\n"
     "(define (split l)\n"
     "  (if (or (null? l) (null? (cdr l))) (cons l '())\n"
     "      (let ((r (split (cdr (cdr l)))))\n"
     "        (cons (cons (car l) (car r)) (cons (car (cdr l)) (cdr r))))))\n"
     "(define (msort l)\n"
     "  (if (or (null? l) (null? (cdr l))) l\n"
     "      (let ((halves (split l))) (merge (msort (car halves)) (msort (cdr halves))))))\n"
     "(define sorted (msort (numbers 100000)))\n"
     "(display (list (car sorted) (car (reverse sorted)) (length sorted))) (newline)\n"},
    {"strings",
     "(define (build n)\n"
     "  (let loop ((k 0) (s \"\"))\n"
     "    (if (= k n) s (loop (+ k 1) (string-append s (number->string (remainder k 10)))))))\n"
     "(define s (build 20000))\n"
     "(display (string-length s)) (display (substring s 0 12)) (newline)\n"},
};

const Program loops[] = {
    {"named let on every step",
     "(define (step i) (let loop ((j 0) (acc i)) (if (= j 3) acc (loop (+ j 1) (+ acc 1)))))\n"
     "(display (let outer ((i 0) (sum 0)) (if (= i 1000000) sum (outer (+ i 1) (+ sum (- (step i) i))))))\n"
     "(newline)\n"},
    {"closure kept in the last one's environment",
     "(define (make) (define slot #f) (define (keep! c) (set! slot c) slot) keep!)\n"
     "(display (let loop ((i 0) (last (make)))\n"
     "  (if (= i 1000000) i (let ((new (make))) (last new) (loop (+ i 1) new)))))\n"
     "(newline)\n"},
};

struct Run {
  double seconds = 0;
  long max_rss_kb = 0;
  int status = -1;
  std::string out;
};

std::string scratch_dir() {
  std::string d = std::filesystem::temp_directory_path() / ("language-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(d);
  return d;
}

Run run(const std::vector<std::string>& words, const std::string& out_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = words;
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  Run r;
  pid_t pid;
  if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    r.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream f(out_path);
  std::stringstream s;
  s << f.rdbuf();
  r.out = s.str();
  return r;
}

// The command line running a file of forms.
std::vector<std::string> command(bool guile, const std::string& guile_path, const std::string& file) {
  if (guile) return {guile_path, "--no-auto-compile", "-s", file};
  return {CALDRAKIT_PROGRAM, "-q", "-nh", "-np", file};
}

Run best_of(int runs, bool guile, const std::string& guile_path, const std::string& file, const std::string& out) {
  Run best;
  for (int k = 0; k < runs; ++k) {
    Run r = run(command(guile, guile_path, file), out);
    if (k == 0 || r.seconds < best.seconds) best = r;
  }
  return best;
}

std::optional<std::string> find_guile() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"guile-3.0", "guile"}) {
      std::string candidate = dir + "/" + name;
      if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::optional<std::string> guile = find_guile();
  if (!guile) std::printf("guile not found on the PATH (apt-get install guile-3.0): caldrakit alone\n");
  std::string dir = scratch_dir(), out = dir + "/out";
  auto write_file = [&](const std::string& name, const char* text) {
    std::string path = dir + "/" + name + ".scm";
    std::ofstream(path) << text;
    return path;
  };
  std::string empty = write_file("empty", "");
  Run ours_start = best_of(runs, false, "", empty, out);
  Run guile_start = guile ? best_of(runs, true, *guile, empty, out) : Run{};
  std::printf("start-up taken off: caldrakit %.3f s, guile %.3f s\n\n", ours_start.seconds, guile_start.seconds);
  std::printf("%-10s %12s %12s %8s\n", "program", "caldrakit s", "guile s", "ratio");
  bool failed = false;
  for (const Program& p : programs) {
    std::string file = write_file(p.name, p.text);
    Run ours = best_of(runs, false, "", file, out);
    double t_ours = std::max(0.0, ours.seconds - ours_start.seconds);
    if (ours.status != 0) failed = true;
    if (!guile) {
      std::printf("%-10s %12.3f %12s %8s   %s", p.name, t_ours, "-", "-", ours.out.c_str());
      continue;
    }
    Run theirs = best_of(runs, true, *guile, file, out);
    double t_guile = std::max(1e-3, theirs.seconds - guile_start.seconds);
    std::printf("%-10s %12.3f %12.3f %8.2f   %s", p.name, t_ours, t_guile, t_ours / t_guile, ours.out.c_str());
    if (ours.out != theirs.out) {
      std::printf("  the outputs differ: guile printed %s", theirs.out.c_str());
      failed = true;
    }
  }
  std::printf("\n%-45s %14s %14s\n", "peak resident size", "caldrakit MB", "guile MB");
  for (const Program& p : loops) {
    std::string file = write_file("loop", p.text);
    Run ours = run(command(false, "", file), out);
    if (ours.status != 0) failed = true;
    double theirs = guile ? run(command(true, *guile, file), out).max_rss_kb / 1024.0 : 0;
    std::printf("%-45s %14.1f %14.1f\n", p.name, ours.max_rss_kb / 1024.0, theirs);
  }
  std::filesystem::remove_all(dir);
  return failed ? 1 : 0;
}
