#!/usr/bin/env python3
"""tools/recognise's end states, a table of clips a new user brings: the
bundled lift-block clip whole, cut during the carry (it ends in motion),
played twice (motion after the captured stretch), a burst of a second or
less, a single frame and three, a name with a space and parentheses, a colours file
(-rgby) that names the blue block GREEN, a servers file named without its
extension and one that is missing, and a portrait phone video, first
refused with the tools/make-clip command and the ffmpeg line that make a
clip of it, then, made with that very line, recognised; and a tall (9:16)
video of the stack clip, which the old black-barred line shrinks until the
tracker follows one block alone, so that its events text holds no event,
said with what the frames show.  Each row checks the status, the words on standard
error, the events, and that every line on standard error starts with
"recognise: " or "ostrel: ".  The runs (each with an X server and the
program of its own) go four at a time.

    recognise_end_states_test.py BUILD_DIR
"""

import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RECOGNISE = os.path.join(ROOT, "tools", "recognise")
BUILD = None
PATIENCE = 500  # seconds, for each run on a loaded machine
AT_ONCE = 4
SOI = b"\xff\xd8\xff"


def frames_of(path):
    with open(path, "rb") as f:
        data = f.read()
    starts = [m.start() for m in re.finditer(re.escape(SOI), data)]
    return [data[a:b] for a, b in zip(starts, starts[1:] + [len(data)])]


def lift_block():
    return os.path.join(BUILD, "examples", "lift-block.Jpeg")


def write_frames(path, frames):
    with open(path, "wb") as f:
        f.write(b"".join(frames))
    return path


# The blue block's bounds given to green, and green's to no class: the blue
# block is found as GREEN.
BLUE_AS_GREEN = ("((#T 13 336 36 74 35 70) (#T 192 227 32 66 27 61) (#F 122 164 29 71 22 55) "
                 "(#T 50 70 40 65 55 80) (24 60 4 200 8))\n")


def portrait_video(d):
    """The middle of the clip in a portrait frame (660 x 720), as a phone's
    H.264 video."""
    path = os.path.join(d, "phone.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-framerate", "30", "-f", "mjpeg", "-i", lift_block(), "-vf",
                    "crop=220:240:50:0,scale=660:720", "-c:v", "libx264", "-pix_fmt", "yuv420p", path],
                   check=True, timeout=PATIENCE)
    return path


def tall_clip(d):
    """The stack clip in the middle of a 9:16 phone video, made a clip by the
    help's ffmpeg line: the scene at 42% of its size, where the tracker
    follows the blue block alone."""
    video = os.path.join(d, "tall.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-framerate", "30", "-f", "mjpeg", "-i",
                    os.path.join(BUILD, "examples", "stack.Jpeg"), "-vf", "pad=320:568:0:164,setsar=1", "-c:v",
                    "libx264", "-pix_fmt", "yuv420p", video], check=True, timeout=PATIENCE)
    clip = os.path.join(d, "tall.Jpeg")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", video, "-an", "-vf",
                    "scale=320:240:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=320:240:-1:-1,"
                    "setsar=1,fps=30", "-c:v", "mjpeg", "-q:v", "3", "-f", "mjpeg", clip], check=True,
                   timeout=PATIENCE)
    return clip


def recognise(args, cwd, build=None, env=None):
    t0 = time.monotonic()
    r = subprocess.run([RECOGNISE, "--build", build or BUILD, *args], cwd=cwd, capture_output=True, text=True,
                       timeout=PATIENCE, env=env)
    return r, time.monotonic() - t0


def events(stdout):
    return {line.split("@")[0] for line in stdout.splitlines() if "@" in line}


PARTIAL = "only part of the clip's action was captured"


class Case:
    def __init__(self, name, make, status, says=(), never=(), found=(), args=(), directory="run", build=None,
                 path=None):
        self.name, self.make, self.status = name, make, status
        self.says, self.never, self.found, self.args, self.directory = says, never, found, args, directory
        self.build = build
        self.path = path  # a folder of programs put first on PATH, made in the case's directory


