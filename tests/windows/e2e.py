#!/usr/bin/python3
"""End to end: the Windows program under Wine on a virtual X display, as a person uses it.

Usage: e2e.py RINGTIDE_EXE LINUX_RINGTIDE
Runs with WINEPREFIX (a fresh prefix), DISPLAY (a virtual screen of
1600 x 1200) and HOME set by scripts/test-windows.sh. The Linux build's
command line, whose output its own tests check against the pattern's
definition, gives the expected pixels and files.
"""

import io
import os
import sys
import time
import unittest

from PIL import Image

from command_line_tests import CommandLine  # noqa: F401  (run with the window's tests)
from wine_session import (GAMMAS, RADIO, SAVE, App, debug_text, dismiss_message_box, drive_c, expected, expected_rgb,
                          install, key, keyboard_at, reg_query, run, screenshot, wait_for, windows_path, xdotool)


MEASURING = "^Ringtide - measuring$"


def long_measuring(folder):
    """Arguments that open an image many times over, beside the program in
    its folder: a measuring long enough to be caught under way."""
    name = "ringtide-4096x4096-gamma-2.2.png"
    if not os.path.exists(os.path.join(folder, name)):
        pattern = Image.open(io.BytesIO(expected(4096, 4096, "2.2", "pgm")))
        pattern.resize((2048, 2048), Image.BOX).save(os.path.join(folder, name))
    return ["--open"] + [name] * 60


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
        app = App(self, exe, long_measuring(folder))
        progress = wait_for("the progress window", lambda: xdotool("search", "--onlyvisible", "--name", MEASURING).split("\n")[0])
        # The main window serves F1 meanwhile; Esc closes the help.
        app.take_keyboard()
        keyboard_at(app.window)
        key("F1")
        help_window = wait_for("the help", lambda: xdotool("search", "--onlyvisible", "--name", "^Ringtide Help$").split("\n")[0])
        keyboard_at(help_window)
        key("Escape")
        wait_for("the help to close", lambda: not xdotool("search", "--onlyvisible", "--name", "^Ringtide Help$"))
        self.assertTrue(xdotool("search", "--onlyvisible", "--name", MEASURING),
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
        wait_for("the progress to go", lambda: not xdotool("search", "--onlyvisible", "--name", MEASURING), 10)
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

    def test_13_the_end_of_the_session_stores_size_and_gamma(self):
        # Logging off with the window open, once while images are measured
        # (the progress window open, the measuring stopped by the end).
        folder = drive_c("Measure")
        exe = install(folder)
        for args in [[], long_measuring(folder)]:
            with self.subTest(measuring=bool(args)):
                run(["wine", "reg", "delete", self.key, "/f"])
                app = App(self, exe, args)
                if args:
                    wait_for("the progress window", lambda: xdotool("search", "--onlyvisible", "--name", MEASURING))
                app.take_keyboard()
                app.locate(256, 256, "1.5")
                keyboard_at(app.window)
                key("End", "shift+Home")
                xdotool("type", "--delay", "60", "300")
                app.wait_shows(300, 300, "1.5")
                key("Tab", "Down")
                app.wait_shows(300, 300, "2.2")
                if args:
                    self.assertTrue(xdotool("search", "--onlyvisible", "--name", MEASURING),
                                    "the 60 images were measured before the session ended")
                run(["wineboot", "--end-session"], check=True, timeout=60)
                wait_for("the program to end", lambda: app.process.poll() is not None, 30)
                self.assertEqual(reg_query(self.key), {"Size": 300, "Gamma": 3})

    @staticmethod
    def full_screen_shows(width, height, gamma):
        return screenshot().tobytes() == expected_rgb(width, height, gamma)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])
