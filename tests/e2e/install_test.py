#!/usr/bin/env python3
"""An installed program plays MP3 music from where it is, wherever its tree
went.

The main build is installed with DESTDIR into a folder of the test's own
(nothing is built a second time), and that tree is then moved elsewhere, as
a tree unpacked or copied to another place is: the program finds the decoder
library from its own place, under ../lib/<multiarch>/websaver (the build's
prefix is /usr) or ../lib/websaver. The saver's program is a link to the
installed one. A copy of the program in a saver folder finds the library
where the Debian package puts it: the package's test covers that.

Usage: install_test.py <main build> <multiarch> <case>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, fail  # noqa: E402
from sound_check import Recording, tone  # noqa: E402

MAIN_BUILD, MULTIARCH, CASE = sys.argv[1:4]
WORK = tempfile.mkdtemp(prefix="websaver-install-")
STAGE = os.path.join(WORK, "stage")
MOVED = os.path.join(WORK, "moved", "elsewhere")

SETTINGS = {"MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1,
            "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 1, "LoopMusic": 1,
            "RandomMusic": 0}


def run(*command):
    result = subprocess.run(list(command), capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s failed:\n%s%s" % (" ".join(command), result.stdout[-3000:], result.stderr[-3000:]))


def install():
    """The main build installed with DESTDIR and the tree moved: the program
    and the library, as the moved tree has them."""
    result = subprocess.run(["cmake", "--install", MAIN_BUILD], env=dict(os.environ, DESTDIR=STAGE),
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        fail("cmake --install failed:\n%s%s" % (result.stdout[-3000:], result.stderr[-3000:]))
    programs = [os.path.join(root, "websaver") for root, _, names in os.walk(STAGE) if "websaver" in names
                and os.path.basename(root) == "bin"]
    check(len(programs) == 1, "no one installed program under %s: %s" % (STAGE, programs))
    prefix = os.path.dirname(os.path.dirname(programs[0]))
    libraries = [os.path.join(prefix, "lib", MULTIARCH, "websaver", "libmpegdll.so"),
                 os.path.join(prefix, "lib", "websaver", "libmpegdll.so")]
    library = next((path for path in libraries if os.path.isfile(path)), None)
    check(library, "the library is installed at none of %s" % libraries)
    os.makedirs(os.path.dirname(MOVED))
    os.rename(STAGE, MOVED)
    moved = lambda path: MOVED + path[len(STAGE):]
    return moved(programs[0]), moved(library)


def heard_during_show(saver, music):
    """How loud the show's music was over its last two seconds."""
    saver.write_settings(SETTINGS, web=[saver.server.url("/page/one")], music=music)
    with Recording() as recording:
        ended = saver.show_for(5)
        time.sleep(0.5)
    return recording.loudness(ended - 3, ended - 1)


def library_reports(saver):
    return [line for line in saver.errors() if "libmpegdll" in line]


def sound_server_answers():
    """Whether the test's sound server answers, asked for up to ten seconds:
    once, at the end of a full run, it refused at the first try. Says why
    when it never answers."""
    for _ in range(20):
        result = subprocess.run(["pactl", "info"], capture_output=True, text=True)
        if result.returncode == 0:
            return True
        time.sleep(0.5)
    print("pactl info: " + result.stderr.strip(), file=sys.stderr)
    return False


def main():
    check(sound_server_answers(), "no sound server")
    program, library = install()
    with Saver(program, SETTINGS) as saver:
        check(os.path.islink(saver.program), "the saver is no link")
        tone(os.path.join(saver.folder, "tune.mp3"), 660, 30)
        if CASE == "library_missing":
            # Two MP3 files the show cannot play, then one it can.
            tone(os.path.join(saver.folder, "tune.wav"), 440, 30)
            shutil.copy2(os.path.join(saver.folder, "tune.mp3"), os.path.join(saver.folder, "other.mp3"))
            os.rename(library, library + ".away")
            level = heard_during_show(saver, ["tune.mp3", "other.mp3", "tune.wav"])
            check(level > 1000, "the show did not go on with the other file (level %.0f)" % level)
            reports = library_reports(saver)
            check(len(reports) == 1, "the missing library was reported %d times: %s" % (len(reports), reports))
        else:
            level = heard_during_show(saver, ["tune.mp3"])
            check(level > 1000, "no MP3 music from the installed program moved elsewhere (level %.0f): %s"
                  % (level, saver.errors()))
            check(library_reports(saver) == [], "errors: %s" % saver.errors())


try:
    main()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
print("passed: " + CASE)
