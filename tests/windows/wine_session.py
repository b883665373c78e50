"""The Windows program under Wine on the virtual display: its files, settings, window, keys and screen."""

import io
import os
import shutil
import subprocess
import sys
import time

from PIL import Image

# The program under test and the Linux build, as e2e.py is given them.
EXE, LINUX = sys.argv[1], sys.argv[2]
PREFIX = os.environ["WINEPREFIX"]
CAPTION = "Ringtide - from Arlen Voss, Kestrow"
GAMMAS = ["0.67", "1.0", "1.5", "2.2"]
# Where the layout puts things, in client coordinates: the size box, the
# gamma group's items (one column of four below the caption), the buttons
# and the image view.
EDIT = (44, 34)
RADIO = [(24, 64 + 14 + i * 21 + 8) for i in range(4)]
SAVE = (56, 204)
CLOSE = (56, 252)
IMAGE = (120, 8)


def drive_c(*parts):
    return os.path.join(PREFIX, "drive_c", *parts)


def windows_path(path):
    """The Windows name of a file under the prefix's drive C."""
    rel = os.path.relpath(path, drive_c())
    return "C:\\" + rel.replace("/", "\\")


def assert_close(test, actual, wanted, tolerance, where):
    """Equal JSON values, numbers within a tolerance."""
    if isinstance(wanted, dict):
        test.assertEqual(sorted(actual), sorted(wanted), where)
        for key in wanted:
            assert_close(test, actual[key], wanted[key], tolerance, where + "." + key)
    elif isinstance(wanted, list):
        test.assertEqual(len(actual), len(wanted), where)
        for i, (a, w) in enumerate(zip(actual, wanted)):
            assert_close(test, a, w, tolerance, "%s[%d]" % (where, i))
    elif isinstance(wanted, float) and isinstance(actual, (int, float)):
        test.assertAlmostEqual(actual, wanted, delta=tolerance, msg=where)
    else:
        test.assertEqual(actual, wanted, where)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def wait_for(what, condition, timeout=60.0):
    """Polls a condition until it holds; fails naming what was awaited."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def expected(width, height, gamma, fmt="pgm"):
    """The Linux command line's file for a size and gamma."""
    out = run([LINUX, "--size", f"{width}x{height}", "--gamma", gamma, "--format", fmt, "--output", "-"], check=True).stdout
    return out


def expected_rgb(width, height, gamma):
    pgm = expected(width, height, gamma)
    pixels = pgm[len(pgm) - width * height:]
    return Image.frombytes("L", (width, height), pixels).convert("RGB").tobytes()


def screenshot():
    png = run(["import", "-window", "root", "png:-"], check=True).stdout
    return Image.open(io.BytesIO(png)).convert("RGB")


def xdotool(*args):
    return run(["xdotool", *map(str, args)]).stdout.decode().strip()


def key(*keys):
    xdotool("key", "--delay", "60", *keys)


def keyboard_at(window):
    """Waits for a window of the program's to have the keyboard. With no
    window manager, X may leave the focus elsewhere when a window opens or
    closes; it is then given to the window, as a window manager would, and
    the program decides which of its controls gets it."""
    try:
        wait_for("the keyboard to arrive", lambda: xdotool("getwindowfocus") == window, 10)
    except AssertionError:
        xdotool("windowfocus", "--sync", window)
        wait_for("the window to have the keyboard", lambda: xdotool("getwindowfocus") == window)


def dismiss_message_box():
    """Presses Return in the program's message box once it has the keyboard;
    the box's title is the program's name alone, the main window's is longer."""
    keyboard_at(wait_for("the message box's window", lambda: xdotool("search", "--name", "^Ringtide$")).split()[0])
    key("Return")


def debug_text(text):
    """A text as Wine's debug channel writes it: non-ASCII as \\NNNN in hex, backslashes doubled."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.append("\\%04x" % ord(ch))
    return 'L"' + "".join(out) + '"'


def reg_query(key_path):
    """The REG_DWORD values of a key as a dict; None when the key is not there."""
    result = run(["wine", "reg", "query", key_path], env=os.environ)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "REG_DWORD":
            values[parts[0]] = int(parts[2], 16)
    return values


class App:
    """The program started in its folder, its messages boxes logged; ended
    with the test that started it, if it has not ended by then."""

    def __init__(self, test, exe_path, args=()):
        self.folder = os.path.dirname(exe_path)
        self.log_path = os.path.join(os.path.dirname(PREFIX), "msgbox-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "wb")
        env = dict(os.environ, WINEDEBUG="-all,trace+msgbox")
        self.process = subprocess.Popen(["wine", os.path.basename(exe_path), *args], cwd=self.folder, env=env,
                                        stdout=self.log, stderr=self.log)
        test.addCleanup(self.end)
        self.window = wait_for("the window", lambda: xdotool("search", "--name", "^" + CAPTION + "$").split("\n")[0])
        self.origin = None

    def geometry(self):
        out = xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=") for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def locate(self, width, height, gamma):
        """Finds the client area's origin by the pattern the view must show."""
        want = expected_rgb(width, height, gamma)
        first_row = want[:width * 3]

        def find():
            shot = screenshot()
            x0, y0, w, h = self.geometry()
            for y in range(y0, min(y0 + 80, shot.height - height)):
                row = shot.crop((x0, y, x0 + w, y + 1)).tobytes()
                at = row.find(first_row)
                while at >= 0:
                    if at % 3 == 0:
                        x = x0 + at // 3
                        if shot.crop((x, y, x + width, y + height)).tobytes() == want:
                            return (x - x0 - IMAGE[0], y - y0 - IMAGE[1])
                    at = row.find(first_row, at + 1)
            return None

        self.origin = wait_for(f"the first {width} x {height} pattern, gamma {gamma}", find)

    def client(self, point):
        x0, y0, _, _ = self.geometry()
        return x0 + self.origin[0] + point[0], y0 + self.origin[1] + point[1]

    def take_keyboard(self):
        """Clicks the title bar, so that the window has the keyboard."""
        x0, y0, w, _ = self.geometry()
        xdotool("mousemove", x0 + w // 2, y0 + 8, "click", "1")

    def click(self, point):
        x, y = self.client(point)
        xdotool("mousemove", x, y, "click", "1")

    def shows(self, width, height, gamma, at=IMAGE):
        """True when the view shows the pattern pixel for pixel at its place."""
        want = expected_rgb(width, height, gamma)
        x, y = self.client(at)
        return screenshot().crop((x, y, x + width, y + height)).tobytes() == want

    def wait_shows(self, width, height, gamma):
        wait_for(f"the {width} x {height} pattern with gamma {gamma}", lambda: self.shows(width, height, gamma))

    def message_boxes(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return [line.split(b"MSGBOX_OnInit ", 1)[1].decode(errors="replace").strip()
                    for line in f.read().splitlines() if b"MSGBOX_OnInit" in line]

    def set_size(self, size):
        self.click(EDIT)
        key("End", "shift+Home")
        xdotool("type", "--delay", "60", str(size))

    def close(self):
        self.click(CLOSE)
        wait_for("the program to end", lambda: self.process.poll() is not None, 30)
        self.log.close()

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            wait_for("its window to go", lambda: not xdotool("search", "--name", "^" + CAPTION + "$"), 30)
        self.log.close()


def install(folder, name="Ringtide.exe"):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    shutil.copy(EXE, path)
    return path
