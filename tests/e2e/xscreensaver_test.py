#!/usr/bin/env python3
"""The saver as xscreensaver's screen saver, end to end: the real daemon, run
by an unprivileged user (it starts no screen saver as root) on a real X
server with two monitors, with the saver named in the user's ~/.xscreensaver.
Activated, both monitors show a page and the music sounds once; deactivated,
every process of the saver ends within 2 s and the sound stops.

Usage: xscreensaver_test.py <program>
Exit status 77 (skipped) where the session cannot be made (not root).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import (SoundDoor, TwoMonitorDisplay, copy_program,  # noqa: E402
                             end_user_processes, give_to, run, sandbox_works, test_user, user_processes)
from saver_harness import PageServer, check, run_scenario  # noqa: E402
from sound_check import Recording, sound_server_runs  # noqa: E402

PROGRAM = sys.argv[1]
NAME = "Web Saver"
COLOURS = {"red": "#ff0000", "green": "#00ff00", "blue": "#0000ff"}
# Four notes of half a second each, over and over: one player sounds one
# note at a time, two players started apart sound two.
NOTES = [440, 554, 659, 880]

SETTINGS = {"MouseMove": 1, "MousePress": 1, "KeyboardPress": 1, "WebInterval": 60, "WebMaxInterval": 60,
            "WebShowStatus": 0, "WebRandom": 0, "PlayMusic": 1, "LoopMusic": 1, "RandomMusic": 0}


def make_tune(path):
    folder = tempfile.mkdtemp()
    parts = []
    for index, hertz in enumerate(NOTES):
        part = os.path.join(folder, "%d.wav" % index)
        subprocess.check_call(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", part, "synth", "0.5",
                               "sine", str(hertz), "vol", "0.5"])
        parts.append(part)
    tune = os.path.join(folder, "tune.wav")
    subprocess.check_call(["sox", "-q"] + parts + [tune, "repeat", "30"])
    subprocess.check_call(["lame", "--quiet", "-b", "128", tune, path])
    shutil.rmtree(folder)


def write_saver(work, server, user):
    folder = os.path.join(work, "My Savers")
    os.makedirs(folder)
    program = copy_program(PROGRAM, folder, NAME)
    make_tune(os.path.join(folder, "tune.mp3"))
    for name, colour in COLOURS.items():
        with open(os.path.join(server.folder, name + ".html"), "w") as page:
            page.write("<!doctype html><html style='background:%s'><title>%s</title></html>" % (colour, name))
    web = [server.url("/%s.html" % name) for name in COLOURS]
    lines = ["[Set]"] + ["%s=%s" % item for item in SETTINGS.items()]
    lines += ["", "[Music]", "tune.mp3=1", "", "[Web]"] + ["%s=1" % url for url in web]
    with open(os.path.join(folder, NAME + ".002"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    for path in (work, folder):
        os.chmod(path, 0o755)
    return program


def write_preferences(user, program):
    # As a user writes it: the saver's name, then the program's path quoted.
    # xscreensaver runs its screen savers at nice 10 by default; on a test
    # machine busy with other tests they would get too little of the
    # processor to keep the times this test measures.
    preferences = os.path.join(user.pw_dir, ".xscreensaver")
    with open(preferences, "w") as f:
        f.write("timeout: 0:30:00\ncycle: 0:00:00\nlock: False\nsplash: False\nfade: False\nunfade: False\n"
                "dpmsEnabled: False\nmode: one\nselected: 0\nnice: 0\n"
                'programs: "%s"  "%s" --root\n' % (NAME, program))
    give_to(user, preferences)


def saver_processes(user):
    """The user's processes of the saver: the program and its browser
    engine's helpers."""
    return [(pid, command) for pid, command in user_processes(user)
            if NAME in command or "QtWebEngineProcess" in command]


def playing_processes():
    listing = run(["pactl", "list", "sink-inputs"]).stdout
    return sorted({int(pid) for pid in re.findall(r'application\.process\.id = "(\d+)"', listing)})


def colour_of(display, shot, area):
    values = display.x("convert", shot, "-crop", area, "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]",
                       "info:")
    return [float(v) for v in values.split()]


