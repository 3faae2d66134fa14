#!/usr/bin/env python3
"""The README's commands, checked as the README shows them.

Every command of the README's code blocks, and every program or tool that
its text names in code (`tools/...`, `build/...`, `ostrel -port N`), is
looked up: the program must exist, and each option the README gives it
must be one the program takes, by its own help or usage text; a tool
must answer --help.  An option the text names on its own (`-cache`) must
be one that a program of the project (or ffmpeg) takes.  The commands
that are quick and need no window are run as they stand: the console's
examples, the list of its operations, the compute server's -port, and
the ffmpeg lines, each on the portrait or 16:9 video made by ffmpeg
itself that tools/make-clip gives it for, whose result the clip reader of
the simulated grabber must take, the picture's edge smeared into the room
the aspect ratio leaves.  A command the check does not know
fails it, so that a new one in the README gets checked too.  Each link of
the contents must lead to one of the README's headings.

  readme_test.py BUILD-DIR [README]
"""
import os
import re
import shlex
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
README = os.path.join(ROOT, "README.md")

# Programs of other makers the README shows, with the Debian package that
# gives each where the project installs it (tools/install-deps); None for
# one a user runs on their own machine (root's tools, the network's).
OUTSIDE = {"ffmpeg": "ffmpeg", "pnmtopng": "netpbm", "head": None, "grep": None, "sudo": None,
           "update-alternatives": None, "apt-get": None, "ln": None, "rsh": None, "ssh": None,
           "ssh-copy-id": None, "touch": None, "echo": None, "cp": None}

# The programs the README names by their bare name, and where they are built.
BARE = {"ostrel": "ostrel/ostrel", "quilmar": "quilmar/quilmar", "caldrakit": "console/caldrakit"}

failures = []


def fail(what):
    failures.append(what)


