#!/usr/bin/env python3
"""tools/make-clip on phone-shaped videos made of the bundled scenes: a
table of landscape (16:9) and portrait (9:16) H.264 videos at 30 frames a
second with sensor noise, each made a clip by tools/make-clip and tracked
by the off-line road; each row the events the clip gives or, where the
framing keeps the tracker from an event, the words --explain says of the
frames.  Beside it the ffmpeg line make-clip gives for videos of other
shapes (a 4:3 one, a portrait one stored landscape with a rotation), and
its refusals.

    make_clip_test.py BUILD_DIR
"""

import concurrent.futures
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MAKE_CLIP = os.path.join(ROOT, "tools", "make-clip")
BUILD = None
PATIENCE = 600  # seconds, for each ffmpeg or road run on a loaded machine

# Filters that make a phone's picture of a 320 x 240 scene.
WIDENED = ("pad=428:240:54:0,fillborders=left=54:right=54:mode=smear,pad=428:250:0:0,"
           "fillborders=bottom=10:mode=smear,scale=1280:748,crop=1280:720:0:0")  # the table wider, 16:9
BOTTOM = "crop=320:180:0:60,scale=1280:720"  # the scene's lower rows, 16:9
TOP = "crop=320:180:0:0,scale=1280:720"  # the scene's top rows, 16:9: the lower block cut off


def middle(x):
    """The scene's columns from x, 136 wide, portrait."""
    return f"crop=136:240:{x}:0,scale=720:1280"


# The old line, black bars in the room left over.
BLACK_BARS = "scale=320:240:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=320:240:-1:-1,setsar=1,fps=30"

LIFT = {"(PICK-UP MOVING RED BLUE)", "(PUT-DOWN MOVING RED BLUE)"}

# scene, its variant (None: the bundled clip), the phone's picture, the
# line that makes the clip (None: make-clip), the events, the words of
# --explain.
ROWS = [
    ("lift-block", None, BOTTOM, None, LIFT, []),
    ("lift-block", None, BOTTOM, BLACK_BARS, set(),
     ["the hand's (MOVING) outline ends at the black band at the frame's top (30 rows wide) in frames 0 to "]),
    ("unstack", None, WIDENED, None, {"(PICK-UP MOVING GREEN RED)", "(UNSTACK MOVING GREEN RED BLUE)"}, []),
    ("lift-block", "right", middle(92), None, LIFT, []),
    ("lift-block", "right", middle(92), BLACK_BARS, set(),
     ["the hand's (MOVING) outline ends at the black band at the frame's right (94 columns wide) in frames 0 to "]),
    ("lift-block", "left", middle(60), None, LIFT, []),
    ("lift-block", None, TOP, None, set(), ["the RED block touches the picture's bottom edge (frames 0 to "]),
]


def run(argv, **kw):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                          errors="replace", timeout=PATIENCE, **kw)


def phone_video(scene, variant, picture, path):
    """The scene as a phone records it: the picture, sensor noise, H.264 at
    30 frames a second."""
    source = os.path.join(BUILD, "examples", scene + ".Jpeg")
    if variant:
        source = path + ".scene.Jpeg"
        r = run([os.path.join(BUILD, "examples", "make-scene-clip"), "--variant", variant, scene, source])
        assert r.returncode == 0, r.stderr
    r = run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "mjpeg", "-framerate", "30", "-i", source, "-vf",
             picture + ",noise=alls=6:allf=t,format=yuv420p", "-r", "30", "-threads", "1", "-c:v", "libx264",
             "-preset", "veryfast", "-crf", "20", path])
    assert r.returncode == 0, r.stderr


def events(clip):
    """The road's events (no primitive relation), and its trace."""
    r = run([os.path.join(BUILD, "examples", "road"), clip, "--trace"])
    assert r.returncode == 0, r.stderr[-2000:]
    found = set()
    for line in r.stdout.splitlines():
        m = re.match(r"(\((?:PICK-UP|PUT-DOWN|STACK|UNSTACK|MOVE|ASSEMBLE|DISASSEMBLE) [^)]*\))@", line)
        if m:
            found.add(m.group(1))
    return found, r.stderr


