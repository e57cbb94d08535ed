# Shared by run.sh and test.sh: install what is missing, then configure and
# build incrementally. Sourced, not run.

QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

qv_install_packages() {
    local wanted pkg status name arch_name missing=()
    local -A installed=()
    wanted=$(grep -v '^\s*#' "$QV_ROOT/scripts/packages.txt" | grep -v '^\s*$')
    # One query for the whole list: one per package took seconds on a busy
    # machine, most of a start of the application. A name dpkg has never heard
    # of is only named on its error output and makes it exit non-zero: it stays
    # out of the answer and so counts as missing.
    while read -r status name arch_name; do
        if [ "$status" = installed ]; then installed[$name]=1; installed[$arch_name]=1; fi
    done < <(dpkg-query -W -f='${db:Status-Status} ${Package} ${binary:Package}\n' $wanted 2>/dev/null || true)
    for pkg in $wanted; do
        [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing ${#missing[@]} Debian packages with apt-get${sudo:+ (through sudo)}: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The number of build steps that building TARGET (everything when empty) in
# DIR would run now (0: up to date); fails when ninja cannot tell. A dry run against a manifest that only includes the
# real one: the real one depends on the check of the source globs, which a
# dry run cannot run, so it would count nothing but a re-run of CMake.
qv_build_step_count() {
    local dir=$1 target=${2:-} plan
    printf 'include build.ninja\n' >"$dir/.qv-step-count.ninja"
    plan=$(ninja -C "$dir" -f .qv-step-count.ninja -n ${target:+"$target"} 2>/dev/null) || plan=
    rm -f "$dir/.qv-step-count.ninja"
    [ -n "$plan" ] || return 1
    printf '%s\n' "$plan" | sed -n 's|^\[[0-9]*/\([0-9]*\)\].*|\1|p' | tail -n 1 | grep . || echo 0
}

# qv_build [preset] [target]: configures once, then builds what changed (all
# targets, or only TARGET). Says what it does, one line a step; the
# configure output goes to DIR/configure.log, named when configuring fails.
qv_build() {
    local preset=${1:-default} target=${2:-}
    local dir=build
    [ "$preset" != default ] && dir=build-$preset
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quorvanta-ccache}
    # Room for several full builds (one takes about 2 GB of it: the normal one,
    # a sanitizer build, a few worktrees'), so that building one does not
    # push out what the next clone of main would hit.
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
    # Paths relative to the checkout, so that clones and worktrees share one cache.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$QV_ROOT}
    # Debug builds embed the working folder; leaving it out of the hash is what
    # lets a second worktree hit the cache (its debug info then names the first).
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    # The test programs include a precompiled header: ccache caches those
    # compilations only with these sloppiness settings.
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
    local log="$dir/configure.log"
    mkdir -p "$QV_ROOT/$dir"
    # A configure that failed leaves a cache but no build.ninja: it runs again.
    if [ ! -f "$QV_ROOT/$dir/build.ninja" ]; then
        echo "Configuring the $preset build with CMake (log: $log) ..."
        if ! cmake --preset "$preset" -S "$QV_ROOT" >"$QV_ROOT/$log" 2>&1; then
            echo "Configuring failed; the end of $log:" >&2
            tail -n 20 "$QV_ROOT/$log" >&2
            return 1
        fi
    # Sources added or build files changed since: CMake runs again now, so
    # that the count below is the build's.
    elif ! ninja -C "$QV_ROOT/$dir" build.ninja >"$QV_ROOT/$log" 2>&1; then
        echo "Configuring the $preset build again failed; the end of $log:" >&2
        tail -n 20 "$QV_ROOT/$log" >&2
        return 1
    fi
    local steps what=${target:-everything}
    if ! steps=$(qv_build_step_count "$QV_ROOT/$dir" "$target"); then
        echo "Building $what in $dir ..."
    elif [ "$steps" = 0 ]; then
        echo "Building $what in $dir: up to date"
    else
        echo "Building $what in $dir: $steps steps ..."
    fi
    cmake --build "$QV_ROOT/$dir" ${target:+--target "$target"}
}
