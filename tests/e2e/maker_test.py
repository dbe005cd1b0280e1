#!/usr/bin/env python3
"""websaver --new, driven by keyboard on a virtual display as a user would.

window: bad names, addresses, files and folders are answered with their
message and write nothing (an address with "**", a music file whose name
holds line breaks, a music folder longer than the show reads); a saver made
of a loopback page, a local page and an MP3 is a folder in the user's data
folder with the program's link and a settings file the program reads, and
its show asks for the page, plays the music and shows the local page in its
turn; where ~/.xscreensaver is the user's, "Use as my screen saver" shows
the line for it and writes no autostart entry, elsewhere it writes one that
GLib reads, and turned off it leaves that entry hidden; a saver opened again
gets new lists with every other line of its settings kept byte for byte; a
saver there is replaced only when the window's question is answered yes,
keeping the files the user put in its folder; what a killed Make left is
cleared by the next.

lines: savers whose names hold what shells and desktop entries treat
specially: the line for ~/.xscreensaver runs the exact program, through
sh and through the real xscreensaver (as an ordinary user; needs root to
make one), and GLib reads the autostart entry with the name and the path
as they are.

Usage: maker_test.py <program> [window|lines]
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sound_check  # noqa: E402
from desktop_session import Skip, end_user_processes, give_to, run, test_user  # noqa: E402
from saver_harness import Display, PageServer, ScreenPixels, check, fail, listing, run_scenario, stop  # noqa: E402

PROGRAM = os.path.realpath(sys.argv[1])
NAME = "My Saver $HOME"
WINDOW = "New web saver"
REFUSED = "Not done"
LOCAL_COLOUR = (0x20, 0x40, 0x60)
# The room of a section's key listing as the show reads it (each name with
# a zero byte after it, one more at the end).
LISTING_BYTES = 16384
# GLib's reading of a desktop entry, in the system's Python, whose GObject
# bindings are the distribution's.
GLIB_READS = """
import json, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
try:
    entry = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
except TypeError:  # the bindings' word for a refused file
    entry = None
if entry is None:
    print(json.dumps(None))
else:
    print(json.dumps({"name": entry.get_name(), "hidden": entry.get_is_hidden(),
                      # the arguments as a launch gives them: "%%" is "%" there
                      "argv": GLib.shell_parse_argv(entry.get_commandline().replace("%%", "%"))[1]}))