def main():
    check(sound_server_runs(), "no sound server")
    user = test_user()
    end_user_processes(user)
    work = tempfile.mkdtemp(prefix="websaver-xss-")
    display = door = server = daemon = None
    try:
        server = PageServer(work)
        program = write_saver(work, server, user)
        write_preferences(user, program)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        give_to(user, runtime)
        display = TwoMonitorDisplay(user)
        door = SoundDoor()

        env = {"HOME": user.pw_dir, "USER": user.pw_name, "LOGNAME": user.pw_name,
               "PATH": "/usr/local/bin:/usr/bin:/bin", "DISPLAY": display.name, "XDG_RUNTIME_DIR": runtime,
               "PULSE_SERVER": "unix:" + door.socket}
        if not sandbox_works(user):
            # The engine's sandbox needs namespaces this machine does not
            # give an unprivileged user; the program never turns it off.
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
            print("note: the browser engine's sandbox cannot run for %s here; it is off" % user.pw_name)

        def as_user(*command, **kwargs):
            return ["runuser", "-u", user.pw_name, "--", "env", "-i"] + \
                ["%s=%s" % item for item in env.items()] + list(command)

        daemon_log = open(os.path.join(work, "xscreensaver.log"), "w")
        daemon = subprocess.Popen(as_user("xscreensaver", "-no-splash", "-verbose"), cwd="/",
                                  stdout=daemon_log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while run(as_user("xscreensaver-command", "-version"), cwd="/").returncode != 0:
            check(time.monotonic() < deadline and daemon.poll() is None, "xscreensaver did not start")
            time.sleep(0.2)

        with Recording() as recording:
            check(run(as_user("xscreensaver-command", "-activate"), cwd="/").returncode == 0,
                  "xscreensaver-command -activate failed")
            # One show a monitor, each starting on its own page.
            deadline = time.monotonic() + 45
            while time.monotonic() < deadline and len(set(server.paths())) < 2:
                time.sleep(0.2)
            first_pages = sorted(set(server.paths()))
            shows = [pid for pid, command in saver_processes(user) if "QtWebEngineProcess" not in command]
            check(first_pages == ["/green.html", "/red.html"],
                  "the page server did not see a show on each monitor: %s; shows %s; log:\n%s"
                  % (first_pages, shows, open(daemon_log.name).read()[-3000:]))
            check(len(shows) == 2, "not one show a monitor: %s" % saver_processes(user))
            # Screenshots of each monitor's area: a page, not black.
            shot = os.path.join(work, "screen.png")
            deadline = time.monotonic() + 20
            while True:
                display.x("import", "-window", "root", shot)
                colours = [colour_of(display, shot, area) for area in display.monitor_areas()]
                if min(max(colour) for colour in colours) > 0.5 or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            print("monitors after %.1f s: %s" % (time.monotonic() - deadline + 20, colours))
            for colour in colours:
                check(max(colour) > 0.5, "a monitor shows no page (black): %s" % colours)
            check(colours[0] != colours[1], "both monitors show the same: %s" % colours)

            # The music, once: one stream, from one of the shows; one note at
            # a time; as loud as one player.
            listened = time.monotonic()
            time.sleep(3)
            players = playing_processes()
            check(len(players) == 1 and players[0] in shows, "not one show plays: %s of %s" % (players, shows))
            windows = recording.pitches(listened, listened + 3, NOTES)
            single = sum(1 for found in windows if len(found) == 1)
            check(len(windows) >= 20 and single >= 0.7 * len(windows),
                  "not one note at a time: %s" % windows)
            level = recording.loudness(listened, listened + 3)
            check(7500 < level < 13500, "the music is not as loud as one player: %.0f" % level)

            # Deactivated: every process of the saver ends within 2 s, and
            # the sound with it.
            check(run(as_user("xscreensaver-command", "-deactivate"), cwd="/").returncode == 0,
                  "xscreensaver-command -deactivate failed")
            deactivated = time.monotonic()
            while time.monotonic() - deactivated < 2 and saver_processes(user):
                time.sleep(0.05)
            left = saver_processes(user)
            check(not left, "saver processes still run 2 s after -deactivate: %s; log:\n%s"
                  % (left, open(daemon_log.name).read()[-3000:]))
            time.sleep(2.5)
            after = recording.loudness(deactivated + 2, deactivated + 2.5)
            check(after < 50, "sound after -deactivate (level %.0f)" % after)
            check(playing_processes() == [], "streams after -deactivate: %s" % playing_processes())
    finally:
        if daemon:
            daemon.terminate()
            try:
                daemon.wait(timeout=5)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        end_user_processes(user)
        for part in (door, server, display):
            if part:
                part.close()
        shutil.rmtree(work, ignore_errors=True)


run_scenario({"xscreensaver": main}, "xscreensaver")
