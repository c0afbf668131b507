#!/bin/sh
# setup-tests.sh - what every test needs on Debian 12 beyond the build
# (setup.sh):
#
#   g++-multilib              the 32-bit preset (m32)
#   clang, libclang-rt-14-dev the fuzz preset (libFuzzer) and its sanitizers
#   python3                   checks vorn info's JSON with a real parser
#   python3-dev, pybind11-dev, python3-pybind11
#                             the vorn Python package's extension (python/)
#   python3-numpy, python3-pil, python3-pytest
#                             its tests
#   python3-venv, python3-pip, python3-setuptools, python3-wheel
#                             its install test: pip into a throwaway venv
#   file, time                inspect and time the built artefacts
#   groff-base                renders the manual pages to check them
#   libgdk-pixbuf-2.0-dev     builds the gdk-pixbuf loader module
#   libgdk-pixbuf2.0-bin      gdk-pixbuf-thumbnailer, run by the loader's tests
#   shared-mime-info          update-mime-database, for the tests' MIME database
#   python3-gi, gir1.2-gdkpixbuf-2.0  GdkPixbuf from Python, in the same tests
#   qtbase5-dev               builds the Qt image plugin (integrations/qt)
#   imagemagick               runs the delegate files (integrations/magick)
#   graphicsmagick            runs them through gm convert
#   qpdf, poppler-utils       check the PDFs vorn writes (qpdf --check,
#                             pdfimages, pdftocairo)
#   libtiff-tools             tiffinfo on the TIFFs vorn writes
#   parallel                  the GNU parallel recipe's test
#   python3-dask, python3-distributed
#                             vorn.archive on a local Dask cluster
#   emscripten                builds libvorn as WebAssembly (the web viewer)
#   chromium, chromium-driver, python3-selenium
#                             the web viewer's tests in headless Chromium
#
# and then the Windows build and its wine-run tests (setup-windows.sh).
# Idempotent and quiet when everything is there (see apt-packages.sh).
set -eu

here=$(dirname "$0")
packages="g++-multilib clang libclang-rt-14-dev python3 file time groff-base
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pil python3-pytest
  python3-venv python3-pip python3-setuptools python3-wheel
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info python3-gi gir1.2-gdkpixbuf-2.0
  qtbase5-dev imagemagick graphicsmagick
  qpdf poppler-utils libtiff-tools parallel python3-dask python3-distributed
  emscripten chromium chromium-driver python3-selenium"

. "$here/apt-packages.sh"
# shellcheck disable=SC2086
install_missing setup-tests $packages
sh "$here/setup-windows.sh"
