"""Builds the Python package: the native module through the project's CMake, the rest as it stands in python/."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    """Configures the project with the module on and the window off, builds
    the module's target alone, and puts it where setuptools packs it."""

    def build_extension(self, ext: Extension) -> None:
        folder = Path(self.build_temp).resolve() / "cmake"
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        cmake = os.environ.get("CMAKE", "cmake")
        subprocess.run([cmake, "-S", str(ROOT), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release", "-DRINGTIDE_PYTHON=ON",
                        "-DRINGTIDE_WINDOW=OFF", "-DRINGTIDE_TESTS=OFF", "-DRINGTIDE_BENCH=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run([cmake, "--build", str(folder), "--target", "ringtide_python", "-j", jobs], check=True)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(folder / "python" / "ringtide" / target.name, target)


def version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Ringtide VERSION ([0-9.]+)", text).group(1)


setup(
    version=version(),
    package_dir={"": "python"},
    packages=["ringtide"],
    package_data={"ringtide": ["py.typed", "_ringtide.pyi"]},
    ext_modules=[Extension("ringtide._ringtide", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