def whole(d):
    return lift_block()


def cut_in_the_carry(d):
    return write_frames(os.path.join(d, "cut.Jpeg"), frames_of(lift_block())[:90])


def twice(d):
    f = frames_of(lift_block())
    return write_frames(os.path.join(d, "twice.Jpeg"), f + f)


def burst(d):
    # The empty table, the hand's frame swapped with it every frame for a
    # second, the empty table again.
    f = frames_of(lift_block())
    return write_frames(os.path.join(d, "burst.Jpeg"),
                        [f[0]] * 40 + [f[0] if k % 2 else f[70] for k in range(30)] + [f[0]] * 60)


def one_frame(d):
    return write_frames(os.path.join(d, "one.Jpeg"), frames_of(lift_block())[:1])


def three_frames(d):
    f = frames_of(lift_block())
    return write_frames(os.path.join(d, "three.Jpeg"), [f[0], f[70], f[0]])


def spaced_name(d):
    path = os.path.join(d, "my clip(1).Jpeg")
    shutil.copyfile(lift_block(), path)
    return path


def with_servers(d):
    """No compute server: the model search on this machine."""
    open(os.path.join(d, "lab.servers"), "w").close()
    return lift_block()


def with_colours(d):
    with open(os.path.join(d, "blue-as-green.rgby"), "w") as f:
        f.write(BLUE_AS_GREEN)
    return lift_block()


def phone_video(d):
    return portrait_video(d)


def phone_clip(d):
    """The portrait video made a clip by the line of recognise's refusal."""
    video = portrait_video(d)
    r = subprocess.run([RECOGNISE, "--build", BUILD, video], cwd=d, capture_output=True, text=True,
                       timeout=PATIENCE)
    line = re.search(r"\(it runs: (ffmpeg .*)\)$", r.stderr, re.M)
    assert line, r.stderr
    subprocess.run(shlex.split(line.group(1)) + ["-v", "error", "-y"], cwd=d, check=True, timeout=PATIENCE)
    clip = os.path.join(d, "phone.Jpeg")
    size = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", clip],
                          capture_output=True, text=True, check=True).stdout.strip()
    assert size == "320,240", size
    # Its aspect ratio kept: the picture 220 pixels wide in the middle, the
    # 50 columns on either side the table's grey smeared from its edges.
    grey = subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray",
                           "-"], capture_output=True, check=True).stdout
    assert len(grey) == 320 * 240, len(grey)
    def column(x):
        return sum(grey[y * 320 + x] for y in range(240)) / 240
    assert min(column(x) for x in (2, 46, 56, 160, 264, 274, 317)) > 60, \
        [column(x) for x in (2, 46, 56, 160, 264, 274, 317)]
    return clip


def slow_window_search(d):
    """An xdotool that takes half a second before it looks for a window, so
    that the program ends while recognise looks for its window."""
    folder = os.path.join(d, "slow-bin")
    os.makedirs(folder)
    tool = os.path.join(folder, "xdotool")
    with open(tool, "w") as f:
        f.write("#!/bin/sh\nsleep 0.5\nexec %s \"$@\"\n" % shutil.which("xdotool"))
    os.chmod(tool, 0o755)
    return folder


def refusing_program(d, after=0):
    """The build's tools beside a program that refuses every command line at
    its start, as the program does with its usage status: a refusal the
    tool's own checks do not foresee; `after` seconds late."""
    build = os.path.join(d, "build")
    for folder in ("ostrel", "bin", "lib", "examples"):
        os.makedirs(os.path.join(build, folder))
    for tool in ("bin/wait-for-bells", "bin/simgrab-clip", "lib/libsimgrab.so", "examples/road"):
        os.symlink(os.path.join(BUILD, tool), os.path.join(build, tool))
    program = os.path.join(build, "ostrel", "ostrel")
    with open(program, "w") as f:
        f.write("#!/bin/sh\nsleep %s\necho 'ostrel: Unknown option' >&2\nexit 255\n" % after)
    os.chmod(program, 0o755)
    return build


