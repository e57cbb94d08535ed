#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvanta (scanning PATH when given).
#   ./run.sh [PATH|URL]...
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
qv_install_packages
qv_build default application
echo "Starting Quorvanta (build/app/quorvanta${1:+ $*}) ..."
exec "$QV_ROOT/build/app/quorvanta" "$@"
