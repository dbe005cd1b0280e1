#!/usr/bin/env python3
"""The Debian package as a user meets it on a fresh machine: lintian finds no
error in it and its files and folders have the modes Debian expects; in a
root that holds a minimal system of this release and nothing the package
needs, apt installs it with what it depends on, and there the installed
demo saver, started by an ordinary user, shows a page (a screenshot that is
not black) and plays its music, the MP3 and then the WAV (heard on the
sound server's null sink); with no sound output for MP3 files it plays the
WAV; a copy of it in the user's home plays too; its settings dialog opens
and closes; the package installs over itself; and purged, it leaves none
of its files behind.

Usage: installed_package_test.py <root> <package.deb>
Needs root (chroot, apt in the root); run by scripts/test-package, which
makes the root and ends what runs in it. The saver draws on the test's X
server and plays to the test's sound server, both outside the root.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Display, ScreenPixels, check, fail, stop  # noqa: E402
from sound_check import Recording, sound_server_runs, strength  # noqa: E402

ROOT = os.path.abspath(sys.argv[1])
PACKAGE = os.path.abspath(sys.argv[2])
DEMO = "/usr/share/websaver/demo/Web Saver"
USER = "websaver-pkg"
BLACK = (0, 0, 0)
# The priorities of the packages a minimal system is made of (with apt).
MINIMAL = ("required", "important")

# The pitches that tell the demo's two music files apart: notes of the MP3's
# melody and chords that the WAV's chimes never sound, and the chimes' own.
MP3_NOTES = (523.25, 587.33, 698.46, 783.99)
WAV_CHIMES = (830.61, 987.77, 1108.73, 1479.98)


def run(*command, check_status=True, timeout=900):
    try:
        result = subprocess.run(list(command), capture_output=True, text=True, timeout=timeout,
                                env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    except subprocess.TimeoutExpired:
        fail("%s did not end within %d s" % (" ".join(command), timeout))
    if check_status and result.returncode != 0:
        fail("%s failed:\n%s%s" % (" ".join(command), result.stdout[-4000:], result.stderr[-4000:]))
    return result


def in_root(*command, check_status=True, timeout=900):
    return run("chroot", ROOT, *command, check_status=check_status, timeout=timeout)


def installed(package="websaver"):
    return in_root("dpkg-query", "-W", "-f=${Status}", package, check_status=False).stdout.startswith("install ok")


def lintian_finds_no_error():
    result = run("lintian", "--allow-root", "--fail-on", "error", "--display-info", PACKAGE, check_status=False)
    print(result.stdout, end="")
    check(result.returncode == 0, "lintian: errors in the package\n" + result.stderr[-2000:])


def modes_are_debians():
    """Folders 0755 and nothing writable but by its owner, root, whatever the
    umask of whoever built the package (scripts/test-package builds it under
    0002)."""
    wrong = []
    for line in run("dpkg-deb", "--contents", PACKAGE).stdout.splitlines():
        fields = line.split()
        mode, owner, name = fields[0], fields[1], fields[5]
        if (mode[0] == "d" and mode != "drwxr-xr-x") or (mode[0] == "-" and mode[5] + mode[8] != "--") \
                or owner != "root/root":
            wrong.append("%s %s %s" % (mode, owner, name))
    check(not wrong, "files and folders with modes Debian does not want:\n" + "\n".join(wrong))


def root_holds_a_minimal_system_only():
    """Before the install the root holds what debootstrap's minimal system
    has (the packages every system needs, apt, and what they depend on)
    and nothing more: an install there finds every dependency the package
    forgot."""
    fields = in_root("dpkg-query", "-W", "-f=${Package}\t${Priority}\t${Depends}, ${Pre-Depends}\n").stdout
    packages = {}
    for line in fields.splitlines():
        name, priority, needs = line.split("\t")
        needs = [choice.split("(")[0].split(":")[0].strip() for need in needs.split(",") for choice in need.split("|")]
        packages[name] = (priority, [n for n in needs if n])
    wanted = [name for name, (priority, _) in packages.items() if priority in MINIMAL or name == "apt"]
    minimal = set()
    while wanted:
        name = wanted.pop()
        if name in packages and name not in minimal:
            minimal.add(name)
            wanted.extend(packages[name][1])
    extra = sorted(set(packages) - minimal)
    check(not extra, "the root holds more than a minimal system before the install: %s" % extra)


def install():
    copy = os.path.join(ROOT, "tmp", os.path.basename(PACKAGE))
    shutil.copyfile(PACKAGE, copy)
    os.chmod(copy, 0o644)
    before = len(in_root("dpkg-query", "-W", "-f=${Package}\n").stdout.split())
    started = time.monotonic()
    in_root("apt-get", "install", "-y", "-q", "--no-install-recommends", "/tmp/" + os.path.basename(PACKAGE))
    check(installed(), "the package did not install")
    after = len(in_root("dpkg-query", "-W", "-f=${Package}\n").stdout.split())
    print("installed with %d packages it pulls in, in %.0f s" % (after - before - 1, time.monotonic() - started))
    return "/tmp/" + os.path.basename(PACKAGE)


class UserSession:
    """An ordinary user of the root with a home, the test's display and a way
    into the test's sound server (an anonymous socket in the root's /tmp)."""

    def __init__(self):
        in_root("useradd", "--create-home", "--shell", "/bin/sh", USER)
        entry = [line.split(":") for line in open(os.path.join(ROOT, "etc/passwd")) if line.startswith(USER + ":")]
        self.uid, self.gid = int(entry[0][2]), int(entry[0][3])
        self.home = "/home/" + USER
        self.runtime = "/tmp/websaver-pkg-runtime"
        os.makedirs(ROOT + self.runtime, mode=0o700)
        os.chown(ROOT + self.runtime, self.uid, self.gid)
        self.log = os.path.join(ROOT + self.runtime, "stderr")
        self.display = Display()
        os.makedirs(os.path.join(ROOT, "tmp/websaver-pulse"), mode=0o755)
        result = run("pactl", "load-module", "module-native-protocol-unix", "auth-anonymous=1",
                     "socket=" + os.path.join(ROOT, "tmp/websaver-pulse/native"))
        self.pulse_module = result.stdout.strip()
        # The engine's sandbox needs user namespaces, which the kernel gives
        # no process inside a chroot.
        self.sandbox = True
        self.sandbox = self.run_as_user("unshare", "--user", "--map-root-user", "true").returncode == 0

    def env(self, **more):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "USER": USER, "LANG": "C.UTF-8",
               "DISPLAY": self.display.name, "XDG_RUNTIME_DIR": self.runtime,
               "PULSE_SERVER": "unix:/tmp/websaver-pulse/native"}
        if not self.sandbox:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        env.update(more)
        return ["%s=%s" % item for item in env.items()]

    def command(self, command, **env):
        return ["chroot", "--userspec=%d:%d" % (self.uid, self.gid), ROOT, "env", "-i", "-C", self.home]\
            + self.env(**env) + list(command)

    def run_as_user(self, *command):
        return subprocess.run(self.command(command), capture_output=True, text=True, timeout=60)

    def start(self, *command, **env):
        """The program in the root as the user (chroot and env hand over to
        it: the process is the program's)."""
        open(self.log, "w").close()
        return subprocess.Popen(self.command(command, **env), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=open(self.log, "a"), start_new_session=True)

    def x(self, *command):
        return subprocess.run(list(command), env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True, timeout=60)

    def stderr(self):
        with open(self.log, errors="replace") as f:
            return f.read()[-3000:]

    def close(self):
        run("pactl", "unload-module", self.pulse_module, check_status=False)
        self.display.close()


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def listen(music, seconds):
    wait_until(lambda: not music.update(), seconds)


class Music:
    """What the recording heard, as it arrives, in windows of a tenth of a
    second: "mp3" where the MP3's notes sound and no chime, "wav" where a
    chime sounds and none of those notes, "" for the rest."""

    WINDOW = Recording.RATE // 10

    def __init__(self, recording):
        self.recording = recording
        self.heard_until = time.monotonic()
        self.pending = []
        self.windows = []

    def update(self):
        now = time.monotonic() - 0.2  # what arrives meanwhile comes with the next update
        self.pending.extend(self.recording.samples(self.heard_until, now))
        self.heard_until = now
        while len(self.pending) >= self.WINDOW:
            part, self.pending = self.pending[:self.WINDOW], self.pending[self.WINDOW:]
            levels = {hertz: strength(part, Recording.RATE, hertz) for hertz in MP3_NOTES + WAV_CHIMES}
            strongest = max(levels.values())
            sounding = [hertz for hertz, level in levels.items() if strongest > 100 and level >= strongest / 5]
            notes = any(hertz in MP3_NOTES for hertz in sounding)
            chimes = any(hertz in WAV_CHIMES for hertz in sounding)
            self.windows.append("mp3" if notes and not chimes else "wav" if chimes and not notes else "")
        return True

    def mp3_before_first_wav(self):
        first = self.windows.index("wav") if "wav" in self.windows else len(self.windows)
        return self.windows[:first].count("mp3")

    def wav_windows(self):
        return self.windows.count("wav")

    def summary(self):
        return "".join({"mp3": "m", "wav": "w", "": "."}[w] for w in self.windows)


def demo_saver_plays(session):
    """The installed demo saver shows a page and plays its music: the MP3
    (21 s) and then the WAV."""
    check(sound_server_runs(), "no sound server")
    pixels = ScreenPixels(session.display.name)
    try:
        with Recording() as recording:
            music = Music(recording)
            show = session.start(DEMO, "/s")
            # The show is pure black until a page paints (the demo's first
            # page is a dark one, so black is told apart exactly).
            shows_a_page = wait_until(lambda: pixels.share(0, 0, 1280, 800, BLACK, tolerance=3) < 0.9, 60)
            black = pixels.share(0, 0, 1280, 800, BLACK, tolerance=3)
            # A few seconds of the WAV heard after a good part of the MP3.
            wait_until(lambda: music.update() and music.mp3_before_first_wav() >= 60 and music.wav_windows() >= 15,
                       75)
            still_running = show.poll() is None
            stop(show)
        check(still_running, "the installed demo saver ended by itself:\n" + session.stderr())
        check(shows_a_page, "the installed demo saver showed no page (%.2f black)\n%s" % (black, session.stderr()))
        check(music.mp3_before_first_wav() >= 60 and music.wav_windows() >= 15,
              "the installed demo saver's MP3 and then its WAV were not heard (m: the MP3, w: the WAV, by tenths "
              "of a second):\n%s\n%s" % (music.summary(), session.stderr()))
    finally:
        pixels.close()


def wav_plays_when_mp3_output_fails(session):
    """libout123 finds its outputs (PulseAudio, ALSA) as modules, in
    MPG123_MODDIR where that is set: in an empty folder it finds none, and
    the MP3 file cannot be played. It is passed over, with one message, and
    the WAV plays; the MP3 is never heard."""
    empty = "/tmp/no-output-modules"
    os.makedirs(ROOT + empty, exist_ok=True)
    with Recording() as recording:
        music = Music(recording)
        show = session.start(DEMO, "/s", MPG123_MODDIR=empty)
        wait_until(lambda: music.update() and music.wav_windows() >= 15, 45)
        # On into the next round of the list, whose MP3 fails again.
        listen(music, 8)
        still_running = show.poll() is None
        stop(show)
    messages = session.stderr()
    check(still_running, "the demo saver without MP3 output ended by itself:\n" + messages)
    check(music.wav_windows() >= 15 and music.windows.count("mp3") < 5,
          "without MP3 output the demo saver did not play its WAV alone (m: the MP3, w: the WAV):\n%s\n%s"
          % (music.summary(), messages))
    check(messages.count("Output device failure") == 1,
          "not one message for the MP3 that could not be played:\n" + messages)


def a_copy_plays_too(session):
    """The demo saver copied into the user's home, its program a copy and no
    link, as a builder's saver is: the copy finds the decoder library where
    the package put it and plays the MP3 music."""
    copy = session.home + "/My Saver"
    in_root("cp", "-rL", os.path.dirname(DEMO), copy)
    in_root("chown", "-R", "%d:%d" % (session.uid, session.gid), copy)
    program = copy + "/" + os.path.basename(DEMO)
    check(os.path.isfile(ROOT + program) and not os.path.islink(ROOT + program), "the copy's program is no copy")
    with Recording() as recording:
        music = Music(recording)
        show = session.start(program, "/s")
        wait_until(lambda: music.update() and music.windows.count("mp3") >= 20, 45)
        still_running = show.poll() is None
        stop(show)
    check(still_running, "a copy of the demo saver ended by itself:\n" + session.stderr())
    check(music.windows.count("mp3") >= 20,
          "a copy of the demo saver played no MP3 music:\n%s\n%s" % (music.summary(), session.stderr()))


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
    modes_are_debians()
    root_holds_a_minimal_system_only()
    package = install()
    files = in_root("dpkg", "-L", "websaver").stdout.split("\n")
    files = [f for f in files if f and f != "/."]
    library_folder = "/usr/lib/%s/websaver" % run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
    for needed in ("/usr/bin/websaver", library_folder + "/libmpegdll.so", "/usr/share/man/man1/websaver.1.gz",
                   DEMO, "/etc/xdg/autostart/websaver-idle.desktop"):
        check(needed in files, "the package lacks " + needed)

    session = UserSession()
    try:
        for step in (demo_saver_plays, wav_plays_when_mp3_output_fails, a_copy_plays_too,
                     settings_dialog_opens_and_closes):
            started = time.monotonic()
            step(session)
            print("passed: %s (%.0f s)" % (step.__name__, time.monotonic() - started))
    finally:
        session.close()

    # Installed over itself, as an upgrade to the same version goes.
    in_root("apt-get", "install", "-y", "-q", "--reinstall", package)
    check(installed(), "the package did not install over itself")
    in_root("apt-get", "purge", "-y", "-q", "websaver")
    check(not installed(), "the package is still installed after purge")
    # Directories the package shares with others (/usr/bin, /etc/xdg) stay.
    left = [f for f in files if os.path.lexists(ROOT + f) and not os.path.isdir(ROOT + f)]
    own_folders = ["/usr/share/websaver", "/usr/share/doc/websaver", library_folder]
    left += [f for f in own_folders if os.path.lexists(ROOT + f)]
    check(not left, "purged, the package left files behind: %s" % left)
    print("passed: the package installs with its own dependencies, runs, plays its music, installs over itself "
          "and purges cleanly")


main()
