"""What the sound server played, for the end-to-end tests: test tunes made
with sox and lame, a recording of the null sink's monitor, its loudness and
the pitches in it."""
import math
import os
import subprocess
import threading
import time


def sound_server_runs():
    return subprocess.call(["pactl", "info"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0


def tone(path, hertz, seconds):
    """A stereo sine tone at half volume; ".mp3" is encoded with lame."""
    wav = path if path.endswith(".wav") else path + ".wav"
    subprocess.check_call(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                           str(seconds), "sine", str(hertz), "vol", "0.5"])
    if wav != path:
        subprocess.check_call(["lame", "--quiet", "-b", "128", wav, path])
        os.remove(wav)


class Recording:
    """Listens to the null sink's monitor while in a with block, and keeps
    what it hears with the time it arrived. The null sink sends nothing while
    it is idle, so a recording file would lose the pauses; arrival times keep
    them, and a stretch in which nothing arrived was silent. A low latency,
    or the recorder raises the sink's latency to seconds and every stream it
    hears sounds late."""

    RATE = 44100

    def __init__(self, env=None):
        self.env = env
        self.chunks = []  # (time.monotonic() of arrival, bytes)

    def __enter__(self):
        self.process = subprocess.Popen(["parec", "-d", "nullsink.monitor", "--latency-msec=20", "--raw",
                                         "--rate=%d" % self.RATE, "--channels=2", "--format=s16le"],
                                        env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        time.sleep(0.5)
        return self

    def _read(self):
        pending = b""
        while True:
            data = os.read(self.process.stdout.fileno(), 8192)
            if not data:
                return
            pending += data
            whole = len(pending) - len(pending) % 4  # whole stereo frames
            self.chunks.append((time.monotonic(), pending[:whole]))
            pending = pending[whole:]

    def __exit__(self, *exc):
        self.process.send_signal(2)
        self.process.wait()
        self.reader.join(timeout=5)

    def samples(self, start, end):
        """The first channel's samples that arrived between two times
        (time.monotonic())."""
        data = b"".join(chunk for stamp, chunk in list(self.chunks) if start <= stamp < end)
        return memoryview(data).cast("h")[::2]

    def loudness(self, start, end):
        """The mean absolute sample between two times; 0 when nothing came."""
        samples = self.samples(start, end)
        return sum(abs(s) for s in samples) / max(1, len(samples))

    def pitches(self, start, end, candidates, window=0.1):
        """For each window of what arrived between two times, the candidate
        frequencies that sound in it with at least a fifth of the strongest
        one's amplitude (none in a silent window)."""
        samples = self.samples(start, end)
        size = int(self.RATE * window)
        found = []
        for offset in range(0, len(samples) - size + 1, size):
            part = samples[offset:offset + size]
            levels = {hertz: strength(part, self.RATE, hertz) for hertz in candidates}
            strongest = max(levels.values())
            found.append(sorted(h for h, level in levels.items() if strongest > 100 and level >= strongest / 5))
        return found


def strength(samples, rate, hertz):
    """The amplitude of one frequency in the samples (Goertzel)."""
    coefficient = 2 * math.cos(2 * math.pi * hertz / rate)
    previous = before = 0.0
    for sample in samples:
        previous, before = sample + coefficient * previous - before, previous
    power = previous * previous + before * before - coefficient * previous * before
    return 2 * math.sqrt(max(0.0, power)) / max(1, len(samples))
