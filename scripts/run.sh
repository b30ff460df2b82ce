#!/usr/bin/env bash
# The main job: install missing packages, build, install the VST3 into ~/.vst3 and show
# what a host sees of it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
cmake --install build

build/tools/hostinfo/kdv-hostinfo "$HOME/.vst3/KDV Compressor.vst3"
