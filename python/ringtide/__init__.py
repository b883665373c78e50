"""Ringtide: measure what a resize function does to a ring pattern.

``pattern()`` draws the pattern, ``analyze()`` measures a scaled copy of it,
``judge()`` runs a resize function on the pattern and measures its output,
``compare()`` sets several results side by side. The figures are the
``Ringtide`` command line's, from the same code: frequencies in cycles per
output pixel, A the share of the rings' contrast kept in linear light.
"""

from __future__ import annotations

import json
import os
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

from ._ringtide import NotThePattern
from . import _ringtide

__all__ = ["pattern", "analyze", "judge", "compare", "Result", "Comparison", "NotThePattern"]

NotThePattern.__module__ = __name__

Size = Union[int, Tuple[int, int]]
Gamma = Union[float, str]

_LAYOUTS = ("HW", "HWC", "CHW", "NCHW")


def _sides(size: Size, what: str) -> Tuple[int, int]:
    if isinstance(size, (int, np.integer)) and not isinstance(size, bool):
        return int(size), int(size)
    if isinstance(size, (tuple, list)) and len(size) == 2 and all(
        isinstance(s, (int, np.integer)) and not isinstance(s, bool) for s in size
    ):
        return int(size[0]), int(size[1])
    raise TypeError(f"{what} must be an int or (width, height), not {size!r}")


def pattern(size: Size, gamma: Gamma = 1.5, dtype: Any = np.uint8) -> np.ndarray:
    """The ring pattern as a (height, width) array.

    size is an int for a square or (width, height), each side 5 to 8192;
    gamma is 0.67, 1.0, 1.5, 2.2 or "none", as a number or as the command
    line writes it. With dtype uint8 the array holds the very bytes
    ``Ringtide --size WxH --gamma G`` writes; float32 or float64 give them
    divided by 255.
    """
    width, height = _sides(size, "size")
    pixels = _ringtide.pattern_bytes(width, height, gamma)
    dtype = np.dtype(dtype)
    if dtype == np.uint8:
        return pixels
    if dtype in (np.float32, np.float64):
        return (pixels / dtype.type(255)).astype(dtype)
    raise TypeError(f"dtype must be uint8, float32 or float64, not {dtype}")


class Result:
    """The figures of one measured image.

    The attributes are the keys of ``Ringtide analyze --json``: ``scale``
    ({"x", "y"}: output size over the pattern's, None with the reason under
    "unknown" where the pattern's size cannot be told), ``response`` (the curves,
    each a list of [frequency, A] points), ``mtf50`` (per axis, None where
    the response stays above half), ``alias``, ``summary`` (a line in plain
    words), ``withheld`` (figures left out, with the reason), ``notes``,
    ``gamma``, ``source``, and more; ``verdict`` is the working space the
    scaler averaged in ("linear", "gamma" or "undetermined"). ``to_dict()``
    gives the whole object, ``text()`` the report and ``svg()`` its page.
    ``unmet`` lists the expectations of ``judge()`` the figures miss (empty
    after ``analyze()``).
    """

    # The keys of ``Ringtide analyze --json``, read through __getattr__.
    file: str
    format: str
    lossy: bool
    summary: str
    width: int
    height: int
    source: Dict[str, Any]
    levels: Dict[str, Any]
    pattern: Dict[str, Any]
    scale: Dict[str, Any]
    limit: Dict[str, float]
    centre: Dict[str, float]
    offset: Dict[str, float]
    convention: str
    response: Dict[str, List[List[float]]]
    mtf50: Dict[str, Any]
    withheld: Optional[Dict[str, Any]]
    alias: Optional[float]
    alias_tiles: int
    gamma: Dict[str, Any]
    notes: List[str]
    mean_level: List[List[float]]
    unmet: List[str]

    def __init__(self, measured: "_ringtide.Measured", unmet: Sequence[str] = ()):
        self._measured = measured
        self._dict = json.loads(measured.json())
        self.unmet = list(unmet)

    def to_dict(self) -> dict:
        """The object ``Ringtide analyze --json`` prints for the same pixels."""
        return json.loads(self._measured.json())

    def text(self) -> str:
        """The report as ``Ringtide analyze`` prints it."""
        return self._measured.text()

    def svg(self) -> str:
        """The report's page, a self-contained SVG document."""
        return self._measured.svg()

    @property
    def verdict(self) -> str:
        """The working space the scaler averaged in: "linear", "gamma" or "undetermined"."""
        return self._dict["gamma"]["verdict"]

    def response_at(self, f: float) -> Tuple[Optional[float], Optional[float]]:
        """A at f cycles per pixel, (horizontal, vertical), as the report's
        table gives it: None where the curve has a gap, does not reach, or
        the figures are withheld."""
        return self._measured.response_at(float(f))

    @property
    def name(self) -> str:
        """What the report calls the image: the name given, or the function judged."""
        return self._measured.name

    def __getattr__(self, key: str) -> Any:
        figures = self.__dict__.get("_dict")
        if figures is not None and key in figures:
            return figures[key]
        raise AttributeError(f"'Result' object has no attribute '{key}'")

    def __dir__(self) -> Iterable[str]:
        return sorted(set(super().__dir__()) | set(self._dict))

    def __repr__(self) -> str:
        return f"<ringtide.Result {self.name}: {self._dict.get('summary', '')}>"