"""


def read_section(path, section):
    """A section's (key, value) pairs in file order, read as the program
    reads them: the first section of the name, blanks dropped, comments and
    lines without "=" passed over."""
    pairs, inside, seen = [], False, False
    for line in open(path, "rb").read().decode("utf-8").splitlines():
        text = line.strip()
        if text.startswith("[") and "]" in text:
            name = text[1:text.index("]")].strip()
            inside = not seen and name.lower() == section.lower()
            seen = seen or inside
            continue
        if inside and text and not text.startswith(";") and "=" in text:
            key, _, value = text.partition("=")
            pairs.append((key.strip(), value.strip()))
    return pairs


def items(path, section):
    return [(key.replace("**", "="), value) for key, value in read_section(path, section)]


def exec_argument(value):
    """The first argument of a desktop entry's Exec value: the string key's
    escapes first, then the quoting of the argument."""
    unescaped = value.replace("\\\\", "\x00").replace("\x00", "\\")
    check(unescaped.startswith('"'), "Exec does not begin with a quoted argument: %r" % value)
    argument, i = "", 1
    while unescaped[i] != '"':
        if unescaped[i] == "\\":
            i += 1
        argument += unescaped[i]
        i += 1
    return argument.replace("%%", "%"), unescaped[i + 1:]


class Maker:
    """websaver --new with a home and XDG folders of its own."""

    def __init__(self, display, work, data_home):
        self.display = display
        self.work = work
        self.env = dict(os.environ)
        self.env.update({"DISPLAY": display.name, "HOME": os.path.join(work, "home"),
                         "XDG_DATA_HOME": data_home, "XDG_CONFIG_HOME": os.path.join(work, "config"),
                         "XDG_RUNTIME_DIR": os.path.join(work, "runtime")})
        if os.getuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        sound_runtime = os.environ.get("XDG_RUNTIME_DIR", "")
        if sound_runtime and "PULSE_SERVER" not in self.env:
            self.env["PULSE_SERVER"] = "unix:" + os.path.join(sound_runtime, "pulse", "native")
        self.stderr_path = os.path.join(work, "maker-stderr-%d.txt" % time.monotonic_ns())
        self.process = subprocess.Popen([PROGRAM, "--new"], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "w"))
        self.window = self.wait_for(WINDOW)

    def x(self, *command):
        return subprocess.run(list(command), env=self.env, capture_output=True, text=True).stdout

    def find(self, title):
        found = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title).split()
        return found[0] if found else None

    def wait_for(self, title, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            window = self.find(title)
            if window:
                self.x("xdotool", "windowfocus", "--sync", window)
                time.sleep(0.3)
                return window
            check(self.process.poll() is None, "the maker ended early: " + self.stderr())
            time.sleep(0.1)
        fail("no window titled %r appeared" % title)

    def wait_gone(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.find(title):
                return
            time.sleep(0.1)
        fail("the window titled %r did not close" % title)

    def keys(self, *keys, window=None):
        self.x("xdotool", "windowfocus", "--sync", window or self.window)
        self.x("xdotool", "key", "--clearmodifiers", *keys)
        time.sleep(0.2)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "20", text)
        time.sleep(0.2)

    def set_name(self, name):
        self.keys("alt+n", "ctrl+a", "BackSpace")
        if name:
            self.type(name)

    def answer(self, title, text):
        """Fills the one field of the dialog titled title and accepts it."""
        dialog = self.wait_for(title)
        self.keys("ctrl+a", window=dialog)
        self.type(text)
        self.keys("Return", window=dialog)
        self.wait_gone(title)

    def refused(self, said):
        """The box that says why, with said in its message; closed."""
        box = self.wait_for(REFUSED)
        deadline = time.monotonic() + 5
        while said not in self.stderr() and time.monotonic() < deadline:
            time.sleep(0.1)
        check(said in self.stderr(), "the message does not say %r: %s" % (said, self.stderr()))
        self.keys("Return", window=box)
        self.wait_gone(REFUSED)

    def no_refusal(self):
        time.sleep(0.5)
        check(not self.find(REFUSED), "the window refused: " + self.stderr())

    def stderr(self):
        return open(self.stderr_path).read()

    def close(self):
        stop(self.process)


def read_by_glib(path):
    """The entry as GLib reads it: its name, whether it is hidden, its
    command's arguments; None where GLib refuses the file."""
    result = subprocess.run(["/usr/bin/python3", "-c", GLIB_READS, path], capture_output=True, text=True)
    check(result.returncode == 0, "GLib's reading failed: %s" % result.stderr)
    return json.loads(result.stdout)


def items_the_show_reads(keys):
    """How many of a section's keys the show's listing holds."""
    used, count = 1, 0
    for key in keys:
        if used + len(key.encode()) + 1 > LISTING_BYTES:
            break
        used += len(key.encode()) + 1
        count += 1
    return count


def as_xscreensaver_runs(line):
    """(name, command for /bin/sh) of a line of ~/.xscreensaver's programs:
    list, read as xscreensaver reads it: the file's escapes ("\\n", "\\r",
    "\\t", any other "\\x" for x), the entry's optional "-", "visual:" and
    "name", then the command, with "exec " put after its first words that
    hold "="."""
    text, i = "", 0
    while i < len(line):
        if line[i] == "\\" and i + 1 < len(line):
            i += 1
            text += {"n": "\n", "r": "\r", "t": "\t"}.get(line[i], line[i])
        else:
            text += line[i]
        i += 1
    check("\n" not in text, "the line is two entries: %r" % line)
    text = text.lstrip(" \t")
    check(not text.startswith("-"), "the line turns its entry off: %r" % line)
    word = re.match(r'[^:" \t]*', text).group(0)
    check(not text[len(word):].startswith(":"), "the line begins with a visual: %r" % line)
    check(text.startswith('"'), "the line has no name first: %r" % line)
    name, _, command = text[1:].partition('"')
    command = command.lstrip(" \t")
    after, equals, i = 0, False, 0
    while i < len(command):
        if command[i] == "=":
            equals = True
        elif command[i] == " ":
            if not equals:
                break
            while i < len(command) and command[i] in " \t":
                i += 1
            after, equals = i, False
            continue
        i += 1
    return name, command[:after] + "exec " + command[after:]


