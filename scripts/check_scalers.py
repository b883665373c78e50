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
import hashlib
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import numpy as np

PY = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
IM = "/usr/bin/convert"

# Pillow through its own interpreter: argv is in, out, w, h, filter, reducing_gap or none.
PIL_CODE = ("import sys; from PIL import Image; a = sys.argv; "
            "Image.open(a[1]).resize((int(a[3]), int(a[4])), getattr(Image.Resampling, a[5]), "
            "reducing_gap=None if a[6] == 'none' else float(a[6])).save(a[2])")


def im(*middle):
    return [IM, "{in}", *middle, "{out}"]


def im_filter(name):
    return im("-filter", name, "-resize", "{w}x{h}!")


def pil(filter_name, gap="none"):
    return [PY, "-c", PIL_CODE, "{in}", "{out}", "{w}", "{h}", filter_name, gap]


def ffmpeg(flags):
    return ["ffmpeg", "-v", "error", "-y", "-i", "{in}", "-vf", "scale={w}:{h}:flags=" + flags,
            "-pix_fmt", "gray", "-frames:v", "1", "-update", "1", "{out}"]


def vips(kernel):
    return ["vips", "resize", "{in}", "{out}", "{sx}", "--vscale", "{sy}", "--kernel", kernel]


def gm(filter_name):
    return ["gm", "convert", "{in}", "-filter", filter_name, "-resize", "{w}x{h}!", "{out}"]


# name: (family, command, kind). kind: "sep" separable and linear; "ewa" a 2-D kernel (the alias
# truth is approximate); "nonlinear" light is converted on the way (all truth approximate);
# "point" no blending (the verdict must stay undetermined, the alias truth is approximate);
# "gap" only meaningful when reducing.
SCALERS = {
    "im-copy":          ("im", im(), "point"),
    "im-box":           ("im", im_filter("Box"), "sep"),
    "im-triangle":      ("im", im_filter("Triangle"), "sep"),
    "im-catrom":        ("im", im_filter("Catrom"), "sep"),
    "im-mitchell":      ("im", im_filter("Mitchell"), "sep"),
    "im-lanczos":       ("im", im_filter("Lanczos"), "sep"),
    "im-point":         ("im", im_filter("Point"), "point"),
    "im-distort":       ("im", im("-distort", "Resize", "{w}x{h}!"), "ewa"),
    "im-linear":        ("im", im("-colorspace", "RGB", "-filter", "Lanczos", "-resize", "{w}x{h}!",
                                  "-colorspace", "sRGB"), "nonlinear"),
    "pil-nearest":      ("pil", pil("NEAREST"), "point"),
    "pil-bilinear":     ("pil", pil("BILINEAR"), "sep"),
    "pil-bicubic":      ("pil", pil("BICUBIC"), "sep"),
    "pil-lanczos":      ("pil", pil("LANCZOS"), "sep"),
    "pil-box":          ("pil", pil("BOX"), "sep"),
    "pil-hamming":      ("pil", pil("HAMMING"), "sep"),
    "pil-bilinear-gap": ("pil", pil("BILINEAR", "2.0"), "gap"),
    "pil-bicubic-gap":  ("pil", pil("BICUBIC", "2.0"), "gap"),
    "pil-lanczos-gap":  ("pil", pil("LANCZOS", "2.0"), "gap"),
    "pil-box-gap":      ("pil", pil("BOX", "2.0"), "gap"),
    "pil-hamming-gap":  ("pil", pil("HAMMING", "2.0"), "gap"),
    "ffmpeg-bilinear":  ("ffmpeg", ffmpeg("bilinear"), "sep"),
    "ffmpeg-bicubic":   ("ffmpeg", ffmpeg("bicubic"), "sep"),
    "ffmpeg-area":      ("ffmpeg", ffmpeg("area"), "sep"),
    "ffmpeg-lanczos":   ("ffmpeg", ffmpeg("lanczos"), "sep"),
    "ffmpeg-neighbor":  ("ffmpeg", ffmpeg("neighbor"), "point"),
    "ffmpeg-spline":    ("ffmpeg", ffmpeg("spline"), "sep"),
    "vips-nearest":     ("vips", vips("nearest"), "point"),
    "vips-linear":      ("vips", vips("linear"), "sep"),
    "vips-cubic":       ("vips", vips("cubic"), "sep"),
    "vips-lanczos3":    ("vips", vips("lanczos3"), "sep"),
    "vips-thumbnail":   ("vips", ["vips", "thumbnail", "{in}", "{out}", "{w}", "--height", "{h}",
                                  "--size", "force"], "sep"),
    "gm-box":           ("gm", gm("Box"), "sep"),
    "gm-triangle":      ("gm", gm("Triangle"), "sep"),
    "gm-mitchell":      ("gm", gm("Mitchell"), "sep"),
    "gm-lanczos":       ("gm", gm("Lanczos"), "sep"),
}

