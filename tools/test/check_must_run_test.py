#!/usr/bin/env python3
"""tools/check-must-run on the JUnit file of a real ctest run of a small
project whose tests pass, fail, skip in each of CTest's ways or cannot
start, with a list made for each case: what it lets through and each
fault it must name (its exit status and lines).  Then the list CI checks,
.ci/must-run, against the tests the build registers.

  check_must_run_test.py [BUILD-DIR]
"""

import fnmatch
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "check-must-run")
LIST = os.path.join(HERE, "..", "..", ".ci", "must-run")
BUILD = None

PROJECT = r"""cmake_minimum_required(VERSION 3.25)
project(p NONE)
enable_testing()
add_test(NAME Tmpfs.Mounts COMMAND sh -c "echo mounted")
add_test(NAME Tmpfs.Unmounts COMMAND sh -c "echo unmounted")
add_test(NAME Cases/Disk.Full/Small COMMAND sh -c "echo small")
add_test(NAME Cases/Disk.Full/Large COMMAND sh -c "echo 'x_test.cc:9: Skipped'; echo 'a tmpfs cannot be mounted here'; echo '[  SKIPPED ] Cases/Disk.Full/Large'")
set_tests_properties(Cases/Disk.Full/Large PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Memcheck.Clean COMMAND sh -c "echo 'valgrind is not installed'; exit 77")
set_tests_properties(Memcheck.Clean PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Export.Reads COMMAND sh -c "echo wrong; exit 1")
add_test(NAME Export.Gone COMMAND /nonexistent/export_tests)
add_test(NAME Random.Child COMMAND sh -c "echo 'only run as a child'; exit 77")
set_tests_properties(Random.Child PROPERTIES SKIP_RETURN_CODE 77)
"""

# name, list, exit status, lines the output must hold (each a substring of
# one line), lines it must not.
CASES = [
    ("every listed test ran", "Tmpfs.Mounts\nTmpfs.Unmounts\n", 0,
     ["all 2 listed ran"], ["did not run"]),
    ("a test that ran and failed ran", "Export.Reads\n", 0, ["all 1 listed ran"], []),
    ("comments and blank lines are no patterns", "# the mounts\n\nTmpfs.Mounts   # a tmpfs\n", 0,
     ["all 1 listed ran"], []),
    ("a skip that is not listed passes", "Tmpfs.*\n", 0, ["all 2 listed ran"], ["Random.Child"]),
    ("a listed test that GoogleTest skipped fails, with its reason",
     "Tmpfs.Mounts\nCases/Disk.Full/Large\n", 1,
     ["1 of the 2 listed did not run", "Cases/Disk.Full/Large did not run: skipped: a tmpfs cannot be mounted here"], []),
    ("a listed test that skipped by its return code fails, with its output", "Memcheck.Clean\n", 1,
     ["Memcheck.Clean did not run: skipped: valgrind is not installed"], []),
    ("a listed test that could not start fails", "Export.Gone\n", 1, ["Export.Gone did not run: not run (Unable to find executable): Unable to find executable: /nonexistent/"], []),
    ("a pattern names only its skipped tests", "Cases/Disk.Full/*\n", 1,
     ["1 of the 2 listed did not run", "Cases/Disk.Full/Large did not run"], ["Small did not run"]),
    ("a pattern is matched against the whole name", "Tmpfs\nDisk.Full/Small\n", 1,
     ["line 1: Tmpfs matches no test of the run", "line 2: Disk.Full/Small matches no test of the run"], []),
    ("a name no test has fails, with its line, however the others ran",
     "Tmpfs.Mounts\n# renamed:\nTmpfs.Remounts\n", 1,
     ["0 of the 1 listed did not run, 1 patterns match no test", "line 3: Tmpfs.Remounts matches no test of the run"], []),
    ("skips and lost names are named together", "Memcheck.*\nExport.Gone\nGone.*\n", 1,
     ["2 of the 2 listed did not run, 1 patterns match no test", "Memcheck.Clean did not run",
      "Export.Gone did not run", "line 3: Gone.* matches no test"], []),
]


def check(*args):
    return subprocess.run([sys.executable, CHECK] + list(args), capture_output=True, text=True)


class MustRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="must-run-test-")
        with open(os.path.join(cls.work, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        build = os.path.join(cls.work, "build")
        subprocess.run(["cmake", "-S", cls.work, "-B", build], check=True, capture_output=True)
        cls.junit = os.path.join(cls.work, "junit.xml")
        # ctest's own status is 8 here: one test fails and one cannot start.
        subprocess.run(["ctest", "--test-dir", build, "--output-junit", cls.junit], capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def listed(self, text):
        path = os.path.join(self.work, "list")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_each_case(self):
        for name, text, status, wanted, unwanted in CASES:
            with self.subTest(name):
                r = check(self.listed(text), self.junit)
                lines = r.stdout.splitlines()
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                for want in wanted:
                    self.assertTrue(any(want in line for line in lines), "%r not in:\n%s" % (want, r.stdout))
                for unwant in unwanted:
                    self.assertFalse(any(unwant in line for line in lines), "%r in:\n%s" % (unwant, r.stdout))

    def test_a_record_that_cannot_be_read_fails_apart(self):
        broken = os.path.join(self.work, "broken.xml")
        with open(broken, "w") as f:
            f.write("<testsuite><testcase name=")
        for name, args, says in [
                ("no JUnit file", [self.listed("Tmpfs.Mounts\n"), os.path.join(self.work, "none.xml")],
                 "No such file"),
                ("a broken JUnit file", [self.listed("Tmpfs.Mounts\n"), broken], "no JUnit file"),
                ("no list", [os.path.join(self.work, "no-list"), self.junit], "No such file"),
                ("a list of comments only", [self.listed("# nothing yet\n"), self.junit], "names no test")]:
            with self.subTest(name):
                r = check(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(says, r.stderr)

    def test_the_list_ci_checks_names_tests_of_the_build(self):
        if BUILD is None:
            self.skipTest("no build directory given")
        # CI holds the list to the ordinary build; a build with the
        # sanitizers leaves out the tests of the routed lp_solve by design.
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            if any(line.startswith("CMAKE_CXX_FLAGS:") and "-fsanitize" in line for line in f):
                self.skipTest("a build with the sanitizers, which leaves out tests the list names")
        r = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"], capture_output=True,
                           text=True, check=True)
        names = [t["name"] for t in json.loads(r.stdout)["tests"]]
        with open(LIST) as f:
            patterns = [line.split("#", 1)[0].strip() for line in f]
        patterns = [p for p in patterns if p]
        self.assertTrue(patterns)
        for pattern in patterns:
            self.assertTrue(any(fnmatch.fnmatchcase(n, pattern) for n in names),
                            "%s in %s matches no test of %s" % (pattern, LIST, BUILD))


if __name__ == "__main__":
    BUILD = sys.argv[1] if len(sys.argv) > 1 else None
    unittest.main(argv=sys.argv[:1])
