#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs them with ctest: every suite but the end-to-end ones, which start the real
# program in Xvfb and are run by the normal build. Any sanitizer report fails the test
# it happens in. Each test folder adds its programs to the target offscreen_tests.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ ! -f $build/build.ninja ]]; then
    # -O1 without debug information: quicker to build, and stacks still name functions.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None "${launcher[@]}" \
        -DCMAKE_CXX_FLAGS="-O1 $sanitizers" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" \
        -DDIALOGY_BUILD_BENCH=OFF
fi
cmake --build "$build" --target offscreen_tests

# Fontconfig keeps the patterns it hands Qt's font database for good.
cat >"$build/lsan.supp" <<'SUPP'
leak:libfontconfig.so
SUPP
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/$build/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j2 -E '^EndToEnd|^e2e_tests_NOT_BUILT$'
