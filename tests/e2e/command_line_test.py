#!/usr/bin/env python3
"""--help and --version print and end with status 0 at once, though a display
is there for a show to open on (which would not end by itself), under the
saver's name too, and with status 1 when what they print cannot be written;
every other first argument keeps its meaning.

Usage: command_line_test.py <program>
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check  # noqa: E402

PROGRAM = sys.argv[1]

with Saver(PROGRAM, {"WebInterval": 60, "WebMaxInterval": 60, "PlayMusic": 0}) as saver:
    for argument, expected in (("--help", ["Usage: Web Saver [MODE]", "/s", "/c", "/p WINDOW", "--idle", "--new",
                                           "--sign-in [ADDRESS]"]),
                               ("--version", ["websaver "])):
        try:
            result = subprocess.run([saver.program, argument], env=saver.environment(), capture_output=True,
                                    text=True, timeout=20)
        except subprocess.TimeoutExpired:
            check(False, "%s did not end: it ran the show" % argument)
        check(result.returncode == 0, "%s ended with status %d: %s" % (argument, result.returncode, result.stderr))
        for text in expected:
            check(text in result.stdout, "%s did not print %r:\n%s" % (argument, text, result.stdout))
    # Output that does not arrive is no success.
    for argument in ("--help", "--version"):
        with open("/dev/full", "w") as full:
            result = subprocess.run([saver.program, argument], env=saver.environment(), stdout=full,
                                    stderr=subprocess.PIPE, text=True, timeout=20)
        check(result.returncode == 1, "%s into a full disk ended with status %d" % (argument, result.returncode))
        check("No space left" in result.stderr, "%s into a full disk said %r" % (argument, result.stderr))
    version = subprocess.run([saver.program, "--version"], env=saver.environment(), capture_output=True, text=True,
                             timeout=20).stdout.split()
    check(len(version) == 2 and version[1][0].isdigit(), "no version number: %s" % version)
    # The sign-in window takes one address at most: more end at once.
    result = subprocess.run([saver.program, "--sign-in", "example.org", "example.net"], env=saver.environment(),
                            capture_output=True, text=True, timeout=20)
    check(result.returncode == 2 and "one address at most" in result.stderr,
          "--sign-in with two addresses ended with %d: %r" % (result.returncode, result.stderr))
    # Another argument still runs the show.
    show = saver.start("--other")
    saver.wait_for_window()
    show.terminate()
    check(show.wait(timeout=20) == 0, "the show under --other did not end on SIGTERM")
print("passed: command_line")
