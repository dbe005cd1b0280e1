#!/usr/bin/env python3
"""An installed program plays MP3 music wherever the decoder library went.

The project is configured a second time with a prefix whose library folder
is laid out as Debian's /usr (lib/<multiarch>), built and installed there,
and the installed program is started as a saver: through a link and as a
copy. A real /usr install cannot be made here, and one installed with
DESTDIR cannot be started as a copy (the library's folder compiled into the
program is the real /usr one), so the prefix is a folder of the test's own.
The second build lies beside the main one, at the same depth, so that a
compiler cache serves it from the main build's objects.

Usage: install_test.py <source> <main build> <build type> <multiarch> <launcher> <werror> <case>
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, fail  # noqa: E402
from sound_check import Recording, tone  # noqa: E402

SOURCE, MAIN_BUILD, BUILD_TYPE, MULTIARCH, LAUNCHER, WERROR, CASE = sys.argv[1:8]
BUILD = os.path.abspath(MAIN_BUILD) + "-install-test"
PREFIX = os.path.join(BUILD, "root", "usr")
LIBDIR = "lib/" + MULTIARCH if MULTIARCH else "lib"
LIBRARY = os.path.join(PREFIX, LIBDIR, "websaver", "libmpegdll.so")

SETTINGS = {"MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1,
            "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 1, "LoopMusic": 1,
            "RandomMusic": 0}


def run(*command):
    result = subprocess.run(list(command), capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s failed:\n%s%s" % (" ".join(command), result.stdout[-3000:], result.stderr[-3000:]))


def install():
    configure = ["cmake", "-S", SOURCE, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=" + BUILD_TYPE,
                 "-DCMAKE_INSTALL_PREFIX=" + PREFIX, "-DCMAKE_INSTALL_LIBDIR=" + LIBDIR,
                 "-DBUILD_TESTING=OFF", "-DWEBSAVER_WERROR=" + WERROR]
    if LAUNCHER:
        configure += ["-DCMAKE_C_COMPILER_LAUNCHER=" + LAUNCHER, "-DCMAKE_CXX_COMPILER_LAUNCHER=" + LAUNCHER]
    run(*configure)
    run("cmake", "--build", BUILD, "-j2", "--target", "websaver", "mpegdll")
    shutil.rmtree(os.path.join(BUILD, "root"), ignore_errors=True)
    run("cmake", "--install", BUILD)
    check(os.path.isfile(LIBRARY), "the library is not installed at " + LIBRARY)
    check(not os.path.exists(os.path.join(PREFIX, "lib", "websaver")) or LIBDIR == "lib",
          "the library went to lib/websaver as well")


def heard_during_show(saver, music):
    """How loud the show's music was over its last two seconds."""
    saver.write_settings(SETTINGS, web=[saver.server.url("/page/one")], music=music)
    with Recording() as recording:
        ended = saver.show_for(5)
        time.sleep(0.5)
    return recording.loudness(ended - 3, ended - 1)


def library_reports(saver):
    return [line for line in saver.errors() if "libmpegdll" in line]


def make_copy(saver, program):
    os.remove(saver.program)
    shutil.copy2(program, saver.program)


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
    install()
    program = os.path.join(PREFIX, "bin", "websaver")
    with Saver(program, SETTINGS) as saver:
        if CASE == "copy" or CASE == "library_missing":
            make_copy(saver, program)
        else:
            check(os.path.islink(saver.program), "the saver is no link")
        tone(os.path.join(saver.folder, "tune.mp3"), 660, 30)
        if CASE == "library_missing":
            # Two MP3 files the show cannot play, then one it can.
            tone(os.path.join(saver.folder, "tune.wav"), 440, 30)
            shutil.copy2(os.path.join(saver.folder, "tune.mp3"), os.path.join(saver.folder, "other.mp3"))
            os.rename(LIBRARY, LIBRARY + ".away")
            try:
                level = heard_during_show(saver, ["tune.mp3", "other.mp3", "tune.wav"])
            finally:
                os.rename(LIBRARY + ".away", LIBRARY)
            check(level > 1000, "the show did not go on with the other file (level %.0f)" % level)
            reports = library_reports(saver)
            check(len(reports) == 1, "the missing library was reported %d times: %s" % (len(reports), reports))
        else:
            level = heard_during_show(saver, ["tune.mp3"])
            check(level > 1000, "no MP3 music from the installed program as a %s (level %.0f): %s"
                  % (CASE, level, saver.errors()))
            check(library_reports(saver) == [], "errors: %s" % saver.errors())


main()
print("passed: " + CASE)
