#!/usr/bin/env python3
"""tools/recognise as a user runs it, on the bundled lift-block clip: the
directory of its own it writes into without an OUTPUT-DIRECTORY, a second
run into the same directory refused while the first runs (with or without
an OUTPUT-DIRECTORY, for the lock, and said so), the interrupt
(C-c at a terminal: SIGINT to the whole process group) during the export,
an output directory whose path the window's pathname line cannot take, and
its progress at a terminal (a pseudo-terminal): a line for each stage,
rewritten in place as the stage goes on.

    recognise_test.py BUILD_DIR
"""

import os
import pty
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RECOGNISE = os.path.join(ROOT, "tools", "recognise")
BUILD = None
# Every wait for the tool has this bound; a loaded machine is slow, not
# this slow.
PATIENCE = 600


def clip():
    return os.path.join(BUILD, "examples", "lift-block.Jpeg")


def run(args, cwd):
    return subprocess.run([RECOGNISE, "--build", BUILD, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=PATIENCE)


def start(args, cwd, err):
    """The tool in a process group of its own, as a terminal runs a command."""
    return subprocess.Popen([RECOGNISE, "--build", BUILD, *args], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=err, text=True, start_new_session=True)


def eventually(predicate, what):
    deadline = time.monotonic() + PATIENCE
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def stages(directory):
    return [n for n in os.listdir(directory) if ".export-" in n]


class Recognise(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(clip()):
            self.skipTest(clip() + " is not built")
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def test_without_an_output_directory_it_writes_into_one_of_its_own(self):
        r = run([clip()], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = os.path.join(self.dir, "lift-block-run")
        self.assertIn(f"recognise: the export goes into {out}\n", r.stderr)
        with open(os.path.join(out, "lift-block-run-events.text"), encoding="ascii") as f:
            events = f.read()
        self.assertEqual(r.stdout, events)
        self.assertIn("(PICK-UP MOVING RED BLUE)@", events)
        self.assertEqual(sorted(n for n in os.listdir(self.dir)), ["lift-block-run"])
        self.assertTrue(os.path.exists(os.path.join(out, "ostrel-window.png")))
        # Again: the directory holds an earlier export under the name.
        again = run([clip()], self.dir)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("(PICK-UP MOVING RED BLUE)@", again.stdout)
        self.assertEqual(stages(out), [])

    def test_at_a_terminal_each_stage_is_a_line_rewritten_as_it_goes_on(self):
        main, side = pty.openpty()
        try:
            child = subprocess.Popen([RECOGNISE, "--build", BUILD, clip(), "out"], cwd=self.dir,
                                     stdout=subprocess.PIPE, stderr=side, text=True)
        finally:
            os.close(side)
        said = b""
        while True:
            try:
                chunk = os.read(main, 65536)
            except OSError:  # the terminal's other side is closed: all read
                break
            if not chunk:
                break
            said += chunk
        os.close(main)
        out, _ = child.communicate(timeout=PATIENCE)
        self.assertEqual(child.returncode, 0, said)
        self.assertIn("(PICK-UP MOVING RED BLUE)@", out)
        text = said.decode()
        # Each state of a line starts afresh, cleared, and every one is the
        # tool's or the program's.
        states = [s for line in text.split("\r\n") for s in line.replace("\x1b[K", "").split("\r") if s]
        for state in states:
            self.assertRegex(state, r"^(recognise|ostrel): ", text)
        played = [int(m.group(1)) for m in map(re.compile(r"the clip plays: frame (\d+) of 174 ").match,
                                                (s[len("recognise: "):] for s in states)) if m]
        self.assertGreater(len(played), 3, text)
        self.assertEqual(played, sorted(played), text)
        # Which frame the first state shows depends on when the tool first
        # looks, which a busy machine delays: only the range is fixed.
        self.assertGreaterEqual(played[0], 1, text)
        self.assertLessEqual(played[-1], 174, text)
        written = [int(n) for n in re.findall(r"the export \(Postscript\): (\d+) files? written", text)]
        self.assertEqual(written, sorted(written), text)
        self.assertGreater(written[-1], 1000, text)
        # The stages' last states stay, a line each.
        lines = [line.replace("\x1b[K", "").split("\r")[-1] for line in text.split("\r\n")]
        for stage in ("recognise: the clip plays: frame ", "recognise: the capture has ended",
                      "recognise: Models: ", "recognise: Events: ", "recognise: the export (Postscript): "):
            self.assertEqual(sum(line.startswith(stage) for line in lines), 1, stage + "\n" + "\n".join(lines))

    def test_a_directory_of_the_name_that_holds_something_else_is_refused(self):
        for name, make in (("a file", lambda p: open(p, "w").close()),
                           ("a directory of other files", lambda p: (os.mkdir(p), open(p + "/notes", "w").close()))):
            with self.subTest(name), tempfile.TemporaryDirectory() as cwd:
                make(os.path.join(cwd, "lift-block-run"))
                r = run([clip()], cwd)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr, f"recognise: {cwd}/lift-block-run exists and holds no earlier export "
                                           "under lift-block-run; give an OUTPUT-DIRECTORY or another --name\n")
                self.assertEqual(r.stdout, "")

    def test_a_path_the_pathname_line_cannot_take_is_refused_up_front(self):
        for out in ("out dir \u00fc", "tab\there"):
            with self.subTest(out=out):
                r = run([clip(), out], self.dir)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr, "recognise: the window's pathname line takes only the printable ASCII "
                                           "characters (space to ~), and the output directory's path has others: "
                                           f"{self.dir}/{out}; choose another output directory\n")
                self.assertEqual(os.listdir(self.dir), [])

    def test_a_second_run_into_the_directory_is_refused_and_an_interrupt_cleans_up(self):
        out = os.path.join(self.dir, "lift-block-run")
        err_path = os.path.join(self.dir, "first.err")
        with open(err_path, "w") as err:
            first = start([clip()], self.dir, err)
        try:
            def said(text):
                with open(err_path, encoding="utf-8") as f:
                    return text in f.read()
            eventually(lambda: said("recognise: Capture (C-c)"), "the first run's capture")
            second = run([clip(), out], self.dir)
            self.assertEqual(second.returncode, 1, second.stderr)
            self.assertEqual(second.stderr, f"recognise: another tools/recognise is writing into {out}; wait for it "
                                            "to end or choose another output directory\n")
            # Without an OUTPUT-DIRECTORY, into the same directory, of the
            # export's name, which holds the lock and nothing else yet:
            # refused for the lock, and said so.
            third = run([clip()], self.dir)
            self.assertEqual(third.returncode, 1, third.stderr)
            self.assertEqual(third.stderr, second.stderr)
            # C-c while the export is being written (its hidden directory is
            # there) or put in place.
            eventually(lambda: stages(out) or first.poll() is not None, "the export")
            os.killpg(first.pid, signal.SIGINT)
            first.communicate(timeout=PATIENCE)
        finally:
            if first.poll() is None:
                os.killpg(first.pid, signal.SIGKILL)
                first.wait()
        with open(err_path, encoding="utf-8") as f:
            self.assertIn(first.returncode, (-signal.SIGINT, 128 + signal.SIGINT), f.read())
        self.assertEqual(stages(out), [])
        # The export is whole, with its events text, or not there at all.
        names = set(os.listdir(out)) - {".recognise.lock", "ostrel-window.png"}
        if "out-events.text" not in names and "lift-block-run-events.text" not in names:
            self.assertEqual(names, set(), "an interrupted export left files")
        # Nothing of the run is left running: the lock is free again.
        r = subprocess.run(["flock", "-n", os.path.join(out, ".recognise.lock"), "true"])
        self.assertEqual(r.returncode, 0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: recognise_test.py BUILD_DIR", file=sys.stderr)
        sys.exit(2)
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
