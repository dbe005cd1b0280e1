#!/usr/bin/env python3
"""The show as a whole: music with the show, one copy at a time, the options
reaching the engine, the status bar, and a clean end.

Usage: show_run_test.py <program> <scenario> [<test audio folder>]
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, run_scenario  # noqa: E402
from sound_check import Recording, sound_server_runs  # noqa: E402
from sound_check import tone  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

QUIET = {"MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1,
         "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}


def second_copy_ends_at_once():
    with Saver(PROGRAM, QUIET) as saver:
        saver.write_settings(QUIET, web=[saver.server.url("/page/one")])
        saver.start("/s")
        saver.wait_for_window()
        started = time.monotonic()
        status = saver.run_other("/s")
        check(status == 3, "the second copy ended with status %d" % status)
        check(time.monotonic() - started < 5, "the second copy took its time")
        check(saver.process.poll() is None, "the first copy ended")
        saver.x("xdotool", "key", "Escape")
        check(saver.ended_within(8), "Escape did not end the show")


def music_with_the_show():
    check(sound_server_runs(), "no sound server")
    settings = dict(QUIET, PlayMusic=1, LoopMusic=1, RandomMusic=0)
    with Saver(PROGRAM, settings) as saver, Recording() as recording:
        tone(os.path.join(saver.folder, "tune.wav"), 523, 30)
        saver.write_settings(settings, web=[saver.server.url("/page/one")], music=["tune.wav"])
        ended = saver.show_for(4)
        time.sleep(2)
        during = recording.loudness(ended - 2.5, ended - 0.5)
        after = recording.loudness(ended + 0.8, ended + 1.8)
        check(during > 1000, "no music while the show ran (level %.0f)" % during)
        check(after < 50, "music went on after the show (level %.0f)" % after)
        # Neither the engine nor the media back end says what no user can act
        # on; asked for by QT_LOGGING_RULES, they still say it.
        notices = notices_of(saver.stderr())
        check(not notices, "the show wrote Qt's notices:\n" + "\n".join(notices))
        os.environ["QT_LOGGING_RULES"] = ("qt.webenginecontext.info=true;qt.webenginecontext.debug=true;"
                                          "qt.multimedia.ffmpeg*.info=true")
        try:
            saver.show_for(2)
        finally:
            del os.environ["QT_LOGGING_RULES"]
        asked = "\n".join(notices_of(saver.stderr()))
        check("qt.webenginecontext" in asked, "QT_LOGGING_RULES did not bring the engine's notices back")
        if plays_through_ffmpeg():
            check("qt.multimedia.ffmpeg" in asked, "QT_LOGGING_RULES did not bring FFmpeg's notices back")


def notices_of(stderr):
    return [line for line in stderr.splitlines()
            if line.startswith(("qt.multimedia", "qt.webenginecontext", "qt.qpa.wayland.textinput"))]


def plays_through_ffmpeg():
    """Whether Qt's media player is the FFmpeg one: from Qt 6.5 on (Debian 13),
    where FFmpeg is the default back end."""
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6multimedia6"],
                             capture_output=True, text=True).stdout
    major_minor = tuple(int(part) for part in re.findall(r"\d+", version)[:2])
    return major_minor >= (6, 5)


def slow_music_holds_nothing():
    # The music is an Ogg file with a long empty tail, which the media
    # framework searches for over a minute before the file counts as read.
    # Opening it held the show's start 10 s (input held back meanwhile): now
    # neither the first page nor the exit waits for it.
    settings = dict(QUIET, PlayMusic=1, LoopMusic=1, RandomMusic=0)
    with Saver(PROGRAM, settings) as saver:
        music = os.path.join(saver.folder, "slow.ogg")
        subprocess.check_call(["sox", "-q", "-n", "-r", "44100", "-c", "2", music, "synth", "5", "sine", "440"])
        os.truncate(music, 2 << 30)
        saver.write_settings(settings, web=[saver.server.url("/page/one")], music=["slow.ogg"])
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/page/one", 1, 30), "no page")
        # From the program's start: the window itself showed only after the wait.
        delay = saver.server.requests()[0][0] - saver.started
        check(delay < 10, "the first page came %.1f s after the start" % delay)
        escaped = time.monotonic()
        saver.x("xdotool", "key", "Escape")
        check(saver.ended_within(20), "Escape did not end the show")
        took = time.monotonic() - escaped
        check(took < 6, "the show took %.1f s to end" % took)
        check(saver.errors() == [], "errors: %s" % saver.errors())


OPTION_PAGE = """<!doctype html><html style="background:#000"><head><title>options</title></head><body>
<img src="/image.png?seen">
<div style="height:5000px"></div>
<script>fetch('/report?script');
  window.open('/page/popup');
  window.onload = () => fetch('/report?scroll=' + (window.innerWidth - document.documentElement.clientWidth));
