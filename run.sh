#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvanta (scanning PATH when given).
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
qv_install_packages
qv_build default
app="$QV_ROOT/build/app/quorvanta"
if [ ! -x "$app" ]; then
    echo "The application is not built yet: only the engine and its tests exist so far."
    exit 0
fi
exec "$app" "$@"
