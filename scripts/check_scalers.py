#!/usr/bin/env python3
"""Checks `Ringtide analyze` against plane-wave truth on third-party scalers and doctored images.

For every scaler configuration (a command line with {in} and {out}) and geometry (source size to
output size) the script:

  1. renders the pattern at gamma 1.0, scales it with the command and analyses the result, once
     with --source and --gamma given (the "clean" row) and once with neither on a copy stripped of
     the pattern's description (the "estimate" row);
  2. measures the command's true response with plane waves: 8-bit grey images of
     128 + 100 cos(2 pi f x + phase), constant along y, at the pattern's size, scaled by the very same
     command to the same output size. Each image holds several frequencies in horizontal bands far
     enough apart that the scaler's kernel never reaches from one band into the rows measured in the
     next. In each band's middle rows, over the central 3/4 of the width, a least-squares fit of
     1, cos(2 pi f x_src), sin(2 pi f x_src) at the output pixel's source position
     x_src = (i + 0.5) / s - 0.5 gives the amplitude; its ratio to 100, averaged over two phases, is
     H(f). Beyond 0.5 cycles per output pixel the same fit gives the folded (alias) response, since
     sampled cosines at fo and 1 - fo are the same samples. Vertically the images are transposed.
     Results are cached in build/check/truth/ per command and geometry;
  3. compares the analysis with the truth:
       A       at 0.1, 0.2, 0.25, 0.3, 0.4 cycles per output pixel (those below the source's limit
               min(0.5, 0.5 / s)), horizontal and vertical, against H(fo s);
       MTF50   the first fo where H(fo s) / H(0) falls below 0.5, below the source's limit; H(0) is
               taken at the lowest frequency measured (fo = 0.01);
       alias   the RMS over the output image of Hx(fx s) Hy(fy s) where max(fx, fy) > 0.5 and the
               place lies inside the source's content (fx s <= 0.5 and fy s <= 0.5). The pattern's
               phase is p = K ((x - cx)^2 + (y - cy)^2) / R^2 in source pixels, K = pi R / 2, so its
               local frequency along x is (dp/dx) / 2 pi = (x - cx) / (2 R) cycles per source pixel.
               In output pixels x_src - cx = (x - cx_out) / s, hence p = alpha (x - cx_out)^2 + ...
               with alpha = K / (R^2 s^2) = pi / (2 R s^2), and the output frequency is
               fx = alpha |x - cx_out| / pi, the source frequency fx s = |x - cx_out| / (2 R s).
               The RMS is taken over 16 x 16 tiles 8 pixels apart, as the analysis fits them. The
               product of the axes' responses holds for separable scalers; for the others (EWA) and
               for scalers that convert to linear light on the way the truth is approximate. So it
               is for point sampling at a ratio that is not a whole number: which source pixel is
               picked jitters along the row, a plane wave's fit over the whole width averages that
               jitter into a lower amplitude, but a 16-pixel tile sees its own, nearly constant, shift. Tiles
               within 0.03 beyond 0.5 are phase-dependent, so the truth is the range between the
               RMS with them and without them;
       scale   against the true out / src per axis.
     Tolerances: A 0.04 (0.05 at 1/6 and below), MTF50 0.03, alias 0.02 (0.05 at 1/4 and below),
     scale 0.5 %. A figure the analysis withholds (null, beyond "withheld", a gap in its curve) is
     counted as withheld, not wrong. A miss against an approximate truth is shown as "approx".
  4. runs "real image" cases (letterbox, pillarbox, a 1:1 pattern on a large canvas, overscan,
     video levels, contrast, gamma detection, a wrong --gamma, images that are not the pattern) and
     the working-space verdict on gamma 2.2 patterns.

Only Python 3 and NumPy are needed here; the scalers are separate programs (Pillow's through
/usr/bin/python3). Usage: check_scalers.py [--binary B] [--only REGEX] [--jobs N] [--full] [--list]
"""

import argparse
import concurrent.futures
import math
import os
import re
import shutil
import sys
import tempfile
import time

from scaler_cases import (RESPONSE_CASES, Context, canvas_cases, contradicted_gamma_cases, crop_cases, gamma_cases,
                          not_pattern_cases, real_canvas_case, real_framed_cases, row, scaler_case, strong_reduction_cases,
                          turned_cases, verdict_case)
