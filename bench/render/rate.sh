#!/usr/bin/env bash
# What resampling (--rate, libsoxr at very high quality) adds to a render's CPU time: each
# case is rendered at the input's own rate and with --rate, alternately, and the medians of
# the CPU time (user + system, every thread) of KDV_BENCH_REPEATS runs each are compared.
# Goal: at most 1.25.
#
#   bench/render/rate.sh [build-dir]
#
# Environment: KDV_BENCH_REPEATS (default 5), KDV_BENCH_SECONDS (input length, default 120),
# KDV_BENCH_DIR (scratch; default a fresh one). Installs sox and GNU time through apt when
# missing (with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:-build}")
render=$build/tools/render/kdv-render
repeats=${KDV_BENCH_REPEATS:-5}
seconds=${KDV_BENCH_SECONDS:-120}

if [ ! -x "$render" ]; then
    echo "building kdv-render into $build ..." >&2
    scripts/deps.sh
    cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target kdv-render >/dev/null
fi

missing=()
command -v sox >/dev/null 2>&1 || missing+=(sox)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    echo "installing ${missing[*]} ..." >&2
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=${KDV_BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kdv-rate-bench.XXXXXX")}
mkdir -p "$work"
cd "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The demo (neutral settings give the demo itself), repeated to the length, at three rates.
"$render" --demo demo.wav --set ratio=1 --set auto=off --quiet --overwrite
repeat=$(( (seconds + 29) / 30 - 1 ))
sox demo.wav -b 24 in48k.wav repeat "$repeat" trim 0 "$seconds"
sox in48k.wav -b 24 in96k.wav rate -v 96000
sox in48k.wav -b 24 in44k1.wav rate -v 44100
cat in*.wav >/dev/null # into the page cache

# The CPU time of one run in seconds: user + system, all threads.
cpu_of() { /usr/bin/time -f "%U %S" -o time.txt "$@" >/dev/null 2>stderr.txt || { cat stderr.txt >&2; exit 1; }; awk '{ printf "%.2f\n", $1 + $2 }' time.txt; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Inputs: the demo, $seconds s stereo 24-bit; $repeats runs each, alternated"
echo

worst=0
# "input rate output extra-options...": the cheapest render (default settings, to WAV) at the
# common rate changes, and a podcast episode (a preset, the loudness target, MP3).
cases=(
    "in48k.wav 44100 wav"
    "in44k1.wav 48000 wav"
    "in96k.wav 48000 wav"
    "in48k.wav 44100 mp3 --preset Podcast\ voice --loudness -16"
)
for case in "${cases[@]}"; do
    eval "set -- $case"
    input=$1 rate=$2 ext=$3
    shift 3
    plain=() resampled=()
    for ((i = 0; i < repeats; i++)); do
        plain+=("$(cpu_of "$render" "$input" "plain.$ext" "$@" --quiet --overwrite)")
        resampled+=("$(cpu_of "$render" "$input" "resampled.$ext" --rate "$rate" "$@" --quiet --overwrite)")
    done
    p=$(printf '%s\n' "${plain[@]}" | median)
    r=$(printf '%s\n' "${resampled[@]}" | median)
    ratio=$(awk -v p="$p" -v r="$r" 'BEGIN { printf "%.3f", r / p }')
    worst=$(awk -v w="$worst" -v x="$ratio" 'BEGIN { print (x > w ? x : w) }')
    echo "  ${input%.wav} -> $rate Hz, .$ext $*: CPU without $p s, with --rate $r s (medians); ratio $ratio"
    echo "      runs without: ${plain[*]}; with: ${resampled[*]}"
done
echo
echo "Largest ratio: $worst (goal <= 1.25)"
echo "Load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -z "${KDV_BENCH_DIR:-}" ]; then rm -rf "$work"; fi
