"""The pattern's bytes and the analysis's figures against the command line's for the same pixels."""

import io
import json

import numpy as np
import pytest
from PIL import Image

import ringtide
from conftest import reduced


@pytest.mark.parametrize("width, height, gamma", [(5, 5, "none"), (64, 37, 0.67), (256, 256, "1.5"), (301, 300, 2.2), (512, 512, 1)])
def test_pattern_is_the_command_lines(cli, width, height, gamma):
    written = np.asarray(Image.open(io.BytesIO(cli("--size", f"{width}x{height}", "--gamma", gamma, "--format", "png", "--output", "-").stdout)))
    pixels = ringtide.pattern((width, height), gamma)
    assert pixels.dtype == np.uint8 and pixels.shape == (height, width)
    assert np.array_equal(pixels, written)
    assert np.array_equal(ringtide.pattern((width, height), gamma, np.float32), written.astype(np.float32) / np.float32(255))


def test_pattern_refuses_what_the_command_line_refuses():
    for size, gamma, error in [(4, 1.5, ValueError), (8193, 1.5, ValueError), ((64, 0), 1.5, ValueError), (64, 1.8, ValueError),
                               (64, "2.20", None), (64.0, 1.5, TypeError), (64, None, TypeError)]:
        if error is None:
            assert np.array_equal(ringtide.pattern(size, gamma), ringtide.pattern(size, 2.2))
        else:
            with pytest.raises(error):
                ringtide.pattern(size, gamma)


def images():
    """Each kind of array, and the file the command line reads for the same pixels."""
    grey = reduced()
    u8 = np.round(grey * 255).astype(np.uint8)
    u16 = np.round(grey * 65535).astype(np.uint16)
    tint = np.stack([u8, np.round(u8 * 0.95), np.round(u8 * 0.85)], axis=-1).astype(np.uint8)
    rgba = np.concatenate([tint, np.full(u8.shape + (1,), 200, np.uint8)], axis=-1)
    return {
        "uint8": (u8, Image.fromarray(u8)),
        "uint16": (u16, Image.fromarray(u16)),
        # Floats of the 16-bit levels: measured as those, not as 8-bit ones.
        "float32": ((u16 / 65535).astype(np.float32), Image.fromarray(u16)),
        "float64 HxWx1": ((u16 / 65535)[:, :, None], Image.fromarray(u16)),
        "RGB": (tint, Image.fromarray(tint)),
        "RGBA": (rgba, Image.fromarray(rgba)),
    }


@pytest.mark.parametrize("kind", list(images()))
def test_analyze_gives_the_command_lines_report(cli, tmp_path, kind):
    array, image = images()[kind]
    path = tmp_path / "scaled.png"
    image.save(path)
    result = ringtide.analyze(array, name=str(path))
    expected = json.loads(cli("analyze", path, "--json").stdout)
    got = result.to_dict()
    assert got.pop("format") == f"{array.dtype} array" and expected.pop("format") == "PNG"
    assert got == expected
    # Numbers where a number is meant.
    assert isinstance(result.alias, float) and isinstance(result.scale["x"], float) and result.verdict in ("linear", "gamma")
    text = cli("analyze", path).stdout.decode()
    assert result.text().replace(f"{array.dtype} array", "PNG") == text


def test_floats_are_not_rounded_to_8_bits():
    grey = reduced(to=301)
    figures = ringtide.analyze(grey.astype(np.float32)).to_dict()
    rounded = ringtide.analyze(np.round(grey * 255).astype(np.uint8)).to_dict()
    assert figures["response"] != rounded["response"]


def test_pil_image_and_views_measure_as_their_arrays():
    u8 = np.round(reduced() * 255).astype(np.uint8)
    reference = ringtide.analyze(u8).to_dict()
    assert ringtide.analyze(Image.fromarray(u8)).to_dict() == reference
    # A palette image is measured by its colours, not its indexes.
    assert ringtide.analyze(Image.fromarray(u8).convert("P", palette=Image.ADAPTIVE, colors=256)).summary
    # Views are read through their strides: reversed, transposed, strided.
    flipped = u8[::-1, ::-1]
    assert ringtide.analyze(flipped).to_dict() == ringtide.analyze(flipped.copy()).to_dict()
    wide = np.zeros((u8.shape[0], u8.shape[1] * 2), np.uint8)
    wide[:, ::2] = u8
    assert ringtide.analyze(wide[:, ::2]).to_dict() == reference
    assert ringtide.analyze(np.asfortranarray(u8)).to_dict() == reference
    big_endian = u8.astype(">u2") * 257
    assert ringtide.analyze(big_endian).to_dict() == ringtide.analyze(u8.astype(np.uint16) * 257).to_dict()


def test_torch_tensor_measures_as_its_array():
    torch = pytest.importorskip("torch", reason="PyTorch is not installed")
    grey = reduced().astype(np.float32)
    reference = ringtide.analyze(grey).to_dict()
    assert ringtide.analyze(torch.from_numpy(grey)).to_dict() == reference
    assert ringtide.analyze(torch.from_numpy(grey).requires_grad_()).to_dict() == reference


def test_source_and_gamma_given(cli, tmp_path):
    u8 = np.round(reduced() * 255).astype(np.uint8)
    path = tmp_path / "scaled.png"
    Image.fromarray(u8).save(path)
    result = ringtide.analyze(u8, source=(512, 512), gamma="2.2", name=str(path))
    expected = json.loads(cli("analyze", path, "--source", "512", "--gamma", "2.2", "--json").stdout)
    got = result.to_dict()
    got.pop("format"), expected.pop("format")
    assert got == expected
    assert got["source"]["from"] == "option" and got["gamma"]["pattern_from"] == "option"


def test_not_the_pattern_says_what_the_command_line_says(cli, tmp_path):
    noise = np.random.default_rng(1).integers(0, 256, (200, 200), dtype=np.uint8)
    path = tmp_path / "noise.png"
    Image.fromarray(noise).save(path)
    line = cli("analyze", path, check=False).stderr.decode().strip()
    with pytest.raises(ringtide.NotThePattern) as raised:
        ringtide.analyze(noise)
    assert isinstance(raised.value, ValueError)
    # The same reason; its advice names what Python takes, not an option.
    reason, _, advice = str(raised.value).partition("; if it is the pattern, ")
    assert line.startswith(f"Ringtide analyze: {path}: {reason}")
    assert "gamma=" in advice and "--gamma" not in advice


def test_compare_gives_the_command_lines_table(cli, tmp_path):
    grey = reduced()
    arrays = {"soft.png": np.round(grey * 255).astype(np.uint8), "nearest.png": ringtide.pattern(512, 2.2)[::2, ::2]}
    paths = []
    for name, array in arrays.items():
        paths.append(tmp_path / name)
        Image.fromarray(array).save(paths[-1])
    results = [ringtide.analyze(array, name=str(path)) for array, path in zip(arrays.values(), paths)]
    comparison = ringtide.compare(results)
    assert comparison.text().replace("(uint8 array)", "(PNG)") == cli("compare", *paths).stdout.decode()
    expected = json.loads(cli("compare", *paths, "--json").stdout)
    got = comparison.to_dict()
    for entry in got["images"] + expected["images"]:
        entry.pop("format")
    assert got == expected
    with pytest.raises(ValueError):
        ringtide.compare([])