PICK_UP = "(PICK-UP MOVING RED BLUE)"
CASES = [
    # Off a terminal, a line for each stage.
    Case("whole", whole, 0, found=[PICK_UP, "(PUT-DOWN MOVING RED BLUE)"], never=[PARTIAL, "may hold only part"],
         says=["recognise: Capture (C-c)\nrecognise: the clip plays: 174 frames (5.80 s)\nrecognise: the capture has "
               "ended, at the clip's frame ", "\nrecognise: Models: searching the movie's frames\nrecognise: Events: "
               "listing the events\nrecognise: the export (Postscript): writing its files\nrecognise: Quit (C-x C-c)\n"]),
    Case("ends_in_motion", cut_in_the_carry, 0, found=[PICK_UP],
         says=[PARTIAL + ": the scene never comes to rest in the clip, and the capture kept the clip's frames 3",
               " to 89 (1.", " s to 3.00 s) and its last frame held; the action goes on after the clip's end",
               "recognise: the scene never comes to rest in the clip: it ends in motion at its frame 89"]),
    Case("motion_after_the_stretch", twice, 0, found=[PICK_UP],
         says=[PARTIAL + ": the capture kept the clip's frames 3", " s to 11.60 s), where the clip moves again from frame",
               "recognise: capture: ", "; the clip shows motion again at slot ", ", which is not captured"]),
    Case("a_second_or_less", burst, 0, found=[PICK_UP],
         says=["recognise: the capture may hold only part of the clip's action: it kept 29 frames, a second of video or "
               "less, the clip's frames ", " of 130 (4.33 s), and not its frames ",
               "\nostrel: capture: ", "; that is a second or less of video"]),
    Case("one_frame", one_frame, 1, says=["recognise: " + "{d}/one.Jpeg has 1 frame (0.03 s): too short for an event"],
         never=["Capture (C-c)"]),
    Case("three_frames", three_frames, 1,
         says=["recognise: {d}/three.Jpeg has 3 frames (0.10 s): too short for an event"], never=["Capture (C-c)"]),
    Case("a_name_with_a_space", spaced_name, 0, found=[PICK_UP], directory=None,
         says=["recognise: the export goes into {d}/my_clip_1_-run\n",
               "recognise: the events text, {d}/my_clip_1_-run/my_clip_1_-run-events.text:\n"]),
    Case("a_colours_file", with_colours, 0, args=["-rgby", "blue-as-green"],
         found=["(PICK-UP MOVING RED GREEN)", "(PUT-DOWN MOVING RED GREEN)"]),
    Case("a_missing_colours_file", whole, 1, args=["-rgby", "nosuch"],
         says=["recognise: cannot read the colours file nosuch.rgby (-rgby)\n"], never=["Capture (C-c)"]),
    # A servers file named as the program takes it, without ".servers".
    Case("a_servers_file", with_servers, 0, args=["-servers", "lab"], found=[PICK_UP],
         never=["cannot read the servers file"]),
    Case("a_missing_servers_file", whole, 1, args=["-servers", "nosuch"],
         says=["recognise: cannot read the servers file nosuch.servers (-servers)\n"], never=["Capture (C-c)"]),
    Case("an_option_it_sets_itself", whole, 2, args=["-fps", "15"],
         says=["recognise: -fps is not taken: recognise sets the window's size and place itself"],
         never=["Capture (C-c)"]),
    Case("a_number_that_is_not_one", whole, 2, args=["-delta", "two"],
         says=["recognise: -delta takes a whole number, not two\n"], never=["Capture (C-c)"]),
    # Values the program refuses at its start, or later, refused before
    # anything runs.
    Case("a_set_name_it_has_not", whole, 2, args=["-event-definition-set-name", "nosuch"],
         says=["recognise: -event-definition-set-name takes default, debugging or movak2001, not nosuch\n"],
         never=["Capture (C-c)"]),
    Case("a_number_past_a_double", whole, 2, args=["-x-weight", "1e400"],
         says=["recognise: -x-weight takes a finite number, not 1e400\n"], never=["Capture (C-c)"]),
    Case("a_delta_past_the_filter", whole, 2, args=["-delta", "2147483648"],
         says=["recognise: -delta takes a whole number from -2147483647 to 2147483647, not 2147483648\n"],
         never=["Capture (C-c)"]),
    Case("the_program_refuses_the_command_line", whole, 2, build=refusing_program,
         says=["recognise: ostrel refused the command line:\nostrel: Unknown option\n"], never=["Quit (C-x C-c)"]),
    Case("the_program_refuses_it_while_its_window_is_looked_for", whole, 2,
         build=lambda d: refusing_program(d, after=0.2), path=slow_window_search,
         says=["recognise: ostrel refused the command line:\nostrel: Unknown option\n"], never=["Quit (C-x C-c)"]),
    Case("a_phone_video", phone_video, 1,
         says=["recognise: {d}/phone.mp4 is not a \"Jpeg\" video",
               "recognise: make a \"Jpeg\" clip of it, scaled whole into 320 x 240 with the room left over filled "
               "from the picture's edges (a black band between the hand and the edge it comes from can lose the hand): "
               "tools/make-clip {d}/phone.mp4 phone.Jpeg (it runs: ffmpeg -i {d}/phone.mp4 -an -vf "
               "scale=220:240,pad=320:240:50:0,fillborders=left=50:right=50:mode=smear,setsar=1,fps=30 "],
         never=["Capture (C-c)"]),
    Case("the_phone_video_made_a_clip", phone_clip, 0, found=[PICK_UP], never=[PARTIAL]),
    Case("a_scene_too_small", tall_clip, 0,
         says=["recognise: the events text holds no event: the tracker followed 1 object in the captured frames "
               "(BLUE); the captured frames show that the hand (MOVING) was never tracked in the ",
               "the BLUE block touches the black band at the frame's bottom",
               "; an event needs the hand (MOVING) and the blocks it moves"]),
]


