"""Builds the vorn package with a copy of libvorn.so.0 beside its modules,
where it loads the library from once installed (no LD_LIBRARY_PATH).

The library is the one named by the environment variable VORN_LIBRARY (a
libvorn.so built already), else it is built with CMake from the repository
this folder lies in (only the library target, into build/libvorn here).

    pip install --no-build-isolation --no-index ./python
"""

import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
SONAME = "libvorn.so.0"


def built_library():
    """The path of a libvorn to ship: VORN_LIBRARY's, or one built now."""
    named = os.environ.get("VORN_LIBRARY")
    if named:
        if not os.path.isfile(named):
            raise SystemExit(f"setup.py: VORN_LIBRARY names no file: {named}")
        return named
    source = os.path.dirname(HERE)
    if not os.path.isfile(os.path.join(source, "libvorn", "vorn.h")):
        raise SystemExit(
            "setup.py: no libvorn to ship: set VORN_LIBRARY to a built libvorn.so.0, "
            "or build from the vorn repository (python/ inside it)"
        )
    build = os.path.join(HERE, "build", "libvorn")
    configure = ["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DVORN_BUILD_TESTS=OFF", "-DVORN_BUILD_TOOLS=OFF", "-DVORN_BUILD_BENCH=OFF"]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True)
    subprocess.run(["cmake", "--build", build, "--target", "libvorn"], check=True)
    return os.path.join(build, SONAME)


class BuildWithLibrary(build_py):
    """build_py, then the library copied into the package."""

    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "vorn", SONAME)
        shutil.copyfile(built_library(), target)


class BinaryDistribution(Distribution):
    """The wheel holds a shared library: tagged for this platform."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
