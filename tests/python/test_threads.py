"""Measuring from several threads at once, and Ctrl+C during a long analysis."""

import os
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import ringtide
from conftest import reduced


def test_threads_measure_at_once_as_one_alone():
    grey = reduced(to=256)
    images = [np.round(grey * 255).astype(np.uint8), np.round(grey * 65535).astype(np.uint16), grey.astype(np.float32),
              np.round(reduced(to=400) * 255).astype(np.uint8)]
    alone = [ringtide.analyze(image).to_dict() for image in images]
    together = [None] * (2 * len(images))
    start = threading.Barrier(len(together))

    def measure(i):
        start.wait()
        together[i] = ringtide.analyze(images[i % len(images)]).to_dict()

    threads = [threading.Thread(target=measure, args=(i,)) for i in range(len(together))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone + alone


# Measures a large pattern once whole, then again with SIGINT sent a third
# of that time into analyze(): the second must end in KeyboardInterrupt,
# well before the whole analysis would have.
INTERRUPTED = """
import os, signal, sys, threading, time
import ringtide
image = ringtide.pattern(8192, 2.2)
start = time.monotonic()
ringtide.analyze(image)
whole = time.monotonic() - start
main = threading.main_thread().ident

def interrupt():
    while True:
        frame = sys._current_frames().get(main)
        if frame is not None and frame.f_code.co_name == "analyze" and frame.f_code.co_filename == ringtide.__file__:
            break
    time.sleep(whole / 3)
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=interrupt, daemon=True).start()
start = time.monotonic()
try:
    ringtide.analyze(image)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start, whole)
else:
    print("finished", time.monotonic() - start, whole)
"""


@pytest.mark.clock
def test_ctrl_c_stops_a_long_analysis():
    run = subprocess.run([sys.executable, "-c", INTERRUPTED], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    outcome, interrupted, whole = run.stdout.split()
    assert outcome == "interrupted"
    # Stopped between the analysis's steps, not after its end.
    assert float(interrupted) < 0.8 * float(whole), run.stdout
