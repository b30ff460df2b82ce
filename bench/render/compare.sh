#!/usr/bin/env bash
# Times kdv-render against the command-line compressors a user would otherwise reach for,
# on the same 10-minute stereo 48 kHz file made on the spot, and checks two properties of
# the render: decoding and encoding overlap the processing (wall time at most 1.1x the
# processing thread's CPU time) and peak memory does not grow with the file's length.
#
#   bench/render/compare.sh [path/to/kdv-render]
#
# Environment: KDV_BENCH_REPEATS (runs per tool, median taken; default 3),
#              KDV_BENCH_DIR (scratch directory; default a fresh one under $TMPDIR).
# Installs ffmpeg, sox and GNU time through apt when missing (with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/../.."

render=${1:-build/tools/render/kdv-render}
repeats=${KDV_BENCH_REPEATS:-3}

if [ ! -x "$render" ]; then
    echo "building kdv-render into build/ ..." >&2
    scripts/deps.sh
    cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build --target kdv-render >/dev/null
    render=build/tools/render/kdv-render
fi
render=$(realpath "$render")

missing=()
command -v ffmpeg >/dev/null 2>&1 || missing+=(ffmpeg)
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

work=${KDV_BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kdv-render-bench.XXXXXX")}
mkdir -p "$work"
cd "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The source: the built-in demo (drums, bass, voice; quiet and loud sections) rendered with
# neutral settings, i.e. the demo itself, repeated to 1 and 10 minutes. 24-bit stereo 48 kHz.
"$render" --demo demo.wav --set ratio=1 --set auto=off --quiet --overwrite
sox demo.wav long.wav repeat 19
sox demo.wav short.wav repeat 1
cat long.wav short.wav > /dev/null # into the page cache, so every tool reads from memory
audio_seconds=$(soxi -D long.wav)

# Runs a command `repeats` times under GNU time; prints "wall cpu maxrss_kb" of the run with
# the median wall time.
measure() {
    local runs=()
    for ((i = 0; i < repeats; i++)); do
        /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null 2>stderr.txt \
            || { cat stderr.txt >&2; exit 1; }
        runs+=("$(awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' time.txt)")
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n "$(( (repeats + 1) / 2 ))p"
}

# Settings as close to kdv-render's defaults (threshold -18 dB, 3:1, 10 ms / 150 ms, 6 dB knee) as each tool allows.
acomp="acompressor=threshold=0.125:ratio=3:attack=10:release=150:knee=2:makeup=1:detection=peak"
declare -A result
result[kdv]=$(measure "$render" long.wav out-kdv.wav --set colour=Warm --quiet --overwrite)
result[ffa]=$(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i long.wav -af "$acomp" -c:a pcm_s24le out-ffa.wav)
result[ffs]=$(measure ffmpeg -nostdin -hide_banner -loglevel error -y -i long.wav \
                  -af "$acomp,asoftclip=type=tanh:oversample=4" -c:a pcm_s24le out-ffs.wav)
result[sox]=$(measure sox long.wav -b 24 out-sox.wav compand 0.01,0.15 6:-18,-18,0,-12)

# Overlap: one more render, with its summary, for the processing thread's own CPU time.
/usr/bin/time -f "%e" -o time.txt "$render" long.wav out-kdv2.wav --set colour=Warm --overwrite > summary.txt
overlap_wall=$(cat time.txt)
processing=$(sed -n 's/.*processing \([0-9.]*\) s CPU.*/\1/p' summary.txt)
waiting=$(sed -n 's/.*CPU, \([0-9.]*\) s waiting.*/\1/p' summary.txt)

# Memory: the same render of 1 minute and of 10 minutes.
rss_short=$(measure "$render" short.wav out-short.wav --set colour=Warm --quiet --overwrite | awk '{ print $3 }')
rss_long=$(echo "${result[kdv]}" | awk '{ print $3 }')

rtf() { awk -v a="$audio_seconds" -v s="$1" 'BEGIN { printf "%.0f", a / s }'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", y / x }'; }

read -r kdv_wall kdv_cpu _ <<< "${result[kdv]}"

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
     "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "File: $(printf '%.0f' "$audio_seconds") s stereo 48 kHz 24-bit WAV in, 24-bit WAV out; median of $repeats runs"
echo
echo "| Tool | Wall (s) | CPU (s) | x real time per wall s | x real time per CPU s | wall speed vs kdv-render | CPU speed vs kdv-render |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for key in kdv ffa ffs sox; do
    case $key in
        kdv) name="kdv-render (Init: 3:1, Warm colour at 4x)" ;;
        ffa) name="ffmpeg acompressor" ;;
        ffs) name="ffmpeg acompressor + asoftclip oversample=4" ;;
        sox) name="sox compand" ;;
    esac
    read -r wall cpu _ <<< "${result[$key]}"
    echo "| $name | $wall | $cpu | $(rtf "$wall") | $(rtf "$cpu") | $(ratio "$wall" "$kdv_wall") | $(ratio "$cpu" "$kdv_cpu") |"
done
echo
echo "Speed vs kdv-render: the tool's real-time factor divided by kdv-render's (below 1: slower than kdv-render)."
echo
echo "Overlap: render wall $overlap_wall s (whole process) vs processing thread alone $processing s CPU:" \
     "ratio $(ratio "$processing" "$overlap_wall") (goal <= 1.10; needs a second core free for decoding/encoding)."
echo "         The processing thread waited $waiting s in all for the decoding and encoding threads."
echo "Memory: peak RSS $((rss_short / 1024)) MB for 1 minute, $((rss_long / 1024)) MB for 10 minutes:" \
     "ratio $(ratio "$rss_short" "$rss_long") (flat = 1.00)"

[ -z "${KDV_BENCH_DIR:-}" ] && rm -rf "$work"
