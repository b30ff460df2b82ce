#!/usr/bin/env bash
# The main job: install missing packages, build, install the VST3 into ~/.vst3, show what a
# host sees of it, render the built-in demo through three presets and picture the editor.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh

# For the user who runs this: the built bundle into ~/.vst3, where hosts look for per-user
# plug-ins (a system-wide install is `cmake --install build`, or the Debian package).
bundle="build/source/KDVCompressor_artefacts/Release/VST3/KDV Compressor.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/KDV Compressor.vst3"
cp -R "$bundle" "$HOME/.vst3/"

build/tools/hostinfo/kdv-hostinfo "$HOME/.vst3/KDV Compressor.vst3"

kdv=build/tools/render/kdv-render
echo
# The unprocessed demo for A/B listening (ratio 1 with auto make-up off passes it untouched).
# --overwrite (-y): each run replaces the previous run's files. kdv-render writes only into a
# folder that exists.
mkdir -p demo-out
"$kdv" --demo demo-out/demo-dry.wav --set ratio=1 --set auto=off --quiet -y
"$kdv" --demo demo-out/vocal-upfront.wav     --preset "Vocal: upfront"     --plot demo-out/vocal-upfront.png -y
"$kdv" --demo demo-out/drum-bus-glue.wav     --preset "Drum bus: glue"     --plot demo-out/drum-bus-glue.png -y
"$kdv" --demo demo-out/mix-bus-tape-glue.wav --preset "Mix bus: tape glue" --plot demo-out/mix-bus-tape-glue.png -y

"$kdv" --snapshot editor.png --preset "Drum bus: glue" -y

echo
echo "Plug-in:        $HOME/.vst3/KDV Compressor.vst3"
echo "Demo renders:   $(pwd)/demo-out/ ($(cd demo-out && ls | tr '\n' ' '))"
echo "Editor picture: $(pwd)/editor.png"
