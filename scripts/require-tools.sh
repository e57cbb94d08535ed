#!/bin/sh
# Runs a test's command after checking that every program it needs is on
# PATH; a missing one fails the test with its name (and the Debian package of
# scripts/packages.txt that brings it), so no test drops out of a run unseen.
#   scripts/require-tools.sh TOOL[=PACKAGE]... -- COMMAND [ARGUMENTS...]
missing=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    tool=${1%%=*}
    package=${1#*=}
    if ! command -v "$tool" >/dev/null 2>&1; then
        if [ "$package" != "$1" ]; then
            missing="$missing $tool (package $package)"
        else
            missing="$missing $tool"
        fi
    fi
    shift
done
[ "${1:-}" = "--" ] || { echo "require-tools: no command after --" >&2; exit 2; }
shift
if [ -n "$missing" ]; then
    echo "require-tools: missing program(s):$missing; install scripts/packages.txt" >&2
    exit 1
fi
exec "$@"
