#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, if any is missing.
# Runs as root, or through sudo otherwise. With --bench, the packages the comparison
# benchmarks alone need (bench/render/peers.sh), which CI's install leaves out.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libflac-dev libsndfile1-dev libmpg123-dev libvorbis-dev libopusfile-dev libsoxr-dev libpng-dev libjpeg-dev libebur128-dev nlohmann-json3-dev libtag1-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core locales ffmpeg parallel rsync jq sox openssh-server openssh-client
    clang libclang-rt-14-dev llvm-14
    help2man man-db bash-completion dpkg-dev file lintian fakeroot
)

bench_packages=(
    sox ffmpeg lv2file lsp-plugins-lv2 x42-plugins calf-plugins zam-plugins
)

if [ "${1:-}" = "--bench" ]; then
    packages=("${bench_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
