#!/usr/bin/env bash
# Installs the Debian package ($1) with apt, as a user would, starts the installed program under
# Xvfb and checks its window against the installed desktop entry, then purges the package.
# Changes the system, so it runs only as root, and never over a pipe-control already installed:
# otherwise it exits with 77 (skipped).
set -euo pipefail
deb=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
skip=77

if ((EUID != 0)); then
    echo "SKIP: installing a package needs root"
    exit "$skip"
fi
installed() { dpkg-query -W -f='${Status}' pipe-control 2>/dev/null | grep -q 'ok installed'; }
if installed; then
    echo "SKIP: pipe-control is already installed, and the test would purge it"
    exit "$skip"
fi

export DEBIAN_FRONTEND=noninteractive
purge() {
    apt-get purge -y -qq pipe-control >/dev/null
    if installed || [[ -e /usr/bin/pipe-control ]]; then
        echo "FAIL: the purge left pipe-control behind"
        exit 1
    fi
}
trap purge EXIT
apt-get install -y -qq "$deb" >/dev/null

[[ $(man -w pipe-control) == /usr/share/man/man1/pipe-control.1.gz ]] ||
    { echo "FAIL: man does not find pipe-control(1)"; exit 1; }
"$here/window_identity.sh" /usr/bin/pipe-control \
    /usr/share/applications/org.pipecontrol.PipeControl.desktop
