#!/usr/bin/env python3
"""tools/asan-suite's options and tally on small programs built with its flags.

    asan_suite_test.py CXX

Each program does one fault, some of them in a child it forks, and runs
with the environment asan-suite gives the tests: the fault ends its
process with status 86, and the tally finds it, of its kind, in a file of
the logs directory of its own process, or (the undefined-behaviour
sanitizer's) in the test's output; a block malloc cannot give and a clean
run are no report, and nor is lp_solve's leak the suite leaves out.
"""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HOUSE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CXX = sys.argv[1] if len(sys.argv) > 1 else "c++"

loader = importlib.machinery.SourceFileLoader("asan_suite", os.path.join(HOUSE, "tools", "asan-suite"))
spec = importlib.util.spec_from_loader("asan_suite", loader)
suite = importlib.util.module_from_spec(spec)
loader.exec_module(suite)

PROGRAMS = {
    # A read past a block, in a forked child; the parent passes the
    # child's status on.
    "overflow_in_child": r"""
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char**) {
  int* p = new int[argc + 3];
  pid_t pid = fork();
  if (pid == 0) _exit(p[argc + 3] == 7 ? 3 : 4);
  int status = 0;
  waitpid(pid, &status, 0);
  delete[] p;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}
""",
    "use_after_free": r"""
int main(int argc, char**) {
  int* p = new int[argc + 3];
  delete[] p;
  return p[argc];
}
""",
    "leak": r"""
int* volatile kept;
int main() {
  kept = new int[3];
  kept = nullptr;
  return 0;
}
""",
    "overflowing_sum": r"""
#include <climits>
int main(int argc, char**) { int n = INT_MAX - 1 + argc; return n + argc > 0 ? 0 : 1; }
""",
    # malloc gives null for what it cannot give, as the C library's does.
    "huge_malloc": r"""
#include <cstdlib>
int main(int argc, char**) {
  volatile std::size_t huge = std::size_t(1) << (60 + argc);
  return std::malloc(huge) == nullptr ? 0 : 1;
}
""",
    # lp_solve's leak, by its function's name.
    "lusol_leak": r"""
#include <cstdlib>
void* volatile kept;
extern "C" __attribute__((noinline)) void LUSOL_addSingularity() { kept = std::malloc(40); kept = nullptr; }
int main() { LUSOL_addSingularity(); return 0; }
""",
    "clean": r"""
#include <vector>
int main(int argc, char**) { std::vector<int> v(argc + 2, 1); return v[0] - 1; }
""",
}


class AsanSuiteTally(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="asan-suite-test-")
        cls.built = {}
        for name, source in PROGRAMS.items():
            path = os.path.join(cls.work, name + ".cc")
            with open(path, "w") as f:
                f.write(source)
            exe = os.path.join(cls.work, name)
            r = subprocess.run([CXX, "-O1", "-g"] + suite.FLAGS.split() + [path, "-o", exe], capture_output=True,
                               text=True)
            if r.returncode != 0:
                cls.skip_reason = "%s cannot build with %s: %s" % (CXX, suite.FLAGS, r.stderr[-400:])
                return
            cls.built[name] = exe
        cls.skip_reason = None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_program(self, name):
        """(status, the reports in its logs directory, the undefined-behaviour
        reports in its output as a test's log holds it)."""
        if self.skip_reason:
            self.skipTest(self.skip_reason)
        logs = tempfile.mkdtemp(prefix=name + "-logs-", dir=self.work)
        env = suite.sanitizer_environment(logs)
        r = subprocess.run([self.built[name]], env=env, capture_output=True, text=True, cwd=logs)
        log = os.path.join(logs, "LastTest.log")
        with open(log, "w") as f:
            f.write("1/1 Test: Fixture.%s\nOutput:\n%s%s<end of output>\n" % (name, r.stdout, r.stderr))
        return r.returncode, suite.reports_in(logs), suite.reports_in_test_output(log), r.stderr

    def test_each_fault_ends_its_process_and_is_found_of_its_kind(self):
        cases = [
            ("overflow_in_child", "AddressSanitizer: heap-buffer-overflow", "overflow_in_child."),
            ("use_after_free", "AddressSanitizer: heap-use-after-free", "use_after_free."),
            ("leak", "LeakSanitizer: detected memory leaks", "leak."),
        ]
        for name, kind, file_prefix in cases:
            with self.subTest(name):
                status, in_files, in_output, err = self.run_program(name)
                self.assertEqual(status, suite.REPORT_STATUS, err)
                self.assertEqual([k for k, _ in in_files], [kind], err)
                self.assertTrue(os.path.basename(in_files[0][1]).startswith("report." + file_prefix), in_files)
                self.assertEqual(in_output, [])
                # The report is in the file, not on standard error, where a
                # test would take it for the program's own output.
                self.assertNotIn("ERROR:", err)

    def test_a_fault_in_a_forked_child_has_the_childs_own_file(self):
        status, in_files, _, err = self.run_program("overflow_in_child")
        self.assertEqual(status, suite.REPORT_STATUS, err)
        [(_, path)] = in_files
        parent_and_child = [n for n in os.listdir(os.path.dirname(path)) if n.startswith("report.")]
        self.assertEqual(len(parent_and_child), 1, parent_and_child)

    def test_undefined_behaviour_is_found_in_the_tests_output(self):
        status, in_files, in_output, err = self.run_program("overflowing_sum")
        self.assertEqual(status, suite.REPORT_STATUS, err)
        self.assertEqual(in_files, [])
        self.assertEqual(in_output, [("UndefinedBehaviorSanitizer: signed integer overflow: N + N cannot be "
                                      "represented in type N", "test Fixture.overflowing_sum")])

    def test_what_is_not_a_fault_is_no_report(self):
        for name in ["huge_malloc", "lusol_leak", "clean"]:
            with self.subTest(name):
                status, in_files, in_output, err = self.run_program(name)
                self.assertEqual((status, in_files, in_output), (0, [], []), err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
