#!/usr/bin/env python3
"""websaver --new, driven by keyboard on a virtual display as a user would:
bad names, addresses, files and folders are answered with their message and
write nothing; a saver made of a loopback page, a local page and an MP3 is a
folder in the user's data folder with the program's link and a settings file
the program reads, and its show asks for the page, plays the music and
shows the local page in its turn; "Use as my screen saver"
writes the autostart entry and takes away only its own; a saver opened again
gets new lists with every other line of its settings kept byte for byte; a
saver there is replaced only when the window's question is answered yes.

Usage: maker_test.py <program>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sound_check  # noqa: E402
from saver_harness import Display, PageServer, ScreenPixels, check, fail, stop  # noqa: E402

PROGRAM = os.path.realpath(sys.argv[1])
NAME = "My Saver $HOME"
WINDOW = "New web saver"
REFUSED = "Not done"
LOCAL_COLOUR = (0x20, 0x40, 0x60)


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


def listing(folder):
    """Every path below folder with its bytes (links as their targets)."""
    result = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                result[path] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                result[path] = open(path, "rb").read()
            else:
                result[path] = "folder"
    return result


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
                          ("example.org", "Not a web address")):
        maker.keys("alt+a")
        maker.answer("Add a web address", address)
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
    check(line == '"%s"  "%s" --root' % (NAME, program), "the line for ~/.xscreensaver is %r" % line)
    check(open(os.path.join(work, "home", ".xscreensaver")).read() == "programs:\n", "~/.xscreensaver was changed")

    # Its screen saver: the autostart entry runs its watcher; off takes only it away.
    entry = os.path.join(work, "config", "autostart", "websaver-idle.desktop")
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
    maker.keys("alt+s")
    maker.no_refusal()
    check(not os.path.exists(entry), "the entry was not removed")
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
    check(sorted(os.listdir(savers)) == sorted([NAME, "Second"]), "left beside the savers: %s" % os.listdir(savers))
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
print("passed: maker")
