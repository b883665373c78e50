"""judge() with real resize functions: their alias against plane waves through the same call, expectations, layouts."""

import numpy as np
import pytest
from PIL import Image

import ringtide

cv2 = pytest.importorskip("cv2", reason="OpenCV (python3-opencv) is not installed")


def pillow_bilinear(a):
    return np.asarray(Image.fromarray(a).resize((a.shape[1] // 2, a.shape[0] // 2), Image.BILINEAR))


def opencv_nearest(a):
    return cv2.resize(a, (a.shape[1] // 2, a.shape[0] // 2), interpolation=cv2.INTER_NEAREST)


def opencv_linear(a):
    return cv2.resize(a, (a.shape[1] // 2, a.shape[0] // 2), interpolation=cv2.INTER_LINEAR)


def torch_scalers():
    try:
        import torch.nn.functional as F
        import torch
    except ImportError:
        return []

    def interpolate(antialias):
        return lambda x: F.interpolate(torch.from_numpy(x), scale_factor=0.5, mode="bilinear", antialias=antialias)

    return [("torch bilinear antialiased", interpolate(True), np.float32, "NCHW"),
            ("torch bilinear", interpolate(False), np.float32, "NCHW")]


SCALERS = [("Pillow bilinear", pillow_bilinear, np.uint8, "HW"), ("OpenCV nearest", opencv_nearest, np.uint8, "HW"),
           ("OpenCV linear", opencv_linear, np.uint8, "HW")] + torch_scalers()


def plane_wave_alias(fn, dtype, layout, size=512):
    """The share of a plane wave beyond the output's limit that a 2:1
    reduction folds back: 176 cycles across 512 pixels, 0.34 cycles per
    pixel, come back as 80 cycles across the 256 output pixels."""
    x = np.arange(size)
    wave = np.tile(0.5 + 0.4 * np.cos(2 * np.pi * 176 * x / size), (size, 1))
    a = np.round(wave * 255).astype(np.uint8) if dtype == np.uint8 else wave.astype(dtype)
    laid = {"HW": a, "NCHW": a[None, None]}[layout]
    out = np.asarray(fn(laid), dtype=np.float64).reshape(size // 2, size // 2)
    if dtype == np.uint8:
        out = out / 255
    spectrum = np.abs(np.fft.rfft(out - out.mean(axis=1, keepdims=True), axis=1)).mean(axis=0)
    return spectrum[80] * 2 / (size // 2) / 0.4


def test_alias_orders_as_plane_waves_through_the_same_call():
    if len(SCALERS) < 5:
        pytest.skip("PyTorch (python3-torch) is not installed: its two scalers are left out")
    measured = {name: ringtide.judge(fn, dtype=dtype, layout=layout).alias for name, fn, dtype, layout in SCALERS}
    waves = {name: plane_wave_alias(fn, dtype, layout) for name, fn, dtype, layout in SCALERS}
    # Wherever the plane waves tell two calls apart (same algorithms tie), the alias orders them alike.
    for a in waves:
        for b in waves:
            if waves[a] < 0.8 * waves[b]:
                assert measured[a] < measured[b], (a, b, measured, waves)
    # The antialiased ones keep false rings well below the ones that are not.
    assert max(measured["Pillow bilinear"], measured["torch bilinear antialiased"]) < 0.5 * min(
        measured["OpenCV nearest"], measured["OpenCV linear"], measured["torch bilinear"])


def test_judge_measures_with_the_size_and_gamma_known():
    result = ringtide.judge(pillow_bilinear, size=(400, 300), gamma="2.2")
    assert result.source == {"width": 400, "height": 300, "estimated": False, "from": "option"}
    assert result.gamma["pattern_text"] == "2.2" and result.gamma["pattern_from"] == "option"
    assert (result.scale["x"], result.scale["y"], result.scale["unknown"]) == (0.5, 0.5, None)
    assert result.name.endswith("pillow_bilinear") and result.unmet == []


def test_expectations_name_what_is_not_met():
    nearest = ringtide.judge(opencv_nearest, expect="linear", max_alias=0.05, min_mtf50=0.1, min_response=(0.25, 0.5),
                             max_response=(0.25, 2.0))
    alias = nearest.alias
    assert nearest.unmet == ["expect='linear': the working space is undetermined",
                             f"max_alias=0.05: alias {alias:.3f}"]
    soft = ringtide.judge(pillow_bilinear, max_mtf50=0.3, max_alias=0.5)
    assert [u.split(":")[0] for u in soft.unmet] == ["max_mtf50=0.3", "max_mtf50=0.3"]
    assert "MTF50 horizontal" in soft.unmet[0] and "MTF50 vertical" in soft.unmet[1]


@pytest.mark.parametrize("given, error", [({"expect": "sRGB"}, ValueError), ({"max_alias": -1}, ValueError),
                                          ({"min_response": (1.5, 0.5)}, ValueError), ({"min_mtf50": "0.3"}, TypeError),
                                          ({"max_response": 0.3}, TypeError), ({"max_alias": float("nan")}, ValueError)])
def test_expectations_that_cannot_be_checked(given, error):
    with pytest.raises(error):
        ringtide.judge(pillow_bilinear, size=64, **given)


@pytest.mark.parametrize("layout", ["HW", "HWC", "CHW", "NCHW"])
def test_layouts_reach_the_function_as_asked(layout):
    seen = []

    def halve(a):
        seen.append(a.shape)
        if layout in ("HW", "HWC"):
            return cv2.resize(a, (128, 128), interpolation=cv2.INTER_AREA)
        channels_last = np.moveaxis(a[0] if layout == "NCHW" else a, 0, -1)
        out = cv2.resize(channels_last, (128, 128), interpolation=cv2.INTER_AREA)[None]
        return out[None] if layout == "NCHW" else out

    result = ringtide.judge(halve, size=256, layout=layout)
    assert seen == [{"HW": (256, 256), "HWC": (256, 256, 1), "CHW": (1, 256, 256), "NCHW": (1, 1, 256, 256)}[layout]]
    assert (result.scale["x"], result.scale["y"], result.scale["unknown"]) == (0.5, 0.5, None)
    with pytest.raises(ValueError):
        ringtide.judge(halve, size=256, layout="WH")
