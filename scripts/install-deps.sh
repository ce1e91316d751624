#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the
# headless run need and this machine does not have yet. Safe to run again.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkgconf lld
    clang libclang-rt-14-dev
    qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n qt6-l10n-tools
    libseccomp-dev libtiff-dev libtiff-tools
    libgtest-dev libgmock-dev libbenchmark-dev libicu-dev libxdamage-dev
    fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra
    qt6-gtk-platformtheme librsvg2-common x11-utils
    xvfb xauth xdotool imagemagick desktop-file-utils x11-xkb-utils xkb-data
    dbus at-spi2-core python3-gi python3-pyatspi
    orca speech-dispatcher libao4 espeak-ng
    appstream dpkg-dev lintian man-db devscripts
    e2fsprogs
    libfontconfig-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo=()
if ((EUID != 0)); then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
