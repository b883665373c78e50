#!/usr/bin/python3
"""The main window as a screen reader sees it: the real binary on a virtual
X display, its accessible tree read through AT-SPI. Every control has its
name, the Size label names the box, and the view says what it shows, also
after a gamma is picked through the accessibility interface.

Usage: dbus-run-session -- accessibility.py <Ringtide executable>
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

TIMEOUT = 30.0


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls probe until it returns something true; fails naming what did not come."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            sys.exit(f"FAIL: {what} did not come within {timeout:.0f} s")
        time.sleep(0.1)


def start_display():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                               "-noreset"], pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        sys.exit("FAIL: Xvfb did not start")
    return server, ":" + number


def nodes(accessible):
    """The accessible and everything under it, depth first."""
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from nodes(child)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def main():
    executable = sys.argv[1]
    server, display = start_display()
    settings = tempfile.TemporaryDirectory()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=settings.name,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_SCALE_FACTOR", None)
    program = subprocess.Popen([executable], env=env)
    failures = []
    try:
        app = wait_for("Ringtide on the accessibility bus", lambda: application("Ringtide"))
        frame = wait_for("the main window", lambda: next(
            (n for n in nodes(app) if n.name.startswith("Ringtide - ")), None))

        def named(role, name):
            return [n for n in nodes(frame) if n.getRole() == role and n.name == name]

        expected = [
            (pyatspi.ROLE_TEXT, "Size"),
            (pyatspi.ROLE_PUSH_BUTTON, "Increase size"),
            (pyatspi.ROLE_PUSH_BUTTON, "Decrease size"),
            (pyatspi.ROLE_PUSH_BUTTON, "Save"),
            (pyatspi.ROLE_PUSH_BUTTON, "Close"),
            (pyatspi.ROLE_RADIO_BUTTON, "0.67"),
            (pyatspi.ROLE_RADIO_BUTTON, "1.0"),
            (pyatspi.ROLE_RADIO_BUTTON, "1.5"),
            (pyatspi.ROLE_RADIO_BUTTON, "2.2"),
        ]
        for role, name in expected:
            found = named(role, name)
            if len(found) != 1:
                failures.append(f"{len(found)} {pyatspi.Accessible.getRoleName(found[0]) if found else role} named '{name}'")
        groups = [n for n in nodes(frame) if n.name == "Gamma"]
        if len(groups) != 1 or not any(g.getRole() == pyatspi.ROLE_RADIO_BUTTON for g in nodes(groups[0])):
            failures.append(f"no one group named 'Gamma' holding the radio buttons: {[g.getRoleName() for g in groups]}")

        # The label stands for the box: a screen reader reads "Size" as its label.
        box = named(pyatspi.ROLE_TEXT, "Size")
        if box:
            labels = [r.getTarget(i) for r in box[0].getRelationSet()
                      if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for i in range(r.getNTargets())]
            if [(l.getRole(), l.name) for l in labels] != [(pyatspi.ROLE_LABEL, "Size")]:
                failures.append(f"the Size box is labelled by {[(l.getRoleName(), l.name) for l in labels]}")

        # Nothing a user can reach is left without a name.
        reachable = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_CHECK_BOX,
                     pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_COMBO_BOX}
        for n in nodes(frame):
            if n.getRole() in reachable and not n.name.strip():
                failures.append(f"an unnamed {n.getRoleName()}")

        # The view tells the size and gamma it shows, once drawn and after
        # another gamma is picked through the accessibility interface.
        view = wait_for("the view's name for the first pattern", lambda: next(
            (n for n in nodes(frame) if n.name == "Ring pattern, 256 by 256 pixels, gamma 1.5"), None))
        if view.getRole() != pyatspi.ROLE_IMAGE:
            failures.append(f"the view is a {view.getRoleName()}, not an image")
        radio = named(pyatspi.ROLE_RADIO_BUTTON, "2.2")
        if radio:
            action = radio[0].queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            press = next((i for i, a in enumerate(names) if a.lower() in ("press", "click", "toggle")), 0)
            action.doAction(press)
            wait_for("the view's name after gamma 2.2 was picked",
                     lambda: view.name == "Ring pattern, 256 by 256 pixels, gamma 2.2")
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        server.terminate()
        server.wait(10)
    if program.returncode != 0:
        failures.append(f"Ringtide ended with status {program.returncode}")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("All accessible names as expected")


if __name__ == "__main__":
    main()