</script></body></html>"""


def options_reach_the_engine():
    cases = [
        ({"WebImage": 1, "WebScript": 1, "WebStopPopup": 1, "WebHideScrollBar": 1},
         {"/image.png": True, "/report?script": True, "/page/popup": False, "scroll": 0}),
        ({"WebImage": 0, "WebScript": 1, "WebStopPopup": 1, "WebHideScrollBar": 0},
         {"/image.png": False, "/report?script": True, "/page/popup": False, "scroll": "bar"}),
        ({"WebImage": 1, "WebScript": 0, "WebStopPopup": 1, "WebHideScrollBar": 1},
         {"/image.png": True, "/report?script": False, "/page/popup": False, "scroll": None}),
    ]
    for settings, expected in cases:
        settings = dict(QUIET, **settings)
        with Saver(PROGRAM, settings) as saver:
            with open(os.path.join(saver.server.folder, "options.html"), "w") as page:
                page.write(OPTION_PAGE)
            subprocess.check_call(["convert", "-size", "4x4", "xc:red", os.path.join(saver.server.folder,
                                                                                     "image.png")])
            saver.write_settings(settings, web=[saver.server.url("/options.html")])
            saver.start("/s")
            saver.wait_for_window()
            check(saver.wait_for_requests("/options.html", 1, 30), "no page")
            time.sleep(2.5)
            paths = saver.server.paths()
            for prefix, wanted in expected.items():
                if prefix == "scroll":
                    reports = [p for p in paths if p.startswith("/report?scroll=")]
                    if wanted is None:
                        check(not reports, "a script ran: %s" % reports)
                    elif wanted == "bar":
                        check(reports and int(reports[0].split("=")[1]) > 0, "no scroll bar: %s" % reports)
                    else:
                        check(reports and int(reports[0].split("=")[1]) == 0, "a scroll bar: %s" % reports)
                    continue
                seen = any(p.startswith(prefix) for p in paths)
                check(seen == wanted, "%s: %s with %s (%s)" % (prefix, "asked" if seen else "not asked",
                                                                settings, paths))
            saver.x("xdotool", "key", "Escape")
            check(saver.ended_within(8), "Escape did not end the show")


def covers_the_screen():
    settings = dict(QUIET, WebShowStatus=1)
    with Saver(PROGRAM, settings, width=1024, height=640) as saver:
        with open(os.path.join(saver.server.folder, "black.html"), "w") as page:
            page.write("<!doctype html><html style='background:#000'><title>black</title></html>")
        saver.write_settings(settings, web=[saver.server.url("/black.html")])
        saver.start("/s")
        window = saver.wait_for_window()
        geometry = saver.x("xdotool", "getwindowgeometry", str(window))
        check("1024x640" in geometry, "the window does not cover the screen: " + geometry)
        check(saver.wait_for_requests("/black.html", 1, 30), "no page")
        time.sleep(2)
        shot = os.path.join(saver.work, "screen.png")
        saver.x("import", "-window", "root", shot)
        # The page is black; the status bar along the bottom is not.
        top = saver.x("convert", shot, "-crop", "1024x600+0+0", "-format", "%[fx:maxima]", "info:")
        check(float(top) < 0.1, "the page area is not black: %s" % top)
        bottom = saver.x("convert", shot, "-crop", "1024x8+0+632", "-format", "%[fx:mean]", "info:")
        check(float(bottom) > 0.2, "no status bar along the bottom: %s" % bottom)
        saver.x("xdotool", "key", "Escape")
        check(saver.ended_within(8), "Escape did not end the show")
        check(saver.errors() == [], "errors: %s" % saver.errors())


def active_window_comes_back():
    # With a window manager: the window that was active before the show is
    # active again after it.
    with Saver(PROGRAM, QUIET) as saver:
        saver.write_settings(QUIET, web=[saver.server.url("/page/one")])
        env = saver.environment()
        manager = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other = subprocess.Popen(["xmessage", "-name", "before", "-title", "before", "the window before"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            before = ""
            while time.monotonic() < deadline and not before:
                before = saver.x("xdotool", "search", "--name", "^before$",
                                 check_result=False).split()
                time.sleep(0.2)
            check(before, "the other window never showed")
            saver.x("xdotool", "windowactivate", "--sync", before[0])
            active = saver.x("xdotool", "getactivewindow").strip()
            check(active == before[0], "the other window is not active: %s" % active)

            saver.start("/s")
            saver.wait_for_window()
            check(saver.wait_for_requests("/page/", 1, 30), "no page")
            saver.x("xdotool", "key", "Escape")
            check(saver.ended_within(8), "Escape did not end the show")
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                active = saver.x("xdotool", "getactivewindow", check_result=False).strip()
                if active == before[0]:
                    break
                time.sleep(0.2)
            check(active == before[0], "the active window after the show is %s, not %s" % (active, before[0]))
        finally:
            other.kill()
            manager.kill()
            other.wait()
            manager.wait()


def box_text(saver, box):
    """The text of the message box, selected and copied as a user would."""
    saver.x("xdotool", "windowfocus", "--sync", str(box))
    saver.x("xdotool", "mousemove", "--window", str(box), "60", "20", "click", "1")
    saver.x("xdotool", "key", "ctrl+a", "ctrl+c")
    deadline = time.monotonic() + 5
    text = ""
    while time.monotonic() < deadline and not text:
        time.sleep(0.2)
        text = saver.x("xclip", "-selection", "clipboard", "-o", check_result=False)
    return text


def browser_cannot_start():
    # The engine cannot start: the user is told what failed and what to do,
    # the window stays black and the exit conditions still end it. The show
    # would play music, but one that shows no pages plays none, neither
    # behind the message nor after it.
    check(sound_server_runs(), "no sound server")
    settings = dict(QUIET, PlayMusic=1, LoopMusic=1, RandomMusic=0)
    cases = [
        ("helper missing", {"QTWEBENGINEPROCESS_PATH": "<work>/no-such-helper"},
         ["helper program is missing", "no-such-helper", "Install Qt WebEngine"]),
    ]
    if os.getuid() == 0:
        # The harness turns the sandbox off for root; here it stays on.
        cases.append(("root with the sandbox", {"QTWEBENGINE_DISABLE_SANDBOX": None},
                      ["as root with its sandbox on", "ordinary user"]))
    for name, environment, wanted in cases:
        with Saver(PROGRAM, settings) as saver, Recording() as recording:
            tone(os.path.join(saver.folder, "tune.mp3"), 523, 30)
            saver.write_settings(settings, web=[saver.server.url("/page/one")], music=["tune.mp3"])
            original = saver.environment

            def environment_of_case():
                env = original()
                for key, value in environment.items():
                    if value is None:
                        env.pop(key, None)
                    else:
                        env[key] = value.replace("<work>", saver.work)
                return env
            saver.environment = environment_of_case
            saver.start("/s")
            saver.environment = original
            started = time.monotonic()
            box = saver.wait_for_window("Error")
            text = box_text(saver, box)
            check("Windows" not in text, "%s: the message speaks of Windows: %r" % (name, text))
            for part in wanted:
                check(part in text, "%s: the message does not say %r: %r" % (name, part, text))
            saver.x("xdotool", "windowfocus", "--sync", str(box))
            saver.x("xdotool", "key", "Return")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and saver.x("xdotool", "search", "--onlyvisible", "--name",
                                                          "^Error$", check_result=False).strip():
                time.sleep(0.2)
            saver.wait_for_window()
            time.sleep(1.5)
            check(saver.process.poll() is None, "%s: the show ended with the message" % name)
            check(saver.server.requests() == [], "a page was asked for: %s" % saver.server.requests())
            saver.x("xdotool", "key", "Escape")
            check(saver.ended_within(8), "%s: Escape did not end the show after the message" % name)
            heard = recording.loudness(started, time.monotonic())
            check(heard < 50, "%s: music played with the message (level %.0f)" % (name, heard))


def escape_at_the_message():
    # The message of an engine that cannot start counts as the show: the
    # first Escape there ends the show, and so does a click with MousePress.
    for name, settings, action in [("Escape", QUIET, ("key", "Escape")),
                                   ("a click", dict(QUIET, MousePress=1, OnlyEscKeyExit=0), ("click", "1"))]:
        with Saver(PROGRAM, settings) as saver:
            saver.write_settings(settings, web=[saver.server.url("/page/one")])
            original = saver.environment
            saver.environment = lambda: dict(original(), QTWEBENGINEPROCESS_PATH=saver.work + "/no-such-helper")
            saver.start("/s")
            saver.environment = original
            box = saver.wait_for_window("Error")
            saver.x("xdotool", "windowfocus", "--sync", str(box))
            saver.x("xdotool", "mousemove", "--window", str(box), "20", "20")
            time.sleep(0.5)
            check(saver.process.poll() is None, "the show ended before %s: %s" % (name, saver.stderr()))
            saver.x("xdotool", *action)
            check(saver.ended_within(3), "%s at the message did not end the show within 3 s" % name)
            check(saver.process.returncode == 0, "%s: status %d" % (name, saver.process.returncode))


def no_session_bus_started():
    # With no session bus in the environment, the show and the settings
    # dialog start none: D-Bus's library would otherwise launch one through
    # dbus-launch (dbus-x11), which registers it on the X display and stays.
    check(shutil.which("dbus-launch"), "dbus-launch (dbus-x11) is not installed: nothing to prove")
    os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
    with Saver(PROGRAM, QUIET) as saver:
        # (A bus launched by an earlier run for a display of the same name.)
        before = set(bus_processes_of_display(saver.display.name))
        saver.write_settings(QUIET, web=[saver.server.url("/page/one")])
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/page/one", 1, 30), "the page was never asked for")
        time.sleep(2)
        saver.x("xdotool", "key", "Escape")
        check(saver.ended_within(15), "Escape did not end the show")
        dialog = subprocess.Popen([saver.program, "/c"], env=saver.environment(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            time.sleep(5)
        finally:
            dialog.terminate()
            dialog.wait(timeout=15)
        launched = set(bus_processes_of_display(saver.display.name)) - before
        check(not launched, "a session bus was launched for the display: %s" % sorted(launched))


def bus_processes_of_display(display):
    """dbus-launch and dbus-daemon processes started with DISPLAY=display:
    what an autolaunched bus leaves behind."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            name = open("/proc/%s/comm" % pid).read().strip()
            if name not in ("dbus-launch", "dbus-daemon"):
                continue
            environment = open("/proc/%s/environ" % pid, "rb").read().split(b"\0")
        except OSError:
            continue
        if ("DISPLAY=" + display).encode() in environment:
            found.append("%s %s" % (pid, name))
    return found


SCENARIOS = {
    "no_session_bus_started": no_session_bus_started,
    "slow_music_holds_nothing": slow_music_holds_nothing,
    "browser_cannot_start": browser_cannot_start,
    "escape_at_the_message": escape_at_the_message,
    "active_window_comes_back": active_window_comes_back,
    "second_copy_ends_at_once": second_copy_ends_at_once,
    "music_with_the_show": music_with_the_show,
    "options_reach_the_engine": options_reach_the_engine,
    "covers_the_screen": covers_the_screen,
}

run_scenario(SCENARIOS, SCENARIO)
