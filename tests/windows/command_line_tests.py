"""The Windows program's command line under Wine against the Linux build's: files, figures, pages, the console."""

import concurrent.futures
import io
import json
import os
import subprocess
import unittest
import zlib

from PIL import Image, ImageChops

from wine_session import (CAPTION, EXE, GAMMAS, LINUX, PREFIX, assert_close, drive_c, expected, install, run, wait_for,
                          xdotool)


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