# What each family needs on the machine.
FAMILY_TOOLS = {"im": IM, "pil": "PIL", "ffmpeg": "ffmpeg", "vips": "vips", "gm": "gm"}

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
# The working-space verdict on a gamma 2.2 pattern, for every configuration.
VERDICT_GEOMETRIES = [(1024, 512, 512), (1024, 340, 340)]

TABLE_FREQUENCIES = [0.1, 0.2, 0.25, 0.3, 0.4]
PHASES = [0.3, 0.3 + math.pi / 2]
WAVE_LEVEL, WAVE_AMPLITUDE = 128.0, 100.0
TRUTH_VERSION = 3  # raised whenever the way truth is measured changes, so old caches are not used


def tolerances(s):
    """Tolerances at scale s (output over source)."""
    return {"A": 0.05 if s <= 1 / 6 + 1e-6 else 0.04,
            "MTF50": 0.03,
            "alias": 0.05 if s <= 0.25 + 1e-6 else 0.02,
            "scale": 0.5}


# ---------------------------------------------------------------------------------------------
# Image files: PNG written here (grey, no metadata), PGM/PPM read here. The scalers read PNG,
# as users' files are; they write PGM so that reading needs no PNG decoder.

def write_png(path, pixels):
    """Writes a 2-D uint8 or uint16 array as a grey PNG without ancillary chunks."""
    h, w = pixels.shape
    depth = 16 if pixels.dtype == np.uint16 else 8
    rows = pixels.astype(">u2").view(np.uint8).reshape(h, -1) if depth == 16 else pixels
    raw = np.zeros((h, rows.shape[1] + 1), np.uint8)  # filter byte 0 (none) before every row
    raw[:, 1:] = rows

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw.tobytes(), 1)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def read_pnm(path):
    """Reads a binary PGM or PPM; returns (grey as float on the 0..maxval scale, maxval)."""
    with open(path, "rb") as f:
        data = f.read()
    tokens, pos = [], 0
    while len(tokens) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        tokens.append(data[pos:end])
        pos = end
    magic, w, h, maxval = tokens[0], int(tokens[1]), int(tokens[2]), int(tokens[3])
    if magic not in (b"P5", b"P6"):
        raise ValueError(f"{path}: not a binary PGM or PPM")
    channels = 3 if magic == b"P6" else 1
    dtype = ">u2" if maxval > 255 else "u1"
    count = w * h * channels
    samples = np.frombuffer(data, dtype, count, pos + 1).astype(np.float64)
    samples = samples.reshape(h, w, channels).mean(axis=2)
    return samples, maxval


def as_stored(samples, maxval):
    """The samples as integers of the file's depth, for writing again."""
    dtype = np.uint16 if maxval > 255 else np.uint8
    return np.clip(np.rint(samples), 0, maxval).astype(dtype)


# ---------------------------------------------------------------------------------------------
# Running programs.

def run(cmd, timeout=900):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)


def scale_image(command, src, dst, w, h, n):
    """Runs a scaler's command line on src, writing dst at w x h."""
    values = {"in": src, "out": dst, "w": str(w), "h": str(h), "sx": repr(w / n), "sy": repr(h / n)}
    cmd = [part.format(**values) for part in command]
    done = run(cmd)
    if done.returncode != 0 or not os.path.exists(dst):
        raise RuntimeError(f"{cmd[0]} failed ({done.returncode}): {done.stderr.strip()[:200]}")
    pixels, _ = read_pnm(dst)
    if pixels.shape != (h, w):
        raise RuntimeError(f"{cmd[0]} wrote {pixels.shape[1]} x {pixels.shape[0]}, not {w} x {h}")
    return dst


def analyze(binary, image, args):
    """Runs the analysis; returns (exit status, the JSON object or None, stderr lines)."""
    done = run([binary, "analyze", image, "--json", *args], timeout=300)
    lines = [line for line in done.stderr.splitlines() if line.strip()]
    result = None
    if done.returncode == 0:
        try:
            result = json.loads(done.stdout)
        except ValueError as e:
            lines.append(f"(unreadable JSON: {e})")
    return done.returncode, result, lines


# ---------------------------------------------------------------------------------------------
# Plane-wave truth.

def truth_frequencies(s):
    """Source frequencies to measure at scale s: 0.01 steps in output frequency up to 0.6 (or the
    source's limit), and 0.01 steps in source frequency up to 0.5 for the alias region. Places
    where the output frequency is a multiple of 0.5 are left out: there the cosine and sine
    samples coincide and the fit's amplitude depends on the phase."""
    top = min(0.6, 0.5 / s)
    fine = [k * 0.01 * s for k in range(1, int(round(top / 0.01)) + 1)]
    coarse = [k * 0.01 for k in range(1, 51)]
    out = set()
    for f in fine + coarse:
        fo = f / s
        if f > 0.5 + 1e-9 or abs(fo - 0.5 * round(fo / 0.5)) < 0.006 and fo > 0.25:
            continue
        out.add(round(f, 7))
    return sorted(out)


