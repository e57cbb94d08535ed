#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero on any failure.
#   ./test.sh           the normal build
#   ./test.sh tsan      the same tests under ThreadSanitizer (also: asan)
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
preset=${1:-default}
qv_install_packages
qv_build "$preset"
dir=build
[ "$preset" != default ] && dir=build-$preset
cd "$QV_ROOT/$dir"
if [ "$preset" = tsan ]; then
    # die_after_fork=0: tests that start helper processes fork from a process
    # with threads; the child only sets up and runs exec.
    export TSAN_OPTIONS="suppressions=$QV_ROOT/scripts/tsan.supp halt_on_error=1 die_after_fork=0 ${TSAN_OPTIONS:-}"
fi
if [ "$preset" = asan ]; then
    export LSAN_OPTIONS="suppressions=$QV_ROOT/scripts/lsan.supp ${LSAN_OPTIONS:-}"
    # UBSan goes on after a report by default, and a test that passes hides it.
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
fi
tests=$(ctest -N | sed -n 's/^Total Tests: //p')
echo "Running ${tests:-the} tests of $dir, $(nproc) at a time ..."
ctest --output-on-failure -j "$(nproc)"
