#!/usr/bin/env python3
"""tools/recognise as a user runs it, on the bundled lift-block clip: the
directory of its own it writes into without an OUTPUT-DIRECTORY, a second
run into the same directory refused while the first runs (with or without
an OUTPUT-DIRECTORY, for the lock, and said so), the interrupt
(C-c at a terminal: SIGINT to the whole process group) during the export,
reruns into an earlier export that fail or are interrupted, which leave it
whole, a run killed outright (SIGKILL to its group), whose scratch files
the next run removes and no other run's, an output directory whose path
the window's pathname line cannot take, its progress at a terminal (a
pseudo-terminal): a line for each stage, rewritten in place as the stage
goes on, and into a pipe: a line as each stage starts and then every few
seconds; and the tools' help, on standard output.

    recognise_test.py BUILD_DIR
"""

import fcntl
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


def run(args, cwd, env=None):
    return subprocess.run([RECOGNISE, "--build", BUILD, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=PATIENCE, env={**os.environ, **(env or {})})


def start(args, cwd, err, env=None):
    """The tool in a process group of its own, as a terminal runs a command."""
    return subprocess.Popen([RECOGNISE, "--build", BUILD, *args], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=err, text=True, start_new_session=True, env={**os.environ, **(env or {})})


def eventually(predicate, what):
    deadline = time.monotonic() + PATIENCE
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def stages(directory):
    return [n for n in os.listdir(directory) if ".export-" in n]


def still_clip(path):
    """The clip's first frame, 90 times: a clip without motion, which gives
    no event."""
    with open(clip(), "rb") as f:
        data = f.read()
    soi = b"\xff\xd8\xff"
    first = data[:data.index(soi, 1)]
    with open(path, "wb") as f:
        f.write(first * 90)
    return path


def files_of(directory):
    """Each file of a directory but a run's lock file, as it is: its inode,
    size and time."""
    found = {}
    for name in set(os.listdir(directory)) - {".recognise.lock"}:
        st = os.stat(os.path.join(directory, name))
        found[name] = (st.st_ino, st.st_size, st.st_mtime_ns)
    return found


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def group_gone(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return True
    return False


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
        said = read(err_path)
        self.assertIn(first.returncode, (-signal.SIGINT, 128 + signal.SIGINT), said)
        self.assertEqual(stages(out), [])
        # The export is whole, with its events text, or not there at all,
        # and the run says which.
        names = set(os.listdir(out)) - {".recognise.lock", "ostrel-window.png"}
        if "lift-block-run-events.text" not in names:
            self.assertEqual(names, set(), "an interrupted export left files")
            self.assertTrue(said.endswith("recognise: stopped; nothing exported\n"), said)
        else:
            self.assertTrue(said.endswith(f"recognise: stopped; the export is in {out}\n"), said)
        self.assertNotIn(".recognise.lock", os.listdir(out))
        # Nothing of the run is left running: the lock is free again.
        r = subprocess.run(["flock", "-n", os.path.join(out, ".recognise.lock"), "true"])
        self.assertEqual(r.returncode, 0)

    def test_a_rerun_into_an_earlier_export_leaves_it_whole_until_the_new_one_is_in_place(self):
        out = os.path.join(self.dir, "out")
        r = run([clip(), out], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        earlier = files_of(out)
        self.assertIn("lift-block-run-events.text", earlier)
        still = still_clip(os.path.join(self.dir, "still.Jpeg"))
        # (name, clip, the line after which C-c comes or None, status, what
        # it says: its last line where it is stopped)
        interrupted = (-signal.SIGINT, 128 + signal.SIGINT)
        rows = [
            ("a clip with no event", still, None, (1,),
             "recognise: the clip has played out and the capture saw no event: the clip shows no motion"),
            ("C-c in the capture's lead-in", clip(), "recognise: Capture (C-c)\n", interrupted,
             "recognise: stopped; nothing exported\n"),
            ("C-c as the clip plays", clip(), "recognise: the clip plays: ", interrupted,
             "recognise: stopped; nothing exported\n"),
        ]
        for name, video, stop_after, status, end in rows:
            with self.subTest(name):
                err_path = os.path.join(self.dir, "rerun.err")
                with open(err_path, "w") as err:
                    rerun = start(["--name", "lift-block-run", video, out], self.dir, err)
                try:
                    if stop_after:
                        eventually(lambda: stop_after in read(err_path) or rerun.poll() is not None, stop_after)
                        os.killpg(rerun.pid, signal.SIGINT)
                    rerun.communicate(timeout=PATIENCE)
                finally:
                    if rerun.poll() is None:
                        os.killpg(rerun.pid, signal.SIGKILL)
                        rerun.wait()
                said = read(err_path)
                self.assertIn(rerun.returncode, status, said)
                if stop_after:
                    self.assertTrue(said.endswith(end), said)
                else:
                    self.assertIn(end, said)
                # Every file of the earlier export as it was, and no lock
                # file left.
                now = files_of(out)
                self.assertEqual(sorted(set(earlier) - set(now)), [], said)
                self.assertEqual(now, earlier, said)
                self.assertNotIn(".recognise.lock", os.listdir(out))

    def test_killed_outright_its_scratch_files_go_as_the_next_run_starts_and_no_other_runs(self):
        tmp = os.path.join(self.dir, "tmp")
        os.mkdir(tmp)
        env = {"TMPDIR": tmp}
        err_path = os.path.join(self.dir, "killed.err")
        with open(err_path, "w") as err:
            killed = start([clip(), os.path.join(self.dir, "killed")], self.dir, err, env)
        try:
            eventually(lambda: "recognise: the clip plays" in read(err_path) or killed.poll() is not None,
                       "the killed run's clip")
            self.assertIsNone(killed.poll(), read(err_path))
        finally:
            os.killpg(killed.pid, signal.SIGKILL)
            killed.communicate()
        eventually(lambda: group_gone(killed.pid), "the killed run's processes to end")
        left = os.listdir(tmp)
        self.assertNotEqual(left, [], "the killed run left no scratch files: nothing to see here")
        # Scratch directories the next run leaves as they are: one of a run
        # whose process is there, one of a run gone whose lock a process of
        # it holds (this test), and ones of other names.
        alive = subprocess.Popen(["sleep", "600"])
        held = []
        try:
            gone = subprocess.Popen(["true"])
            gone.wait()
            kept = {f"recognise.{alive.pid}.alive1": False, f"recognise.{gone.pid}.held12": True,
                    "recognise.plain1": False, f"other.{gone.pid}.other1": False}
            for name, hold in kept.items():
                path = os.path.join(tmp, name)
                os.mkdir(path)
                open(os.path.join(path, "mine"), "w").close()
                if hold:
                    held.append(os.open(path, os.O_RDONLY | os.O_DIRECTORY))
                    fcntl.flock(held[-1], fcntl.LOCK_EX | fcntl.LOCK_NB)
            r = run([clip(), os.path.join(self.dir, "next")], self.dir, env)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("(PICK-UP MOVING RED BLUE)@", r.stdout)
            self.assertEqual(sorted(os.listdir(tmp)), sorted(kept), f"left by the killed run: {left}")
            for name in kept:
                self.assertEqual(os.listdir(os.path.join(tmp, name)), ["mine"])
        finally:
            alive.kill()
            alive.wait()
            for fd in held:
                os.close(fd)

    def test_off_a_terminal_each_stage_says_where_it_is_every_few_seconds(self):
        r = run([clip(), "out"], self.dir, {"RECOGNISE_PROGRESS_SECONDS": "1"})
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stderr.splitlines()
        for line in lines:
            self.assertRegex(line, r"^(recognise|ostrel): ", r.stderr)
        # Each stage's first line, once, in order.
        firsts = ["recognise: Capture (C-c)", "recognise: the clip plays: 174 frames (5.80 s)",
                  "recognise: Models: searching the movie's frames", "recognise: Events: listing the events",
                  "recognise: the export (Postscript): writing its files", "recognise: Quit (C-x C-c)"]
        at = [lines.index(first) for first in firsts]
        self.assertEqual(at, sorted(at), r.stderr)
        for first in firsts:
            self.assertEqual(lines.count(first), 1, first + "\n" + r.stderr)
        ended = [k for k, line in enumerate(lines) if line.startswith("recognise: the capture has ended, at ")]
        self.assertEqual(len(ended), 1, r.stderr)
        # While the clip plays (5.8 s at least: it comes at 30 frames a
        # second at most), lines of its frame and of the seconds so far, at
        # least one of them.
        played = lines[at[1] + 1:ended[0]]
        self.assertGreaterEqual(len(played), 1, r.stderr)
        frames, elapsed = [], []
        for line in played:
            m = re.fullmatch(r"recognise: the clip plays: frame (\d+) of 174 \((\d+)\.(\d\d) s of 5\.80 s\), (\d+) s",
                             line)
            self.assertTrue(m, line + "\n" + r.stderr)
            frames.append(int(m.group(1)))
            self.assertEqual(f"{(frames[-1] - 1) // 30}.{(frames[-1] - 1) % 30 * 100 // 30:02d}",
                             f"{m.group(2)}.{m.group(3)}", line)
            elapsed.append(int(m.group(4)))
        self.assertEqual(frames, sorted(frames), r.stderr)
        self.assertEqual(elapsed, sorted(elapsed), r.stderr)
        self.assertGreaterEqual(elapsed[0], 1, r.stderr)
        self.assertLessEqual(frames[-1], 174, r.stderr)
        # The other stages' later lines, where a stage took a second or more.
        later = {
            at[0]: r"recognise: Capture \(C-c\): the capture's lead-in, \d+ s",
            at[2]: r"recognise: Models: (searching the movie's frames( \(about \d+\))?(, \d+ workers?)?, \d+ s|"
                   r"the movie's frames searched in \d+ s)",
            at[3]: r"recognise: Events: (listing the events, \d+ s|listed in \d+ s)",
            at[4]: r"recognise: the export \(Postscript\): \d+ files? written, \d+ s",
        }
        for start_at, pattern in later.items():
            k = start_at + 1
            while k < len(lines) and re.fullmatch(pattern, lines[k]):
                k += 1
            self.assertIn(lines[k], firsts + [lines[ended[0]], "recognise: pathname lift-block-run, Events (M-e), "
                                              "Postscript"], f"after line {start_at}:\n" + r.stderr)

    def test_a_progress_interval_it_cannot_take_is_refused_up_front(self):
        for value in ("0", "1.5", "soon"):
            with self.subTest(value=value):
                r = run([clip(), "out"], self.dir, {"RECOGNISE_PROGRESS_SECONDS": value})
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr, "recognise: RECOGNISE_PROGRESS_SECONDS takes a whole number of seconds "
                                           f"from 1 to 999999, not {value}\n")
                self.assertEqual(os.listdir(self.dir), [])

    def test_help_goes_to_standard_output_and_a_usage_error_to_standard_error(self):
        tools = os.path.join(ROOT, "tools")
        recognise_head = "Recognises the events of a \"Jpeg\" video clip the way a person finds them\n"
        run_on_clip_head = "Runs a program on a recorded \"Jpeg\" video instead of the frame grabber:\n"
        # (command, status, the start of standard output, of standard error)
        rows = [
            (["recognise", "--help"], 0, recognise_head, ""),
            (["recognise", "-h"], 0, recognise_head, ""),
            (["run-on-clip", "--help"], 0, run_on_clip_head, ""),
            (["run-on-clip", "-h"], 0, run_on_clip_head, ""),
            (["run-on-clip"], 2, "", run_on_clip_head),
            (["run-on-clip", "--nosuch"], 2, "", "run-on-clip: unknown option --nosuch\n" + run_on_clip_head),
        ]
        for argv, status, out, err in rows:
            with self.subTest(" ".join(argv)):
                r = subprocess.run([os.path.join(tools, argv[0]), *argv[1:]], capture_output=True, text=True,
                                   timeout=PATIENCE, cwd=self.dir)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(r.stdout.startswith(out) and (out or not r.stdout), r.stdout)
                self.assertTrue(r.stderr.startswith(err) and (err or not r.stderr), r.stderr)
        # What the help says of the capture's stretch against the road's:
        # its end can come a frame later, as its start can.
        words = " ".join(run(["--help"], self.dir).stdout.split())
        self.assertIn("can move the captured stretch by a frame or so from the one the off-line road finds: its "
                      "start and its end alike", words)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: recognise_test.py BUILD_DIR", file=sys.stderr)
        sys.exit(2)
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
