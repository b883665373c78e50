"""Shared fixtures of the Python module's tests: the command line to hold its figures against, and scaled patterns."""

import os
import subprocess

import numpy as np
import pytest

import ringtide


def pytest_configure(config):
    config.addinivalue_line("markers", "clock: compares durations, so runs only where nothing else competes for the processor")


@pytest.fixture(scope="session")
def cli():
    """Runs the Ringtide command named by RINGTIDE_BINARY; returns its completed process."""
    binary = os.environ.get("RINGTIDE_BINARY")
    if not binary:
        pytest.skip("RINGTIDE_BINARY does not name the command line to compare with")

    def run(*args, check=True):
        return subprocess.run([binary, *map(str, args)], capture_output=True, check=check)

    return run


def reduced(size=512, to=300, gamma=2.2):
    """The pattern reduced by area averaging in linear light, as floats 0..1."""
    linear = (ringtide.pattern(size, gamma, np.float64)) ** gamma
    # Box filter by an integer-free ratio: sums of source pixels weighted by overlap.
    edges = np.linspace(0, size, to + 1)
    weights = np.zeros((to, size))
    for i in range(to):
        for j in range(int(edges[i]), min(size, int(np.ceil(edges[i + 1])))):
            weights[i, j] = max(0.0, min(edges[i + 1], j + 1) - max(edges[i], j))
    weights /= weights.sum(axis=1, keepdims=True)
    return (weights @ linear @ weights.T) ** (1 / gamma)
