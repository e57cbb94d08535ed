#!/bin/sh
# Runs a command inside a private D-Bus session that has a Secret Service of
# its own: a gnome-keyring-daemon whose login keyring is made and unlocked with
# a throw-away password, in a fresh folder that stands in for HOME and the XDG
# folders. Nothing of the user's own session or keyring is touched. The folder
# is named in QV_TEST_XDG_ROOT for tests that inspect it, and removed at the end.
# With QV_SECRET_SERVICE_STANDIN naming a program, that program owns the
# service's name instead of the keyring (a stand-in that never answers).
#   scripts/with-secret-service.sh <program> [arguments...]
set -eu

root=$(mktemp -d "${TMPDIR:-/tmp}/qv-secrets.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"

export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
    XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" QV_TEST_XDG_ROOT="$root"
# No prompt may reach a display, and no outer session bus may be used.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

rc=0
dbus-run-session -- sh -c '
    if [ -n "${QV_SECRET_SERVICE_STANDIN:-}" ]; then
        "$QV_SECRET_SERVICE_STANDIN" &
    else
        printf "%s" qv-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    fi
    # The daemon registers its name before it answers --unlock; wait for it all
    # the same, so that a slow machine does not see a missing service.
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
        i=$((i + 1))
        if [ "$i" -gt 200 ]; then echo "with-secret-service: no Secret Service came up" >&2; exit 1; fi
        sleep 0.05
    done
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "/uint32/ {print \$2}")
    rc=0
    "$@" || rc=$?
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    exit $rc
' with-secret-service "$@" || rc=$?
exit $rc
