"""The cases: each scales, renders or doctors an image, analyses it and judges its figures into table rows."""

import json
import math
import os
import re
import threading

import numpy as np

from scaler_commands import SCALERS
from scaler_judging import (Judgement, failed_run, field, judge_estimates, judge_figures, judge_scale, reason,
                            tolerances)
from scaler_truth import as_stored, read_pnm, run, scale_image, truth_for, write_png


# ---------------------------------------------------------------------------------------------
# Running the analysis.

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
        if not isinstance(place, dict) or place.get("left") is None:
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
# Where the source's size, the pattern's place or its gamma could be read wrong: strong reductions
# whose size is estimated, crops with and without the size, canvases of the blended level, turned
# copies and a gamma the image contradicts. Each ends as a right figure, or one withheld with its
# reason; a wrong figure with exit status 0 fails.

def judge_unknown_scale(j, result):
    """A scale named unknown (null, with its reason) is withheld, not wrong; the place must then be
    withheld as well."""
    if field(result, "scale", "x") is not None:
        return False
    why = field(result, "scale", "unknown")
    if not why:
        j.miss("scale", "scale null without a reason")
    else:
        j.withheld.append("scale")
        j.cells["scale_err"] = "w"
        j.note = reason(why)[:70]
    if field(result, "pattern", "cropped") is not None or field(result, "source", "width") is not None:
        j.miss("place", "scale unknown but the place or source size given")
    return True


def judge_placed(j, result, geo, tol, cropped):
    """The scale within tol % (or named unknown), the place within 2 pixels, cropped as it is."""
    if judge_unknown_scale(j, result):
        return
    errors = [100 * (field(result, "scale", a) / geo["s" + a] - 1) for a in ("x", "y")]
    worst = max(errors, key=abs)
    j.cells["scale_err"] = f"{worst:+.2f}%"
    j.check("scale", worst, tol, f"scale {worst:+.2f} % off")
    place = field(result, "pattern", default={})
    left, top = geo["cx"] + 0.5 - geo["n"] * geo["sx"] / 2, geo["cy"] + 0.5 - geo["n"] * geo["sy"] / 2
    error = max(abs(place.get("left", 1e9) - left), abs(place.get("top", 1e9) - top))
    if error > 2 and abs(worst) <= tol:
        j.miss("place", f"pattern at {place.get('left')}, {place.get('top')} against {left:.1f}, {top:.1f}")
    if bool(place.get("cropped")) != cropped:
        j.miss("cropped", f"cropped {place.get('cropped')} against {cropped}")


def ambiguous_named(result):
    text = " ".join(field(result, "notes", default=[])) + " " + field(result, "summary", default="")
    return "enlarged from a smaller pattern: give --source" in text


def strong_reduction_cases(ctx):
    """Reductions to 1/6 and beyond, their size not given: the scale right within 1 % or named unknown,
    never a false crop."""
    rows = []
    for name, n, w in (("pil-box", 1024, 170), ("im-triangle", 1024, 204), ("pil-lanczos", 1024, 150),
                       ("gm-mitchell", 2048, 300), ("ffmpeg-area", 1536, 200), ("vips-lanczos3", 4096, 480),
                       ("pil-bilinear", 1024, 128)):
        label = f"{name} {n}>{w} (no size)"
        plain = stripped_copy(scaled_pattern(ctx, name, n, w, w), ctx.folder("strong-" + label), "strong.png")
        rc, result, lines = analyze(ctx.binary, plain, ["--gamma", "1.0"])
        if rc != 0:
            rows.append(row("strong", label, w / n, failed_run(rc, lines)))
            continue
        j = Judgement()
        judge_placed(j, result, geometry(n, w, w), 1.0, False)
        rows.append(row("strong", label, w / n, j))
    return rows