from scaler_commands import FAMILY_TOOLS, PY, SCALERS
from scaler_judging import Judgement
from scaler_truth import run

# Geometries (source side, output width, output height). Every configuration runs the core ones;
# the main configuration of each family runs the rest as well (all of them with --full).
CORE_GEOMETRIES = [(1024, 512, 512), (1024, 340, 340), (256, 512, 512)]
EXTRA_GEOMETRIES = [
    (1024, 717, 717),    # 0.7
    (1024, 256, 256),    # 1/4
    (1536, 512, 512),    # 1/3 exactly
    (1536, 256, 256),    # 1/6
    (4096, 512, 512),    # 1/8
    (4096, 1365, 1365),  # about 1/3 from a large source
    (1536, 1000, 1000),  # an odd ratio
    (256, 384, 384),     # 1.5x
    (512, 1024, 1024),   # 2x
    (256, 768, 768),     # 3x
    (256, 1024, 1024),   # 4x
    (400, 700, 700),     # 1.75x, odd
]
MAIN_SCALERS = ["im-lanczos", "pil-bicubic", "ffmpeg-bicubic", "vips-lanczos3", "gm-lanczos"]
# Configurations that run only in the cases of their own (the response cases below).
OWN_CASES_ONLY = {"im-lanczos-unsharp", "pil-bicubic-unsharp", "pil-thumbnail", "cv-lanczos4"}
# The working-space verdict on a gamma 2.2 pattern, for every configuration.
VERDICT_GEOMETRIES = [(1024, 512, 512), (1024, 340, 340)]


# ---------------------------------------------------------------------------------------------
# The run.

def family_available(family):
    tool = FAMILY_TOOLS[family]
    if tool in ("PIL", "cv2"):
        return run([PY, "-c", f"import {tool}"]).returncode == 0
    return shutil.which(tool) is not None


def planned_cases(full):
    """(name, function, arguments, family) of every case, in the table's order."""
    cases = []
    for name, (family, _, kind) in SCALERS.items():
        if name in OWN_CASES_ONLY:
            continue
        geometries = CORE_GEOMETRIES + (EXTRA_GEOMETRIES if full or name in MAIN_SCALERS else [])
        if name == "im-copy":
            geometries = [(512, 512, 512)]
        for n, w, h in geometries:
            if kind == "gap" and w >= n:
                continue  # reducing_gap changes nothing when enlarging
            label = f"{name} {n}>{w}" + (f"x{h}" if w != h else "")
            cases.append((label, scaler_case, (name, n, w, h), family))
    for name, (family, _, kind) in SCALERS.items():
        if name == "im-copy" or name in OWN_CASES_ONLY:
            continue
        for n, w, h in VERDICT_GEOMETRIES:
            cases.append((f"{name} {n}>{w} g2.2", verdict_case, (name, n, w, h), family))
    for label, function, arguments, family in RESPONSE_CASES:
        cases.append((label, function, arguments, family))
    cases.append(("real: letterbox, pillarbox, overscan, levels", real_framed_cases, (), "im"))
    cases.append(("real: 1:1 on a canvas", real_canvas_case, (), "im"))
    cases.append(("real: gamma detection and warning", gamma_cases, (), "im"))
    cases.append(("real: not the pattern", not_pattern_cases, (), None))
    # Size, place and gamma read where they could be read wrong.
    cases.append(("strong reductions, size estimated", strong_reduction_cases, (), None))
    cases.append(("crops with and without the size", crop_cases, (), None))
    cases.append(("canvases of the blended level", canvas_cases, (), None))
    cases.append(("turned copies", turned_cases, (), "im"))
    cases.append(("a gamma the image contradicts", contradicted_gamma_cases, (), "pil"))
    return cases


COLUMNS = [("group", 8), ("case", 46), ("scale", 6), ("A", 7), ("MTF50", 13), ("alias", 8),
           ("scale_err", 7), ("verdict", 28), ("status", 16), ("note", 0)]