def band_layout(n, s_across):
    """Rows per band and the margin kept clear of the kernel, in source pixels across the waves."""
    margin = math.ceil(3.5 * max(1.0, 1.0 / s_across)) + 2
    height = 2 * margin + max(math.ceil(3 / s_across), 3)
    return margin, height, max(n // height, 1)


def wave_image(n, stripes, height):
    """An n x n image of bands, each height rows of one (frequency, phase), varying along x."""
    x = np.arange(n, dtype=np.float64)
    image = np.empty((n, n), np.uint8)
    for b in range(-(-n // height)):
        f, phase = stripes[min(b, len(stripes) - 1)]
        row = np.rint(WAVE_LEVEL + WAVE_AMPLITUDE * np.cos(2 * np.pi * f * x + phase))
        image[b * height:(b + 1) * height] = row.astype(np.uint8)
    return image


def fit_amplitude(profile, f, s):
    """Least-squares amplitude of a cosine of source frequency f over the central 3/4 of profile."""
    m = len(profile)
    i = np.arange(m // 8, m - m // 8)
    xs = (i + 0.5) / s - 0.5
    basis = np.stack([np.ones_like(xs), np.cos(2 * np.pi * f * xs), np.sin(2 * np.pi * f * xs)], axis=1)
    coef, *_ = np.linalg.lstsq(basis, profile[i], rcond=None)
    return math.hypot(coef[1], coef[2]) / WAVE_AMPLITUDE


def measure_axis(command, n, w, h, axis, work):
    """H(f) of the command along one axis: returns (frequencies, responses)."""
    s_along, s_across = (w / n, h / n) if axis == "x" else (h / n, w / n)
    freqs = truth_frequencies(s_along)
    stripes = [(f, p) for f in freqs for p in PHASES]
    margin, height, per_image = band_layout(n, s_across)
    amplitude = {}
    for start in range(0, len(stripes), per_image):
        chunk = stripes[start:start + per_image]
        image = wave_image(n, chunk, height)
        src = os.path.join(work, f"wave-{axis}-{start}.png")
        dst = os.path.join(work, f"wave-{axis}-{start}.pgm")
        write_png(src, image if axis == "x" else image.T.copy())
        scale_image(command, src, dst, w, h, n)
        out, maxval = read_pnm(dst)
        out = out * (255.0 / maxval)
        if axis == "y":
            out = out.T
        rows_src = (np.arange(out.shape[0]) + 0.5) / s_across - 0.5
        for b, (f, phase) in enumerate(chunk):
            inside = (rows_src >= b * height + margin) & (rows_src <= (b + 1) * height - 1 - margin)
            if not inside.any():
                raise RuntimeError(f"no output rows clear of the kernel in band {b}")
            profile = out[inside].mean(axis=0)
            amplitude.setdefault(f, []).append(fit_amplitude(profile, f, s_along))
        os.remove(src)
        os.remove(dst)
    return freqs, [float(np.mean(amplitude[f])) for f in freqs]


def truth_for(name, n, w, h, work, cache_dir):
    """The plane-wave truth of a configuration at a geometry, from the cache when there."""
    command = SCALERS[name][1]
    key = hashlib.sha1(json.dumps([TRUTH_VERSION, command, PHASES, WAVE_AMPLITUDE]).encode()).hexdigest()[:10]
    path = os.path.join(cache_dir, f"{name}-{n}-{w}x{h}-{key}.json")
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    truth = {}
    for axis in ("x", "y"):
        freqs, response = measure_axis(command, n, w, h, axis, work)
        truth[axis] = {"f": freqs, "h": response}
    os.makedirs(cache_dir, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=cache_dir, suffix=".tmp")
    with os.fdopen(fd, "w") as f:
        json.dump(truth, f)
    os.replace(tmp, path)
    return truth


def response(truth, axis, f):
    """H at source frequency f (array or number) by linear interpolation."""
    return np.interp(f, truth[axis]["f"], truth[axis]["h"])


def truth_mtf50(truth, axis, s):
    """The first output frequency where H(fo s) / H(0) falls below 0.5 below the source's limit."""
    limit = min(0.5, 0.5 / s)
    fo = np.arange(0.01, limit + 1e-9, 0.0025)
    ratio = response(truth, axis, fo * s) / truth[axis]["h"][0]
    below = np.nonzero(ratio < 0.5)[0]
    if len(below) == 0:
        return None
    k = below[0]
    if k == 0:
        return float(fo[0])
    return float(fo[k - 1] + (ratio[k - 1] - 0.5) / (ratio[k - 1] - ratio[k]) * (fo[k] - fo[k - 1]))


def truth_alias(truth, geo, band=0.0):
    """RMS of Hx(fx s) Hy(fy s) over the tiles beyond 0.5 + band inside the source's content."""
    n, sx, sy = geo["n"], geo["sx"], geo["sy"]
    left, top, right, bottom = geo["content"]
    radius = (n - 1) / 2
    ax, ay = math.pi / (2 * radius * sx * sx), math.pi / (2 * radius * sy * sy)
    xs = np.arange(left, right - 15, 8) + 7.5
    ys = np.arange(top, bottom - 15, 8) + 7.5
    fx = ax * np.abs(xs - geo["cx"]) / math.pi
    fy = ay * np.abs(ys - geo["cy"]) / math.pi
    FX, FY = np.meshgrid(fx, fy)
    mask = (np.maximum(FX, FY) > 0.5 + band + 1e-9) & (FX * sx <= 0.5) & (FY * sy <= 0.5)
    if not mask.any():
        return 0.0
    values = response(truth, "x", FX[mask] * sx) * response(truth, "y", FY[mask] * sy)
    return float(np.sqrt(np.mean(values ** 2)))


def truth_alias_range(truth, geo):
    """The alias truth as a range. Just beyond 0.5 a 16-pixel tile's amplitude depends on the
    rings' phase against the pixel grid, not on the scaler alone, and those tiles carry much of
    the RMS (H is still near 0.5 there): with them and without the 0.03 next to 0.5 are both
    fair readings of "beyond 0.5", so a figure between the two is right."""
    values = truth_alias(truth, geo), truth_alias(truth, geo, band=0.03)
    return min(values), max(values)


# ---------------------------------------------------------------------------------------------
# Reading the analysis' JSON, tolerating fields it does not have (yet).

def field(obj, *path, default=None):
    for key in path:
        if not isinstance(obj, dict) or key not in obj:
            return default
        obj = obj[key]
    return obj


def withheld_above(result):
    w = field(result, "withheld")
    if isinstance(w, dict):
        return w.get("above")
    return w if isinstance(w, (int, float)) else None


def reported_a(result, axis, fo, geo):
    """The analysis' A at fo as its table shows it: (value or None, why not)."""
    name = "horizontal" if axis == "x" else "vertical"
    limit = field(result, "limit", axis, default=min(0.5, 0.5 / geo["s" + axis]))
    if fo >= limit - 1e-9:
        return None, "limit"
    above = withheld_above(result)
    if above is not None and fo > above + 1e-9:
        return None, "withheld"
    curve = field(result, "response", name, default=[])
    scale = field(result, "scale", axis, default=geo["s" + axis]) or geo["s" + axis]
    alpha = math.pi / (2 * ((geo["n"] - 1) / 2) * scale * scale)
    max_step = max(0.035, 1.6 * 8 * alpha / math.pi)
    for (f0, a0), (f1, a1) in zip(curve, curve[1:]):
        if abs(f0 - fo) < 1e-9:
            return a0, ""
        if f0 < fo < f1:
            if f1 - f0 > max_step:
                return None, "gap"
            return a0 + (a1 - a0) * (fo - f0) / (f1 - f0), ""
    if curve and abs(curve[-1][0] - fo) < 1e-9:
        return curve[-1][1], ""
    return None, "beyond curve"


# ---------------------------------------------------------------------------------------------
# Judging one analysis against the truth.

class Judgement:
    """The figures of one row: errors, what was withheld, what missed and by how much."""

    def __init__(self, approx_all=False, approx_alias=False):
        self.cells = {"A": "-", "MTF50": "-", "alias": "-", "scale_err": "-", "verdict": "-"}
        self.misses = []    # (figure, error / tolerance, text)
        self.approx = []    # misses against approximate truth
        self.withheld = []
        self.approx_all, self.approx_alias = approx_all, approx_alias
        self.note = ""
        self.worst = 0.0
        self.declined = False  # refused with a request for what it could not find itself

    def check(self, figure, error, tolerance, text, approximate=False):
        ratio = abs(error) / tolerance
        if ratio > 1:
            (self.approx if approximate or self.approx_all else self.misses).append((figure, ratio, text))
        self.worst = max(self.worst, ratio if not (approximate or self.approx_all) else 0)

    def miss(self, figure, text):
        self.misses.append((figure, math.inf, text))
        self.worst = math.inf

    def status(self):
        if self.declined:
            return "withheld"
        if self.misses:
            return "FAIL " + ",".join(sorted({m[0] for m in self.misses}))
        if self.approx:
            return "approx " + ",".join(sorted({m[0] for m in self.approx}))
        return "pass" + (f" (w{len(self.withheld)})" if self.withheld else "")


def judge_a(j, result, truth, geo, tol):
    worst, text = None, ""
    for axis in ("x", "y"):
        s = geo["s" + axis]
        for fo in TABLE_FREQUENCIES:
            if fo >= min(0.5, 0.5 / s) - 1e-9:
                continue
            value, why = reported_a(result, axis, fo, geo)
            if value is None:
                if why != "limit":
                    j.withheld.append(f"A{axis}@{fo}")
                continue
            error = value - float(response(truth, axis, fo * s))
            if worst is None or abs(error) > abs(worst):
                worst, text = error, f"A {axis} at {fo}: {value:.3f} against {value - error:.3f}"
    if worst is not None:
        j.cells["A"] = f"{worst:+.3f}"
        j.check("A", worst, tol["A"], text)


def judge_mtf50(j, result, truth, geo, tol):
    cells = []
    for axis, name in (("x", "horizontal"), ("y", "vertical")):
        s = geo["s" + axis]
        limit = min(0.5, 0.5 / s)
        # Within 0.03 (in source terms) of the limit the rings' phase decides: a crossing there
        # may be reported or not.
        near = limit - 0.03 * min(1.0, 1.0 / s)
        true = truth_mtf50(truth, axis, s)
        got = field(result, "mtf50", name)
        stays = field(result, "mtf50", name + "_stays_above", default=False)
        above = withheld_above(result)
        if got is None:
            if true is not None and true < near and not (above is not None and true > above):
                j.miss("MTF50", f"MTF50 {name}: {'stays above' if stays else 'none'} against {true:.3f}")
                cells.append("miss")
            elif true is not None and not stays:
                j.withheld.append(f"MTF50{axis}")
                cells.append("w")
            else:
                cells.append("ok")
            continue
        reference = true if true is not None else limit
        error = got - reference
        if true is None and got >= near - tol["MTF50"]:
            error = 0.0
        cells.append(f"{error:+.3f}")
        j.check("MTF50", error, tol["MTF50"],
                f"MTF50 {name}: {got:.3f} against {'none below ' if true is None else ''}{reference:.3f}")
    j.cells["MTF50"] = "/".join(cells) if cells[0] != cells[1] else cells[0]


def judge_alias(j, result, truth, geo, tol):
    got = field(result, "alias")
    if got is None:
        j.withheld.append("alias")
        j.cells["alias"] = "w"
        return
    low, high = truth_alias_range(truth, geo)
    error = got - high if got > high else got - low if got < low else 0.0
    j.cells["alias"] = f"{error:+.3f}" + ("~" if j.approx_alias else "")
    truth_text = f"{low:.3f}" if high - low < 0.0005 else f"{low:.3f}..{high:.3f}"
    j.check("alias", error, tol["alias"], f"alias {got:.3f} against {truth_text}", approximate=j.approx_alias)


def judge_scale(j, result, geo, tol):
    errors = []
    for axis in ("x", "y"):
        got = field(result, "scale", axis)
        if got is None:
            j.miss("scale", f"no scale {axis}")
            return
        errors.append(100 * (got / geo["s" + axis] - 1))
    worst = max(errors, key=abs)
    j.cells["scale_err"] = f"{worst:+.2f}%"
    j.check("scale", worst, tol["scale"], f"scale {worst:+.2f} % off")


def judge_figures(result, truth, geo, kind):
    """A Judgement of every figure of one analysis against the truth of its configuration."""
    j = Judgement(approx_all=kind == "nonlinear", approx_alias=kind in ("ewa", "point"))
    tol = tolerances(min(geo["sx"], geo["sy"]))
    judge_scale(j, result, geo, tol)
    judge_a(j, result, truth, geo, tol)
    judge_mtf50(j, result, truth, geo, tol)
    judge_alias(j, result, truth, geo, tol)
    j.cells["verdict"] = field(result, "gamma", "verdict", default="?")
    return j


def failed_run(rc, lines):
    j = Judgement()
    j.miss("run", f"exit {rc}: {reason(lines[0]) if lines else ''}")
    j.note = (reason(lines[0]) if lines else f"exit {rc}")[:70]
    return j


# ---------------------------------------------------------------------------------------------
# Cases.

class Context:
    """What every case needs: the binary, folders, the rendered patterns."""

    def __init__(self, binary, work, cache):
        self.binary, self.work, self.cache = binary, work, cache
        self.lock = threading.Lock()
        self.patterns = {}

    def pattern(self, n, gamma):
        """The pattern as rendered (PNG with its description) and as plain pixels."""
        key = (n, gamma)
        with self.lock:
            if key not in self.patterns:
                png = os.path.join(self.work, f"ringtide-{n}x{n}-gamma-{gamma}.png")
                pgm = os.path.join(self.work, f"pattern-{n}-{gamma}.pgm")
                for out in (png, pgm):
                    done = run([self.binary, "--size", str(n), "--gamma", gamma, "--output", out])
                    if done.returncode != 0:
                        raise RuntimeError(f"rendering failed: {done.stderr.strip()}")
                self.patterns[key] = (png, read_pnm(pgm)[0])
            return self.patterns[key]

    def folder(self, name):
        path = os.path.join(self.work, re.sub(r"[^A-Za-z0-9.-]+", "_", name))
        os.makedirs(path, exist_ok=True)
        return path


def geometry(n, w, h, content=None, offset=(0, 0)):
    """The output geometry: scales, the centre under the pixel-centres convention, the content."""
    sx, sy = w / n, h / n
    left, top = offset
    return {"n": n, "sx": sx, "sy": sy, "cx": left + n * sx / 2 - 0.5, "cy": top + n * sy / 2 - 0.5,
            "content": content or (left, top, left + w, top + h)}


def row(group, name, scale, j):
    return {"group": group, "case": name, "scale": scale, **j.cells, "status": j.status(),
            "misses": j.misses, "approx": j.approx, "withheld": j.withheld, "note": j.note, "worst": j.worst}


def scaled_pattern(ctx, name, n, w, h, gamma="1.0"):
    png, _ = ctx.pattern(n, gamma)
    out = os.path.join(ctx.folder(f"{name}-{n}-{w}x{h}-{gamma}"), "scaled.pgm")
    if not os.path.exists(out):
        scale_image(SCALERS[name][1], png, out, w, h, n)
    return out


def stripped_copy(path, folder, name="plain.png"):
    """The image's pixels alone, in a PNG whose name and content say nothing of the pattern."""
    pixels, maxval = read_pnm(path)
    out = os.path.join(folder, name)
    write_png(out, as_stored(pixels, maxval))
    return out


def scaler_case(ctx, name, n, w, h):
    """The clean and estimate rows of one configuration at one geometry."""
    label = f"{name} {n}>{w}" + (f"x{h}" if w != h else "")
    kind = SCALERS[name][2]
    truth = truth_for(name, n, w, h, ctx.folder(label + "-truth"), ctx.cache)
    scaled = scaled_pattern(ctx, name, n, w, h)
    geo = geometry(n, w, h)
    rows = []
    rc, result, lines = analyze(ctx.binary, scaled, ["--source", str(n), "--gamma", "1.0"])
    j = judge_figures(result, truth, geo, kind) if rc == 0 else failed_run(rc, lines)
    rows.append(row("clean", label, w / n, j))

    plain = stripped_copy(scaled, os.path.dirname(scaled))
    rc, result, lines = analyze(ctx.binary, plain, [])
    if rc == 1 and len(lines) == 1 and "give --gamma" in lines[0]:
        # Asking for the gamma rather than guessing it withholds the estimate; it is not wrong.
        j = Judgement()
        j.declined = True
        j.withheld.append("gamma")
        j.cells["verdict"] = "asks for --gamma"
        j.note = reason(lines[0])[:70]
    elif rc != 0:
        j = failed_run(rc, lines)
    else:
        j = judge_figures(result, truth, geo, kind)
        judge_estimates(j, result, n, "1.0")
    rows.append(row("estimate", label, w / n, j))
    return rows


def judge_estimates(j, result, n, gamma):
    """The source size and the pattern's gamma found without being told."""
    source = (field(result, "source", "width"), field(result, "source", "height"))
    g = field(result, "gamma", "pattern")
    came = field(result, "gamma", "pattern_from", default="?")
    j.cells["verdict"] = f"src {source[0]}, g {g} {came}"
    if source != (n, n):
        j.note = f"source {source[0]}x{source[1]} against {n}"
    if g is None or abs(float(g) - float(gamma)) > 0.01:
        j.miss("gamma", f"gamma {g} ({came}) against {gamma}")


def verdict_case(ctx, name, n, w, h):
    """The working-space verdict on a gamma 2.2 pattern."""
    label = f"{name} {n}>{w} g2.2"
    kind = SCALERS[name][2]
    expected = {"nonlinear": "linear", "point": "undetermined"}.get(kind, "gamma")
    scaled = scaled_pattern(ctx, name, n, w, h, "2.2")
    rc, result, lines = analyze(ctx.binary, scaled, ["--source", str(n), "--gamma", "2.2"])
    if rc != 0:
        return [row("verdict", label, w / n, failed_run(rc, lines))]
    j = Judgement()
    judge_scale(j, result, geometry(n, w, h), tolerances(w / n))
    got = field(result, "gamma", "verdict", default="?")
    working = field(result, "gamma", "working_gamma")
    j.cells["verdict"] = f"{got} (want {expected})"
    if working is not None:
        j.note = f"working gamma {working}"
    if got != expected:
        j.miss("verdict", f"verdict {got} against {expected}")
    return [row("verdict", label, w / n, j)]


# Real images -------------------------------------------------------------------------------

REAL_SCALER, REAL_GEOMETRY = "im-lanczos", (1024, 512, 512)


def real_base(ctx):
    """The scaled pattern the doctored cases start from, with its truth."""
    n, w, h = REAL_GEOMETRY
    scaled = scaled_pattern(ctx, REAL_SCALER, n, w, h)
    truth = truth_for(REAL_SCALER, n, w, h, ctx.folder("real-truth"), ctx.cache)
    return read_pnm(scaled), truth


def real_figures(ctx, label, pixels, maxval, truth, geo, kind, args, extra=None):
    """Writes the doctored image, analyses it and judges it as a scaled pattern."""
    path = os.path.join(ctx.folder("real-" + label), "image.png")
    write_png(path, as_stored(pixels, maxval))
    rc, result, lines = analyze(ctx.binary, path, args)
    if rc != 0:
        return row("real", label, geo["sx"], failed_run(rc, lines))
    j = judge_figures(result, truth, geo, kind)
    if extra:
        extra(j, result)
    return row("real", label, geo["sx"], j)


def expect_place(left, top):
    """A check that the pattern's place, where the analysis reports it, is where it was put."""
    def check(j, result):
        place = field(result, "pattern")
        if not isinstance(place, dict) or "left" not in place:
            return
        error = max(abs(place["left"] - left), abs(place["top"] - top))
        j.note = f"place {place['left']:.1f},{place['top']:.1f}"
        if error > 2:
            j.miss("place", f"pattern at {place['left']}, {place['top']} against {left}, {top}")
    return check


def expect_levels(black, white):
    def check(j, result):
        levels = field(result, "levels")
        if not isinstance(levels, dict):
            return
        j.note = f"levels {levels.get('black')}-{levels.get('white')}"
        if abs(levels.get("black", 0) - black) > 2 or abs(levels.get("white", 0) - white) > 2:
            j.miss("levels", f"levels {levels.get('black')}-{levels.get('white')} against {black}-{white}")
    return check


def real_framed_cases(ctx):
    (pixels, maxval), truth = real_base(ctx)
    n, w, h = REAL_GEOMETRY
    clean = ["--source", str(n), "--gamma", "1.0"]
    rows = []
    for label, (W, H), (left, top) in (("letterbox 512 in 512x640", (w, h + 128), (0, 64)),
                                        ("pillarbox 512 in 640x512", (w + 128, h), (64, 0))):
        framed = np.zeros((H, W))
        framed[top:top + h, left:left + w] = pixels
        geo = geometry(n, w, h, offset=(left, top))
        for args, tag in ((clean, ""), ([], " (no options)")):
            rows.append(real_figures(ctx, label + tag, framed, maxval, truth, geo, "sep", args,
                                     expect_place(left, top)))
    # Overscan: 3 % of every side cut away after scaling.
    cut = round(0.03 * w)
    cropped = pixels[cut:h - cut, cut:w - cut]
    geo = geometry(n, w, h, offset=(-cut, -cut))
    geo["content"] = (0, 0, w - 2 * cut, h - 2 * cut)
    for args, tag in ((clean, ""), ([], " (no options)")):
        rows.append(real_figures(ctx, f"overscan 3% ({w - 2 * cut}px)" + tag, cropped, maxval, truth, geo,
                                 "sep", args, expect_place(-cut, -cut)))
    # Levels changed after scaling: video range, and a contrast cut.
    geo = geometry(n, w, h)
    video = 16 + pixels * (219 / 255)
    rows.append(real_figures(ctx, "video levels 16-235", video, maxval, truth, geo, "sep", clean,
                             expect_levels(16, 235)))
    contrast = 128 + (pixels - 128) * 0.75
    rows.append(real_figures(ctx, "contrast 0.75", contrast, maxval, truth, geo, "sep", clean,
                             expect_levels(128 - 128 * 0.75, 128 + 127 * 0.75)))
    return rows


def real_canvas_case(ctx):
    """The pattern 1:1 on a 1920 x 1080 grey canvas, off centre."""
    n = 512
    truth = truth_for("im-copy", n, n, n, ctx.folder("canvas-truth"), ctx.cache)
    _, pattern = ctx.pattern(n, "1.0")
    left, top = 300, 180
    canvas = np.full((1080, 1920), 128.0)
    canvas[top:top + n, left:left + n] = pattern
    geo = geometry(n, n, n, offset=(left, top))
    return [real_figures(ctx, "1:1 on 1920x1080 grey" + tag, canvas, 255, truth, geo, "sep", args,
                         expect_place(left, top))
            for args, tag in ((["--source", str(n), "--gamma", "1.0"], ""), ([], " (no options)"))]


def gamma_cases(ctx):
    """A gamma 1.5 pattern renamed and stripped: found without being told, warned when told wrong."""
    rows = []
    _, pattern = ctx.pattern(1024, "1.5")
    folder = ctx.folder("gamma-1.5")
    whole = os.path.join(folder, "whole.png")
    write_png(whole, as_stored(pattern, 255))
    scaled = stripped_copy(scaled_pattern(ctx, "im-triangle", 1024, 512, 512, "1.5"), folder, "half.png")
    for label, path in (("gamma 1.5 detected, 1:1", whole), ("gamma 1.5 detected, 1/2", scaled)):
        rc, result, lines = analyze(ctx.binary, path, [])
        j = Judgement()
        if rc != 0:
            j = failed_run(rc, lines)
        else:
            g, came = field(result, "gamma", "pattern"), field(result, "gamma", "pattern_from")
            j.cells["verdict"] = f"g {g} {came}"
            if g is None or abs(float(g) - 1.5) > 0.01:
                j.miss("gamma", f"gamma {g} against 1.5")
            if came is not None and came != "detected":
                j.miss("gamma", f"gamma from {came}, not detected")
        rows.append(row("real", label, 1.0 if path == whole else 0.5, j))
    for label, path in (("gamma 1.5 told 1.0, 1:1", whole), ("gamma 1.5 told 1.0, 1/2", scaled)):
        rc, result, lines = analyze(ctx.binary, path, ["--gamma", "1.0"])
        j = Judgement()
        j.cells["verdict"] = f"exit {rc}, {len(lines)} line(s)"
        j.note = lines[0][:70] if lines else f"JSON gamma.fits {field(result, 'gamma', 'fits')}"
        if rc != 0 or len(lines) != 1 or "1.5" not in lines[0]:
            j.miss("warning", f"exit {rc}, stderr {lines!r}: want exit 0 and one line naming 1.5")
        rows.append(row("real", label, 1.0 if path == whole else 0.5, j))
    return rows


def not_pattern_images(n=512):
    """Images that are not the pattern, each with its name."""
    radius = (n - 1) / 2
    y, x = np.mgrid[0:n, 0:n].astype(np.float64)
    r = np.hypot(x - radius, y - radius)
    rng = np.random.default_rng(7)
    smooth = (np.sin(x / 90) * np.cos(y / 130) + 0.5 * np.exp(-((x - 180) ** 2 + (y - 300) ** 2) / 8000)
              + x / (2 * n))
    # Local frequency 0.5 at r = R for each law, as the pattern's.
    return {
        "chirp r^1.5": 127.5 - 127.5 * np.sin(np.pi / (1.5 * math.sqrt(radius)) * r ** 1.5),
        "chirp r^3": 127.5 - 127.5 * np.sin(np.pi / (3 * radius ** 2) * r ** 3),
        "rings cos(k r)": 127.5 + 127.5 * np.cos(2 * np.pi * 0.2 * r),
        "noise": rng.uniform(0, 255, (n, n)),
        "smooth photo-like": 40 + 180 * (smooth - smooth.min()) / (smooth.max() - smooth.min()),
    }


def reason(line):
    """A refusal's reason, without the program's and the file's names before it."""
    return line.rsplit(": ", 1)[-1] if ": " in line else line


def not_pattern_cases(ctx):
    """Each refused with exit status 1 and one line, whether or not the gamma and size are given:
    without them a refusal could come from the gamma detection alone."""
    rows = []
    for label, image in not_pattern_images().items():
        path = os.path.join(ctx.folder("not-" + label), "image.png")
        write_png(path, as_stored(image, 255))
        for args, tag in (([], ""), (["--source", str(image.shape[1]), "--gamma", "1.0"], " (told 1.0)")):
            done = run([ctx.binary, "analyze", path, "--json", *args], timeout=300)
            lines = [line for line in done.stderr.splitlines() if line.strip()]
            j = Judgement()
            j.cells["verdict"] = f"exit {done.returncode}, {len(lines)} line(s)"
            j.note = reason(lines[0])[:70] if lines else ""
            if done.returncode == 0:
                measured = json.loads(done.stdout)
                j.note = f"measured as scale {field(measured, 'scale', 'x')}, alias {field(measured, 'alias')}"
            if done.returncode != 1 or len(lines) != 1:
                j.miss("refusal", f"exit {done.returncode}, stderr {lines!r}: want exit 1 and one line")
            rows.append(row("real", "not the pattern: " + label + tag, 1.0, j))
    return rows


# ---------------------------------------------------------------------------------------------
# The run.

def family_available(family):
    tool = FAMILY_TOOLS[family]
    if tool == "PIL":
        return run([PY, "-c", "import PIL.Image"]).returncode == 0
    return shutil.which(tool) is not None


def planned_cases(full):
    """(name, function, arguments, family) of every case, in the table's order."""
    cases = []
    for name, (family, _, kind) in SCALERS.items():
        geometries = CORE_GEOMETRIES + (EXTRA_GEOMETRIES if full or name in MAIN_SCALERS else [])
        if name == "im-copy":
            geometries = [(512, 512, 512)]
        for n, w, h in geometries:
            if kind == "gap" and w >= n:
                continue  # reducing_gap changes nothing when enlarging
            label = f"{name} {n}>{w}" + (f"x{h}" if w != h else "")
            cases.append((label, scaler_case, (name, n, w, h), family))
    for name, (family, _, kind) in SCALERS.items():
        if name == "im-copy":
            continue
        for n, w, h in VERDICT_GEOMETRIES:
            cases.append((f"{name} {n}>{w} g2.2", verdict_case, (name, n, w, h), family))
    cases.append(("real: letterbox, pillarbox, overscan, levels", real_framed_cases, (), "im"))
    cases.append(("real: 1:1 on a canvas", real_canvas_case, (), "im"))
    cases.append(("real: gamma detection and warning", gamma_cases, (), "im"))
    cases.append(("real: not the pattern", not_pattern_cases, (), None))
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
