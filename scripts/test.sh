#!/usr/bin/env bash
# Sets up the machine, builds the plugin and its tests, and runs every test: once in the
# release build and once with the address and undefined-behaviour sanitizers; then builds the
# Windows library with mingw-w64 and runs its tests under Wine; then fuzzes the multistatus
# parser for a minute.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Tests must not leave files in the source tree.
tree_state() { git status --porcelain --untracked-files=all 2>/dev/null | grep -v -E '^\?\? build(-[a-z]+)?/' || true; }
before=$(tree_state)

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" -j2
    ctest --test-dir "$dir" -j2 --output-on-failure --timeout 300
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# LeakSanitizer takes no thread-local storage as roots (use_tls=0): a host test unloads the
# plugin, and with it libgnutls (through libcurl), whose destructor touches its thread-local
# block on the way out; the scan at exit would then read the unloaded library's block and
# crash. Without those roots a leak can only be reported more often, never less.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=use_tls=0 \
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVODAREZAZUV_SANITIZE=ON

# The Windows library: cross-built, its tests run through Wine in a private prefix under
# build-windows (ctest's fixtures start Wine and the servers, and stop them again).
windows_suite() {
    local start=$SECONDS status=0
    # Release as whoever ships the DLL builds it, with CMake's own flags of that type (also
    # in a folder that was configured with others); without debug information the test
    # programs link in a fraction of the time.
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -UCMAKE_CXX_FLAGS_RELEASE -UCMAKE_C_FLAGS_RELEASE
    cmake --build build-windows -j2
    # Wine is up before ctest asks the test programs for their tests.
    bash scripts/windows/wine.sh start "$PWD/build-windows/wine-prefix"
    ctest --test-dir build-windows -j2 --output-on-failure --timeout 300 || status=$?
    # Also after a failure: no Wine server outlives the run.
    bash scripts/windows/wine.sh stop "$PWD/build-windows/wine-prefix"
    echo "The Windows build and its tests took $((SECONDS - start)) s."
    return $status
}
windows_suite

# A short libFuzzer run over the multistatus parser, seeded with the fixture bodies. A crash,
# a leak, a sanitizer report or a hang fails the command; the input is kept in build-fuzz/.
fuzz_multistatus() {
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DVODAREZAZUV_FUZZ=ON -DVODAREZAZUV_TESTS=OFF \
        -DVODAREZAZUV_BENCH=OFF
    cmake --build build-fuzz -j2 --target multistatus_fuzzer
    mkdir -p build-fuzz/corpus
    if ! build-fuzz/fuzz/multistatus_fuzzer -max_total_time=60 -max_len=16384 -timeout=10 \
        -rss_limit_mb=2048 -dict=fuzz/multistatus.dict -artifact_prefix=build-fuzz/ \
        build-fuzz/corpus tests/data/multistatus >build-fuzz/fuzz.log 2>&1; then
        tail -n 80 build-fuzz/fuzz.log
        echo "The multistatus fuzzer failed; see build-fuzz/fuzz.log and the input in build-fuzz/."
        exit 1
    fi
    grep -E '^Done [0-9]+ runs' build-fuzz/fuzz.log || tail -n 1 build-fuzz/fuzz.log
}
fuzz_multistatus
if [ "$(tree_state)" != "$before" ]; then
    echo "The tests changed the source tree:"
    diff <(echo "$before") <(tree_state) || true
    exit 1
fi
echo "All tests passed."
