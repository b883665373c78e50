#!/usr/bin/python3
"""End to end: the Windows program under Wine on a virtual X display, as a person uses it.

Usage: e2e.py RINGTIDE_EXE LINUX_RINGTIDE
Runs with WINEPREFIX (a fresh prefix), DISPLAY (a virtual screen of
1600 x 1200) and HOME set by scripts/test-windows.sh. The Linux build's
command line, whose output its own tests check against the pattern's
definition, gives the expected pixels and files.
"""

import concurrent.futures
import io
import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import zlib

from PIL import Image, ImageChops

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


class CommandLine(unittest.TestCase):
    """The command line writes the same bytes as the Linux build's."""

    def test_files_equal_the_linux_builds(self):
        folder = drive_c("cli")
        exe = install(folder)
        sizes = ["5", "6", "7", "1024", "7x5", "1920x1080", "1080x1920"]
        cases = [(size, gamma, fmt) for size in sizes for gamma in GAMMAS + ["none"] for fmt in ["bmp", "png", "pgm"]]

        def render(case):
            size, gamma, fmt = case
            name = "zone-%s-%s.%s" % case
            result = run(["wine", exe, "--size", size, "--gamma", gamma, "--output", name], cwd=folder)
            return case, name, result

        # Most of each run is Wine starting a process: a few at a time.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for (size, gamma, fmt), name, result in pool.map(render, cases):
                w, h = (size.split("x") + [size])[:2]
                what = f"{size} {gamma} {fmt}"
                self.assertEqual(result.returncode, 0, what + ": " + result.stderr.decode(errors="replace"))
                self.assertEqual(result.stdout + result.stderr, b"", what + ": success is silent")
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertTrue(f.read() == expected(int(w), int(h), gamma, fmt), what)

    def test_standard_output_is_binary(self):
        exe = install(drive_c("cli"))
        result = run(["wine", exe, "--size", "1920x1080", "--gamma", "2.2", "--format", "bmp", "--output", "-"])
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout == expected(1920, 1080, "2.2", "bmp"), "no line-end translation")

    def test_errors_exit_statuses_and_messages(self):
        exe = install(drive_c("cli"))
        result = run(["wine", exe, "--size", "3"])
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"invalid size '3'", result.stderr)
        self.assertIn(b"Try 'Ringtide.exe --help'.", result.stderr)
        result = run(["wine", exe, "--output", "C:\\no such folder\\x.png"])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Cannot create file C:\\no such folder\\x.png: ", result.stderr)
        result = run(["wine", exe, "--help"])
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"--size N|WxH", result.stdout)

    def test_analysis_equals_the_linux_builds(self):
        # A pattern halved by averaging 2 x 2 blocks: the same figures, the
        # same JSON, as the Linux build gives for the same file.
        folder = drive_c("analysis")
        exe = install(folder)
        pattern = Image.open(io.BytesIO(expected(512, 512, "2.2", "pgm")))
        half = os.path.join(folder, "half.pgm")
        pattern.resize((256, 256), Image.BOX).save(half)
        for args in (["half.pgm", "--gamma", "2.2"], ["half.pgm", "--gamma", "2.2", "--json"]):
            linux = run([LINUX, "analyze"] + args, cwd=folder)
            self.assertEqual(linux.returncode, 0, linux.stderr)
            windows = run(["wine", exe, "analyze"] + args, cwd=folder)
            self.assertEqual(windows.returncode, 0, windows.stderr)
            self.assertEqual(windows.stdout.replace(b"\r\n", b"\n"), linux.stdout, " ".join(args))
        # The report page as SVG, byte for byte; drawn as PNG by the
        # system's GDI+, the same page as the Linux build's Qt draws: other
        # fonts and edges, the same picture in every 20 x 20 block.
        for page in ("svg", "png"):
            run([LINUX, "analyze", "half.pgm", "--gamma", "2.2", "--report", "linux." + page], cwd=folder, check=True)
            result = run(["wine", exe, "analyze", "half.pgm", "--gamma", "2.2", "--report", "windows." + page], cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(folder, "linux.svg"), "rb") as a, open(os.path.join(folder, "windows.svg"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the SVG page")
        linux_page = Image.open(os.path.join(folder, "linux.png")).convert("RGB")
        windows_page = Image.open(os.path.join(folder, "windows.png"))
        self.assertEqual((windows_page.mode, windows_page.size), ("RGB", linux_page.size))
        blocks = (linux_page.width // 20, linux_page.height // 20)
        difference = ImageChops.difference(linux_page.resize(blocks, Image.BOX), windows_page.resize(blocks, Image.BOX))
        self.assertLessEqual(max(max(pixel) for pixel in difference.getdata()), 24)

    def test_judge_and_compare_as_the_linux_build(self):
        # judge runs a Windows program on the pattern and measures what it
        # wrote: an unchanged copy keeps everything, and cannot tell the
        # working space; the scaler's failure and a timeout have status 1.
        folder = drive_c("judge")
        exe = install(folder)
        copy = ["--", "cmd.exe", "/c", "copy", "/b", "{in}", "{out}"]
        result = run(["wine", exe, "judge", "--size", "256", "--json", "--min-mtf50", "0.4"] + copy, cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        figures = json.loads(result.stdout)
        self.assertEqual(figures["file"], "cmd.exe /c copy /b {in} {out}")
        self.assertAlmostEqual(figures["scale"]["x"], 1.0, places=4)
        self.assertEqual(figures["source"]["width"], 256)
        result = run(["wine", exe, "judge", "--size", "256", "--expect", "linear"] + copy, cwd=folder)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(b"not met: --expect linear: the working space is undetermined", result.stderr)
        result = run(["wine", exe, "judge", "--", "cmd.exe", "/c", "exit", "5", "{in}", "{out}"], cwd=folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"the scaler failed: cmd.exe exited with status 5", result.stderr)
        result = run(["wine", exe, "judge", "--timeout", "1", "--", "cmd.exe", "/c", "ping -n 60 127.0.0.1 >NUL & rem",
                      "{in}", "{out}"], cwd=folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"did not finish within 1 seconds", result.stderr)
        temp = drive_c("users", os.environ.get("USER", "root"), "Temp")
        if os.path.isdir(temp):
            self.assertEqual([n for n in os.listdir(temp) if n.startswith("ringtide-judge")], [])

        # compare: the same table, JSON and page as the Linux build's.
        pattern = Image.open(io.BytesIO(expected(512, 512, "2.2", "pgm")))
        pattern.resize((256, 256), Image.BOX).save(os.path.join(folder, "box.pgm"))
        pattern.resize((256, 256), Image.BILINEAR, reducing_gap=None).save(os.path.join(folder, "bilinear.pgm"))
        for extra in ([], ["--json"], ["--report", "page.svg"]):
            args = ["compare", "box.pgm", "bilinear.pgm", "--gamma", "2.2"] + extra
            linux = run([LINUX] + args, cwd=folder)
            self.assertEqual(linux.returncode, 0, linux.stderr)
            if extra[:1] == ["--report"]:
                with open(os.path.join(folder, "page.svg"), "rb") as f:
                    linux_page = f.read()
            windows = run(["wine", exe] + args, cwd=folder)
            self.assertEqual(windows.returncode, 0, windows.stderr)
            self.assertEqual(windows.stdout.replace(b"\r\n", b"\n"), linux.stdout, " ".join(args))
        with open(os.path.join(folder, "page.svg"), "rb") as f:
            self.assertTrue(f.read() == linux_page, "the comparison page")

    def test_analysis_reads_png_and_jpeg_as_the_linux_build(self):
        # The system's decoders against libpng and libjpeg: every PNG colour
        # type, 16 bits, interlacing and a gamma chunk (which no measuring
        # reader applies) give the very figures; JPEG, decoded by another
        # library, figures within a hundredth.
        folder = drive_c("analysis-formats")
        exe = install(folder)
        pattern = Image.open(io.BytesIO(expected(512, 512, "2.2", "pgm")))
        pattern.save(os.path.join(folder, "source.pgm"))
        half = pattern.resize((256, 256), Image.BOX)
        files = {
            "grey.png": half,
            "grey16.png": half.convert("I").point(lambda v: v * 257).convert("I;16"),
            "palette.png": half.convert("P", palette=Image.ADAPTIVE, colors=256),
            "grey-alpha.png": half.convert("LA"),
            "rgb.png": half.convert("RGB"),
            "rgba.png": half.convert("RGBA"),
            "grey.jpg": half,
            "rgb.jpg": half.convert("RGB"),
        }
        for name, image in files.items():
            image.save(os.path.join(folder, name), **({"quality": 95, "subsampling": 0} if name.endswith(".jpg") else {}))
        with open(os.path.join(folder, "grey.png"), "rb") as f:
            png = f.read()
        gamma = b"gAMA" + (100000).to_bytes(4, "big")
        with open(os.path.join(folder, "gamma-chunk.png"), "wb") as f:
            f.write(png[:33] + (4).to_bytes(4, "big") + gamma + zlib.crc32(gamma).to_bytes(4, "big") + png[33:])
        # 16-bit averages, interlaced; 4-bit grey.
        for name, options in (("rgb16-interlaced.png", ["-define", "png:color-type=2"]),
                              ("grey-alpha16-interlaced.png", ["-define", "png:color-type=4"])):
            subprocess.run(["convert", "source.pgm", "-depth", "16", "-filter", "box", "-resize", "50%", "-interlace", "PNG",
                            "-define", "png:bit-depth=16"] + options + [name], cwd=folder, check=True)
        subprocess.run(["convert", "source.pgm", "-resize", "50%", "-depth", "4", "grey4.png"], cwd=folder, check=True)
        names = sorted(set(os.listdir(folder)) - {"Ringtide.exe", "source.pgm"})
        self.assertEqual(len(names), 12)

        def analyse(name):
            args = ["analyze", name, "--gamma", "2.2", "--json"]
            return name, run([LINUX] + args, cwd=folder), run(["wine", exe] + args, cwd=folder)

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for name, linux, windows in pool.map(analyse, names):
                self.assertEqual(linux.returncode, 0, name + ": " + linux.stderr.decode(errors="replace"))
                self.assertEqual(windows.returncode, 0, name + ": " + windows.stderr.decode(errors="replace"))
                if name.endswith(".png"):
                    self.assertEqual(windows.stdout.replace(b"\r\n", b"\n").decode(), linux.stdout.decode(), name)
                else:
                    self.assertIn(b"lossy compression distorts the figures", windows.stderr)
                    assert_close(self, json.loads(windows.stdout), json.loads(linux.stdout), 0.01, name)
        # A damaged file is refused, as the Linux build refuses it.
        with open(os.path.join(folder, "damaged.png"), "wb") as f:
            f.write(png[:len(png) // 2])
        result = run(["wine", exe, "analyze", "damaged.png", "--gamma", "2.2"], cwd=folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Ringtide.exe analyze: damaged.png: the PNG file is damaged: ", result.stderr)

    def test_typed_in_a_console_the_companion_runs_waits_and_returns_the_status(self):
        """"Ringtide" typed in cmd.exe finds Ringtide.com beside Ringtide.exe
        in the unpacked zip: the command line's output comes before what the
        console does next, with its exit status; the window it hands over to
        Ringtide.exe and returns at once."""
        folder = os.path.dirname(EXE)
        self.assertTrue(os.path.isfile(os.path.join(folder, "Ringtide.com")))
        result = run(["wine", "cmd", "/c", "Ringtide --help & echo after the help"], cwd=folder)
        out = result.stdout.decode(errors="replace")
        self.assertIn("--size N|WxH", out)
        self.assertIn("after the help", out)
        self.assertLess(out.index("--size N|WxH"), out.index("after the help"))
        for command, status, message in [("Ringtide --version", 0, b""), ("Ringtide --size 3", 2, b"invalid size '3'"),
                                         ("Ringtide analyze missing.png", 1, b"missing.png: ")]:
            result = run(["wine", "cmd", "/c", command], cwd=folder)
            self.assertEqual(result.returncode, status, command + ": " + result.stderr.decode(errors="replace"))
            self.assertIn(message, result.stderr, command)
        self.assertRegex(run(["wine", "cmd", "/c", "Ringtide --version"], cwd=folder).stdout, rb"^Ringtide(\.com)? \d")
        # The window: the companion starts Ringtide.exe and is done, while
        # the window stays. Its output goes to a file, which nothing waits on.
        with open(os.path.join(os.path.dirname(PREFIX), "companion.log"), "wb") as log:
            status = subprocess.run(["wine", "cmd", "/c", "Ringtide"], cwd=folder, stdout=log, stderr=log, timeout=60).returncode
        self.assertEqual(status, 0)
        wait_for("the window", lambda: xdotool("search", "--name", "^" + CAPTION + "$"))
        run(["wine", "taskkill", "/f", "/im", "Ringtide.exe"])
        wait_for("the window to go", lambda: not xdotool("search", "--name", "^" + CAPTION + "$"), 30)

    def test_the_zips_readme_is_for_windows_users(self):
        """The README.txt beside the program: one page in Windows' line ends,
        about this program on Windows, naming its keys, files and settings."""
        with open(os.path.join(os.path.dirname(EXE), "README.txt"), "rb") as f:
            data = f.read()
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "a line end without CR")
        text = data.decode("utf-8")
        lines = text.splitlines()
        self.assertLessEqual(len(lines), 80)
        for part in ["Ringtide.exe", "Save As", "Ringtide.bmp", "F11", "Ctrl+O", "Ctrl+Shift+S", "--help",
                     "start /wait", "analyze", "judge", "HKEY_CURRENT_USER\\Software\\Arlen K Voss\\Ringtide"]:
            self.assertIn(part, text)
        for linux in ["Debian", "apt-get", "Xvfb", "scripts/", ".json"]:
            self.assertNotIn(linux, text)
        # What it says of the command line is what the program does.
        usage = run(["wine", EXE, "--help"]).stdout.decode()
        for option in ["--size", "--gamma", "--output"]:
            self.assertIn(option, usage)


class Window(unittest.TestCase):
    """The window: its pattern pixel for pixel, Save, the registry, other names and folders, full screen."""

    key = "HKCU\\Software\\Arlen K Voss\\Ringtide"

    def start(self, folder="Ringtide"):
        """The program installed in a folder of drive C and started with no
        settings stored: its first pattern, 256 x 256 with gamma 1.5, found."""
        run(["wine", "reg", "delete", self.key, "/f"])
        app = App(self, install(drive_c(folder)))
        app.locate(256, 256, "1.5")
        return app

    def test_1_sizes_and_gammas_save_and_settings(self):
        run(["wine", "reg", "delete", self.key, "/f"])
        exe = install(drive_c("Ringtide"))
        app = App(self, exe)
        # First start, nothing stored: 256 x 256 with gamma 1.5 after the debounce.
        app.locate(256, 256, "1.5")
        # Large enough for 1024 x 1024 at (120, 8): maximised by its title bar.
        x0, y0, w, _ = app.geometry()
        xdotool("mousemove", x0 + w // 2, y0 + 8, "click", "--repeat", "2", "1")
        wait_for("the maximised window", lambda: app.geometry()[2] > w)
        app.origin = None
        app.locate(256, 256, "1.5")
        gamma = "1.5"
        for size in [5, 256, 1024]:
            app.set_size(size)
            app.wait_shows(size, size, gamma)
            for index, gamma in enumerate(GAMMAS):
                app.click(RADIO[index])
                app.wait_shows(size, size, gamma)

        # Save writes Ringtide.bmp beside the executable and says so.
        app.click(SAVE)
        path = os.path.join(os.path.dirname(exe), "Ringtide.bmp")
        text = debug_text("Image saved to " + windows_path(path))
        wait_for("the confirmation", lambda: text in app.message_boxes())
        with open(path, "rb") as f:
            self.assertTrue(f.read() == expected(1024, 1024, "2.2", "bmp"))
        key("Return")

        # After Close the registry holds the size and gamma ...
        app.set_size(300)
        app.wait_shows(300, 300, "2.2")
        app.click(RADIO[1])
        app.wait_shows(300, 300, "1.0")
        app.close()
        self.assertEqual(reg_query(self.key), {"Size": 300, "Gamma": 1})
        # ... and the next start restores them.
        app = App(self, exe)
        app.locate(300, 300, "1.0")
        app.close()

    def test_2_moorwtch_keeps_its_settings_for_the_machine(self):
        machine_key = "HKLM\\Software\\Brenmoor Instruments\\MOORWTCH"
        run(["wine", "reg", "delete", machine_key, "/f"])
        exe = install(drive_c("Brenmoor"), "MOORWTCH.EXE")
        app = App(self, exe)
        app.locate(256, 256, "1.5")
        app.click(RADIO[3])
        app.wait_shows(256, 256, "2.2")
        app.close()
        self.assertEqual(reg_query(machine_key), {"Size": 256, "Gamma": 3})
        self.assertIsNone(reg_query("HKCU\\Software\\Arlen K Voss\\MOORWTCH"))

    def test_3_non_ascii_folder(self):
        exe = install(drive_c("users", "Zoë", "Test patterns"))
        run(["wine", "reg", "delete", self.key, "/f"])
        app = App(self, exe)
        app.locate(256, 256, "1.5")
        app.click(SAVE)
        path = os.path.join(os.path.dirname(exe), "Ringtide.bmp")
        text = debug_text("Image saved to " + windows_path(path))
        wait_for("the confirmation naming the folder", lambda: text in app.message_boxes())
        with open(path, "rb") as f:
            self.assertTrue(f.read() == expected(256, 256, "1.5", "bmp"))
        key("Return")
        app.close()

    def test_4_copy_save_as_and_full_screen(self):
        app = self.start()
        # Copy: the PNG the command line writes, as the X clipboard passes it on.
        key("ctrl+c")
        png = expected(256, 256, "1.5", "png")
        wait_for("the copied PNG", lambda: run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"]).stdout == png, 20)

        # Save As opens in the Pictures folder with a name that tells size and gamma.
        key("ctrl+shift+s")
        wait_for("the Save As dialog", lambda: xdotool("search", "--name", "^Save As$"))
        time.sleep(0.5)
        key("ctrl+a")
        xdotool("type", "--delay", "60", "as-saved.png")
        key("Return")
        pictures = os.path.join(os.environ["HOME"], "Pictures")
        candidates = [os.path.join(pictures, "as-saved.png")] + [
            os.path.join(drive_c("users"), user, "Pictures", "as-saved.png") for user in os.listdir(drive_c("users"))]
        found = wait_for("the file saved as", lambda: next((c for c in candidates if os.path.isfile(c)), None), 20)
        with open(found, "rb") as f:
            self.assertTrue(f.read() == png)

        # Full screen at the screen's size, pixel for pixel; 1 to 4 pick the gamma; Esc leaves.
        shot = screenshot()
        key("F11")
        wait_for("full screen", lambda: self.full_screen_shows(shot.width, shot.height, "1.5"))
        key("1")
        wait_for("full screen with gamma 0.67", lambda: self.full_screen_shows(shot.width, shot.height, "0.67"))
        key("Escape")
        app.wait_shows(256, 256, "0.67")
        app.close()

    def test_5_save_failure_goes_to_the_error_display(self):
        run(["wine", "reg", "delete", self.key, "/f"])
        exe = install(drive_c("Blocked"))
        # A folder where the file would go: it cannot be created.
        os.makedirs(os.path.join(drive_c("Blocked"), "Ringtide.bmp"), exist_ok=True)
        app = App(self, exe)
        app.locate(256, 256, "1.5")
        app.click(SAVE)
        path = windows_path(os.path.join(drive_c("Blocked"), "Ringtide.bmp"))
        # The exception's message with the system's reason, a full stop added.
        text = debug_text("Cannot create file " + path + ": ")[:-1]
        wait_for("the error display", lambda: any(box.startswith(text) and box.endswith('."') for box in app.message_boxes()))
        self.assertFalse(any("Image saved" in box for box in app.message_boxes()))
        key("Return")
        app.close()

    def test_6_one_pixel_to_one_device_pixel_at_200_percent(self):
        app = self.start()
        app.close()
        at_100 = app.origin
        exe = os.path.join(app.folder, "Ringtide.exe")
        desktop = "HKCU\\Control Panel\\Desktop"
        run(["wine", "reg", "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "192", "/f"], check=True)
        self.addCleanup(lambda: run(["wine", "reg", "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "96", "/f"]))
        app = App(self, exe)
        app.locate(256, 256, "1.5")
        app.close()
        # The scale is in force (the frame around the client area grows with
        # it), and the pattern is still one pixel to one device pixel.
        self.assertGreater(app.origin[1], at_100[1])

    def test_7_keyboard_alone(self):
        app = self.start()
        # The size box keeps the focus with its text selected, so typing replaces it.
        app.take_keyboard()
        xdotool("type", "--delay", "60", "300")
        app.wait_shows(300, 300, "1.5")
        key("Up")
        app.wait_shows(301, 301, "1.5")
        # Tab to the checked gamma; the arrows pick the next and the one before.
        key("Tab", "Down")
        app.wait_shows(301, 301, "2.2")
        key("Up", "Up")
        app.wait_shows(301, 301, "1.0")
        # Tab to Save, Space presses it; Enter dismisses the confirmation.
        key("Tab", "space")
        text = debug_text("Image saved to " + windows_path(os.path.join(drive_c("Ringtide"), "Ringtide.bmp")))
        wait_for("the confirmation", lambda: text in app.message_boxes())
        dismiss_message_box()
        wait_for("the confirmation to close", lambda: not xdotool("search", "--name", "^Ringtide$"))
        keyboard_at(app.window)
        # Save has the focus again: Tab to Close, Enter presses it.
        key("Tab", "Return")
        wait_for("the program to end", lambda: app.process.poll() is not None, 30)
        self.assertEqual(reg_query(self.key), {"Size": 301, "Gamma": 1})

    def test_8_help_and_the_usual_keys(self):
        app = self.start()
        app.take_keyboard()
        # F1 opens the help, Esc closes it.
        key("F1")
        help_window = wait_for("the help", lambda: xdotool("search", "--name", "^Ringtide Help$").split("\n")[0])
        wait_for("the help to have the keyboard", lambda: xdotool("getwindowfocus") == help_window)
        key("Escape")
        wait_for("the help to close", lambda: not xdotool("search", "--onlyvisible", "--name", "^Ringtide Help$"))
        keyboard_at(app.window)
        # Ctrl+S saves as Save does.
        key("ctrl+s")
        text = debug_text("Image saved to " + windows_path(os.path.join(drive_c("Ringtide"), "Ringtide.bmp")))
        wait_for("the confirmation", lambda: text in app.message_boxes())
        dismiss_message_box()
        keyboard_at(app.window)
        # Ctrl+Q ends the program with the settings stored.
        key("ctrl+q")
        wait_for("the program to end", lambda: app.process.poll() is not None, 30)
        self.assertEqual(reg_query(self.key), {"Size": 256, "Gamma": 2})

    def test_9_analyze_image_shows_the_report_page_pixel_for_pixel(self):
        app = self.start("Report")
        # A scaled pattern named as Ringtide names its files, so that the
        # window and the command line take the same source and gamma.
        pattern = Image.open(io.BytesIO(expected(512, 512, "2.2", "pgm")))
        image = os.path.join(app.folder, "ringtide-512x512-gamma-2.2.png")
        pattern.resize((256, 256), Image.BOX).save(image)
        result = run(["wine", "Ringtide.exe", "analyze", windows_path(image), "--report", "page.png"], cwd=app.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        page = Image.open(os.path.join(app.folder, "page.png")).convert("RGB")
        app.take_keyboard()
        keyboard_at(app.window)
        # Ctrl+O asks for the image; its name typed, Enter opens it.
        key("ctrl+o")
        dialog = wait_for("the open dialog", lambda: xdotool("search", "--onlyvisible", "--name", "^Analyze image$").split("\n")[0])
        keyboard_at(dialog)
        xdotool("type", "--delay", "30", windows_path(image))
        key("Return")
        report = wait_for("the report window", lambda: xdotool(
            "search", "--onlyvisible", "--name", "^Ringtide - analysis of ringtide-512x512-gamma-2.2.png$").split("\n")[0])
        # The page drawn in the window is the one the command line writes,
        # pixel for pixel: found by its title's row, then compared whole.
        title_row = page.crop((0, 24, page.width, 25)).tobytes()

        def shown():
            shot = screenshot()
            values = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", report).splitlines() if "=" in line)
            x, y = int(values["X"]), int(values["Y"])
            for top in range(y, min(y + 60, shot.height - page.height)):
                at = shot.crop((x, top + 24, min(x + 60 + page.width, shot.width), top + 25)).tobytes().find(title_row)
                if at >= 0 and at % 3 == 0:
                    left = x + at // 3
                    return shot.crop((left, top, left + page.width, top + page.height)).tobytes() == page.tobytes()
            return False

        wait_for("the report page", shown)
        # Esc closes it, as it closes the help.
        keyboard_at(report)
        key("Escape")
        wait_for("the report to close", lambda: not xdotool("search", "--onlyvisible", "--name", "^Ringtide - analysis of "))
        app.close()

    def test_10_open_with_two_images_shows_one_comparison_within_the_screen(self):
        folder = drive_c("Compare")
        exe = install(folder)
        # The pattern halved by a box and by keeping every other pixel.
        pattern = Image.open(io.BytesIO(expected(512, 512, "2.2", "pgm")))
        names = ["ringtide-512x512-gamma-2.2.png", "nearest.png"]
        pattern.resize((256, 256), Image.BOX).save(os.path.join(folder, names[0]))
        pattern.resize((256, 256), Image.NEAREST).save(os.path.join(folder, names[1]))
        saved = os.path.join(folder, "ringtide-512x512-gamma-2.2-comparison.png")
        if os.path.exists(saved):
            os.remove(saved)
        App(self, exe, ["--open", *names])
        report = wait_for("the comparison window", lambda: xdotool(
            "search", "--onlyvisible", "--name", "^Ringtide - comparison of %s and %s$" % tuple(names)).split("\n")[0])
        values = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", report).splitlines() if "=" in line)
        x, y, w, h = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        shot = screenshot()
        self.assertTrue(0 <= x and 0 <= y and x + w <= shot.width and y + h <= shot.height, (x, y, w, h))
        # Tab goes from the figures to Save report; Return presses it and
        # accepts the proposed name, beside the first image.
        keyboard_at(report)
        key("Tab", "Return")
        dialog = wait_for("the save dialog", lambda: xdotool("search", "--onlyvisible", "--name", "^Save report$").split("\n")[0])
        keyboard_at(dialog)
        key("Return")
        wait_for("the saved page", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0)
        with Image.open(saved) as page:
            self.assertEqual(page.width, 1000)

    def test_11_save_failure_leads_on_to_save_as(self):
        run(["wine", "reg", "delete", self.key, "/f"])
        exe = install(drive_c("Blocked"))
        os.makedirs(os.path.join(drive_c("Blocked"), "Ringtide.bmp"), exist_ok=True)
        app = App(self, exe)
        app.locate(256, 256, "1.5")
        app.click(SAVE)
        path = windows_path(os.path.join(drive_c("Blocked"), "Ringtide.bmp"))
        text = debug_text("Cannot create file " + path + ": ")[:-1]
        wait_for("the failure's box", lambda: any(box.startswith(text) for box in app.message_boxes()))
        # Its second button, "Save As...", reached by Tab from OK and pressed by Space.
        keyboard_at(wait_for("the box's window", lambda: xdotool("search", "--name", "^Ringtide$")).split()[0])
        key("Tab", "space")
        dialog = wait_for("the Save As dialog", lambda: xdotool("search", "--onlyvisible", "--name", "^Save As$").split("\n")[0])
        wait_for("the box to close", lambda: not xdotool("search", "--onlyvisible", "--name", "^Ringtide$"))
        keyboard_at(dialog)
        saved = os.path.join(drive_c("Blocked"), "chosen.png")
        if os.path.exists(saved):
            os.remove(saved)
        key("ctrl+a")
        xdotool("type", "--delay", "60", windows_path(saved))
        key("Return")
        wait_for("the file saved as", lambda: os.path.isfile(saved) and os.path.getsize(saved) > 0, 20)
        with open(saved, "rb") as f:
            self.assertTrue(f.read() == expected(256, 256, "1.5", "png"))
        app.close()

    def test_12_a_long_measuring_shows_its_progress_and_cancel_stops_it(self):
        folder = drive_c("Measure")
        exe = install(folder)
        pattern = Image.open(io.BytesIO(expected(4096, 4096, "2.2", "pgm")))
        name = "ringtide-4096x4096-gamma-2.2.png"
        pattern.resize((2048, 2048), Image.BOX).save(os.path.join(folder, name))
        # The image many times over: a measuring long enough to be caught
        # under way.
        app = App(self, exe, ["--open"] + [name] * 60)
        measuring = "^Ringtide - measuring$"
        progress = wait_for("the progress window", lambda: xdotool("search", "--onlyvisible", "--name", measuring).split("\n")[0])
        # The main window serves F1 meanwhile; Esc closes the help.
        app.take_keyboard()
        keyboard_at(app.window)
        key("F1")
        help_window = wait_for("the help", lambda: xdotool("search", "--onlyvisible", "--name", "^Ringtide Help$").split("\n")[0])
        keyboard_at(help_window)
        key("Escape")
        wait_for("the help to close", lambda: not xdotool("search", "--onlyvisible", "--name", "^Ringtide Help$"))
        self.assertTrue(xdotool("search", "--onlyvisible", "--name", measuring),
                        "the 60 images were measured before the test could cancel")
        # Its Cancel button, in the bottom right corner of its client area,
        # cancels: the window goes at once, and no comparison opens.
        values = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", progress).splitlines() if "=" in line)
        x, y, w, h = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        # The main window, given the keyboard, lies over it: raised first.
        xdotool("windowraise", progress)
        # Its title bar drawn, darker than the main window's light face beneath.
        wait_for("the progress window on top", lambda: max(screenshot().getpixel((x + w * 3 // 4, y + 8))) < 200, 10)
        xdotool("mousemove", x + w - 12 - 45 - 4, y + h - 12 - 14 - 4, "click", "1")
        wait_for("the progress to go", lambda: not xdotool("search", "--onlyvisible", "--name", measuring), 10)
        end = time.monotonic() + 3
        while time.monotonic() < end:
            self.assertFalse(xdotool("search", "--onlyvisible", "--name", "^Ringtide - comparison of "),
                             "a cancelled measuring opened its comparison")
            time.sleep(0.1)
        # The program goes on, and ends as usual.
        app.take_keyboard()
        keyboard_at(app.window)
        key("ctrl+q")
        wait_for("the program to end", lambda: app.process.poll() is not None, 60)
        self.assertEqual(app.process.returncode, 0)

    @staticmethod
    def full_screen_shows(width, height, gamma):
        return screenshot().tobytes() == expected_rgb(width, height, gamma)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])
