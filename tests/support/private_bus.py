"""A D-Bus daemon of a test's own (the session bus's configuration), for the
desktop services a test runs or stands in for."""
import subprocess


class PrivateBus:
    def __init__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("the bus daemon gave no address")

    def close(self):
        self.process.kill()
        self.process.wait()
