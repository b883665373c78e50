from typing import Any, Callable, Iterable, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

Size = Union[int, Tuple[int, int]]
Gamma = Union[float, str]

class NotThePattern(ValueError): ...

class Result:
    unmet: list[str]
    # The keys of ``Ringtide analyze --json``, as attributes.
    file: str
    format: str
    lossy: bool
    summary: str
    width: int
    height: int
    source: dict[str, Any]
    levels: dict[str, Any]
    pattern: dict[str, Any]
    scale: dict[str, float]
    limit: dict[str, float]
    centre: dict[str, float]
    offset: dict[str, float]
    convention: str
    response: dict[str, list[list[float]]]
    mtf50: dict[str, Any]
    withheld: Optional[dict[str, Any]]
    alias: Optional[float]
    alias_tiles: int
    gamma: dict[str, Any]
    notes: list[str]
    mean_level: list[list[float]]
    @property
    def verdict(self) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...
    def text(self) -> str: ...
    def svg(self) -> str: ...
    def response_at(self, f: float) -> Tuple[Optional[float], Optional[float]]: ...
    @property
    def name(self) -> str: ...
    def __getattr__(self, key: str) -> Any: ...

class Comparison:
    def text(self) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...

def pattern(size: Size, gamma: Gamma = 1.5, dtype: npt.DTypeLike = np.uint8) -> npt.NDArray[Any]: ...
def analyze(image: Any, source: Optional[Size] = None, gamma: Optional[Gamma] = None, name: str = "array") -> Result: ...
def judge(
    fn: Callable[[npt.NDArray[Any]], Any],
    size: Size = 512,
    gamma: Gamma = 2.2,
    dtype: npt.DTypeLike = np.uint8,
    layout: str = "HW",
    expect: Optional[str] = None,
    *,
    min_mtf50: Optional[float] = None,
    max_mtf50: Optional[float] = None,
    max_alias: Optional[float] = None,
    min_response: Optional[Tuple[float, float]] = None,
    max_response: Optional[Tuple[float, float]] = None,
    name: Optional[str] = None,
) -> Result: ...
def compare(results: Iterable[Result]) -> Comparison: ...