def analyze(image: Any, source: Optional[Size] = None, gamma: Optional[Gamma] = None, name: str = "array") -> Result:
    """Measures a scaled ring pattern.

    image is any array-like (a numpy array, a PIL image, a PyTorch tensor on
    the CPU): H x W, or H x W x C with 1, 3 or 4 channels (alpha is dropped,
    colour measured as the command line measures it), of uint8, uint16, or
    float in [0, 1]. Floats are measured as they are, at 16-bit precision,
    not rounded to 8 bits; a resize function's overshoot a little outside
    0 to 1 is clipped. source is the pattern's size before scaling (int or
    (width, height)) and gamma its gamma; when not given, the size is
    estimated from the rings and the gamma found from the image. name is
    what the report calls the image.

    Raises NotThePattern (a ValueError) when the image is not the pattern,
    ValueError or TypeError for an array that cannot be an image, and
    KeyboardInterrupt when Ctrl+C stops a long analysis. The analysis
    releases the GIL: threads can measure at once.
    """
    image = _asarray(image)
    sides = None if source is None else _sides(source, "source")
    return Result(_ringtide.measure(image, sides, gamma, str(name)))


def _asarray(image: Any) -> Any:
    if isinstance(image, (str, bytes, os.PathLike)):
        raise TypeError("give an image array, not a file name: open it first (PIL.Image.open), or measure it with 'Ringtide analyze'")
    # A palette image's values are indexes, not levels: expanded first, as
    # the image reader expands a palette PNG.
    if hasattr(image, "mode") and hasattr(image, "convert") and image.mode in ("P", "PA"):
        image = image.convert("RGBA")
    if isinstance(image, np.ndarray):
        return image
    if hasattr(image, "detach") and hasattr(image, "cpu"):
        image = image.detach().cpu()
    return np.asarray(image)


def judge(
    fn: Callable[[Any], Any],
    size: Size = 512,
    gamma: Gamma = 2.2,
    dtype: Any = np.uint8,
    layout: str = "HW",
    expect: Optional[str] = None,
    *,
    min_mtf50: Optional[float] = None,
    max_mtf50: Optional[float] = None,
    max_alias: Optional[float] = None,
    min_response: Optional[Tuple[float, float]] = None,
    max_response: Optional[Tuple[float, float]] = None,
    name: Optional[str] = None,
) -> Result:
    """Runs a resize function on the ring pattern and measures its output.

    The pattern of size and gamma (default 512, gamma 2.2, as the sRGB
    images resize functions expect) is drawn in dtype (uint8, float32 or
    float64; floats are the bytes divided by 255) and laid out as layout
    asks: "HW", "HWC" (one channel), "CHW" or "NCHW" (a batch of one), so
    that cv2.resize or torch.nn.functional.interpolate take it as it is.
    fn gets that array (wrap it in torch.from_numpy yourself, or use a lambda)
    and returns the scaled image in the same layout (numpy, PIL or torch);
    it is measured with the size and gamma known, as ``Ringtide judge`` does.

    The expectations are the command line's: expect ("linear" or "gamma",
    the space the scaler averaged in), min_mtf50, max_mtf50, max_alias (cycles
    per pixel and alias), min_response and max_response ((F, A): A at F
    cycles per pixel at least or at most A). The result's ``unmet`` lists
    each one missed with the figure measured, empty when all are met.
    """
    if layout not in _LAYOUTS:
        raise ValueError(f"layout must be one of {', '.join(_LAYOUTS)}, not {layout!r}")
    width, height = _sides(size, "size")
    given = [
        (key, value)
        for key, value in (
            ("expect", expect),
            ("min_mtf50", min_mtf50),
            ("max_mtf50", max_mtf50),
            ("max_alias", max_alias),
            ("min_response", min_response),
            ("max_response", max_response),
        )
        if value is not None
    ]
    gamma = _ringtide.gamma_text(gamma)
    pixels = pattern((width, height), gamma, dtype)
    laid = {"HW": pixels, "HWC": pixels[:, :, None], "CHW": pixels[None], "NCHW": pixels[None, None]}[layout]
    out = _asarray(fn(laid))
    if layout in ("CHW", "NCHW"):
        if out.ndim != len(layout):
            raise ValueError(f"fn returned a {out.ndim}-dimensional array for layout {layout}: give back the same layout")
        if layout == "NCHW":
            out = out[0]
        out = np.moveaxis(out, 0, -1)
    label = name if name is not None else _call_name(fn)
    measured = _ringtide.measure(out, (width, height), gamma, label)
    unmet = [f"{given[i][0]}={given[i][1]!r}: {words}" for i, words in _ringtide.unmet(measured, given)]
    return Result(measured, unmet)


def _call_name(fn: Callable[..., Any]) -> str:
    module = getattr(fn, "__module__", None) or ""
    qualname = getattr(fn, "__qualname__", None) or getattr(fn, "__name__", None) or repr(fn)
    return f"{module}.{qualname}" if module and module != "__main__" else qualname


class Comparison:
    """Several results side by side: ``text()`` the table ``Ringtide compare``
    prints, ``to_dict()`` its JSON object, {"images": [...]}."""

    def __init__(self, results: Sequence[Result]):
        self._measured = [r._measured for r in results]

    def text(self) -> str:
        return _ringtide.comparison_text(self._measured)

    def to_dict(self) -> dict:
        return json.loads(_ringtide.comparison_json(self._measured))

    def __str__(self) -> str:
        return self.text()


def compare(results: Iterable[Result]) -> Comparison:
    """The comparison of results, ranked as ``Ringtide compare`` ranks them."""
    results = list(results)
    if not all(isinstance(r, Result) for r in results):
        raise TypeError("compare takes results of analyze() or judge()")
    if not results:
        raise ValueError("nothing to compare: give one or more results")
    return Comparison(results)
