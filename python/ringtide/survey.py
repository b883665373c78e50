"""The resize functions of the installed imaging libraries, measured on the ring pattern.

Every method of Pillow, OpenCV, scikit-image, PyTorch and torchvision, with
its antialiasing and aligned-corners variants, reduces the pattern of gamma
2.2 to 1/2 and 1/4 and to 299 x 299 (from 1024 x 1024 unless asked
otherwise), and each output is measured as ``judge()`` measures it.
"""

from __future__ import annotations

import argparse
import importlib
import json
import sys
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np

from . import NotThePattern, judge

# (library, module to import for its version, how to build its calls)
Call = Tuple[str, str, Any, str, Callable[[Any, Tuple[int, int]], Any]]  # call text, dtype, layout, fn(image, (w, h))


def _pillow() -> List[Call]:
    from PIL import Image

    resampling = getattr(Image, "Resampling", Image)
    calls = []
    for name in ("NEAREST", "BOX", "BILINEAR", "HAMMING", "BICUBIC", "LANCZOS"):
        method = getattr(resampling, name)

        def fn(a: np.ndarray, size: Tuple[int, int], method: Any = method) -> np.ndarray:
            return np.asarray(Image.fromarray(a).resize(size, method))

        calls.append((f"Image.resize(size, {name})", np.uint8, "HW", fn))
    return calls


def _opencv() -> List[Call]:
    import cv2

    calls = []
    for name in ("INTER_NEAREST", "INTER_NEAREST_EXACT", "INTER_LINEAR", "INTER_LINEAR_EXACT", "INTER_CUBIC", "INTER_AREA",
                 "INTER_LANCZOS4"):
        if not hasattr(cv2, name):
            continue
        flag = getattr(cv2, name)

        def fn(a: np.ndarray, size: Tuple[int, int], flag: int = flag) -> np.ndarray:
            return cv2.resize(a, size, interpolation=flag)

        calls.append((f"cv2.resize(img, size, interpolation={name})", np.uint8, "HW", fn))
    return calls


def _skimage() -> List[Call]:
    from skimage.transform import resize

    calls = []
    for order, method in ((0, "nearest"), (1, "bilinear"), (3, "bicubic")):
        for anti in (False, True):
            def fn(a: np.ndarray, size: Tuple[int, int], order: int = order, anti: bool = anti) -> np.ndarray:
                return resize(a, (size[1], size[0]), order=order, anti_aliasing=anti)

            calls.append((f"resize(img, shape, order={order}, anti_aliasing={anti})  # {method}", np.float64, "HW", fn))
    return calls


def _torch() -> List[Call]:
    import torch
    import torch.nn.functional as F

    calls = []
    variants: List[Tuple[str, Dict[str, Any]]] = [("nearest", {}), ("nearest-exact", {}), ("area", {})]
    for mode in ("bilinear", "bicubic"):
        for align in (False, True):
            for anti in (False, True):
                variants.append((mode, {"align_corners": align, "antialias": anti}))
    for mode, options in variants:
        def fn(a: np.ndarray, size: Tuple[int, int], mode: str = mode, options: Dict[str, Any] = options) -> Any:
            return F.interpolate(torch.from_numpy(a), size=(size[1], size[0]), mode=mode, **options)

        words = "".join(f", {k}={v}" for k, v in options.items())
        calls.append((f"F.interpolate(x, size, mode='{mode}'{words})", np.float32, "NCHW", fn))
    return calls


def _torchvision() -> List[Call]:
    import torch
    import torchvision.transforms.functional as TF
    from torchvision.transforms import InterpolationMode

    calls = []
    for mode in ("BILINEAR", "BICUBIC"):
        for anti in (False, True):
            def fn(a: np.ndarray, size: Tuple[int, int], mode: str = mode, anti: bool = anti) -> Any:
                return TF.resize(torch.from_numpy(a), [size[1], size[0]], interpolation=getattr(InterpolationMode, mode), antialias=anti)

            calls.append((f"TF.resize(uint8 tensor, size, {mode}, antialias={anti})", np.uint8, "CHW", fn))
    return calls


LIBRARIES = [
    ("Pillow", "PIL", _pillow),
    ("OpenCV", "cv2", _opencv),
    ("scikit-image", "skimage", _skimage),
    ("PyTorch", "torch", _torch),
    ("torchvision", "torchvision", _torchvision),
]


def plain_word(mtf50: Optional[float], alias: Optional[float]) -> str:
    """One word for a reduction's figures, by its false rings first: "clean"
    (alias below 0.1), "mild" (below 0.25), "aliased" (below 0.6), "severe"
    (0.6 or more, as much as nearest-neighbour leaves); a clean one whose
    MTF50 is below 0.25 cycles per pixel is "soft"."""
    if alias is None or mtf50 is None:
        return "-"
    if alias < 0.1:
        return "soft" if mtf50 < 0.25 else "clean"
    return "mild" if alias < 0.25 else "aliased" if alias < 0.6 else "severe"