class PhoneVideos(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(os.path.join(BUILD, "examples", "lift-block.Jpeg")):
            self.skipTest("the bundled clips are not built")
        self.dir = tempfile.TemporaryDirectory(prefix="make-clip-")
        self.addCleanup(self.dir.cleanup)
        self.d = self.dir.name

    def framing(self, n, row):
        """The row's clip: its events, and what --explain says of it."""
        scene, variant, picture, line, _, _ = row
        video = os.path.join(self.d, f"{n}-{scene}.mp4")
        clip = os.path.join(self.d, f"{n}-{scene}.Jpeg")
        phone_video(scene, variant, picture, video)
        if line is None:
            r = run([MAKE_CLIP, video, clip])
        else:
            r = run(["ffmpeg", "-v", "error", "-nostdin", "-i", video, "-an", "-vf", line, "-c:v", "mjpeg", "-q:v", "3",
                     "-f", "mjpeg", clip])
        assert r.returncode == 0, r.stderr
        check = run([os.path.join(BUILD, "bin", "simgrab-clip"), "--check", "--size", "320x240", clip])
        assert (check.returncode, check.stderr) == (0, ""), check.stderr
        found, trace = events(clip)
        with open(clip + ".trace", "w") as f:
            f.write(trace)
        said = run([MAKE_CLIP, "--explain", clip, clip + ".trace"])
        assert said.returncode == 0, said.stderr
        return found, said.stdout

    def test_each_framing_gives_its_events_or_says_why_not(self):
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            results = list(pool.map(lambda n: self.framing(n, ROWS[n]), range(len(ROWS))))
        for row, (found, said) in zip(ROWS, results):
            scene, variant, picture, line, expected, words = row
            with self.subTest(scene=scene, variant=variant, picture=picture, line=line):
                self.assertEqual(found, expected)
                for text in words:
                    self.assertIn(text, said)

    def test_the_line_fits_each_shape_and_rotation(self):
        # size, rotation, the filter make-clip gives.
        cases = [
            ("1280x720", None, "scale=320:180,pad=320:240:0:30,fillborders=top=30:bottom=30:mode=smear"),
            ("1920x1080", None, "scale=320:180,pad=320:240:0:30,fillborders=top=30:bottom=30:mode=smear"),
            ("720x1280", None, "scale=136:240,pad=320:240:92:0,fillborders=left=92:right=92:mode=smear"),
            ("1280x720", "90", "scale=136:240,pad=320:240:92:0,fillborders=left=92:right=92:mode=smear"),
            ("640x480", None, "scale=320:240"),
        ]
        for size, rotation, graph in cases:
            with self.subTest(size=size, rotation=rotation):
                video = os.path.join(self.d, f"{size}-{rotation}.mp4")
                r = run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                         f"color=c=gray:size={size}:rate=30", "-t", "0.2", "-pix_fmt", "yuv420p", video])
                self.assertEqual(r.returncode, 0, r.stderr)
                if rotation:
                    stored = video + ".rotated.mp4"
                    r = run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", video, "-c", "copy",
                             "-metadata:s:v:0", "rotate=" + rotation, stored])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    video = stored
                r = run([MAKE_CLIP, "--print", video, "out.Jpeg"])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(shlex.split(r.stdout),
                                 ["ffmpeg", "-i", video, "-an", "-vf", graph + ",setsar=1,fps=30", "-c:v", "mjpeg",
                                  "-q:v", "3", "-f", "mjpeg", "out.Jpeg"])
                clip = os.path.join(self.d, f"{size}-{rotation}.Jpeg")
                r = run([MAKE_CLIP, video, clip])
                self.assertEqual(r.returncode, 0, r.stderr)
                size_of = run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                               clip])
                self.assertEqual(size_of.stdout.strip(), "320,240")
                self.assertEqual([f for f in os.listdir(self.d) if f.endswith(".part")], [])

    def test_a_jpeg_clip_of_another_size_keeps_its_frames(self):
        big = os.path.join(self.d, "big.Jpeg")
        r = run(["ffmpeg", "-v", "error", "-nostdin", "-f", "mjpeg", "-framerate", "30", "-i",
                 os.path.join(BUILD, "examples", "lift-block.Jpeg"), "-vf", "scale=640:480", "-c:v", "mjpeg", "-q:v",
                 "3", "-f", "mjpeg", big])
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run([MAKE_CLIP, "--print", big, "small.Jpeg"])
        self.assertEqual(shlex.split(r.stdout), ["ffmpeg", "-f", "mjpeg", "-framerate", "30", "-i", big, "-an", "-vf",
                                                 "scale=320:240,setsar=1,fps=30", "-c:v", "mjpeg", "-q:v", "3", "-f",
                                                 "mjpeg", "small.Jpeg"])
        small = os.path.join(self.d, "small.Jpeg")
        r = run([MAKE_CLIP, big, small])
        self.assertEqual(r.returncode, 0, r.stderr)
        counts = [run([os.path.join(BUILD, "bin", "simgrab-clip"), "--check", "--count", "--size", size, clip]).stdout
                  for size, clip in (("640x480", big), ("320x240", small))]
        self.assertEqual(counts[0], counts[1])
        self.assertGreater(int(counts[0]), 100)

    def test_refusals(self):
        not_video = os.path.join(self.d, "notes.mp4")
        with open(not_video, "w") as f:
            f.write("not a video\n")
        clip = os.path.join(self.d, "clip.Jpeg")
        # argv, status, words on standard error.
        cases = [
            ([], 2, "usage: tools/make-clip"),
            ([not_video], 2, "usage: tools/make-clip"),
            ([not_video, clip], 1, f"make-clip: ffprobe cannot read {not_video}: "),
            ([os.path.join(self.d, "none.mp4"), clip], 1, "no such file"),
            ([self.d, clip], 1, f"make-clip: cannot read {self.d}: not a file"),
            ([not_video, os.path.join(self.d, "none", "clip.Jpeg")], 1,
             f"make-clip: cannot write {os.path.join(self.d, 'none', 'clip.Jpeg')}: No such file or directory"),
            ([clip, clip], 2, "would overwrite the video"),
            (["--explain", clip], 2, "--explain takes a clip and a trace"),
        ]
        open(clip, "w").close()
        for argv, status, words in cases:
            with self.subTest(argv=argv):
                r = run([MAKE_CLIP] + argv)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(words, r.stderr)
        self.assertEqual(sorted(os.listdir(self.d)), ["clip.Jpeg", "notes.mp4"])
        self.assertEqual(os.path.getsize(clip), 0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: make_clip_test.py BUILD_DIR", file=sys.stderr)
        sys.exit(2)
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
