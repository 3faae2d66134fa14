// The console's evaluator beside GNU Guile's (`guile --no-auto-compile -s`,
// its interpreter, not its compiler), on the same programs in one run:
//
//   loop     a named let of 1,000,000 steps, two additions each;
//   do       the same loop written with do;
//   calls    a named let of three steps, in a procedure called 1,000,000
//            times;
//   do-calls the same with the three steps written with do (goal: at most
//            1.5 times calls: do is expanded once, not at each call);
//   fib      naive (fib 25);
//   sort     a merge sort, written in the language, of 100,000 numbers;
//   strings  a string built by 20,000 string-appends;
//   cycle    1,000,000 closures, each stored in the vector it closes over
//            and dropped with it (goal: at most twice guile's time).
//
// Each program is run by both (caldrakit of this build, guile found on the
// PATH; `apt-get install guile-3.0`, which the project itself does not
// need), best of three; the time is the processor time of the process
// (user and system), which a loaded machine disturbs less than the time on
// the clock, and the time of an empty program, the start-up of the
// process, is taken off each.  Both must print the same text.  Printed: the
// seconds of each and the ratio caldrakit / guile.  Then the peak resident
// size of both on loops that make values referring to each other: a named
// let run on each of 1,000,000 steps, and a closure kept in the
// environment of the one before it, which is then dropped; and, 2,000,000
// times each, a list made circular by set-cdr!, a vector that holds itself
// and a forced promise that holds itself, each dropped (goal: under
// 100 MB).  Then the time of forms nested 1,000 to 8,000 deep (do with a
// step variable, named let, let*, each level calling + and =), which grows
// with the depth, not its square (goal: 8,000 deep at most 16 times 1,000
// deep); and of 2,000,000 calls of procedures holding a do, taken in turn
// from 4,000 and from 16,000 of them, with the peak resident size (goal:
// the time per call the same for both, the size not growing with the
// calls).
//
//   build/bench/language_bench [runs] [earlier-caldrakit]
//
// With the path of another build's caldrakit, its figures are printed in a
// column beside this build's, from the same run.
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/find_guile.h"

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
    {"do",
     "(define (run) (do ((i 0 (+ i 1)) (acc 0 (+ acc 1))) ((= i 1000000) acc)))\n"
     "(display (run)) (newline)\n"},
    {"calls",
     "(define (f n) (let loop ((i 0) (acc 0)) (if (= i n) acc (loop (+ i 1) (+ acc i)))))\n"
     "(define (run) (let loop ((j 0) (s 0)) (if (= j 1000000) s (loop (+ j 1) (+ s (f 3))))))\n"
     "(display (run)) (newline)\n"},
    {"do-calls",
     "(define (f n) (do ((i 0 (+ i 1)) (acc 0 (+ acc i))) ((= i n) acc)))\n"
     "(define (run) (let loop ((j 0) (s 0)) (if (= j 1000000) s (loop (+ j 1) (+ s (f 3))))))\n"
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
    {"cycle",
     "(define (step i) (let ((v (make-vector 1 i))) (vector-set! v 0 (lambda () v)) i))\n"
     "(define (run) (let loop ((i 0) (acc 0)) (if (= i 1000000) acc (loop (+ i 1) (+ acc (- (step i) i))))))\n"
     "(display (run)) (newline)\n"},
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
    {"circular list, 2,000,000 steps",
     "(define (step i) (let ((c (list i 2 3))) (set-cdr! (cddr c) c) i))\n"
     "(display (let loop ((i 0) (s 0)) (if (= i 2000000) s (loop (+ i 1) (+ s (- (step i) i))))))\n"
     "(newline)\n"},
    {"vector holding itself, 2,000,000 steps",
     "(define (step i) (let ((v (make-vector 2 i))) (vector-set! v 0 v) i))\n"
     "(display (let loop ((i 0) (s 0)) (if (= i 2000000) s (loop (+ i 1) (+ s (- (step i) i))))))\n"
     "(newline)\n"},
    {"forced promise holding itself, 2,000,000 steps",
     "(define (step i) (letrec ((p (delay (list i p)))) (force p) i))\n"
     "(display (let loop ((i 0) (s 0)) (if (= i 2000000) s (loop (+ i 1) (+ s (- (step i) i))))))\n"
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

// The command line running a file of forms: guile's, or a caldrakit's.
std::vector<std::string> command(bool guile, const std::string& program, const std::string& file) {
  if (guile) return {program, "--no-auto-compile", "-s", file};
  return {program, "-q", "-nh", "-np", file};
}

Run best_of(int runs, bool guile, const std::string& program, const std::string& file, const std::string& out) {
  Run best;
  for (int k = 0; k < runs; ++k) {
    Run r = run(command(guile, program, file), out);
    if (k == 0 || r.seconds < best.seconds) best = r;
  }
  return best;
}


}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string ours_program = CALDRAKIT_PROGRAM;
  std::optional<std::string> earlier;
  if (argc > 2) earlier = argv[2];
  std::optional<std::string> guile = find_guile();
  if (!guile) std::printf("guile not found on the PATH (apt-get install guile-3.0): caldrakit alone\n");
  std::string dir = scratch_dir(), out = dir + "/out";
  auto write_file = [&](const std::string& name, const char* text) {
    std::string path = dir + "/" + name + ".scm";
    std::ofstream(path) << text;
    return path;
  };
  std::string empty = write_file("empty", "");
  Run ours_start = best_of(runs, false, ours_program, empty, out);
  Run earlier_start = earlier ? best_of(runs, false, *earlier, empty, out) : Run{};
  Run guile_start = guile ? best_of(runs, true, *guile, empty, out) : Run{};
  std::printf("start-up taken off: caldrakit %.3f s, guile %.3f s", ours_start.seconds, guile_start.seconds);
  if (earlier) std::printf(", earlier caldrakit %.3f s", earlier_start.seconds);
  std::printf("\n\n%-10s %12s %12s %8s", "program", "caldrakit s", "guile s", "ratio");
  if (earlier) std::printf(" %12s %8s", "earlier s", "ratio");
  std::printf("\n");
  bool failed = false;
  std::map<std::string, double> seconds, earlier_seconds, guile_seconds;
  for (const Program& p : programs) {
    std::string file = write_file(p.name, p.text);
    Run ours = best_of(runs, false, ours_program, file, out);
    double t_ours = std::max(0.0, ours.seconds - ours_start.seconds);
    if (ours.status != 0) failed = true;
    Run theirs = guile ? best_of(runs, true, *guile, file, out) : Run{};
    double t_guile = std::max(1e-3, theirs.seconds - guile_start.seconds);
    seconds[p.name] = t_ours;
    guile_seconds[p.name] = t_guile;
    if (guile) std::printf("%-10s %12.3f %12.3f %8.2f", p.name, t_ours, t_guile, t_ours / t_guile);
    else std::printf("%-10s %12.3f %12s %8s", p.name, t_ours, "-", "-");
    if (earlier) {
      Run before = best_of(runs, false, *earlier, file, out);
      double t_before = std::max(0.0, before.seconds - earlier_start.seconds);
      earlier_seconds[p.name] = t_before;
      if (guile) std::printf(" %12.3f %8.2f", t_before, t_before / t_guile);
      else std::printf(" %12.3f %8s", t_before, "-");
    }
    std::printf("   %s", ours.out.c_str());
    if (guile && ours.out != theirs.out) {
      std::printf("  the outputs differ: guile printed %s", theirs.out.c_str());
      failed = true;
    }
  }
  // do beside the same loop written by hand.
  const std::pair<const char*, const char*> beside[] = {{"do", "loop"}, {"do-calls", "calls"}};
  for (const auto& [with_do, by_hand] : beside) {
    auto ratio = [&](std::map<std::string, double>& s) { return s[with_do] / std::max(1e-3, s[by_hand]); };
    std::printf("%s / %s: caldrakit %.2f", with_do, by_hand, ratio(seconds));
    if (earlier) std::printf(", earlier caldrakit %.2f", ratio(earlier_seconds));
    if (guile) std::printf(", guile %.2f", ratio(guile_seconds));
    std::printf("\n");
  }
  std::printf("\n%-48s %14s %14s", "peak resident size", "caldrakit MB", "guile MB");
  if (earlier) std::printf(" %14s", "earlier MB");
  std::printf("\n");
  for (const Program& p : loops) {
    std::string file = write_file("loop", p.text);
    Run ours = run(command(false, ours_program, file), out);
    if (ours.status != 0) failed = true;
    double theirs = guile ? run(command(true, *guile, file), out).max_rss_kb / 1024.0 : 0;
    std::printf("%-48s %14.1f %14.1f", p.name, ours.max_rss_kb / 1024.0, theirs);
    if (earlier) std::printf(" %14.1f", run(command(false, *earlier, file), out).max_rss_kb / 1024.0);
    std::printf("   %s", ours.out.c_str());
  }

  // Forms nested deep, each level calling + and =.
  auto nested = [](const std::string& kind, int depth) {
    std::string f = "0";
    for (int k = 0; k < depth; ++k) {
      std::string v = "i";
      v += std::to_string(k);
      if (kind == "do") f = "(do ((" + v + " 0 (+ " + v + " 1))) ((= " + v + " 1) " + f + "))";
      else if (kind == "named let")
        f = "(let l" + v + " ((" + v + " 0)) (if (= " + v + " 1) " + f + " (l" + v + " (+ " + v + " 1))))";
      else f = "(let* ((" + v + " 0) (j" + v + " (+ " + v + " 1))) (if (= j" + v + " 1) " + f + "))";
    }
    return "(display " + f + ") (newline)\n";
  };
  std::printf("\n%-28s %10s %10s %10s %10s %14s", "nested, seconds at depth", "1000", "2000", "4000", "8000",
              "8000 / 1000");
  if (earlier) std::printf("   earlier: 1000, 8000, ratio");
  std::printf("\n");
  for (const std::string kind : {"do", "named let", "let*"}) {
    std::printf("%-28s", kind.c_str());
    double first = 0, last = 0;
    for (int depth : {1000, 2000, 4000, 8000}) {
      std::string file = write_file("nested", nested(kind, depth).c_str());
      Run r = best_of(runs, false, ours_program, file, out);
      if (r.status != 0 || r.out != "0\n") failed = true;
      const double t = std::max(0.0, r.seconds - ours_start.seconds);
      if (depth == 1000) first = t;
      last = t;
      std::printf(" %10.3f", t);
    }
    std::printf(" %14.1f", last / std::max(1e-3, first));
    if (earlier) {
      double e1 = std::max(0.0, best_of(runs, false, *earlier, write_file("nested", nested(kind, 1000).c_str()), out)
                                        .seconds - earlier_start.seconds);
      double e8 = std::max(0.0, best_of(runs, false, *earlier, write_file("nested", nested(kind, 8000).c_str()), out)
                                        .seconds - earlier_start.seconds);
      std::printf("   %.3f, %.3f, %.1f", e1, e8, e8 / std::max(1e-3, e1));
    }
    std::printf("\n");
  }

  // Many procedures, each holding a do, called in turn.
  auto many = [](int procedures, int calls) {
    std::string text;
    for (int k = 0; k < procedures; ++k)
      text += "(define (f" + std::to_string(k) + " x) (do ((i 0 (+ i 1))) ((= i 1) (+ x " + std::to_string(k) + "))))\n";
    text += "(define fs (vector";
    for (int k = 0; k < procedures; ++k) text += " f" + std::to_string(k);
    text += "))\n(define (run c) (let loop ((j 0) (s 0)) (if (= j c) s (loop (+ j 1) (+ s ((vector-ref fs (remainder j " +
            std::to_string(procedures) + ")) 1))))))\n(display (run " + std::to_string(calls) + ")) (newline)\n";
    return text;
  };
  std::printf("\n%-44s %12s %10s", "procedures holding a do, called in turn", "s per 1e6", "MB");
  if (earlier) std::printf(" %12s %10s", "earlier s", "MB");
  std::printf("\n");
  for (int procedures : {4000, 16000}) {
    for (int calls : {500000, 2000000}) {
      std::string file = write_file("many", many(procedures, calls).c_str());
      Run r = best_of(1, false, ours_program, file, out);
      if (r.status != 0) failed = true;
      char what[64];
      std::snprintf(what, sizeof what, "%d procedures, %d calls", procedures, calls);
      std::printf("%-44s %12.3f %10.1f", what, r.seconds / (calls / 1e6), r.max_rss_kb / 1024.0);
      if (earlier) {
        Run e = best_of(1, false, *earlier, file, out);
        std::printf(" %12.3f %10.1f", e.seconds / (calls / 1e6), e.max_rss_kb / 1024.0);
      }
      std::printf("\n");
    }
  }
  std::filesystem::remove_all(dir);
  return failed ? 1 : 0;
}
