#!/usr/bin/env python3
"""tools/check-layering on small source trees made for each case: what it
lets through, and each fault it must report (its exit status and lines)."""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layering")

ROOT_CMAKE = """project(p)
# The folders in build order.
foreach(dir {order})
  add_subdirectory(${{dir}})
endforeach()
"""

# name, build order, files (path -> text), exit status, lines the output must
# hold (each a substring of one line).
CASES = [
    ("a folder including the ones before it passes", "core language toolkit app",
     {"core/a.h": "#pragma once\n", "language/b.cc": '#include "core/a.h"\n',
      "toolkit/c.cc": '#include <X11/Xlib.h>\n#include "core/a.h"\n',
      "app/d.cc": '#include "toolkit/c.h"\n#include "language/b.h"\n#include <vector>\n'},
     0, []),
    ("includes of its own folder and of names that are no folder pass", "core app",
     {"core/a.cc": '#include "core/a.h"\n#include "local.h"\n#include "test/x.h"\n', "app/b.cc": "\n"},
     0, []),
    ("an include of a folder after it fails", "core app",
     {"core/a.cc": '#include "core/a.h"\n\n#include "app/b.h"\n', "app/b.h": "\n"},
     1, ['core/a.cc:3: core/ includes "app/b.h" of app/, which comes after it in the build order']),
    ("an include written with brackets or a relative path is resolved as the compiler does", "core app",
     {"core/a.cc": '#include <app/b.h>\n#include "../app/b.h"\n#include <vector>\n', "app/b.h": "\n",
      "core/sub/c.cc": '#include "../../app/b.h"\n'},
     1, ['core/a.cc:1: core/ includes <app/b.h> of app/, which comes after it in the build order',
         'core/a.cc:2: core/ includes "../app/b.h" of app/, which comes after it in the build order',
         'core/sub/c.cc:1: core/ includes "../../app/b.h" of app/, which comes after it in the build order']),
    ("a bare name found beside the including file joins its folder's circles", "app",
     {"app/a.h": "\n", "app/a.cc": '#include "a.h"\n#include "b.h"\n',
      "app/b.h": "\n", "app/b.cc": '#include "b.h"\n#include <app/a.h>\n'},
     1, ['include circle between the files app/a and app/b of app/ '
         '(app/a.cc:2: #include "b.h"; app/b.cc:2: #include <app/a.h>)']),
    ("a detail header reached through a relative path fails", "core app",
     {"core/detail/d.h": "\n", "app/b.cc": '#include "../core/detail/d.h"\n'},
     1, ['app/b.cc:1: app/ includes "../core/detail/d.h", a detail of core/']),
    ("a test of a folder is held to its folder's place", "core app",
     {"core/test/a_test.cc": '#include "app/b.h"\n', "app/b.h": "\n"},
     1, ['core/test/a_test.cc:1: core/ includes "app/b.h" of app/']),
    ("a subfolder listed after its parent is a folder of its own", "core app app/sub",
     {"app/sub/s.cc": '#include "app/a.h"\n', "app/a.cc": '#include "app/sub/s.h"\n'},
     1, ['app/a.cc:1: app/ includes "app/sub/s.h" of app/sub/']),
    ("a circle between folders fails", "core app",
     {"core/a.cc": '#include "app/b.h"\n', "app/b.cc": '#include "core/a.h"\n'},
     1, ["include circle between the folders app/, core/"]),
    ("the language including the toolkit fails", "core toolkit language",
     {"language/a.cc": '#include "toolkit/w.h"\n', "toolkit/w.h": "\n"},
     1, ['language/a.cc:1: #include "toolkit/w.h": the language includes X']),
    ("the language including an X11 header fails", "core language",
     {"language/a.cc": "#include <X11/Xlib.h>\n"},
     1, ["language/a.cc:1: #include <X11/Xlib.h>: the language includes X"]),
    ("a folder the language includes that includes X fails", "core language",
     {"core/a.h": "#  include <X11/Xutil.h>\n", "language/b.cc": '#include "core/a.h"\n'},
     1, ["core/a.h:1: #include <X11/Xutil.h>: the language includes X (included by language/ through core/)"]),
    ("a folder with sources outside the list fails", "core",
     {"core/a.cc": "\n", "stray/b.cc": "\n"},
     1, ["stray/b.cc: the folder stray/ holds sources but is not in the build order"]),
    ("another folder's detail/ header fails, the folder's own passes", "core app",
     {"core/detail/d.h": "\n", "core/a.cc": '#include "core/detail/d.h"\n',
      "core/test/a_test.cc": '#include "core/detail/d.h"\n', "app/b.cc": '\n#include "core/detail/d.h"\n'},
     1, ['app/b.cc:2: app/ includes "core/detail/d.h", a detail of core/']),
    ("two files of a folder including each other fail", "core app",
     {"app/a.h": "\n", "app/a.cc": '#include "app/a.h"\n#include "app/b.h"\n',
      "app/b.h": "\n", "app/b.cc": '#include "app/b.h"\n#include "app/a.h"\n'},
     1, ['include circle between the files app/a and app/b of app/ '
         '(app/a.cc:2: #include "app/b.h"; app/b.cc:2: #include "app/a.h")']),
    ("a header that includes one whose source includes it fails", "core",
     {"core/a.h": '#include "core/b.h"\n', "core/b.h": "\n", "core/b.cc": '#include "core/a.h"\n'},
     1, ["include circle between the files core/a and core/b of core/"]),
    ("three files of a folder including one another in a circle fail", "core",
     {"core/a.h": '#include "core/b.h"\n', "core/b.h": '#include "core/c.h"\n', "core/c.h": '#include "core/a.h"\n'},
     1, ['include circle between the files core/a, core/b and core/c of core/ (core/a.h:1: #include "core/b.h"; '
         'core/b.h:1: #include "core/c.h"; core/c.h:1: #include "core/a.h")']),
    ("a circle of four files through sources, with a shortcut one way, fails with its shortest circle", "app",
     {"app/a.cc": '#include "app/b.h"\n#include "app/c.h"\n', "app/b.cc": '#include "app/c.h"\n',
      "app/c.cc": '#include "app/d.h"\n', "app/d.h": '#include "app/a.h"\n',
      "app/a.h": "\n", "app/b.h": "\n", "app/c.h": "\n"},
     1, ['include circle between the files app/a, app/b, app/c and app/d of app/ (app/a.cc:2: #include "app/c.h"; '
         'app/c.cc:1: #include "app/d.h"; app/d.h:1: #include "app/a.h")']),
    ("a detail header and the source of its name are one file", "core",
     {"core/x.h": "\n", "core/detail/x.h": '#include "core/x.h"\n', "core/x.cc": '#include "core/detail/x.h"\n'},
     0, []),
    ("files that include one another one way pass", "core",
     {"core/a.h": "\n", "core/b.h": '#include "core/a.h"\n', "core/a.cc": '#include "core/a.h"\n',
      "core/b.cc": '#include "core/b.h"\n#include "core/a.h"\n', "core/c.cc": '#include "core/b.h"\n'},
     0, []),
    ("the window's folder is included by its own files, tests and benchmarks", "core ostrel examples bench",
     {"ostrel/app.h": "\n", "ostrel/app.cc": '#include "ostrel/app.h"\n',
      "examples/test/road_test.cc": '#include "ostrel/app.h"\n', "bench/b.cc": '#include "ostrel/app.h"\n'},
     0, []),
    ("another program including the window's folder fails", "core ostrel examples",
     {"ostrel/app.h": "\n", "examples/road.cc": '#include "core/a.h"\n\n#include "ostrel/app.h"\n'},
     1, ['examples/road.cc:3: examples/ includes "ostrel/app.h" of ostrel/, '
         'which only tests and benchmarks may include from outside it']),
    ("build trees and hidden folders are not read", "core app",
     {"core/a.cc": "\n", "build/CMakeCache.txt": "", "build/x/y.cc": '#include "app/b.h"\n',
      ".hidden/z.cc": '#include "app/b.h"\n'},
     0, []),
]