# The lines that say again, every few seconds, where a stage is: the
# stages' other lines follow one another without them.
LATER_PROGRESS = re.compile(r"^recognise: (.*, \d+ s|Models: the movie's frames searched in \d+ s|"
                            r"Events: listed in \d+ s)\n", re.M)


def run_case(case):
    d = tempfile.mkdtemp(prefix="recognise-end-")
    clip = case.make(d)
    args = list(case.args) + [clip] + ([os.path.join(d, case.directory)] if case.directory else [])
    env = dict(os.environ, PATH=case.path(d) + os.pathsep + os.environ["PATH"]) if case.path else None
    r, seconds = recognise(args, d, case.build(d) if case.build else None, env)
    return d, r, seconds


class EndStates(unittest.TestCase):
    def test_each_end_state_has_its_words_and_status(self):
        if not os.path.exists(lift_block()):
            self.skipTest(lift_block() + " is not built")
        t0 = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
            runs = list(pool.map(lambda c: (c, *run_case(c)), CASES))
        print(f"{len(CASES)} runs in {time.monotonic() - t0:.1f} s", file=sys.stderr)
        for case, d, r, seconds in runs:
            with self.subTest(case.name):
                try:
                    err = r.stderr
                    self.assertEqual(r.returncode, case.status, err)
                    stages = LATER_PROGRESS.sub("", err)
                    for text in case.says:
                        self.assertIn(text.format(d=d), stages)
                    for text in case.never:
                        self.assertNotIn(text.format(d=d), err)
                    for line in err.splitlines():
                        self.assertRegex(line, r"^(recognise|ostrel): ", err)
                    self.assertTrue(set(case.found) <= events(r.stdout), r.stdout + err)
                    if case.status != 0:
                        self.assertEqual(r.stdout, "")
                        # Refused at once, before anything started.
                        self.assertLess(seconds, 60, err)
                finally:
                    shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: recognise_end_states_test.py BUILD_DIR", file=sys.stderr)
        sys.exit(2)
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
