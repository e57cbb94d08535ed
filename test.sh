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
    export TSAN_OPTIONS="suppressions=$QV_ROOT/scripts/tsan.supp halt_on_error=1 ${TSAN_OPTIONS:-}"
fi
ctest --output-on-failure -j "$(nproc)"
