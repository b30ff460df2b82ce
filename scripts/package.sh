#!/usr/bin/env bash
# Builds the Debian package, kdv-compressor_<version>_<arch>.deb, into DIR (default
# build/package): kdv-render in /usr/bin with its manual page and bash completion, and the
# VST3 plug-in in /usr/lib/vst3. Its dependencies come from dpkg-shlibdeps.
#   scripts/package.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

out_dir=$(realpath -m "${1:-build/package}")
build_dir=${KDV_BUILD_DIR:-build}

scripts/build.sh
mkdir -p "$out_dir"
(cd "$build_dir" && cpack -G DEB -B "$out_dir" >/dev/null)
rm -rf "$out_dir/_CPack_Packages"
ls "$out_dir"/kdv-compressor_*.deb