def recording_program(path, record):
    """A harmless program at path, in place of the saver's link: it writes
    how it was started ($0 and its arguments) to record, then waits while
    $HOLD is set (as xscreensaver's screen savers run until it ends them)."""
    os.remove(path)
    with open(path, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$0\" \"$@\" > '%s'\n"
                "if [ -n \"$HOLD\" ]; then exec sleep 60; fi\n" % record)
    os.chmod(path, 0o755)


def window():
    display = Display()
    work = tempfile.mkdtemp(prefix="websaver-maker-")
    makers = []
    server = None
    try:
        for folder in ("home", "runtime", "content", "config/autostart"):
            os.makedirs(os.path.join(work, folder), mode=0o700)
        server = PageServer(os.path.join(work, "content"))
        data = os.path.join(work, "data")
        savers = os.path.join(data, "websaver", "savers")
        local_page = os.path.join(work, "content", "local page.html")
        with open(local_page, "w") as f:
            f.write("<html><body style='background:#204060'>local</body></html>")
        song = os.path.join(work, "content", "song.mp3")
        sound_check.tone(song, 440, 2)
        # xscreensaver is the user's: the window shows the line for its settings.
        open(os.path.join(work, "home", ".xscreensaver"), "w").write("programs:\n")
        other_entry = os.path.join(work, "config", "autostart", "other.desktop")
        with open(other_entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nExec=true\n")

        maker = Maker(display, work, data)
        makers.append(maker)

        # Names that cannot name a saver, each answered, nothing written.
        for name, said in (("", "needs a name"), ("a/b", '"/"'), (".hidden", '"."'), ("x" * 101, "too long")):
            maker.set_name(name)
            maker.keys("alt+m")
            maker.refused(said)
        # Addresses that are none, each answered, nothing added.
        for address, said in (("ftp://example.org/", "Not a web address"), ("http://", "no host"),
                              ("example.org", "Not a web address"),
                              # "**" stands for "=" in the settings file: it would come back as "=".
                              (server.url("/page?a**b"), '"**"')):
            maker.keys("alt+a")
            maker.answer("Add a web address", address)
            maker.refused(said)
        # A music file whose name holds line breaks (a "[Web]" line of its
        # own in the settings file), named in the message; and a folder of
        # more music files than the show reads, with how many it reads.
        odd = os.path.join(work, "content", "odd")
        os.makedirs(odd)
        for name in ("a.mp3", "song\n[Web]\nx.mp3"):
            open(os.path.join(odd, name), "w").close()
        many = os.path.join(work, "content", "A music folder of four hundred songs")
        os.makedirs(many)
        names = ["%03d %s.mp3" % (i, "Song with a name of some length") for i in range(400)]
        for name in names:
            open(os.path.join(many, name), "w").close()
        fit = items_the_show_reads(os.path.join(many, name) for name in names)
        check(fit < 400, "the test's folder fits the show's listing")
        for folder, said in ((odd, os.path.join(odd, "song\\n[Web]\\nx.mp3")),
                             (many, "only the first %d of these 400" % fit)):
            maker.keys("alt+l")
            maker.answer("Add a music folder", folder)
            maker.refused(said)
        check(not os.path.exists(savers) or not os.listdir(savers), "a refused make wrote: %s" % listing(data))

        # The saver: a loopback page, a local page, an MP3.
        maker.set_name(NAME)
        maker.keys("alt+a")
        maker.answer("Add a web address", server.url("/page/first?a=1"))
        maker.no_refusal()
        maker.keys("alt+p")
        maker.answer("Add a page file", local_page)
        maker.keys("alt+i")
        maker.answer("Add music files", song)
        maker.no_refusal()
        # Sign in: no sign-in window of a saver not made yet.
        maker.keys("alt+g")
        maker.refused("Make the saver first")
        maker.keys("alt+m")
        maker.no_refusal()

        folder = os.path.join(savers, NAME)
        program = os.path.join(folder, NAME)
        settings = program + ".002"
        deadline = time.monotonic() + 10
        while not os.path.exists(settings) and time.monotonic() < deadline:
            time.sleep(0.1)
        check(sorted(os.listdir(savers)) == [NAME], "the savers folder holds %s" % os.listdir(savers))
        check(sorted(os.listdir(folder)) == sorted([NAME, NAME + ".002"]), "the saver holds %s" % os.listdir(folder))
        check(os.path.islink(program) and os.readlink(program) == PROGRAM,
              "the program is no link to %s: %r" % (PROGRAM, os.path.islink(program) and os.readlink(program)))
        check(items(settings, "Web") == [(server.url("/page/first?a=1"), "1"), (local_page, "1")],
              "the pages read back as %s" % items(settings, "Web"))
        check(items(settings, "Music") == [(song, "1")], "the music reads back as %s" % items(settings, "Music"))
        set_keys = dict(read_section(settings, "Set"))
        check(set_keys.get("ScrName") == NAME, "ScrName is %r" % set_keys.get("ScrName"))
        for key, value in (("WebInterval", "12"), ("WebMaxInterval", "20"), ("PlayMusic", "1"), ("MouseMove", "1")):
            check(set_keys.get(key) == value, "[Set] %s is %r, not the demo's %s" % (key, set_keys.get(key), value))
        check(b"\r\n" in open(settings, "rb").read(), "the settings file has no CR LF line ends")

        # The saver made runs: its show asks for the loopback page and shows.
        show_env = dict(maker.env)
        show_env["XDG_RUNTIME_DIR"] = os.path.join(work, "show-runtime")
        os.makedirs(show_env["XDG_RUNTIME_DIR"], mode=0o700)
        show = subprocess.Popen([program, "/s"], env=show_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(work, "show-stderr.txt"), "w"), start_new_session=True)
        pixels = ScreenPixels(display.name)
        try:
            with sound_check.Recording() as recording:
                deadline = time.monotonic() + 40
                while time.monotonic() < deadline and not server.paths("/page/first"):
                    check(show.poll() is None, "the saver's show ended early: %s"
                          % open(os.path.join(work, "show-stderr.txt")).read())
                    time.sleep(0.2)
                check(server.paths("/page/first"), "the saver's show did not ask for its page")
                check(maker.find("WebFullscreenForm"), "the saver's show has no window")
                # Its music plays (the MP3 loops, as the demo's settings say).
                time.sleep(3)
                heard = recording.loudness(time.monotonic() - 2.5, time.monotonic() - 0.5)
            check(heard > 1000, "the saver's music was not heard (level %.0f)" % heard)
            # Then the local page, in its turn (the demo's 12 s after the first).
            deadline = time.monotonic() + 40
            while time.monotonic() < deadline and pixels.share(0, 0, 1280, 800, LOCAL_COLOUR, tolerance=12) < 0.9:
                time.sleep(0.3)
            check(pixels.share(0, 0, 1280, 800, LOCAL_COLOUR, tolerance=12) >= 0.9,
                  "the saver's second page, the local one, did not show after the first")
        finally:
            pixels.close()
            stop(show, timeout=10)

        # Sign in opens the saver's sign-in window at the page chosen in the
        # list (the local page, added last), as a process of its own.
        maker.keys("alt+g")
        maker.no_refusal()
        sign_in_title = "Sign in – " + NAME.replace("$", "\\$")
        sign_in = maker.wait_for(sign_in_title, timeout=40)
        pixels = ScreenPixels(display.name)
        try:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and pixels.share(0, 0, 1280, 800, LOCAL_COLOUR, tolerance=12) < 0.3:
                time.sleep(0.3)
            check(pixels.share(0, 0, 1280, 800, LOCAL_COLOUR, tolerance=12) >= 0.3,
                  "the sign-in window did not show the page chosen")
        finally:
            pixels.close()
        pid = int(maker.x("xdotool", "getwindowpid", sign_in).strip())
        os.kill(pid, signal.SIGTERM)
        maker.wait_gone(sign_in_title, timeout=20)

        # Preview starts the show at once, as a process of its own.
        asked = len(server.paths("/page/first"))
        maker.keys("alt+v")
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and not (len(server.paths("/page/first")) > asked
                                                   and maker.find("WebFullscreenForm")):
            time.sleep(0.2)
        check(len(server.paths("/page/first")) > asked, "Preview did not start the show: no page asked for")
        shown = maker.wait_for("WebFullscreenForm")
        maker.keys("Escape", window=shown)
        maker.wait_gone("WebFullscreenForm", timeout=20)

        # The line for ~/.xscreensaver, as the README gives it, to copy.
        maker.keys("alt+x", "ctrl+a", "ctrl+c")
        line = maker.x("xclip", "-o", "-selection", "clipboard")
        shown, command = as_xscreensaver_runs(line)
        path = run(["/bin/sh", "-c", "printf %s " + command[len("exec "):-len(" --root")]]).stdout
        check(shown == NAME and command.endswith(" --root") and path == program,
              "the line for ~/.xscreensaver is %r, naming %r" % (line, path))
        check(open(os.path.join(work, "home", ".xscreensaver")).read() == "programs:\n", "~/.xscreensaver was changed")

        # Its screen saver where ~/.xscreensaver is the user's: the line, and
        # no autostart entry, as both would start a show.
        entry = os.path.join(work, "config", "autostart", "websaver-idle.desktop")
        maker.keys("alt+s")
        maker.no_refusal()
        time.sleep(0.5)
        check(not os.path.exists(entry), "an autostart entry was written beside xscreensaver")
        os.remove(os.path.join(work, "home", ".xscreensaver"))

        # Elsewhere the autostart entry runs its watcher; off, it stays hidden.
        maker.keys("alt+s")
        maker.no_refusal()
        check(os.path.exists(entry), "no autostart entry was written")
        lines = open(entry).read().splitlines()
        exec_lines = [line[5:] for line in lines if line.startswith("Exec=")]
        check(len(exec_lines) == 1, "the entry has no one Exec: %s" % lines)
        argument, rest = exec_argument(exec_lines[0])
        check(argument == program and rest == " --idle", "Exec runs %r%s, not %r --idle" % (argument, rest, program))
        check("X-Websaver-Made-By=websaver --new" in lines, "the entry has no mark: %s" % lines)
        for key in ("Type=Application", "NoDisplay=true", "X-GNOME-Autostart-Phase=Applications"):
            check(key in lines, "the entry lacks %s" % key)
        read = read_by_glib(entry)
        check(read == {"name": NAME + " idle watcher", "hidden": False, "argv": [program, "--idle"]},
              "GLib reads the entry as %s" % read)
        maker.keys("alt+s")
        maker.no_refusal()
        read = read_by_glib(entry)
        check(read is not None and read["hidden"], "the entry turned off is not hidden to GLib: %s" % read)
        check(os.path.exists(other_entry), "another autostart entry was removed")
        # An entry of the user's own is left alone, and the window says so.
        own = "[Desktop Entry]\nType=Application\nExec=/usr/bin/mine --idle\n"
        with open(entry, "w") as f:
            f.write(own)
        maker.keys("alt+s")
        maker.refused("of your own")
        check(open(entry).read() == own, "the user's own entry was changed")
        os.remove(entry)

        # A file gone before Make: answered, nothing written.
        gone = os.path.join(work, "content", "gone.html")
        open(gone, "w").write("<p>")
        maker.set_name("Third")
        maker.keys("alt+p")
        maker.answer("Add a page file", gone)
        os.remove(gone)
        before = listing(data)
        maker.keys("alt+m")
        maker.refused("does not exist")
        check(listing(data) == before, "a refused make changed the data folder")

        # Opened again: new lists, every other line as it was.
        head = (b"; made by hand\r\n[Set]\r\nScrName=" + NAME.encode() + b"\r\nWebInterval = 0x1E ; thirty\r\n"
                b"Mine=kept   \r\n\r\n[Caption]\r\nForceHide=0\r\n\r\n")
        tail = b"\r\n[Other]\r\nx=1\r\n;end"
        with open(settings, "wb") as f:
            f.write(head + b"[Music]\r\n" + song.encode() + b"=1\r\n\r\n[Web]\r\n"
                    + server.url("/page/first?a**1").encode() + b"=1\r\n" + local_page.encode() + b"=0\r\n" + tail)
        maker.keys("alt+o")
        dialog = maker.wait_for("Open a saver")
        maker.keys("Return", window=dialog)
        maker.wait_gone("Open a saver")
        maker.keys("alt+a")
        maker.answer("Add a web address", server.url("/page/second"))
        maker.keys("alt+u")  # above the local page
        maker.keys("alt+m")
        maker.no_refusal()
        expected = (head + b"[Music]\r\n" + song.encode() + b"=1\r\n\r\n[Web]\r\n"
                    + server.url("/page/first?a**1").encode() + b"=1\r\n" + server.url("/page/second").encode()
                    + b"=1\r\n" + local_page.encode() + b"=0\r\n" + tail)
        deadline = time.monotonic() + 10
        while open(settings, "rb").read() != expected and time.monotonic() < deadline:
            time.sleep(0.1)
        check(open(settings, "rb").read() == expected, "the settings file became\n%r\nnot\n%r"
              % (open(settings, "rb").read(), expected))

        # A saver there is replaced only when the question is answered yes.
        maker.set_name("Second")
        maker.keys("alt+m")
        maker.no_refusal()
        check(os.path.exists(os.path.join(savers, "Second", "Second.002")), "the second saver was not made")
        # What a Make killed on its way leaves: cleared by the next Make.
        left = os.path.join(savers, ".Killed.new-Ab12Cd")
        os.makedirs(left)
        os.symlink(PROGRAM, os.path.join(left, "Killed"))
        open(os.path.join(left, "Killed.002"), "w").write("[Set]\r\n")
        maker.set_name("Third")
        maker.keys("alt+m")
        maker.no_refusal()
        check(sorted(os.listdir(savers)) == sorted([NAME, "Second", "Third"]),
              "a Make left beside the savers: %s" % os.listdir(savers))
        # A page and a music folder the user put into the saver's folder.
        mine = {os.path.join(folder, "mine.html"): b"<p>mine", os.path.join(folder, "Music", "own.mp3"): b"ID3"}
        os.makedirs(os.path.join(folder, "Music"))
        for path, data in mine.items():
            open(path, "wb").write(data)
        maker.set_name(NAME)
        kept = listing(folder)
        maker.keys("alt+m")
        question = maker.wait_for("Replace the saver\\?")
        maker.keys("Escape", window=question)
        maker.wait_gone("Replace the saver\\?")
        check(listing(folder) == kept, "the saver changed though the answer was no")
        maker.keys("alt+m")
        question = maker.wait_for("Replace the saver\\?")
        maker.keys("alt+y", window=question)
        maker.wait_gone("Replace the saver\\?")
        maker.no_refusal()
        deadline = time.monotonic() + 10
        while b"Mine=kept" in open(settings, "rb").read() and time.monotonic() < deadline:
            time.sleep(0.1)
        check(b"Mine=kept" not in open(settings, "rb").read(), "the saver was not replaced")
        check(sorted(os.listdir(savers)) == sorted([NAME, "Second", "Third"]),
              "left beside the savers: %s" % os.listdir(savers))
        check(sorted(os.listdir(folder)) == sorted([NAME, NAME + ".002", "mine.html", "Music"]),
              "the replaced saver holds %s" % os.listdir(folder))
        for path, data in mine.items():
            check(open(path, "rb").read() == data, "the user's %s was not kept" % path)
        maker.close()

        # A data folder that cannot be written: answered, nothing written.
        blocked = os.path.join(work, "blocked")
        open(blocked, "w").close()
        maker = Maker(display, work, os.path.join(blocked, "data"))
        makers.append(maker)
        maker.set_name("Blocked")
        maker.keys("alt+m")
        maker.refused("Not a folder")
        check(os.path.isfile(blocked) and os.path.getsize(blocked) == 0, "the blocked path was written")
    finally:
        for maker in makers:
            stop(maker.process)
        if server:
            server.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