def run(argv, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("stdin", subprocess.DEVNULL)
    kw.setdefault("timeout", 120)
    return subprocess.run(argv, cwd=kw.pop("cwd", ROOT), text=True, errors="replace", **kw)


def code_blocks(text):
    """The lines of the indented code blocks: after a blank line, indented
    by four more than the paragraph or list item they stand in."""
    lines = text.split("\n")
    blocks, block, content, prev_blank, in_block = [], [], 0, True, None
    for line in lines:
        indent = len(line) - len(line.lstrip(" "))
        if not line.strip():
            prev_blank = True
            continue
        if in_block is not None and indent >= in_block:
            block.append(line[in_block:])
            prev_blank = False
            continue
        if block:
            blocks.append(block)
            block, in_block = [], None
        if prev_blank and indent >= content + 4:
            in_block = indent
            block = [line[indent:]]
        else:
            m = re.match(r"( *)(?:[-*]|\d+\.) +", line)
            content = len(m.group(0)) if m else indent
        prev_blank = False
    if block:
        blocks.append(block)
    return blocks


def inline_commands(text):
    """The code spans of the text that start with a program: tools/NAME,
    build/DIR/NAME, or a bare program name followed by an option."""
    prose = []
    for line in text.split("\n"):
        if not line.startswith("    "):
            prose.append(line)
    joined = re.sub(r"``.*?``", "", re.sub(r"\s+", " ", " ".join(prose)))
    found = []
    for span in re.findall(r"`([^`]+)`", joined):
        if not span.split():
            continue
        head = span.split()[0]
        if re.fullmatch(r"tools/[\w.-]+", head) or re.fullmatch(r"build/(bin|examples|bench|console|ostrel|quilmar)/[\w-]+", head):
            found.append(span)
        elif head in BARE and len(span.split()) > 1 and span.split()[1].startswith("-"):
            found.append(span)
        elif re.fullmatch(r"build/lib/[\w.-]+\.so", head):
            found.append(span)
    return found


# Code spans of the text that start with "-" and are no option: parts of
# file names (BASE-N-most-preferred-model, -1-), the bound of an interval.
NOT_OPTIONS = {"-", "-1-", "-inf", "-most-preferred-model"}

# The programs whose help together holds every option the text names
# without its program.
HELPED = ["tools/recognise", "tools/run-on-clip", "tools/tsan-search", "tools/asan-suite", "tools/drive-example",
          "build/examples/road", "build/examples/make-scene-clip", "ostrel", "quilmar", "caldrakit"]


def prose_options(text):
    """The options the text names in code spans of their own (`-cache`,
    `--images BASE`, `-ss START -t SECONDS`)."""
    prose = [line for line in text.split("\n") if not line.startswith("    ")]
    joined = re.sub(r"``.*?``", "", re.sub(r"\s+", " ", " ".join(prose)))
    found = []
    for span in re.findall(r"`([^`]+)`", joined):
        words = span.split()
        if not words or not words[0].startswith("-") or span in NOT_OPTIONS:
            continue
        # Compiler flags of a build (-fsanitize=thread, -flto).
        if re.match(r"-f[a-z]", words[0]):
            continue
        found.append((span, [w for w in words if w.startswith("-")]))
    return found


def check_prose_options(text, build):
    helps = []
    for program in HELPED:
        path = os.path.join(ROOT, program) if program.startswith("tools/") else \
            os.path.join(build, BARE[program] if program in BARE else program[len("build/"):])
        helps.append(help_text(program, path))
    r = run(["ffmpeg", "-h"])
    helps.append(r.stdout)
    every = "\n".join(helps)
    for span, options in prose_options(text):
        for option in options:
            if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", every):
                fail(f"README: `{span}`: no program of the project (nor ffmpeg) takes {option}, by their help")
    return len(prose_options(text))


def options_of(words):
    """The options among a command's words, without the brackets and
    alternatives of a usage line."""
    options = []
    for word in words:
        for part in re.split(r"[\[\]|]+", word):
            part = part.split("=")[0]
            if re.fullmatch(r"--?[A-Za-z0-9][\w-]*", part):
                options.append(part)
    return options


help_cache = {}


def help_text(program, path):
    """What the program says of its options: --help for the tools and the
    road, the usage line of the three programs (-usage), the usage of the
    example writers."""
    if path in help_cache:
        return help_cache[path]
    name = os.path.basename(path)
    if name in ("ostrel", "quilmar", "caldrakit"):
        r = run([path, "-usage"])
        ok = r.returncode == 255 and "usage:" in r.stderr
        text = r.stderr
    elif name in ("make-example", "make-scene-clip"):
        with tempfile.TemporaryDirectory() as d:
            r = run([path, "--help"], cwd=d)
            left = os.listdir(d)
        ok = r.returncode != 0 and "usage:" in r.stderr and not left
        text = r.stderr
        if left:
            fail(f"{program} --help wrote {len(left)} files, among them {sorted(left)[0]}")
    else:
        r = run([path, "--help"])
        ok = r.returncode in (0, 2) and (r.stdout + r.stderr).strip() != ""
        text = r.stdout + r.stderr
    if not ok:
        fail(f"{program}: its help or usage did not come (status {r.returncode}): {(r.stdout + r.stderr)[:300]}")
    help_cache[path] = text
    return text


def check_program(program, words, build, where):
    """A program of this project with the words the README gives it."""
    if program.startswith("tools/"):
        path = os.path.join(ROOT, program)
        if not os.access(path, os.X_OK):
            fail(f"{where}: {program} is not an executable tool")
            return
        if os.path.basename(program) in ("run-tests", "run-example", "run-batch-example", "install-deps"):
            # The set-up scripts install and build: their syntax only.
            r = run(["bash", "-n", path])
            if r.returncode != 0:
                fail(f"{where}: bash -n {program}: {r.stderr}")
            return
    elif program in BARE:
        path = os.path.join(build, BARE[program])
    else:
        path = os.path.join(build, program[len("build/"):])
    if program.startswith("build/lib/"):
        if not os.path.isfile(path):
            fail(f"{where}: {program} is not built")
        return
    if not os.access(path, os.X_OK):
        fail(f"{where}: {program} is not built ({path})")
        return
    # A command run through the simulated grabber: the program after "--"
    # is checked in its turn.
    rest = []
    if "--" in words:
        at = words.index("--")
        words, rest = words[:at], words[at + 1:]
    options = [o for o in options_of(words) if o != "--help"]
    # Without options the program is asked for its help only where the
    # README says it has one, or where a word for a name could be taken
    # for an option (the example writers); a benchmark, asked for a help
    # it does not have, would run.
    asks = "--help" in words or os.path.basename(path) in ("make-example", "make-scene-clip")
    if not options and not asks:
        return
    text = help_text(program, path)
    for option in options:
        if option == "-port" and os.path.basename(path) == "ostrel":
            check_server(path, where)
        elif option == "-usage" and os.path.basename(path) == "ostrel":
            continue
        elif not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text):
            fail(f"{where}: {program} does not take {option}, by its help")
    if rest and rest[0] not in ("PROGRAM",):
        check_command(rest, build, where)


