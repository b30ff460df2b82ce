#!/usr/bin/env bash
# Batch rendering on all cores, and what the loudness measurement costs:
#  1. four 40-second stereo 48 kHz files, rendered with --jobs 1 and with --jobs 2
#     (alternating, median wall time of KDV_BENCH_REPEATS runs each): the ratio of the two;
#  2. peak memory (max RSS) of one render of a 40-second and of a 400-second file, and of a
#     batch of four with --jobs 2;
#  3. kdv_loudness_cost on the 40-second file: the engine with and without the loudness meters.
#
#   bench/render/batch.sh [build-dir]
#
# Environment: KDV_BENCH_REPEATS (default 5), KDV_BENCH_DIR (scratch; default a fresh one).
# Installs sox and GNU time through apt when missing (with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:-build}")
render=$build/tools/render/kdv-render
cost=$build/bench/kdv_loudness_cost
repeats=${KDV_BENCH_REPEATS:-5}

if [ ! -x "$render" ] || [ ! -x "$cost" ]; then
    echo "building kdv-render and kdv_loudness_cost into $build ..." >&2
    scripts/deps.sh
    cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target kdv-render kdv_loudness_cost >/dev/null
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

work=${KDV_BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kdv-batch-bench.XXXXXX")}
mkdir -p "$work"
cd "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The demo with neutral settings (the demo itself), made 40 s and 400 s long; four copies.
"$render" --demo demo.wav --set ratio=1 --set auto=off --quiet --overwrite
sox demo.wav -b 24 f40.wav repeat 1 trim 0 40
sox demo.wav -b 24 f400.wav repeat 13 trim 0 400
mkdir -p in
for name in a b c d; do cp f40.wav "in/$name.wav"; done
cat in/*.wav f400.wav >/dev/null # into the page cache

# "wall cpu" of one run, in seconds (cpu: user + system, all threads).
wall_of() { /usr/bin/time -f "%e %U %S" -o time.txt "$@" >/dev/null 2>stderr.txt || { cat stderr.txt >&2; exit 1; }; awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' time.txt; }
rss_of() { /usr/bin/time -v -o time.txt "$@" >/dev/null 2>stderr.txt || { cat stderr.txt >&2; exit 1; }; sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fastest() { sort -n | head -1; }

one=() two=()
for ((i = 0; i < repeats; i++)); do
    one+=("$(wall_of "$render" in/*.wav --out-dir out1 --jobs 1 --quiet --overwrite)")
    two+=("$(wall_of "$render" in/*.wav --out-dir out2 --jobs 2 --quiet --overwrite)")
done
one_median=$(printf '%s\n' "${one[@]}" | cut -d' ' -f1 | median)
two_median=$(printf '%s\n' "${two[@]}" | cut -d' ' -f1 | median)
one_cpu=$(printf '%s\n' "${one[@]}" | cut -d' ' -f2 | median)
two_cpu=$(printf '%s\n' "${two[@]}" | cut -d' ' -f2 | median)
one_fastest=$(printf '%s\n' "${one[@]}" | cut -d' ' -f1 | fastest)
two_fastest=$(printf '%s\n' "${two[@]}" | cut -d' ' -f1 | fastest)

# What the machine gives right now: two independent renders side by side against one. On an
# idle 2-core machine both finish in the time of one (about 1.0); near 2.0 means the other
# jobs on the machine leave no second core, and the batch ratio below cannot show parallelism.
side=()
for ((i = 0; i < repeats; i++)); do
    alone=$(wall_of "$render" f40.wav side0.wav --quiet --overwrite | cut -d' ' -f1)
    start=$(date +%s.%N)
    "$render" f40.wav side1.wav --quiet --overwrite & "$render" f40.wav side2.wav --quiet --overwrite & wait
    pair=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
    side+=("$(awk -v a="$alone" -v p="$pair" 'BEGIN { printf "%.2f", p / a }')")
done
side_median=$(printf '%s\n' "${side[@]}" | median)

rss40=$(rss_of "$render" f40.wav o40.wav --quiet --overwrite)
rss400=$(rss_of "$render" f400.wav o400.wav --quiet --overwrite)
rss_batch=$(rss_of "$render" in/*.wav --out-dir out3 --jobs 2 --quiet --overwrite)

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
     "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "Batch of four 40 s stereo 48 kHz files, $repeats runs each (alternating):"
echo "  --jobs 1: wall $(printf '%s\n' "${one[@]}" | cut -d' ' -f1 | tr '\n' ' ')s; median $one_median s (CPU median $one_cpu s)"
echo "  --jobs 2: wall $(printf '%s\n' "${two[@]}" | cut -d' ' -f1 | tr '\n' ' ')s; median $two_median s (CPU median $two_cpu s)"
echo "  ratio --jobs 2 / --jobs 1: $(awk -v a="$one_median" -v b="$two_median" 'BEGIN { printf "%.2f", b / a }') of the medians," \
     "$(awk -v a="$one_fastest" -v b="$two_fastest" 'BEGIN { printf "%.2f", b / a }') of the fastest runs (goal <= 0.65;" \
     "other jobs on the machine only ever add time, so the fastest runs are the least disturbed)"
echo "  machine check: two renders side by side take ${side[*]} times the wall time of one;" \
     "median $side_median (idle 2 cores: about 1.0)"
echo
echo "Memory (max RSS): one 40 s file $((rss40 / 1024)) MB, one 400 s file $((rss400 / 1024)) MB" \
     "(ratio $(awk -v a="$rss40" -v b="$rss400" 'BEGIN { printf "%.2f", b / a }'); flat = 1.00);" \
     "batch of four with --jobs 2: $((rss_batch / 1024)) MB"
echo
echo "Loudness measurement on the 40 s file:"
"$cost" f40.wav "$repeats"

if [ -z "${KDV_BENCH_DIR:-}" ]; then rm -rf "$work"; fi
