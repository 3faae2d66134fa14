#!/usr/bin/env python3
"""tools/record-words: the recordings it makes are what the console's
`speak` reads and plays, the README's way from the lifting model's
description to its spoken file works on a fresh directory, and its errors
have their words and status.

    record_words_test.py BUILD_DIR
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "record-words")
BUILD = None


def caldrakit():
    return os.path.join(BUILD, "console", "caldrakit")


def run(args, cwd, **kw):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=300, **kw)


class RecordWords(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="record-words-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_recordings_are_read_and_played_by_speak(self):
        r = run([TOOL, "words/english", "hello", "world", "hello"], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        data = b""
        for word in ("hello", "world"):
            with open(os.path.join(self.dir, "words", "english", word + ".sd"), "rb") as f:
                body = f.read()
            self.assertEqual(struct.unpack("<8I", body[:32]), (0, 3000, 32, 2, 27162, 0, 0, 0))
            samples = body[32:]
            self.assertGreater(len(samples), 2 * 22050 // 10, f"{word}: under a tenth of a second")
            self.assertEqual(len(samples) % 2, 0)
            self.assertTrue(any(samples), f"{word}: silence")
            data += samples
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "words", "english"))), ["hello.sd", "world.sd"])
        open(os.path.join(self.dir, "said.raw"), "wb").close()
        with open(os.path.join(self.dir, "speak.scm"), "w") as f:
            f.write('(set! *language* \'english)\n(set! *spoken-word-template* "words/~a.sd")\n'
                    '(set! *sound-device* "said.raw")\n(speak "hello world")\n')
        r = run([caldrakit(), "-nh", "-np", "speak.scm"], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.dir, "said.raw"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_the_readme_way_speaks_the_lifting_description(self):
        os.makedirs(os.path.join(self.dir, "build", "examples"))
        os.symlink(os.path.join(BUILD, "examples", "lift-block.Jpeg"),
                   os.path.join(self.dir, "build", "examples", "lift-block.Jpeg"))
        os.symlink(os.path.join(BUILD, "console"), os.path.join(self.dir, "build", "console"))
        os.symlink(os.path.join(SOURCE, "console"), os.path.join(self.dir, "console"))
        os.symlink(os.path.join(SOURCE, "tools"), os.path.join(self.dir, "tools"))
        script = ("build/console/caldrakit console/scripts/train-classify.scm > /dev/null\n"
                  "touch said.raw\n"
                  "build/console/caldrakit console/scripts/speak-description.scm 2>/dev/null | head -n 1 |\n"
                  "  tools/record-words words/english\n"
                  "build/console/caldrakit console/scripts/speak-description.scm\n")
        # The first speaking stops at the first word without a recording,
        # after printing the description: the pipe's status is record-words'.
        r = run(["bash", "-e", "-c", script], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        words = r.stdout.split()
        self.assertIn("state", words)
        made = sorted(name[:-3] for name in os.listdir(os.path.join(self.dir, "words", "english")))
        self.assertEqual(made, sorted(set(words)))
        total = sum(os.path.getsize(os.path.join(self.dir, "words", "english", w + ".sd")) - 32 for w in words)
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "said.raw")), total)

    def test_errors(self):
        empty_path = os.path.join(self.dir, "empty-bin")
        os.mkdir(empty_path)
        os.symlink(shutil.which("python3"), os.path.join(empty_path, "python3"))
        # name, arguments, standard input, environment, status, words on standard error
        cases = [
            ("no directory", [], "", None, 2, "give the directory of the recordings"),
            ("a word with a slash", ["w", "a/b"], "", None, 2, "not a word: 'a/b'"),
            ("no word in the arguments or on standard input", ["w"], "  \n", None, 2, "no word to record"),
            ("the synthesizer missing", ["w", "hello"], "", {"PATH": empty_path}, 1,
             "espeak-ng is not installed"),
        ]
        for name, args, stdin, env, status, words in cases:
            with self.subTest(name):
                environment = dict(os.environ, **env) if env else None
                r = subprocess.run([sys.executable, TOOL] + args, cwd=self.dir, input=stdin, capture_output=True,
                                   text=True, env=environment, timeout=60)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "w", "hello.sd")))

    def test_a_directory_that_cannot_be_written_leaves_no_half_made_file(self):
        if os.geteuid() == 0:
            blocked = os.path.join(self.dir, "file-not-dir")
            open(blocked, "w").close()
            target = os.path.join(blocked, "english")
        else:
            target = os.path.join(self.dir, "ro")
            os.mkdir(target, 0o555)
        r = run([TOOL, target, "hello"], self.dir)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("record-words: cannot", r.stderr)
        leftovers = [n for n in os.listdir(self.dir) if n.startswith(".record-words-")]
        self.assertEqual(leftovers, [])


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
