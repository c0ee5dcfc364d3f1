# shellcheck shell=bash
# Sourced by the sanitizer scripts (sanitize.sh, sanitize-changed.sh): the one place that configures
# the ASan+UBSan build folder and sets the options its tests run with.
#
# Line tables only (-g1): reports keep their files and lines, and the instrumented build folder stays
# a fraction of the size full debug information gives it. The compiler cache stays on: its entries are
# keyed by the sanitizer flags, so they never mix with the normal build's, and a repeated run rebuilds
# only what changed. The benchmarks are left out: no test runs them.
BUILD_DIR=${BUILD_DIR:-build-asan}
JOBS=${JOBS:-$(nproc)}

sanitize_configure() {
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DBRINDLE_BUILD_BENCHMARKS=OFF
}

# The tests that load the system's web libraries add leak settings of their own through CTest
# (brindle_layer_tests_leak_settings, scripts/lsan-webview.supp).
sanitize_test_options() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$PWD/scripts/ubsan.supp
}
