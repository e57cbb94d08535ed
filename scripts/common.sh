# Shared by run.sh and test.sh: install what is missing, then configure and
# build incrementally. Sourced, not run.

QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

qv_install_packages() {
    local wanted missing=()
    wanted=$(grep -v '^\s*#' "$QV_ROOT/scripts/packages.txt" | grep -v '^\s*$')
    for pkg in $wanted; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# qv_build [preset] [target]: configures once, then builds what changed (all
# targets, or only TARGET).
qv_build() {
    local preset=${1:-default} target=${2:-}
    local dir=build
    [ "$preset" != default ] && dir=build-$preset
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quorvanta-ccache}
    # Paths relative to the checkout, so that clones and worktrees share one cache.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$QV_ROOT}
    # Debug builds embed the working folder; leaving it out of the hash is what
    # lets a second worktree hit the cache (its debug info then names the first).
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    # The test programs include a precompiled header: ccache caches those
    # compilations only with these sloppiness settings.
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
    if [ ! -f "$QV_ROOT/$dir/CMakeCache.txt" ]; then
        cmake --preset "$preset" -S "$QV_ROOT" >/dev/null
    fi
    cmake --build "$QV_ROOT/$dir" ${target:+--target "$target"}
}