def crop_cases(ctx):
    """Parts of the pattern: the ring law gives the scale with the size known; without it a crop that
    an enlargement would show alike is named, and one of the pattern's own values is a crop."""
    rows = []
    n = 1024
    png, whole = ctx.pattern(n, "1.0")
    # A centred 800 x 800 crop of the unscaled pattern whose PNG still describes the whole.
    crop = os.path.join(ctx.folder("crop-described"), "crop.png")
    done = run(["/usr/bin/convert", png, "-crop", "800x800+112+112", "+repage", crop])
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip())
    cases = [("centred 800 of 1:1, described", crop, [], geometry(n, n, n, offset=(-112, -112)), True)]
    plain = os.path.join(ctx.folder("crop-plain"), "plain.png")
    write_png(plain, as_stored(whole[112:912, 112:912], 255))
    cases.append(("centred 800 of 1:1 (no size)", plain, [], geometry(n, n, n, offset=(-112, -112)), True))
    for name in ("pil-lanczos", "im-catrom", "vips-linear"):
        pixels, maxval = read_pnm(scaled_pattern(ctx, name, n, 512, 512))
        folder = ctx.folder(f"crop-{name}")
        for label, (x0, y0, x1, y1) in (("5% overscan", (26, 26, 486, 486)), ("one side", (140, 0, 512, 512)),
                                         ("a corner", (200, 220, 512, 512))):
            path = os.path.join(folder, label.replace(" ", "-").replace("%", "") + ".png")
            write_png(path, as_stored(pixels[y0:y1, x0:x1], maxval))
            cases.append((f"{name} 1/2 {label}", path, ["--source", str(n)],
                          geometry(n, 512, 512, offset=(-x0, -y0)), True))
        cases.append((f"{name} 1/2 5% overscan (no size)", os.path.join(folder, "5-overscan.png"), [],
                      geometry(n, 512, 512, offset=(-26, -26)), True))
    for label, path, args, geo, cropped in cases:
        rc, result, lines = analyze(ctx.binary, path, ["--gamma", "1.0", *args])
        if rc != 0:
            j = failed_run(rc, lines)
            if not args and "--source" in " ".join(lines):
                j = Judgement()
                j.declined = True
                j.note = reason(lines[0])[:70]
            rows.append(row("crop", label, geo["sx"], j))
            continue
        j = Judgement()
        if not args and "(no size)" in label and ambiguous_named(result):
            j.withheld.append("size")
            j.note = "named: cropped, or enlarged"
        else:
            judge_placed(j, result, geo, 0.5 if args or "described" in label else 1.0, cropped)
        rows.append(row("crop", label, geo["sx"], j))
    return rows


def canvas_cases(ctx):
    """A reduced pattern off centre on a canvas of the level its blended rings take, or near it."""
    rows = []
    n = 1024
    for name, w, level, (left, top) in (("pil-bicubic", 512, 128, (100, 60)), ("im-triangle", 341, 128, (700, 150)),
                                        ("pil-box", 256, 127, (40, 400)), ("ffmpeg-area", 512, 100, (650, 30)),
                                        ("vips-lanczos3", 341, 128, (20, 300))):
        pixels, maxval = read_pnm(scaled_pattern(ctx, name, n, w, w))
        canvas = np.full((720, 1280), level * maxval / 255.0)
        canvas[top:top + w, left:left + w] = pixels
        path = os.path.join(ctx.folder(f"canvas-{name}-{w}"), "canvas.png")
        write_png(path, as_stored(canvas, maxval))
        geo = geometry(n, w, w, offset=(left, top))
        for args, tag in ((["--gamma", "1.0"], " (no size)"), (["--gamma", "1.0", "--source", str(n)], "")):
            label = f"{name} 1024>{w} on {level} at {left},{top}{tag}"
            rc, result, lines = analyze(ctx.binary, path, args)
            if rc != 0:
                rows.append(row("canvas", label, w / n, failed_run(rc, lines)))
                continue
            j = Judgement()
            judge_placed(j, result, geo, 1.0 if tag else 0.5, False)
            rows.append(row("canvas", label, w / n, j))
    return rows


def turned_cases(ctx):
    """Copies turned by a small angle: measured with the angle named, or refused; quarter turns and
    mirror images measure as the copy itself."""
    rows = []
    n, w = 1024, 512
    scaled = scaled_pattern(ctx, "pil-bicubic", n, w, w)
    truth = truth_for("pil-bicubic", n, w, w, ctx.folder("turn-truth"), ctx.cache)
    folder = ctx.folder("turned")
    for label, args in (("turned 0.5 degrees", ["-background", "gray50", "-distort", "SRT", "0.5"]),
                        ("turned 1 degree", ["-background", "gray50", "-distort", "SRT", "1"]),
                        ("turned 2 degrees", ["-background", "gray50", "-distort", "SRT", "2"]),
                        ("turned 5 degrees", ["-background", "black", "-rotate", "5"]),
                        ("quarter turn", ["-rotate", "90"]), ("mirror image", ["-flop"])):
        path = os.path.join(folder, label.replace(" ", "-") + ".png")
        done = run(["/usr/bin/convert", scaled, *args, "-strip", path])
        if done.returncode != 0:
            raise RuntimeError(done.stderr.strip())
        rc, result, lines = analyze(ctx.binary, path, ["--gamma", "1.0", "--source", str(n)])
        turned = label.startswith("turned")
        if rc != 0:
            j = Judgement()
            if turned and lines and "turned" in reason(lines[0]):
                j.declined = True
                j.note = reason(lines[0])[:70]
            else:
                j = failed_run(rc, lines)
            rows.append(row("turn", label, 0.5, j))
            continue
        if turned:
            j = Judgement()
            text = " ".join(field(result, "notes", default=[])) + " " + field(result, "summary", default="")
            j.note = text.strip()[:70]
            if "turned" not in text:
                j.miss("turn", "measured without a word of the turn")
        else:
            j = judge_figures(result, truth, geometry(n, w, w), "sep")
        rows.append(row("turn", label, 0.5, j))
    return rows


