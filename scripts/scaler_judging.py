"""Judging one analysis' figures against the plane-wave truth, within their tolerances, as a Judgement."""

import math

from scaler_truth import response, truth_alias_range, truth_mtf50

TABLE_FREQUENCIES = [0.1, 0.2, 0.25, 0.3, 0.4]


def tolerances(s):
    """Tolerances at scale s (output over source)."""
    return {"A": 0.05 if s <= 1 / 6 + 1e-6 else 0.04,
            "MTF50": 0.03,
            "alias": 0.05 if s <= 0.25 + 1e-6 else 0.02,
            "scale": 0.5}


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
    if field(result, "scale", "x") is None and field(result, "scale", "unknown"):
        # Named unknown, with its reason: withheld, not wrong.
        j.withheld.append("scale")
        j.cells["scale_err"] = "w"
        return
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


def reason(line):
    """A refusal's reason, without the program's and the file's names before it."""
    return line.rsplit(": ", 1)[-1] if ": " in line else line