def check_server(ostrel, where):
    """ostrel -port N: a compute server that listens on the port and ends
    when its one connection closes.  A port found free may be taken by
    another program before the server binds it: then another port."""
    for attempt in range(3):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        server = subprocess.Popen([ostrel, "-port", str(port)], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            deadline, listened = time.monotonic() + 60, False
            while not listened:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=5).close()
                    listened = True
                except OSError:
                    if server.poll() is not None or time.monotonic() > deadline:
                        break
                    time.sleep(0.1)
            if not listened:
                said = server.stderr.read() if server.poll() is not None else ""
                if "bind" in said and attempt < 2:
                    continue
                fail(f"{where}: ostrel -port {port} did not listen (status {server.poll()}): {said[:300]}")
                return
            try:
                server.wait(timeout=60)
            except subprocess.TimeoutExpired:
                fail(f"{where}: ostrel -port {port} went on after its connection closed")
            return
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
            server.stderr.close()


def check_cmake(words, where):
    if "--target" in words:
        defined = set()
        for top, _, files in os.walk(ROOT):
            if "/build" in top[len(ROOT):] or "/." in top[len(ROOT):]:
                continue
            if "CMakeLists.txt" in files:
                text = open(os.path.join(top, "CMakeLists.txt")).read()
                defined.update(re.findall(r"add_(?:executable|library|custom_target)\(\s*([\w-]+)", text))
        for target in words[words.index("--target") + 1:]:
            if target not in defined:
                fail(f"{where}: cmake target {target} is defined nowhere")
    for word in words:
        m = re.fullmatch(r"-D(\w+)=\w+", word)
        if m:
            text = "".join(open(os.path.join(top, "CMakeLists.txt")).read()
                           for top, _, files in os.walk(ROOT)
                           if "CMakeLists.txt" in files and not top[len(ROOT):].startswith(("/build", "/.")))
            if not re.search(r"option\(\s*" + m.group(1) + r"\b", text):
                fail(f"{where}: {m.group(1)} is no option of the build")


def check_ffmpeg(words, build, where):
    """The README's ffmpeg line, on a portrait and a 16:9 video: the line
    must be the one tools/make-clip gives for one of them, and make of it
    a clip of 320 x 240 frames that the clip reader takes, the picture
    scaled whole into it and the room left over filled from the picture's
    edge, nothing black.  The test video is grey inside an orange frame,
    so the smeared room is orange."""
    with tempfile.TemporaryDirectory() as d:
        matched = False
        for size in ("720x1280", "1280x720"):
            source = os.path.join(d, f"phone-{size}.mp4")
            r = run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"color=c=gray:size={size}:rate=30", "-t", "1",
                     "-vf", "drawbox=x=0:y=0:w=iw:h=ih:color=0xff8000:t=24", "-pix_fmt", "yuv420p", source])
            if r.returncode != 0:
                fail(f"{where}: ffmpeg could not make the test video: {r.stderr[:300]}")
                return
            r = run([os.path.join(ROOT, "tools/make-clip"), "--print", source, "clip.Jpeg"])
            given = shlex.split(r.stdout)
            argv = [source if w == "phone.mp4" else w for w in words]
            if given != argv:
                continue
            matched = True
            clip = os.path.join(d, f"clip-{size}.Jpeg")
            argv = [clip if w == "clip.Jpeg" else w for w in argv]
            r = run(["ffmpeg", "-v", "error", "-y"] + argv[1:])
            if r.returncode != 0:
                fail(f"{where}: the ffmpeg line fails on a {size} video: {r.stderr[:300]}")
                continue
            r = run([os.path.join(build, "bin/simgrab-clip"), "--check", "--size", "320x240", clip])
            if r.returncode != 0 or r.stderr.strip():
                fail(f"{where}: the clip the ffmpeg line makes of a {size} video is refused: {r.stderr[:300]}")
            ppm = os.path.join(d, f"frame-{size}.ppm")
            r = run(["ffmpeg", "-v", "error", "-y", "-i", clip, "-frames:v", "1", "-f", "image2", "-c:v", "ppm", ppm])
            if r.returncode != 0:
                fail(f"{where}: the clip's first frame cannot be read back: {r.stderr[:300]}")
                continue
            width, height, pixels = read_ppm(ppm)
            if (width, height) != (320, 240):
                fail(f"{where}: the clip of a {size} video is {width} x {height}")
                continue
            w, h = map(int, size.split("x"))
            scale = min(320 / w, 240 / h)
            room_x, room_y = (320 - w * scale) / 2, (240 - h * scale) / 2

            def pixel(x, y):
                return pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]

            def orange(x, y):
                r_, g_, b_ = pixel(x, y)
                return r_ > 200 and 80 < g_ < 180 and b_ < 80

            def grey(x, y):
                r_, g_, b_ = pixel(x, y)
                return max(r_, g_, b_) - min(r_, g_, b_) < 30 and 100 < r_ < 160

            # The room left over (the middle of each side's), then the
            # picture's middle.
            room = [(int(room_x / 2), 120), (319 - int(room_x / 2), 120)] if room_x > 8 else \
                [(160, int(room_y / 2)), (160, 239 - int(room_y / 2))]
            for x, y in room:
                if not orange(x, y):
                    fail(f"{where}: the clip of a {size} video is {tuple(pixel(x, y))} at ({x}, {y}), in the room "
                         "left over, where the picture's orange edge should be smeared")
            if not grey(160, 120):
                fail(f"{where}: the clip of a {size} video is {tuple(pixel(160, 120))} at (160, 120), inside "
                     "the picture, where it should be grey")
        if not matched:
            fail(f"{where}: the ffmpeg line is not the one tools/make-clip gives for a 16:9 or a portrait video")


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]