def contradicted_gamma_cases(ctx):
    """The figures follow a given gamma the image contradicts, but no working space is told under it."""
    rows = []
    for pattern_gamma, given in (("1.0", "1.5"), ("1.0", "0.67"), ("2.2", "1.5"), ("1.5", "2.2")):
        scaled = stripped_copy(scaled_pattern(ctx, "pil-bilinear", 1024, 512, 512, pattern_gamma),
                               ctx.folder(f"given-{pattern_gamma}-{given}"))
        label = f"gamma {pattern_gamma} given {given}"
        rc, result, lines = analyze(ctx.binary, scaled, ["--gamma", given, "--source", "1024"])
        if rc != 0:
            rows.append(row("given", label, 0.5, failed_run(rc, lines)))
            continue
        j = Judgement()
        verdict = field(result, "gamma", "verdict")
        why = field(result, "gamma", "verdict_withheld") or ""
        j.cells["verdict"] = str(verdict)
        j.note = why[:70]
        want = f"the image fits gamma {pattern_gamma}, not the given {given}"
        if verdict != "withheld" or why != want:
            j.miss("verdict", f"verdict {verdict} ({why!r}) against withheld ({want!r})")
        if want not in field(result, "summary", default=""):
            j.miss("verdict", "the summary does not say why the verdict is withheld")
        rows.append(row("given", label, 0.5, j))
    return rows
# Response figures where a scaler's taps change from pixel to pixel, after sharpening, and on a gamma 2.2
# pattern -----------------------------------------------------------------------------------------

def response_label(name, n, w, gamma):
    return f"response: {name} {n}>{w}" + ("" if gamma == "1.0" else f" g{gamma}")


def response_case(ctx, name, n, w, gamma):
    """The figures of one configuration at one geometry with --source and --gamma given, judged
    against the plane-wave truth of the same command: on the gamma 2.2 pattern too, where a scaler
    that averages gamma-encoded values still has one response to plane waves of code values."""
    label = response_label(name, n, w, gamma)
    truth = truth_for(name, n, w, w, ctx.folder(f"{name}-{n}-{w}-truth"), ctx.cache)
    scaled = scaled_pattern(ctx, name, n, w, w, gamma)
    rc, result, lines = analyze(ctx.binary, scaled, ["--source", str(n), "--gamma", gamma])
    geo = geometry(n, w, w)
    j = judge_figures(result, truth, geo, SCALERS[name][2]) if rc == 0 else failed_run(rc, lines)
    if rc == 0:
        # Nothing of a frame, a crop or a change of levels where there is none.
        wrong = [word for word, value in (("framed", field(result, "pattern", "framed")),
                                          ("cropped", field(result, "pattern", "cropped")),
                                          ("levels", field(result, "levels", "changed"))) if value]
        if wrong:
            j.miss("place", "reported " + ", ".join(wrong))
        # A filter without a negative lobe cannot sharpen.
        if "sharpened" in field(result, "summary", default="") and name in NO_NEGATIVE_LOBE:
            j.miss("words", "called sharpened")
    return [row("response", label.split(": ", 1)[1], w / n, j)]


NO_NEGATIVE_LOBE = {"pil-box", "pil-bilinear", "im-box", "im-triangle", "gm-box", "ffmpeg-area", "vips-linear"}

# (scaler, source, output, gamma): box and triangle reductions at ratios between about 1/3 and 1/6
# that are not whole numbers, reductions sharpened afterwards, and aliasing on the gamma 2.2 pattern.
RESPONSE_GEOMETRIES = [
    *[("pil-box", 1024, w, "1.0") for w in (299, 280, 260, 230, 224, 200)],
    *[("pil-bilinear", 1024, w, "1.0") for w in (299, 224, 200)],
    ("im-box", 1024, 260, "1.0"), ("im-box", 1024, 200, "1.0"), ("im-triangle", 1024, 200, "1.0"),
    ("gm-box", 1024, 230, "1.0"), ("ffmpeg-area", 1024, 260, "1.0"), ("ffmpeg-area", 1536, 300, "1.0"),
    ("im-lanczos-unsharp", 1024, 512, "1.0"), ("im-lanczos-unsharp", 1024, 340, "1.0"),
    ("pil-bicubic-unsharp", 1024, 512, "1.0"), ("pil-bicubic-unsharp", 1024, 256, "1.0"),
    ("pil-lanczos", 1024, 512, "2.2"), ("im-lanczos", 1024, 512, "2.2"), ("pil-bicubic", 1024, 256, "2.2"),
    ("pil-thumbnail", 1024, 256, "2.2"), ("vips-thumbnail", 1024, 256, "2.2"), ("cv-lanczos4", 1536, 256, "2.2"),
]
RESPONSE_CASES = [(response_label(name, n, w, gamma), response_case, (name, n, w, gamma),
                   SCALERS[name][0]) for name, n, w, gamma in RESPONSE_GEOMETRIES]