def format_row(r):
    cells = []
    for key, width in COLUMNS:
        value = f"{r[key]:.4g}" if key == "scale" and not isinstance(r[key], str) else str(r.get(key, ""))
        cells.append(value.ljust(width) if width else value)
    return " ".join(cells).rstrip()


def print_table(rows):
    print(format_row(dict(group="group", case="case", scale="scale", A="A err", MTF50="MTF50 err",
                          alias="alias err", scale_err="scale", verdict="verdict", status="status", note="note")))
    for r in rows:
        print(format_row(r))


def print_summary(rows, skipped):
    print()
    print("Summary per group (rows that pass, FAIL, differ from approximate truth, are withheld whole;"
          " figures withheld in all):")
    groups = {}
    kinds = ("pass", "FAIL", "approx", "withheld")
    for r in rows:
        g = groups.setdefault(r["group"], [0, 0, 0, 0, 0])
        g[next(i for i, k in enumerate(kinds) if r["status"].startswith(k))] += 1
        g[4] += len(r["withheld"])
    for name, (ok, bad, approx, whole, held) in groups.items():
        print(f"  {name:9} {ok:4} pass {bad:4} FAIL {approx:4} approx {whole:4} withheld  {held:4} withheld figures")
    figures = {}
    for r in rows:
        for figure, _, _ in r["misses"]:
            figures[figure] = figures.get(figure, 0) + 1
    if figures:
        print("  misses by figure: " + ", ".join(f"{k} {v}" for k, v in sorted(figures.items(), key=lambda i: -i[1])))
    for line in skipped:
        print("  skipped: " + line)
    worst = sorted((r for r in rows if r["misses"]), key=lambda r: -max(m[1] for m in r["misses"]))[:12]
    if worst:
        print()
        print("Worst cases (error / tolerance):")
        for r in worst:
            details = "; ".join(f"{text} ({'x%.1f' % ratio if math.isfinite(ratio) else 'miss'})"
                                for _, ratio, text in sorted(r["misses"], key=lambda m: -m[1])[:3])
            print(f"  {r['group']:8} {r['case']}: {details}")


def main():
    parser = argparse.ArgumentParser(description="Checks Ringtide analyze against plane-wave truth.")
    parser.add_argument("--binary", default="build/check/Ringtide")
    parser.add_argument("--only", help="run the cases whose name matches this regular expression")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--full", action="store_true", help="every configuration at every geometry")
    parser.add_argument("--list", action="store_true", help="list the cases and exit")
    parser.add_argument("--keep", action="store_true", help="keep the working folder")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    cache = os.path.join(os.path.dirname(binary), "truth")
    skipped, cases = [], []
    available = {f: family_available(f) for f in FAMILY_TOOLS}
    for f, ok in available.items():
        if not ok:
            skipped.append(f"{f} family: {FAMILY_TOOLS[f]} is missing")
    for case in planned_cases(args.full):
        if args.only and not re.search(args.only, case[0]):
            continue
        if case[3] is not None and not available[case[3]]:
            continue
        cases.append(case)
    if args.list:
        for case in cases:
            print(case[0])
        return 0
    for line in skipped:
        print("check-scalers: skipped the " + line, file=sys.stderr)

    work = tempfile.mkdtemp(prefix="scalers-", dir=os.path.dirname(binary))
    ctx = Context(binary, work, cache)
    started = time.monotonic()
    results = [None] * len(cases)

    def one(index):
        label, function, arguments, _ = cases[index]
        t0 = time.monotonic()
        try:
            rows = function(ctx, *arguments)
        except Exception as e:  # a scaler that fails is a row, not the end of the run
            j = Judgement()
            j.miss("error", f"{type(e).__name__}: {e}")
            j.note = str(e)[:80]
            rows = [row("error", label, 0, j)]
        print(f"[{index + 1}/{len(cases)}] {label}: {time.monotonic() - t0:.1f} s", file=sys.stderr, flush=True)
        return index, rows

    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for index, rows in pool.map(one, range(len(cases))):
                results[index] = rows
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    rows = [r for rs in results for r in rs]
    print_table(rows)
    print_summary(rows, skipped)
    print(f"\n{len(rows)} rows in {time.monotonic() - started:.0f} s")
    return 1 if any(r["misses"] for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