# Names that shells, xscreensaver's settings file and desktop entries treat
# specially: a backslash (with "n" after it: a line break to
# ~/.xscreensaver), quotes, a backtick and $( ) that would run commands, ";",
# "=" in the first word, which xscreensaver takes for a variable, and "%",
# which a desktop entry's Exec writes as "%%" (GLib looks for the program by
# that text before it reads it).
HOSTILE_NAMES = ['Q\\Z "q" `touch bq`; touch sc', "a=b $(touch dl) 'x' \\n 100%"]


def lines():
    display = Display()
    work = tempfile.mkdtemp(prefix="websaver-maker-lines-")
    os.chmod(work, 0o755)  # the user who runs xscreensaver reaches the savers
    maker = daemon = None
    user = None
    try:
        for folder in ("home", "runtime", "config/autostart", "cwd", "records"):
            os.makedirs(os.path.join(work, folder), mode=0o755)
        data = os.path.join(work, "data")
        savers = os.path.join(data, "websaver", "savers")
        xscreensaver_settings = os.path.join(work, "home", ".xscreensaver")
        open(xscreensaver_settings, "w").write("programs:\n")
        entry = os.path.join(work, "config", "autostart", "websaver-idle.desktop")
        maker = Maker(display, work, data)
        made = []
        for name in HOSTILE_NAMES:
            maker.set_name(name)
            maker.keys("alt+m")
            maker.no_refusal()
            program = os.path.join(savers, name, name)
            deadline = time.monotonic() + 10
            while not os.path.exists(program + ".002") and time.monotonic() < deadline:
                time.sleep(0.1)
            check(os.path.islink(program) and os.readlink(program) == PROGRAM, "no saver at %r" % program)
            maker.keys("alt+x", "ctrl+a", "ctrl+c")
            line = maker.x("xclip", "-o", "-selection", "clipboard")
            shown, command = as_xscreensaver_runs(line)
            check(shown == name.replace('"', "'").replace("\\", "/"), "xscreensaver would call %r %r" % (name, shown))
            syntax = run(["/bin/sh", "-n", "-c", command])
            check(syntax.returncode == 0, "sh -n finds %r wrong: %s" % (command, syntax.stderr))
            # GLib reads the autostart entry with the name and the path as they are.
            os.remove(xscreensaver_settings)
            maker.keys("alt+s")
            maker.no_refusal()
            read = read_by_glib(entry)
            check(read is not None and read["name"] == name + " idle watcher" and not read["hidden"]
                  and read["argv"][-2:] == [program, "--idle"] and read["argv"][:-2] in ([], ["env"]),
                  "GLib reads the entry of %r as %s" % (name, read))
            maker.keys("alt+s")
            maker.no_refusal()
            open(xscreensaver_settings, "w").write("programs:\n")
            made.append((program, line, command))
        maker.close()

        # The line's command through /bin/sh: the exact program, and nothing else.
        cwd = os.path.join(work, "cwd")
        for index, (program, line, command) in enumerate(made):
            record = os.path.join(work, "records", "sh-%d" % index)
            recording_program(program, record)
            subprocess.run(["/bin/sh", "-c", command], cwd=cwd, timeout=20)
            check(os.path.exists(record) and open(record).read() == program + "\n--root\n",
                  "sh ran %r for %r" % (os.path.exists(record) and open(record).read(), line))
            check(os.listdir(cwd) == [], "the line ran more than the program: %s" % os.listdir(cwd))

        # The real xscreensaver, as an ordinary user, with the lines in its
        # programs: list, each chosen in its turn.
        try:
            user = test_user()
        except Skip as reason:
            print("note: not run by xscreensaver (%s)" % reason)
            return
        end_user_processes(user)
        for folder in ("cwd", "records"):
            give_to(user, os.path.join(work, folder))
        preferences = os.path.join(user.pw_dir, ".xscreensaver")
        with open(preferences, "w") as f:
            f.write("timeout: 0:30:00\ncycle: 0:00:00\nlock: False\nsplash: False\nfade: False\nunfade: False\n"
                    "dpmsEnabled: False\nmode: one\nselected: 0\nnice: 0\nprograms: \\\n"
                    + " \\n\\\n".join(line for _, line, _ in made) + "\n")
        give_to(user, preferences)
        runtime = os.path.join(work, "user-runtime")
        os.makedirs(runtime, mode=0o700)
        give_to(user, runtime)
        display_env = dict(os.environ, DISPLAY=display.name)
        run(["xhost", "+SI:localuser:" + user.pw_name], env=display_env)
        env = {"HOME": user.pw_dir, "USER": user.pw_name, "LOGNAME": user.pw_name, "HOLD": "1",
               "PATH": "/usr/local/bin:/usr/bin:/bin", "DISPLAY": display.name, "XDG_RUNTIME_DIR": runtime}

        def as_user(*command):
            return ["runuser", "-u", user.pw_name, "--", "env", "-i"] + \
                ["%s=%s" % item for item in env.items()] + list(command)

        def start_xscreensaver(log_name):
            """The daemon as the user, ended by the test's end whatever happens."""
            nonlocal daemon
            log = open(os.path.join(work, log_name), "w")
            daemon = subprocess.Popen(as_user("xscreensaver", "-no-splash", "-verbose"), cwd=cwd, stdout=log,
                                      stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 20
            while run(as_user("xscreensaver-command", "-version"), cwd="/").returncode != 0:
                check(time.monotonic() < deadline and daemon.poll() is None,
                      "xscreensaver did not start: " + open(log.name).read()[-2000:])
                time.sleep(0.2)
            return log

        def each_line_runs_its_program(records, log, how):
            for index, (program, line, _) in enumerate(made):
                record = os.path.join(work, "records", "%s-%d" % (records, index))
                recording_program(program, record)
                check(run(as_user("xscreensaver-command", "-select", str(index + 1)), cwd="/").returncode == 0,
                      "xscreensaver-command -select failed")
                deadline = time.monotonic() + 20
                while not os.path.exists(record) and time.monotonic() < deadline:
                    time.sleep(0.2)
                ran = os.path.exists(record) and open(record).read()
                check(ran == program + "\n--root\n", "xscreensaver ran %r for the line %r%s; log:\n%s"
                      % (ran, line, how, open(log.name).read()[-3000:]))
            check(os.listdir(cwd) == [], "xscreensaver ran more than the program: %s" % os.listdir(cwd))

        log = start_xscreensaver("xscreensaver.log")
        each_line_runs_its_program("xscreensaver", log, "")

        # xscreensaver's settings program writes the file again when a
        # choice changes (here, the program chosen), without the list's
        # escapes and with long lines wrapped at blanks, quoted or not: the
        # lines still run their programs after that.
        stop(daemon)
        daemon = None
        end_user_processes(user)
        before = open(preferences).read()
        settings_log = open(os.path.join(work, "xscreensaver-settings.log"), "w")
        settings_program = subprocess.Popen(as_user("xscreensaver-settings"), cwd=cwd, stdout=settings_log,
                                            stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 40
        while open(preferences).read() == before:
            check(time.monotonic() < deadline and settings_program.poll() is None,
                  "xscreensaver-settings did not write ~/.xscreensaver: " + open(settings_log.name).read()[-2000:])
            windows = run(["xdotool", "search", "--onlyvisible", "--name", "XScreenSaver"], env=display_env).stdout
            if windows.split():
                run(["xdotool", "windowfocus", "--sync", windows.split()[0]], env=display_env)
                run(["xdotool", "key", "Down"], env=display_env)
            time.sleep(1)
        stop(settings_program)
        end_user_processes(user)
        rewritten = open(preferences).read()
        check("xscreensaver-settings" in rewritten, "~/.xscreensaver was written by another: %s" % rewritten[:300])
        print("~/.xscreensaver as xscreensaver-settings wrote it:\n"
              + rewritten[rewritten.index("programs:"):][:1200])
        log = start_xscreensaver("xscreensaver-again.log")
        each_line_runs_its_program("again", log, " as rewritten")
    finally:
        if maker:
            stop(maker.process)
        if daemon:
            stop(daemon)
        if user:
            end_user_processes(user)
            if os.path.exists(os.path.join(user.pw_dir, ".xscreensaver")):
                os.remove(os.path.join(user.pw_dir, ".xscreensaver"))
        display.close()
        shutil.rmtree(work, ignore_errors=True)


run_scenario({"window": window, "lines": lines}, sys.argv[2] if len(sys.argv) > 2 else "window")