def _mtf50(r: Any) -> Tuple[Optional[float], bool]:
    """The mean of the axes' MTF50, a response above half up to the limit
    counting as the limit; and whether both axes stay above half."""
    values, above = [], 0
    for axis, limit in (("horizontal", r.limit["x"]), ("vertical", r.limit["y"])):
        if r.mtf50[axis] is not None:
            values.append(r.mtf50[axis])
        elif r.mtf50[f"{axis}_stays_above"]:
            values.append(limit)
            above += 1
    return (sum(values) / 2 if len(values) == 2 else None), above == 2


def measure_all(size: int = 1024, to: int = 299) -> Dict[str, Any]:
    """Every call of every installed library at 1/2, 1/4 and to x to."""
    targets = [(size // 2, "1/2"), (size // 4, "1/4"), (to, f"to {to}")]
    rows, skipped = [], []
    for library, module, calls_of in LIBRARIES:
        try:
            version = importlib.import_module(module).__version__
            calls = calls_of()
        except ImportError as e:
            skipped.append({"library": library, "reason": str(e)})
            continue
        for call, dtype, layout, fn in calls:
            for side, target in targets:
                row: Dict[str, Any] = {"library": library, "version": version, "call": call, "target": target}
                try:
                    r = judge(lambda a, fn=fn, side=side: fn(a, (side, side)), size=size, gamma=2.2, dtype=dtype, layout=layout,
                              name=call)
                except NotThePattern as e:
                    row.update(mtf50=None, alias=None, a_025=None, space="-", word="-", problem=str(e))
                    rows.append(row)
                    continue
                mtf50, above = _mtf50(r)
                a_025 = r.response_at(0.25)[0]
                word = "withheld" if r.withheld and (mtf50 is None or r.alias is None) else plain_word(mtf50, r.alias)
                row.update(mtf50=mtf50, mtf50_stays_above=above, alias=r.alias, a_025=a_025, space=r.verdict, word=word,
                           withheld=r.withheld)
                rows.append(row)
    return {"size": size, "gamma": "2.2", "rows": rows, "skipped": skipped}


COLUMNS = [("library", "library"), ("call", "call"), ("target", "to"), ("mtf50", "MTF50"), ("alias", "alias"),
           ("a_025", "A at 0.25"), ("space", "space"), ("word", "in a word")]


def _cell(row: Dict[str, Any], key: str) -> str:
    if key == "library":
        return f"{row['library']} {row['version']}"
    value = row[key]
    if key == "mtf50" and row.get("mtf50_stays_above"):
        return f">{value:.3f}"
    if value is None:
        return "-"
    return f"{value:.3f}" if isinstance(value, float) else str(value)


def table(survey: Dict[str, Any], markdown: bool = False) -> str:
    cells = [[_cell(row, key) for key, _ in COLUMNS] for row in survey["rows"]]
    heads = [head for _, head in COLUMNS]
    lines = []
    if markdown:
        lines.append("| " + " | ".join(heads) + " |")
        lines.append("|" + "|".join("---" if key in ("library", "call", "space", "word", "target") else "---:" for key, _ in COLUMNS) + "|")
        lines += ["| " + " | ".join(c.replace("|", "\\|") for c in row) + " |" for row in cells]
    else:
        widths = [max(len(x) for x in column) for column in zip(heads, *cells)]
        for row in [heads] + cells:
            lines.append("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
    out = "\n".join(lines) + "\n"
    out += f"\nThe pattern of {survey['size']} x {survey['size']} pixels, gamma {survey['gamma']}. MTF50: the mean of the horizontal and " \
           "vertical, cycles per output pixel (>: above half up to the limit); A at 0.25: the horizontal response there (1 kept whole).\n"
    for row in survey["rows"]:
        if row.get("problem"):
            out += f"Not measured: {row['library']} {row['call']} {row['target']}: {row['problem']}\n"
    for s in survey["skipped"]:
        out += f"Skipped {s['library']}: {s['reason']}\n"
    return out


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m ringtide survey",
                                     description="Measures the resize functions of the installed imaging libraries on the ring pattern.")
    parser.add_argument("--json", action="store_true", help="print one JSON object instead of the table")
    parser.add_argument("--markdown", action="store_true", help="print the table in Markdown")
    parser.add_argument("--size", type=int, default=1024, help="the pattern's side (default 1024)")
    parser.add_argument("--to", type=int, default=299, help="the third target's side (default 299)")
    args = parser.parse_args(argv)
    if args.json and args.markdown:
        parser.error("give --json or --markdown, not both")
    survey = measure_all(args.size, args.to)
    sys.stdout.write(json.dumps(survey, indent=1) + "\n" if args.json else table(survey, args.markdown))
    return 0
