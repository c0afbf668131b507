"""An installed vorn finds its own libvorn: pip into a throwaway venv, and
cmake --install of the vorn_python component into a throwaway prefix; each
then imported with no LD_LIBRARY_PATH, PYTHONPATH or build tree in sight."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

# Run by the installed interpreter: a round trip, and where things came from.
CHECK = r"""
import numpy as np, vorn, vorn._library
from PIL import Image
import io
image = np.random.default_rng(1).random((50, 70)) < 0.5
data = vorn.write(None, image, dpi=(200, 200))
back, info = vorn.read(data)
assert (back == image).all() and info.dpi == (200, 200)
assert Image.open(io.BytesIO(data)).size == (70, 50)
print(vorn.__file__)
print(vorn._library.loaded_library())
"""


def _clean_environment():
    env = dict(os.environ)
    for name in ("VORN_LIBRARY", "VORN_SOURCE_DIR", "LD_LIBRARY_PATH", "PYTHONPATH"):
        env.pop(name, None)
    return env


def _run_check(python, folder, env):
    done = subprocess.run([str(python), "-c", CHECK], cwd=folder, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    module, library = done.stdout.split()
    return pathlib.Path(module), pathlib.Path(library)


def _library():
    named = os.environ.get("VORN_TEST_LIBRARY")
    if not named:
        pytest.skip("VORN_TEST_LIBRARY names no built libvorn (run through CTest)")
    return named


def test_pip_install_into_a_venv(tmp_path):
    library = _library()
    # A copy of the project folder, so that the build leaves nothing in
    # the source tree.
    project = tmp_path / "project"
    shutil.copytree(SOURCE_DIR / "python", project,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = _clean_environment()
    env["VORN_LIBRARY"] = library  # for the build: the library to link and ship
    env["VORN_SOURCE_DIR"] = str(SOURCE_DIR)  # and its header
    done = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation",
         "--no-cache-dir", "--disable-pip-version-check", "-q", str(project)],
        env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    module, loaded = _run_check(python, tmp_path, _clean_environment())
    assert venv in module.parents
    assert loaded.name == "libvorn.so.0" and loaded.parent == module.parent
    assert (loaded.parent / "pillow_plugin.py").is_file()


def test_cmake_install_into_a_prefix(tmp_path):
    _library()
    build = os.environ.get("VORN_TEST_BUILD_DIR")
    folder = os.environ.get("VORN_TEST_INSTALL_DIR")
    if not build or not folder:
        pytest.skip("no build folder to install from (run through CTest)")
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", build, "--component", "vorn_python",
                           "--prefix", str(prefix)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    site = prefix / folder
    env = _clean_environment()
    env["PYTHONPATH"] = str(site)  # a prefix of its own is not on sys.path
    module, loaded = _run_check(sys.executable, tmp_path, env)
    assert module == site / "vorn" / "__init__.py"
    assert loaded == site / "vorn" / "libvorn.so.0"
    installed = sorted(p.name for p in (site / "vorn").iterdir())
    assert "__pycache__" not in installed and "libvorn.so.0" in installed
