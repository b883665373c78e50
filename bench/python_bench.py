#!/usr/bin/python3
"""The Python module's analyze() and judge() against the command line's whole process.

Usage: PYTHONPATH=build/python/python bench/python_bench.py RINGTIDE [--runs N]

Prints medians and the fastest of N runs (default 21) of:
  analyze   ringtide.analyze(array) on a 512 x 512 uint8 array (the pattern of
            1024 reduced 2:1 by 2 x 2 averages), source size and gamma given;
  process   `RINGTIDE analyze FILE --source 1024 --gamma 2.2 --json` on the same
            pixels as a PNG file, the whole process (start, decoding, analysis,
            printing), wall time;
  judge     ringtide.judge(fn) for the installed libraries' resize functions
            (512 -> 256, and 1024 -> 512): the pattern drawn, the call, the analysis;
  threads   four analyze() calls of 512 x 512 from four threads against four in a row.
A measurement, not a test: it passes or fails nothing.
"""
import argparse
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy as np

import ringtide


def timed(fn, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def row(name, times):
    median, fastest = times
    print(f"| {name} | {median * 1000:.2f} ms | {fastest * 1000:.2f} ms |")


def resize_calls():
    calls = []
    try:
        import cv2
        calls.append(("cv2.resize INTER_AREA", lambda a: cv2.resize(a, (a.shape[1] // 2, a.shape[0] // 2), interpolation=cv2.INTER_AREA),
                      np.uint8, "HW"))
    except ImportError:
        pass
    try:
        from PIL import Image
        calls.append(("PIL Image.resize BILINEAR",
                      lambda a: np.asarray(Image.fromarray(a).resize((a.shape[1] // 2, a.shape[0] // 2), Image.BILINEAR)), np.uint8, "HW"))
    except ImportError:
        pass
    try:
        import torch
        import torch.nn.functional as F
        calls.append(("F.interpolate bilinear antialias", lambda a: F.interpolate(torch.from_numpy(a), scale_factor=0.5, mode="bilinear",
                                                                                   antialias=True), np.float32, "NCHW"))
    except ImportError:
        pass
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ringtide")
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    pattern = ringtide.pattern(1024, 2.2).astype(np.float64)
    array = np.round(pattern.reshape(512, 2, 512, 2).mean(axis=(1, 3))).astype(np.uint8)
    print("| what | median | fastest |")
    print("|---|---|---|")
    row("analyze(array), 512 x 512", timed(lambda: ringtide.analyze(array, source=1024, gamma=2.2), args.runs))
    with tempfile.TemporaryDirectory() as folder:
        from PIL import Image
        path = Path(folder) / "scaled.png"
        Image.fromarray(array).save(path)
        command = [args.ringtide, "analyze", str(path), "--source", "1024", "--gamma", "2.2", "--json"]
        row("`Ringtide analyze` process, same pixels", timed(lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL), args.runs))
    for name, fn, dtype, layout in resize_calls():
        for size in (512, 1024):
            row(f"judge({name}), {size} -> {size // 2}", timed(lambda: ringtide.judge(fn, size=size, dtype=dtype, layout=layout), args.runs))
    images = [array] * 4

    def together():
        threads = [threading.Thread(target=ringtide.analyze, args=(a,)) for a in images]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    # Below about a million pixels the analysis runs on one thread: four
    # threads show what releasing the GIL gives on a machine of several cores.
    row("4 x analyze(512 x 512) in a row", timed(lambda: [ringtide.analyze(a) for a in images], args.runs))
    row("4 x analyze(512 x 512) from 4 threads", timed(together, args.runs))


if __name__ == "__main__":
    sys.exit(main())
