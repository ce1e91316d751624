#!/usr/bin/env bash
# Configures and builds into build/ (the targets given, or everything). The one build
# serves the tests and the Debian package (scripts/package.sh): Debian's own compiler and
# linker flags, hardening included, and the package's install layout, so that the tests
# run the very program the package holds.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program keeps its own folder in /usr/lib, not in the multiarch library folder.
# Debug information is line tables only (-g1): stacks still name files and lines, the
# build is a quarter quicker, and the package is stripped of it anyway.
config=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib)
if command -v ccache >/dev/null; then
    config+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if command -v dpkg-buildflags >/dev/null; then
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    config+=(-DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
fi
# Configured again when these settings change, as for a build/ made before they did.
if [[ ! -f build/build.ninja || "$(cat build/configured-with 2>/dev/null)" != "${config[*]}" ]]; then
    cmake -S . -B build "${config[@]}"
    printf '%s\n' "${config[*]}" >build/configured-with
fi
if (($# > 0)); then
    cmake --build build --target "$@"
else
    cmake --build build
fi
