#!/usr/bin/env bash
# What resampling (--rate, libsoxr at its high quality) adds to a render's CPU time: each
# case is rendered at the input's own rate and with --rate, alternately, and the medians of
# the CPU time (user + system, every thread, to the millisecond) of KDV_BENCH_REPEATS runs
# each are compared. Goal: at most 1.25. Also printed: what resampling adds in absolute terms
# (CPU seconds per minute of stereo, and as times real time), and the ratio it would give
# against a plain render KDV_BENCH_FASTER times faster than today's (default 1.4).
#
#   bench/render/rate.sh [build-dir]
#
# Environment: KDV_BENCH_REPEATS (default 5), KDV_BENCH_SECONDS (input length, default 120),
# KDV_BENCH_FASTER (default 1.4), KDV_BENCH_DIR (scratch; default a fresh one),
# KDV_BENCH_BASELINE (another kdv-render, e.g. an older build's: its --rate runs are
# interleaved with the others and compared). Installs sox through apt when missing (with
# sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:-build}")
render=$build/tools/render/kdv-render
repeats=${KDV_BENCH_REPEATS:-5}
seconds=${KDV_BENCH_SECONDS:-120}
faster=${KDV_BENCH_FASTER:-1.4}
baseline=${KDV_BENCH_BASELINE:-}
[ -z "$baseline" ] || baseline=$(realpath "$baseline")

if [ ! -x "$render" ]; then
    echo "building kdv-render into $build ..." >&2
    scripts/deps.sh
    cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target kdv-render >/dev/null
fi

missing=()
command -v sox >/dev/null 2>&1 || missing+=(sox)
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

# The CPU time of one run in seconds: user + system of all its threads, as bash's `times`
# gives a subshell's children (to the millisecond; GNU time's %U %S stop at 10 ms).
# `times` writes to a file: in a pipe it would run in a fresh process, with no children.
cpu_of() {
    (
        "$@" >/dev/null 2>stderr.txt || { cat stderr.txt >&2; exit 1; }
        times >times.txt
    ) || exit 1
    awk 'NR == 2 { for (i = 1; i <= 2; ++i) { split ($i, t, /[ms]/); s += t[1] * 60 + t[2] } } END { printf "%.3f\n", s }' times.txt
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Inputs: the demo, $seconds s stereo 24-bit; $repeats runs each, alternated"
[ -z "$baseline" ] || echo "Baseline: $baseline (its --rate runs interleaved)"
echo

worst=0 worst_faster=0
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
    plain=() resampled=() based=()
    for ((i = 0; i < repeats; i++)); do
        plain+=("$(cpu_of "$render" "$input" "plain.$ext" "$@" --quiet --overwrite)")
        resampled+=("$(cpu_of "$render" "$input" "resampled.$ext" --rate "$rate" "$@" --quiet --overwrite)")
        [ -z "$baseline" ] || based+=("$(cpu_of "$baseline" "$input" "baseline.$ext" --rate "$rate" "$@" --quiet --overwrite)")
    done
    p=$(printf '%s\n' "${plain[@]}" | median)
    r=$(printf '%s\n' "${resampled[@]}" | median)
    # The ratio; what resampling adds per minute of audio and as times real time; the ratio
    # against a plain render `faster` times cheaper, resampling's cost unchanged.
    read -r ratio added per_minute real_time ratio_faster allowed < <(awk -v p="$p" -v r="$r" -v s="$seconds" -v f="$faster" 'BEGIN {
        a = r - p; q = p / f
        printf "%.3f %.3f %.4f %s %.3f %.3f\n", r / p, a, a * 60 / s, (a > 0 ? sprintf ("%.0f", s / a) : "n/a"), (q + a) / q, 0.25 * p }')
    worst=$(awk -v w="$worst" -v x="$ratio" 'BEGIN { print (x > w ? x : w) }')
    worst_faster=$(awk -v w="$worst_faster" -v x="$ratio_faster" 'BEGIN { print (x > w ? x : w) }')
    echo "  ${input%.wav} -> $rate Hz, .$ext $*: CPU without $p s, with --rate $r s (medians); ratio $ratio"
    echo "      resampling adds $added s CPU (the goal allows $allowed s): $per_minute s per minute of stereo," \
         "${real_time}x real time; ratio against a plain render ${faster}x faster: $ratio_faster"
    echo "      runs without: ${plain[*]}; with: ${resampled[*]}"
    if [ -n "$baseline" ]; then
        b=$(printf '%s\n' "${based[@]}" | median)
        awk -v p="$p" -v b="$b" 'BEGIN { printf "      baseline with --rate %.3f s (median): ratio %.3f, adds %.3f s\n", b, b / p, b - p }'
        echo "      baseline runs: ${based[*]}"
    fi
done
echo
echo "Largest ratio: $worst (goal <= 1.25); against a plain render ${faster}x faster: $worst_faster"
echo "Load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -z "${KDV_BENCH_DIR:-}" ]; then rm -rf "$work"; fi
