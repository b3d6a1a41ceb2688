#!/bin/sh
# Builds the Windows packages on Linux into build/windows-package/: the installer
# pipe-control-VERSION-setup.exe (NSIS) and the portable pipe-control-VERSION-windows.zip, both
# holding the one self-contained pipe-control.exe. Builds Qt for Windows first when the cache
# lacks it (scripts/qt-mingw.sh).
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh build win32
PIPECTRL_QT_WINDOWS=$(scripts/qt-mingw.sh | tail -1)
export PIPECTRL_QT_WINDOWS

cmake --preset windows-package >/dev/null
cmake --build --preset windows-package --target pipectrl_windows_installer \
    pipectrl_windows_zip
out=build/windows-package
ls -l "$out"/pipe-control-*-setup.exe "$out"/pipe-control-*-windows.zip
