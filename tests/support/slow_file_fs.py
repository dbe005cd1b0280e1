#!/usr/bin/python3
"""A regular file that reads slowly, as from a sleeping disk or a slow share.

    slow_file_fs.py SOURCE MOUNTPOINT [--name NAME] [--size BYTES]
                    [--fast BYTES] [--delay SECONDS] [--chunk BYTES]
                    [--open-delay SECONDS] [--trace]

Mounts a read-only FUSE file system on MOUNTPOINT that holds one file, NAME
(SOURCE's name by default): SOURCE's bytes followed by zeros up to --size
bytes. A read that starts in the first --fast bytes is answered at once (up to
there); every other read waits --delay seconds and brings at most --chunk
bytes; with --open-delay, opening the file waits that long first, as on a
share whose server has stopped answering. Reads bypass the page cache, so each one reaches this program and a
second reader waits as the first did. With --trace, each read is written to
stderr: when it came (seconds since the start), its size and offset.

Runs until SIGTERM or SIGINT, then unmounts; the end of the process that
started it sends SIGTERM too, so a test that crashes leaves no mount. Exits
with 77 when FUSE cannot be mounted here (no /dev/fuse, or no permission),
the reason on stderr.
"""

import argparse
import ctypes
import errno
import os
import signal
import stat
import sys
import time

try:
    # Debian's python3-fusepy names the module so; it loads libfuse 2.
    from fusepy import FUSE, FuseOSError, Operations
except (ImportError, OSError) as error:
    sys.exit(f"slow_file_fs: {error} (scripts/deps installs python3-fusepy)")

CANNOT_MOUNT = 77


class SlowFile(Operations):
    use_ns = True

    def __init__(self, source, name, size, fast, delay, chunk, trace, open_delay=0.0):
        with open(source, "rb") as f:
            self.head = f.read()
        self.name = "/" + name
        self.size = max(size, len(self.head))
        self.fast = fast
        self.delay = delay
        self.chunk = chunk
        self.trace = trace
        self.open_delay = open_delay
        self.stamp = time.time_ns()
        self.start = time.monotonic()

    def getattr(self, path, fh=None):
        times = {"st_atime": self.stamp, "st_mtime": self.stamp, "st_ctime": self.stamp}
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o555, st_nlink=2, **times)
        if path == self.name:
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=self.size, **times)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", self.name[1:]]

    def open(self, path, flags):
        if path != self.name:
            raise FuseOSError(errno.ENOENT)
        if flags & os.O_ACCMODE != os.O_RDONLY:
            raise FuseOSError(errno.EROFS)
        if self.open_delay:
            if self.trace:
                print(f"{time.monotonic() - self.start:7.2f} s: open waits", file=sys.stderr, flush=True)
            time.sleep(self.open_delay)
        return 0

    def read(self, path, size, offset, fh):
        if self.trace:
            print(f"{time.monotonic() - self.start:7.2f} s: read {size} at {offset}", file=sys.stderr, flush=True)
        if offset >= self.size:
            return b""
        if offset < self.fast:
            end = min(offset + size, self.fast)
        else:
            time.sleep(self.delay)
            end = offset + min(size, self.chunk)
        end = min(end, self.size)
        data = self.head[offset:end]
        return data + bytes(end - offset - len(data))


def main():
    parser = argparse.ArgumentParser(description="Serves one file slowly over FUSE.")
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    parser.add_argument("--name")
    parser.add_argument("--size", type=int, default=0)
    parser.add_argument("--fast", type=int, default=4096)
    parser.add_argument("--delay", type=float, default=1.0)
    parser.add_argument("--chunk", type=int, default=1 << 20)
    parser.add_argument("--open-delay", type=float, default=0.0)
    parser.add_argument("--trace", action="store_true", help="write each read to stderr")
    args = parser.parse_args()

    parent = os.getppid()
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    if os.getppid() != parent:
        sys.exit("slow_file_fs: the process that started it has gone")

    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as error:
        print(f"slow_file_fs: /dev/fuse: {error.strerror}", file=sys.stderr)
        sys.exit(CANNOT_MOUNT)

    files = SlowFile(args.source, args.name or os.path.basename(args.source), args.size,
                     args.fast, args.delay, args.chunk, args.trace, args.open_delay)
    try:
        # One thread: a read that waits holds back the next request, as on a
        # slow device, and a signal ends the loop once the read in hand is
        # served.
        FUSE(files, args.mountpoint, foreground=True, nothreads=True, ro=True, direct_io=True,
             fsname="slow_file_fs")
    except RuntimeError:
        # libfuse has said why on stderr; at this point nothing was mounted.
        print(f"slow_file_fs: cannot mount {args.mountpoint}", file=sys.stderr)
        sys.exit(CANNOT_MOUNT)


if __name__ == "__main__":
    main()
