#!/usr/bin/env python3
"""Compiles each source file of the language (language/*.cc) alone, as the
build's compile commands give it, without optimisation and at -O3, with
every warning an error.  Fails when a file has no compile command of its own
(only a unit that includes it) or when a compilation fails or warns.

    compile_alone.py COMPILE_COMMANDS_JSON LANGUAGE_SOURCE_DIR
"""
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile


def own_commands(commands, source_dir):
    """The compile command of each file of source_dir (not of its sub-folders)
    that is compiled alone."""
    own = {}
    for entry in commands:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if os.path.dirname(path) != source_dir or not path.endswith(".cc"):
            continue
        words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
        own[path] = (entry["directory"], words)
    return own


def without_output(words):
    """The command without its output file and its dependency-file options."""
    out, skip = [], False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if w in ("-MD", "-MMD"):
            continue
        out.append(w)
    return out


def compile_once(directory, words, level, scratch):
    obj = os.path.join(scratch, "%s-%s.o" % (os.path.basename(words[-1]), level.lstrip("-")))
    command = without_output(words) + [level, "-g0", "-Werror", "-o", obj]
    run = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        commands = json.load(f)
    source_dir = os.path.realpath(sys.argv[2])
    sources = sorted(os.path.join(source_dir, n) for n in os.listdir(source_dir) if n.endswith(".cc"))
    own = own_commands(commands, source_dir)
    missing = [s for s in sources if s not in own]
    if missing:
        print("no compile command of its own for:", *missing, sep="\n  ")
        return 1
    launcher = [shutil.which("ccache")] if shutil.which("ccache") else []
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        jobs = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            for source in sources:
                directory, words = own[source]
                # The command names the source last once its output is gone.
                words = without_output(words)
                words = launcher + [w for w in words if os.path.realpath(os.path.join(directory, w)) != source]
                words.append(source)
                for level in ("-O0", "-O3"):
                    jobs.append((source, level, pool.submit(compile_once, directory, words, level, scratch)))
            for source, level, job in jobs:
                status, text = job.result()
                name = os.path.relpath(source, os.path.dirname(source_dir))
                if status != 0 or text.strip():
                    failures += 1
                    print("%s at %s:\n%s" % (name, level, text))
                else:
                    print("%s at %s: compiles alone, no warning" % (name, level))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