def check_console(line, build, where):
    """A console example piped in, run as it stands."""
    shown = line.replace("build/console/", os.path.join(build, "console") + "/")
    r = run(["bash", "-c", "set -o pipefail; " + shown])
    if r.returncode != 0 or not r.stdout.strip():
        fail(f"{where}: `{line}` ends with status {r.returncode}: {(r.stdout + r.stderr)[:300]}")


def check_command(words, build, where, line=None):
    # Leading environment settings.
    while words and re.fullmatch(r"[A-Z_]+=\S*", words[0]):
        words = words[1:]
    if not words:
        return
    head = words[0]
    if head == "bash" and len(words) > 1 and words[1].startswith("tools/"):
        check_program(words[1], words[2:], build, where)
    elif head.startswith("tools/") or head.startswith("build/") or head in BARE:
        check_program(head, words[1:], build, where)
    elif head == "cmake":
        check_cmake(words, where)
    elif head == "ffmpeg":
        check_ffmpeg(words, build, where)
    elif head in OUTSIDE:
        package = OUTSIDE[head]
        if package and run(["bash", "-c", f"command -v {shlex.quote(head)}"]).returncode != 0:
            fail(f"{where}: {head} is missing: tools/install-deps should install {package}")
        if head == "sudo":
            check_command(words[1:], build, where)
    else:
        fail(f"{where}: a command this check does not know: {' '.join(words)}")


def not_a_command(line):
    """Code that is no command: Scheme, an event or relation line, a
    servers file's line."""
    return (line.startswith((";", "(", "#")) or line.startswith("    ") or
            re.fullmatch(r"[a-z][\w.-]* \d+", line) is not None)


def heading_anchor(heading):
    """The anchor a Markdown renderer gives a heading: lower case, its
    punctuation dropped but for - and _, a - for each space."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def check_links(text):
    """Every link to a part of the README (the contents) leads to one of its
    headings."""
    anchors = {heading_anchor(h) for h in re.findall(r"^#+ (.*)$", text, re.M)}
    links = re.findall(r"\]\(#([^)]*)\)", text)
    for target in links:
        if target not in anchors:
            fail(f"README: the link to #{target} leads to no heading")


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    text = open(sys.argv[2] if len(sys.argv) == 3 else README).read()
    commands, seen = 0, set()
    for block in code_blocks(text):
        if not_a_command(block[0]):
            continue
        for line in block:
            if not line.strip() or not_a_command(line):
                continue
            where = f"README: {line.strip()}"
            seen.add(line.strip())
            if "|" in line and line.startswith(("echo ", "build/console/caldrakit-operations")):
                check_console(line, build, where)
                commands += 1
                continue
            try:
                words = shlex.split(line, comments=False)
            except ValueError as e:
                fail(f"{where}: not a shell command: {e}")
                continue
            # A pipe or a redirection ends the command; what it is piped
            # into is checked too.
            segments, current = [], []
            for word in words:
                if word == "|":
                    segments.append(current)
                    current = []
                elif re.fullmatch(r"\d?>&?\S*|<\S*|>", word):
                    continue
                else:
                    current.append(word)
            segments.append(current)
            for segment in segments:
                check_command(segment, build, where)
            commands += 1
    for span in inline_commands(text):
        if "|" in span and span.startswith("build/console/caldrakit-operations"):
            check_console(span, build, f"README: `{span}`")
            commands += 1
            continue
        try:
            words = shlex.split(span)
        except ValueError:
            words = span.split()
        check_command(words, build, f"README: `{span}`")
        commands += 1
    commands += check_prose_options(text, build)
    check_links(text)
    for setup in ("bash tools/run-tests", "bash tools/run-example"):
        if setup not in seen:
            fail(f"the set-up command {setup} was not found among the README's commands: the reading of its code blocks is broken")
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{commands} commands checked, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
