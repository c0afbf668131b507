"""Builds the vorn package: its modules, the extension vorn._vorn
(src/binding.cpp, with pybind11) and a copy of libvorn.so.0 beside them,
which the extension finds through its RPATH ($ORIGIN) once installed (no
LD_LIBRARY_PATH).

libvorn is the one named by the environment variable VORN_LIBRARY (a
libvorn.so.0 built already), else it is built with CMake from the
repository this folder lies in (only the library target, into
build/libvorn here). Its header comes from VORN_SOURCE_DIR (the
repository), by default the folder above this one.

    pip install --no-build-isolation --no-index ./python
"""

import os
import shutil
import subprocess

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("VORN_SOURCE_DIR") or os.path.dirname(HERE)
SONAME = "libvorn.so.0"


def built_library():
    """The path of a libvorn to link and ship: VORN_LIBRARY's, or one built now."""
    named = os.environ.get("VORN_LIBRARY")
    if named:
        if not os.path.isfile(named):
            raise SystemExit(f"setup.py: VORN_LIBRARY names no file: {named}")
        return os.path.abspath(named)
    build = os.path.join(HERE, "build", "libvorn")
    configure = ["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DVORN_BUILD_TESTS=OFF", "-DVORN_BUILD_TOOLS=OFF", "-DVORN_BUILD_BENCH=OFF"]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True)
    subprocess.run(["cmake", "--build", build, "--target", "libvorn"], check=True)
    return os.path.join(build, SONAME)


class BuildWithLibrary(build_ext):
    """build_ext linking libvorn, then the library copied beside the extension."""

    def run(self):
        library = built_library()
        for extension in self.extensions:
            extension.extra_link_args.append(library)
        super().run()
        target = os.path.join(self.build_lib, "vorn", SONAME)
        shutil.copyfile(library, target)


header = os.path.join(SOURCE, "libvorn", "vorn.h")
if not os.path.isfile(header):
    raise SystemExit(f"setup.py: no {header}: set VORN_SOURCE_DIR to the vorn repository")

setup(
    ext_modules=[
        Extension(
            "vorn._vorn",
            sources=[os.path.join("src", "binding.cpp")],
            include_dirs=[pybind11.get_include(), os.path.dirname(header)],
            extra_compile_args=["-std=c++17", "-fvisibility=hidden"],
            runtime_library_dirs=["$ORIGIN"],
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
