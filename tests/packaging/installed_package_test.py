#!/usr/bin/env python3
"""The Debian package as a user meets it, on the machine it runs on (a root
made for the test): lintian finds no error in it; apt installs it with what
it depends on; the installed demo saver, started by an ordinary user, shows
a page (a screenshot that is not black) and plays its music (heard on the
sound server's null sink), and so does a copy of it in the user's home; its settings dialog opens and closes; the package
installs over itself; and purged, it leaves none of its files behind.

Usage: installed_package_test.py <package.deb>
Needs root (apt, a user of its own); run by scripts/test-package.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import test_user  # noqa: E402
from saver_harness import Display, ScreenPixels, check, fail, stop  # noqa: E402
from sound_check import Recording, sound_server_runs  # noqa: E402

PACKAGE = os.path.abspath(sys.argv[1])
DEMO = "/usr/share/websaver/demo/Web Saver"
USER = "websaver-pkg"
BLACK = (0, 0, 0)


def run(*command, check_status=True):
    result = subprocess.run(list(command), capture_output=True, text=True,
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if check_status and result.returncode != 0:
        fail("%s failed:\n%s%s" % (" ".join(command), result.stdout[-4000:], result.stderr[-4000:]))
    return result


def installed():
    return run("dpkg-query", "-W", "-f=${Status}", "websaver", check_status=False).stdout.startswith("install ok")


def lintian_finds_no_error():
    result = run("lintian", "--allow-root", "--fail-on", "error", "--display-info", PACKAGE, check_status=False)
    print(result.stdout, end="")
    check(result.returncode == 0, "lintian: errors in the package\n" + result.stderr[-2000:])


class UserSession:
    """An ordinary user with a home, a display of its own and a way into the
    test's sound server (an anonymous socket for the user's streams)."""

    def __init__(self):
        self.account = test_user(USER)
        self.work = tempfile.mkdtemp(prefix="websaver-package-")
        os.chmod(self.work, 0o755)
        self.home = os.path.join(self.work, "home")
        self.runtime = os.path.join(self.work, "runtime")
        for folder in (self.home, self.runtime):
            os.makedirs(folder, mode=0o700)
            os.chown(folder, self.account.pw_uid, self.account.pw_gid)
        self.display = Display()
        self.pulse_socket = os.path.join(self.work, "pulse")
        result = run("pactl", "load-module", "module-native-protocol-unix", "auth-anonymous=1",
                     "socket=" + self.pulse_socket)
        self.pulse_module = result.stdout.strip()

    def env(self):
        return {"PATH": "/usr/bin:/bin", "HOME": self.home, "USER": USER, "LANG": "C.UTF-8",
                "DISPLAY": self.display.name, "XDG_RUNTIME_DIR": self.runtime,
                "PULSE_SERVER": "unix:" + self.pulse_socket}

    def start(self, *command):
        env = self.env()
        if subprocess.call(["runuser", "-u", USER, "--", "unshare", "--user", "--map-root-user", "--pid", "--net",
                            "--fork", "true"], stderr=subprocess.DEVNULL) != 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"  # no user namespaces here for the engine's sandbox
        return subprocess.Popen(list(command), env=env, user=self.account.pw_uid, group=self.account.pw_gid,
                                extra_groups=[], cwd=self.home, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "stderr"), "a"),
                                start_new_session=True)

    def x(self, *command):
        return subprocess.run(list(command), env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True)

    def stderr(self):
        with open(os.path.join(self.work, "stderr"), errors="replace") as f:
            return f.read()[-3000:]

    def close(self):
        run("pactl", "unload-module", self.pulse_module, check_status=False)
        self.display.close()
        subprocess.call(["rm", "-rf", self.work])


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def demo_saver_runs(session, saver=DEMO, what="the installed demo saver"):
    check(sound_server_runs(), "no sound server")
    pixels = ScreenPixels(session.display.name)
    try:
        with Recording() as recording:
            show = session.start(saver, "/s")
            # The show is pure black until a page paints (the demo's first
            # page is a dark one, so black is told apart exactly).
            shows_a_page = wait_until(lambda: pixels.share(0, 0, 1280, 800, BLACK, tolerance=3) < 0.9, 60)
            time.sleep(3)
            heard = recording.loudness(time.monotonic() - 2.5, time.monotonic() - 0.5)
            still_running = show.poll() is None
            stop(show)
        check(still_running, "%s ended by itself:\n%s" % (what, session.stderr()))
        check(shows_a_page, "%s showed no page (%.2f black)\n%s"
              % (what, pixels.share(0, 0, 1280, 800, BLACK, tolerance=3), session.stderr()))
        check(heard > 1000, "%s's music was not heard (level %.0f)\n%s" % (what, heard, session.stderr()))
    finally:
        pixels.close()


def a_copy_plays_too(session):
    """The demo saver copied into the user's home, its program a copy and no
    link, as a builder's saver is: the copy finds the decoder library where
    the package put it and plays the MP3 music."""
    copy = os.path.join(session.home, "My Saver")
    run("cp", "-rL", os.path.dirname(DEMO), copy)
    run("chown", "-R", "%d:%d" % (session.account.pw_uid, session.account.pw_gid), copy)
    program = os.path.join(copy, os.path.basename(DEMO))
    check(os.path.isfile(program) and not os.path.islink(program), "the copy's program is no copy")
    demo_saver_runs(session, program, "a copy of the demo saver")


def settings_dialog_opens_and_closes(session):
    dialog = session.start(DEMO, "/c")
    found = wait_until(lambda: session.x("xdotool", "search", "--onlyvisible", "--pid", str(dialog.pid)).stdout, 30)
    check(found, "the settings dialog did not open\n" + session.stderr())
    window = session.x("xdotool", "search", "--onlyvisible", "--pid", str(dialog.pid)).stdout.split()[0]
    session.x("xdotool", "windowactivate", "--sync", window)
    session.x("xdotool", "key", "--window", window, "Escape")
    try:
        status = dialog.wait(timeout=20)
    except subprocess.TimeoutExpired:
        stop(dialog)
        fail("the settings dialog did not close on Escape")
    check(status == 0, "the settings dialog ended with status %d" % status)


def main():
    lintian_finds_no_error()
    if installed():
        run("apt-get", "purge", "-y", "-q", "websaver")
    run("apt-get", "install", "-y", "-q", "--no-install-recommends", PACKAGE)
    check(installed(), "the package did not install")
    files = run("dpkg", "-L", "websaver").stdout.split("\n")
    files = [f for f in files if f and f != "/."]
    library_folder = "/usr/lib/%s/websaver" % run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
    for needed in ("/usr/bin/websaver", library_folder + "/libmpegdll.so", "/usr/share/man/man1/websaver.1.gz",
                   DEMO, "/etc/xdg/autostart/websaver-idle.desktop"):
        check(needed in files, "the package lacks " + needed)

    session = UserSession()
    try:
        demo_saver_runs(session)
        a_copy_plays_too(session)
        settings_dialog_opens_and_closes(session)
    finally:
        session.close()

    # Installed over itself, as an upgrade to the same version goes.
    run("apt-get", "install", "-y", "-q", "--reinstall", PACKAGE)
    check(installed(), "the package did not install over itself")
    run("apt-get", "purge", "-y", "-q", "websaver")
    check(not installed(), "the package is still installed after purge")
    # Directories the package shares with others (/usr/bin, /etc/xdg) stay.
    left = [f for f in files if os.path.lexists(f) and not os.path.isdir(f)]
    own_folders = ["/usr/share/websaver", "/usr/share/doc/websaver", library_folder]
    left += [f for f in own_folders if os.path.lexists(f)]
    check(not left, "purged, the package left files behind: %s" % left)
    print("passed: the package installs, runs, installs over itself and purges cleanly")


main()
