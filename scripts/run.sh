#!/usr/bin/env bash
# The main job: install missing packages, build, install the VST3 into ~/.vst3, show what a
# host sees of it, and picture the editor.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
cmake --install build

build/tools/hostinfo/kdv-hostinfo "$HOME/.vst3/KDV Compressor.vst3"

build/tools/snapshot/kdv-snapshot editor.png --preset "Drum bus: glue"
echo "Editor picture: $(pwd)/editor.png"
