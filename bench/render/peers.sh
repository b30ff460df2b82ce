#!/usr/bin/env bash
# Times kdv-render against the compressors a user could run on the same file instead (sox,
# ffmpeg, and LV2 plug-ins from x42, Calf, Zam and LSP), on the 10-minute stereo 48 kHz mix
# made from the demo on the spot. One interleaved run: each round runs every tool once, so a
# change in the machine's load touches them all alike. Prints audio seconds per user-CPU
# second and per wall second (median of the rounds) and kdv-render's goal ratios.
#
#   bench/render/peers.sh [path/to/kdv-render]
#
# Environment: KDV_BENCH_REPEATS (rounds; default 3),
#              KDV_BENCH_DIR (scratch directory; default a fresh one under $TMPDIR).
# Installs the bench's Debian packages (scripts/deps.sh --bench) when one is missing.
# Run it pinned to the cores it may use, e.g. taskset -c 0-2 bench/render/peers.sh, and
# on a quiet machine: each figure is the median of the rounds, not free of the load.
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
scripts/deps.sh --bench

work=${KDV_BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kdv-render-peers.XXXXXX")}
mkdir -p "$work"
cd "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The source, as compare.sh makes it: the demo with neutral settings, repeated to 10 minutes.
"$render" --demo demo.wav --set ratio=1 --set auto=off --quiet --overwrite
sox demo.wav long.wav repeat 19
cat long.wav > /dev/null # into the page cache, so every tool reads from memory
audio_seconds=$(soxi -D long.wav)

# The tools, in table order, each as close to kdv-render's defaults (threshold -18 dB, 3:1,
# 10 ms attack, 150 ms release, 6 dB knee) as it allows; each writes a 24-bit WAV.
keys=(sox darc ffa calf zam kdv lsp ffs)
declare -A name command oversamples
acomp="acompressor=threshold=0.125:ratio=3:attack=10:release=150:knee=2:makeup=1:detection=peak"
ffmpeg_run="ffmpeg -nostdin -hide_banner -loglevel error -y -i long.wav"

name[sox]='sox `compand`'
command[sox]="sox long.wav -b 24 out-sox.wav compand 0.01,0.15 6:-18,-18,0,-12"

# darc's ratio is the share of the overshoot taken off: 2/3 is 3:1. Its knee is fixed.
name[darc]='x42 darc (LV2, `lv2file`)'
command[darc]="lv2file -i long.wav -o out-darc.wav -p threshold:-18 -p Ratio:0.6667 -p attack:0.01 -p release:0.15 http://gareus.org/oss/lv2/darc#stereo"

name[ffa]='ffmpeg `acompressor`'
command[ffa]="$ffmpeg_run -af $acomp -c:a pcm_s24le out-ffa.wav"

# Calf's threshold and knee are linear: 0.125 is -18 dB, a knee of 2 is 6 dB.
name[calf]='Calf Compressor (LV2, `lv2file`)'
command[calf]="lv2file -i long.wav -o out-calf.wav -p threshold:0.125 -p ratio:3 -p attack:10 -p release:150 -p knee:2 -p detection:1 http://calf.sourceforge.net/plugins/Compressor"

# ZamCompX2 has a side-chain input: it gets the left channel, and its switch stays off.
name[zam]='ZamCompX2 (LV2, `lv2file`)'
command[zam]="lv2file -i long.wav -o out-zam.wav -c 1:lv2_audio_in_1 -c 2:lv2_audio_in_2 -c 1:lv2_sidechain_in -p thr:-18 -p rat:3 -p att:10 -p rel:150 -p kn:6 urn:zamaudio:ZamCompX2"

name[kdv]='**kdv-render, Warm, 4× oversampled, with its loudness and true-peak meters**'
command[kdv]="$render long.wav out-kdv.wav --set colour=Warm --quiet --overwrite"
oversamples[kdv]=1

# lv2file crashes with LSP's plug-ins; ffmpeg's lv2 filter runs them. Its knee stays at its
# default, -6 dB (0.501).
name[lsp]='LSP Compressor Stereo (LV2, ffmpeg `lv2` filter; `lv2file` crashes with it)'
command[lsp]="$ffmpeg_run -af lv2=p=http\\\\://lsp-plug.in/plugins/lv2/compressor_stereo:c=al=0.125|cr=3|at=10|rt=150 -c:a pcm_s24le out-lsp.wav"

name[ffs]='ffmpeg `acompressor` + `asoftclip` at 4× oversampling'
command[ffs]="$ffmpeg_run -af $acomp,asoftclip=type=tanh:oversample=4 -c:a pcm_s24le out-ffs.wav"
oversamples[ffs]=1

# Each command must write the whole file, or its figure means nothing.
for key in "${keys[@]}"; do
    read -ra argv <<< "${command[$key]}"
    "${argv[@]}" >/dev/null 2>stderr.txt || { echo "${name[$key]} failed:" >&2; cat stderr.txt >&2; exit 1; }
done
for key in "${keys[@]}"; do
    length=$(soxi -D "out-$key.wav")
    if [ "$length" != "$audio_seconds" ]; then
        echo "${name[$key]} wrote $length s of the $audio_seconds s" >&2
        exit 1
    fi
done

# The rounds: every tool once per round, in a different order each round.
declare -A users walls
TIMEFORMAT='%3R %3U'
for ((round = 0; round < repeats; round++)); do
    for ((i = 0; i < ${#keys[@]}; i++)); do
        key=${keys[$(( (i + round * 3) % ${#keys[@]} ))]}
        read -ra argv <<< "${command[$key]}"
        # bash's own `time`: the children's user CPU to the millisecond (GNU time's is to 10 ms).
        { time "${argv[@]}" >/dev/null 2>stderr.txt || { cat stderr.txt >&2; exit 1; }; } 2>time.txt
        read -r wall user < time.txt
        walls[$key]+="$wall "
        users[$key]+="$user "
    done
done

median() { tr ' ' '\n' <<< "$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A speed wall_speed
for key in "${keys[@]}"; do
    speed[$key]=$(awk -v a="$audio_seconds" -v s="$(median "${users[$key]}")" 'BEGIN { print a / s }')
    wall_speed[$key]=$(awk -v a="$audio_seconds" -v s="$(median "${walls[$key]}")" 'BEGIN { print a / s }')
done

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
     "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "File: $(printf '%.0f' "$audio_seconds") s stereo 48 kHz 24-bit WAV in, 24-bit WAV out;" \
     "$repeats interleaved rounds, medians"
echo
echo "| Tool | Real time per user-CPU second | Real time per wall second | kdv-render ÷ it (CPU) |"
echo "|---|---:|---:|---:|"
for key in "${keys[@]}"; do
    printf '| %s | %.0f× | %.0f× | %.2f |\n' "${name[$key]}" "${speed[$key]}" "${wall_speed[$key]}" \
        "$(awk -v k="${speed[kdv]}" -v t="${speed[$key]}" 'BEGIN { print k / t }')"
done
echo "| Ardour a-comp | left out: it crashes in \`lv2file\` and in ffmpeg's \`lv2\` filter, and ecasound 2.9.3 passes the audio through it unchanged | | |"

# The peers that do not oversample: all but kdv-render and the last.
plain=()
for key in "${keys[@]}"; do
    [ -z "${oversamples[$key]:-}" ] && plain+=("${speed[$key]}")
done
plain_median=$(median "${plain[*]}")
fastest_key=sox
for key in "${keys[@]}"; do
    [ -z "${oversamples[$key]:-}" ] && awk -v a="${speed[$key]}" -v b="${speed[$fastest_key]}" 'BEGIN { exit !(a > b) }' && fastest_key=$key
done

goal() { # label, divisor, goal (empty for none)
    local r
    r=$(awk -v k="${speed[kdv]}" -v t="$2" 'BEGIN { printf "%.2f", k / t }')
    if [ -n "$3" ]; then
        printf '%-55s %s (goal >= %s: %s)\n' "$1" "$r" "$3" \
            "$(awk -v r="$r" -v g="$3" 'BEGIN { print (r >= g) ? "met" : "not met" }')"
    else
        printf '%-55s %s\n' "$1" "$r"
    fi
}
echo
echo "Goal ratios, kdv-render's real time per user-CPU second divided by:"
goal "Calf Compressor" "${speed[calf]}" 1
goal "LSP Compressor Stereo" "${speed[lsp]}" 1.5
goal "the median of the ${#plain[@]} peers that do not oversample" "$plain_median" 1
goal "the fastest of them, ${name[$fastest_key]} (stretch: parity)" "${speed[$fastest_key]}" 1

[ -z "${KDV_BENCH_DIR:-}" ] && rm -rf "$work"
exit 0
