#!/usr/bin/env bash
# Configures and builds everything into build/ (Release), installing missing packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build_dir=${KDV_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Paths relative to the checkout, so that clones elsewhere share the cache.
    export CCACHE_BASEDIR="$PWD"
fi

cmake -G Ninja -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