# The circles of files left to be untangled, tried with a list of their own
# in place of the check's KNOWN_CIRCLES: name, the list, files, the faults
# (each a substring of one), none when the tree passes.
KNOWN_CASES = [
    ("a pair left to be untangled passes while it is one", {("core/a", "core/b")},
     {"core/a.cc": '#include "core/b.h"\n', "core/b.cc": '#include "core/a.h"\n', "core/a.h": "\n", "core/b.h": "\n"},
     []),
    ("a pair left to be untangled that is untangled must leave the list", {("core/a", "core/b")},
     {"core/a.cc": '#include "core/b.h"\n', "core/b.cc": "\n", "core/a.h": "\n", "core/b.h": "\n"},
     ["core/a and core/b no longer include each other: take them off KNOWN_CIRCLES"]),
    ("a listed pair lets no other pair through", {("core/a", "core/b")},
     {"core/a.cc": '#include "core/c.h"\n', "core/c.cc": '#include "core/a.h"\n', "core/a.h": "\n", "core/c.h": "\n",
      "core/b.h": '#include "core/a.h"\n'},
     ["include circle between the files core/a and core/c of core/",
      "core/a and core/b no longer include each other: take them off KNOWN_CIRCLES"]),
    ("a circle of three left to be untangled passes while it is one", {("core/a", "core/b", "core/c")},
     {"core/a.h": '#include "core/b.h"\n', "core/b.h": '#include "core/c.h"\n', "core/c.h": '#include "core/a.h"\n'},
     []),
    ("a listed pair of files that are gone is no fault", {("core/gone", "core/left")},
     {"core/a.cc": "\n"},
     []),
]


def load_check():
    loader = importlib.machinery.SourceFileLoader("check_layering", CHECK)
    spec = importlib.util.spec_from_loader("check_layering", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def make_tree(root, order, files):
    with open(os.path.join(root, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write(ROOT_CMAKE.format(order=order))
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def run(*args):
    return subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True, timeout=120)


class CheckLayering(unittest.TestCase):
    def test_cases(self):
        for name, order, files, status, lines in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, order, files)
                r = run(root)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                out = r.stdout.splitlines()
                for expected in lines:
                    self.assertTrue(any(expected in line for line in out), f"{expected!r} not in:\n{r.stdout}")
                if status == 0:
                    self.assertEqual(r.stdout, "")

    def test_pairs_left_to_be_untangled(self):
        check = load_check()
        for name, known, files, faults in KNOWN_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, "core", files)
                check.KNOWN_CIRCLES = known
                found = check.check(root)
                for expected in faults:
                    self.assertTrue(any(expected in f for f in found), f"{expected!r} not in:\n{found}")
                if not faults:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), len(faults), found)

    def test_a_root_without_the_list_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "CMakeLists.txt"), "w", encoding="utf-8") as f:
                f.write("add_subdirectory(core)\n")
            r = run(root)
            self.assertEqual(r.returncode, 1)
            self.assertIn("has no foreach(dir ...)", r.stderr)

    def test_usage(self):
        for args in (["-h"], ["a", "b"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 255)
                self.assertIn("usage: check-layering [SOURCE_DIR]", r.stderr)


if __name__ == "__main__":
    unittest.main()
