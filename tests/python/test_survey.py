"""The survey on a small pattern: every installed library measured, the missing ones named, the formats."""

import json
import subprocess
import sys

import pytest


def survey(*args):
    run = subprocess.run([sys.executable, "-m", "ringtide", "survey", "--size", "256", "--to", "100", *args], capture_output=True,
                         text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    return run.stdout


@pytest.fixture(scope="module")
def result():
    return json.loads(survey("--json"))


def test_survey_measures_each_installed_library(result):
    rows = result["rows"]
    libraries = {row["library"] for row in rows} | {s["library"] for s in result["skipped"]}
    assert libraries == {"Pillow", "OpenCV", "scikit-image", "PyTorch", "torchvision"}
    assert {"Pillow", "OpenCV"} <= {row["library"] for row in rows}
    by_call = {(row["call"], row["target"]): row for row in rows}
    nearest = by_call[("cv2.resize(img, size, interpolation=INTER_NEAREST)", "1/2")]
    bilinear = by_call[("Image.resize(size, BILINEAR)", "1/2")]
    assert nearest["word"] == "severe" and nearest["alias"] > 0.9
    assert bilinear["alias"] < nearest["alias"] / 3 and bilinear["space"] == "gamma"
    for row in rows:
        assert row["version"] and row["target"] in ("1/2", "1/4", "to 100")
        assert row.get("problem") or row["withheld"] or isinstance(row["mtf50"], float)


def test_markdown_and_text_tables_hold_every_row(result):
    rows = len(result["rows"])
    markdown = [line for line in survey("--markdown").splitlines() if line.startswith("| ")]
    assert len(markdown) == rows + 1 and markdown[0].startswith("| library | call | to | MTF50 | alias")
    text = survey().splitlines()
    assert text[0].split()[:3] == ["library", "call", "to"] and len(text) >= rows + 1


def test_missing_library_is_named_not_fatal(tmp_path):
    # A cv2 that cannot be imported stands in for OpenCV not being installed.
    (tmp_path / "cv2.py").write_text("raise ImportError('No module named cv2')\n")
    run = subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); from ringtide import survey; "
                          "sys.exit(survey.main(['--json', '--size', '128', '--to', '50']))", str(tmp_path)],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout)
    assert {s["library"] for s in result["skipped"]} >= {"OpenCV"}
    assert "OpenCV" not in {row["library"] for row in result["rows"]}
    with pytest.raises(subprocess.CalledProcessError):
        subprocess.run([sys.executable, "-m", "ringtide", "survey", "--json", "--markdown"], check=True, capture_output=True)
