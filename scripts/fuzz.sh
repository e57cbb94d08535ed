#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, seeds their corpora from the test
# fixtures and runs one of them for a bounded time. Not part of ./test.sh.
#   scripts/fuzz.sh [SECONDS] [TARGET]     defaults: 300 seconds, item_stream
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
target=${2:-item_stream}

packages=(clang-14 libclang-rt-14-dev)
missing=()
for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=$root/build-fuzz
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quorvanta-ccache}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DQV_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fno-sanitize-recover=all" \
        -DQV_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target "fuzz_$target" fuzz_seed_corpus

corpus=$build/corpus/$target
mkdir -p "$corpus"
"$build/fuzz/fuzz_seed_corpus" "$target" "$corpus"
mkdir -p "$build/findings"
cd "$build/findings"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus"
