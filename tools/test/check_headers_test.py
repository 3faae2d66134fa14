#!/usr/bin/env python3
"""tools/check-headers on small source trees made for each case, with a
compile_commands.json of their own: the headers it lets through, and each
fault it must report (its exit status and lines).

    check_headers_test.py [CXX]   (the C++ compiler, c++ by default)
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-headers")
CXX = "c++"

# name, files (path -> text), exit status, lines the output must hold (each
# a substring of one line), headers that must not be named.
CASES = [
    ("headers that include what they use pass", {
        "a/x.h": "#pragma once\n#include <vector>\ninline std::vector<int> v() { return {}; }\n",
        "a/x.cc": '#include "a/x.h"\n',
        "a/sub/y.h": '#pragma once\n#include "a/x.h"\ninline int n() { return int(v().size()); }\n',
        "a/test/z.h": "#pragma once\n#ifndef ONLY_IN_TESTS\n#error not compiled with the flags of the tests\n#endif\n",
        "a/test/z_test.cc": "\n",
        "build/CMakeCache.txt": "", "build/bad.h": "int x = y;\n", ".hidden/bad.h": "int x = y;\n"},
     0, ["3 header(s) compiled alone, 0 fault(s)"], ["build/bad.h", ".hidden/bad.h"]),
    ("a header that needs another included first fails", {
        "a/x.h": "#pragma once\ninline std::vector<int> v() { return {}; }\n", "a/x.cc": "#include <vector>\n#include \"a/x.h\"\n",
        "a/ok.h": "#pragma once\n"},
     1, ["a/x.h: does not compile alone without a word:", "'vector' in namespace 'std' does not name", 
         "2 header(s) compiled alone, 1 fault(s)"], ["a/ok.h"]),
    ("a header that warns alone fails", {
        "a/x.h": "#pragma once\ninline int f(int unused) { return 0; }\n", "a/x.cc": "\n"},
     1, ["a/x.h: does not compile alone without a word:", "unused parameter"], []),
    ("a header with no source beside or above it fails", {
        "a/x.cc": "\n", "b/y.h": "#pragma once\n"},
     1, ["b/y.h: no source of the build beside it or above it gives its flags"], []),
]


def make_tree(root, build, files):
    commands = []
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
        if path.endswith(".cc") and not path.startswith(("build/", ".")):
            flags = "-DONLY_IN_TESTS " if "/test/" in path else ""
            commands.append({"directory": build, "file": full,
                             "command": f"{CXX} -I{root} {flags}-Wall -Wextra -std=c++20 -o {path}.o -c {full}"})
    os.makedirs(build, exist_ok=True)
    with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(commands, f)


def run(*args):
    env = dict(os.environ, LC_ALL="C")  # the compiler's messages in plain quotes
    return subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True, timeout=600, env=env)


class CheckHeaders(unittest.TestCase):
    def test_cases(self):
        for name, files, status, lines, unnamed in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                build = os.path.join(root, "build")
                make_tree(root, build, files)
                r = run("-j2", build, root)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, status, out)
                for expected in lines:
                    self.assertTrue(any(expected in line for line in out.splitlines()), f"{expected!r} not in:\n{out}")
                for header in unnamed:
                    self.assertNotIn(header, out)

    def test_usage_and_a_build_without_its_commands(self):
        with tempfile.TemporaryDirectory() as root:
            for args, message in ((["-h"], "usage: check-headers"), (["a", "b", "c"], "usage: check-headers"),
                                  (["-j0", root], "usage: check-headers"), ([root, root], "cannot read")):
                with self.subTest(args=args):
                    r = run(*args)
                    self.assertEqual(r.returncode, 255)
                    self.assertIn(message, r.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        CXX = sys.argv.pop(1)
    unittest.main()
