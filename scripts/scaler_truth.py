"""Plane-wave truth: a scaler's measured response along each axis, and the image files it reads and writes."""

import hashlib
import json
import math
import os
import struct
import subprocess
import tempfile
import zlib

import numpy as np

from scaler_commands import SCALERS

PHASES = [0.3, 0.3 + math.pi / 2]
WAVE_LEVEL, WAVE_AMPLITUDE = 128.0, 100.0
TRUTH_VERSION = 3  # raised whenever the way truth is measured changes, so old caches are not used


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
