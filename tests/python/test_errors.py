"""Arrays that cannot be measured: each in a fresh interpreter, so that a crash or a hang shows as one."""

import os
import subprocess
import sys

import pytest

CASES = {
    "NaN": ("np.full((64, 64), np.nan, np.float32)", "ValueError"),
    "infinite": ("np.where(np.eye(64) > 0, np.inf, 0.5)", "ValueError"),
    "floats of 0 to 255": ("ringtide.pattern(64, 2.2).astype(np.float32)", "ValueError"),
    "empty": ("np.zeros((0, 64), np.uint8)", "ValueError"),
    "no channels": ("np.zeros((64, 64, 0), np.uint8)", "ValueError"),
    "one dimension": ("np.zeros(64, np.uint8)", "ValueError"),
    "a scalar": ("np.uint8(7)", "ValueError"),
    "4-D": ("np.zeros((1, 64, 64, 3), np.uint8)", "ValueError"),
    "5 channels": ("np.zeros((64, 64, 5), np.uint8)", "ValueError"),
    "channels first": ("np.zeros((3, 64, 64), np.uint8)", "ValueError"),
    "strings": ("np.array([['a', 'b'], ['c', 'd']])", "TypeError"),
    "a file name": ("'ringtide-512x512-gamma-2.2.png'", "TypeError"),
    "objects": ("np.array([[object(), None]], dtype=object)", "TypeError"),
    "ragged lists": ("[[1, 2], [3]]", "ValueError"),
    "int32": ("np.zeros((64, 64), np.int32)", "TypeError"),
    "bool": ("np.zeros((64, 64), bool)", "TypeError"),
    "complex": ("np.zeros((64, 64), complex)", "TypeError"),
    "float16": ("np.zeros((64, 64), np.float16)", "TypeError"),
    "huge shape": ("np.broadcast_to(np.uint8(0), (100000, 100000))", "ValueError"),
    "huge shape, small sides": ("np.broadcast_to(np.uint8(0), (60000, 60000))", "ValueError"),
    "flat grey": ("np.full((64, 64), 128, np.uint8)", "NotThePattern"),
    "negative stride view": ("ringtide.pattern(256, 2.2)[::-2, ::2]", "measured"),
    "transposed view": ("ringtide.pattern((256, 200), 2.2).T[::2, ::2]", "measured"),
}

PROGRAM = """
import sys
import numpy as np
import ringtide
image = {expression}
try:
    ringtide.analyze(image)
except Exception as e:
    print(type(e).__name__, str(e).replace('\\n', ' '))
else:
    print('measured')
"""


@pytest.mark.parametrize("case", list(CASES))
def test_bad_arrays_raise(case):
    expression, expected = CASES[case]
    run = subprocess.run([sys.executable, "-c", PROGRAM.format(expression=expression)], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ, PYTHONFAULTHANDLER="1"))
    assert run.returncode == 0, run.stderr
    kind, _, message = run.stdout.strip().partition(" ")
    assert kind == expected, run.stdout
    # One clear line: what is wrong and what to give.
    assert expected == "measured" or (message and "\n" not in message and len(message) < 300), message
