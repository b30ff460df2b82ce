#!/usr/bin/env bash
# The loudness target under its ceiling, against ffmpeg, and what it costs. Makes its own
# material (quiet and loud speech-like signals, the demo as a dynamic music mix, a drum stem,
# and sparse full-scale hits over a quiet bed, which need heavy limiting), renders each with
# `kdv-render IN OUT --loudness -16` (ceiling -1 dBTP) to 24-bit WAV, to FLAC and to 192 kb/s
# MP3, and the same files through ffmpeg `acompressor,loudnorm=I=-16:TP=-1` in one pass, then
# measures every written file with ffmpeg's `ebur128=peak=true` and with libebur128
# (kdv_ebur128_measure, bench/render/Ebur128Measure.cpp). Prints a table of the
# deviation from the target and the true-peak overshoot over the ceiling, and the wall time
# of --loudness against the same render without it (alternated, median of the repeats).
#
#   bench/render/loudness.sh [build-dir]
#
# Environment: KDV_BENCH_REPEATS (timed runs per render, median taken; default 3),
#              KDV_BENCH_DIR (scratch directory; default a fresh one under $TMPDIR).
# Installs the project's packages when missing (ffmpeg and sox among them; with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:-build}")
render=$build/tools/render/kdv-render
ebur128=$build/bench/kdv_ebur128_measure
repeats=${KDV_BENCH_REPEATS:-3}
target=-16
ceiling=-1

# ffmpeg and sox come with the project's packages.
scripts/deps.sh

if [ ! -x "$render" ] || [ ! -x "$ebur128" ]; then
    echo "building kdv-render and kdv_ebur128_measure into $build ..." >&2
    cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target kdv-render kdv_ebur128_measure >/dev/null
fi

work=${KDV_BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kdv-loudness-bench.XXXXXX")}
mkdir -p "$work"
cd "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The material, 30 s each, 48 kHz.
# Speech-like: pink noise in the voice band, in syllables (4 Hz) and phrases with pauses.
speech() { # level_db name
    sox -q -n -r 48000 -c 1 -b 24 "$2" synth 30 pinknoise sinc 120-5000 \
        tremolo 4.3 95 tremolo 0.4 80 gain -n "$1"
}
speech -35 speech-quiet.wav
speech -2 speech-loud.wav
"$render" --demo mix.wav --set ratio=1 --set auto=off --quiet --overwrite
# Drum stem: a falling sine kick on the beats and a noise snare on the off-beats, 120 bpm.
sox -q -n -r 48000 -c 1 kick.wav synth 0.25 sine 110:45 fade q 0.002 0.25 0.22 pad 0 0.75 repeat 29
sox -q -n -r 48000 -c 1 snare.wav synth 0.15 whitenoise fade q 0.001 0.15 0.14 gain -8 pad 0.5 0.35 repeat 29
sox -q -m kick.wav snare.wav -c 2 -b 24 drums.wav gain -n -0.5
# Needs heavy limiting: sparse full-scale hits over a quiet bed, loud at the peaks, quiet on average.
sox -q -n -r 48000 -c 1 hit.wav synth 0.03 whitenoise fade q 0.001 0.03 0.025 gain -n 0 pad 0 1.97 repeat 14
sox -q -n -r 48000 -c 1 bed.wav synth 30 sine 220 gain -40
sox -q -m hit.wav bed.wav -c 2 -b 24 peaky.wav

inputs=(speech-quiet speech-loud mix drums peaky)
declare -A label=([speech-quiet]="quiet speech" [speech-loud]="loud speech" [mix]="dynamic music mix (demo)"
                  [drums]="drum stem" [peaky]="hits over a quiet bed (heavy limiting)")

# "I TP" of a written file, by ffmpeg's ebur128 (true peak on 4x oversampling).
measure() {
    ffmpeg -nostdin -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 |
        awk '/Integrated loudness:/ { s = 1 } s && /I:/ { i = $2 } /True peak:/ { t = 1 } t && /Peak:/ { p = $2 } END { print i, p }'
}

acomp="acompressor=threshold=0.125:ratio=3:attack=10:release=150:knee=2:makeup=1"
declare -A figures reference limiter
for name in "${inputs[@]}"; do
    in=$name.wav
    json=$("$render" "$in" "kdv-$name.wav" --loudness $target --true-peak $ceiling --json --overwrite)
    limiter[$name]=$(sed -n 's/.*"limiter":{"max_db":\([-0-9.]*\),"share":\([0-9.]*\).*/\1 \2/p' <<< "$json")
    "$render" "$in" "kdv-$name.flac" --loudness $target --true-peak $ceiling --quiet --overwrite
    "$render" "$in" "kdv-$name.mp3" --loudness $target --true-peak $ceiling --quiet --overwrite
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in" -af "$acomp,loudnorm=I=$target:TP=$ceiling" \
        -ar 48000 -c:a pcm_s24le "ff-$name.wav"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in" -af "$acomp,loudnorm=I=$target:TP=$ceiling" \
        -ar 48000 -b:a 192k "ff-$name.mp3"
    for out in "kdv-$name.wav" "kdv-$name.flac" "kdv-$name.mp3" "ff-$name.wav" "ff-$name.mp3"; do
        figures[$out]=$(measure "$out")
        reference[$out]=$("$ebur128" "$out")
    done
done

# Cost: the same render with and without --loudness, alternated; median wall time of each.
median() { sort -n | sed -n "$(( (repeats + 1) / 2 ))p"; }
wall() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'; }
declare -A plain_t loud_t
for name in "${inputs[@]}"; do
    in=$name.wav
    p=() l=()
    for ((r = 0; r < repeats; r++)); do
        p+=("$(wall "$render" "$in" t-plain.wav --overwrite --quiet)")
        l+=("$(wall "$render" "$in" t-loud.wav --overwrite --quiet --loudness $target --true-peak $ceiling)")
    done
    plain_t[$name]=$(printf '%s\n' "${p[@]}" | median)
    loud_t[$name]=$(printf '%s\n' "${l[@]}" | median)
done

# "I/TP (deviation, overshoot)": deviation from the target in LU, overshoot over the ceiling in dB (0 when under).
cell() { # file [reference]: ffmpeg's figures, or libebur128's
    local digits=1
    if [ "${2:-}" = reference ]; then read -r i tp <<< "${reference[$1]}"; digits=2; else read -r i tp <<< "${figures[$1]}"; fi
    awk -v i="$i" -v tp="$tp" -v g="$target" -v c="$ceiling" -v n="$digits" \
        'BEGIN { o = tp - c; if (o < 0) o = 0; f = "%." n "f"
                 printf f " / " f " (%+" "." n "f LU, +" f " dB)", i, tp, i - g, o }'
}
verdict() { # name: the goal for the lossless file (0.1 LU if the limiter took < 0.5 dB, else 0.5 LU; TP <= ceiling + 0.1)
    read -r i tp <<< "${figures[kdv-$1.wav]}"
    read -r ri rtp <<< "${reference[kdv-$1.wav]}"
    read -r lim _ <<< "${limiter[$1]}"
    awk -v i="$i" -v tp="$tp" -v ri="$ri" -v rtp="$rtp" -v lim="$lim" -v g="$target" -v c="$ceiling" 'BEGIN {
        tol = lim < 0.5 ? 0.1 : 0.5; d = i - g; if (d < 0) d = -d; rd = ri - g; if (rd < 0) rd = -rd
        ok = d <= tol + 1e-9 && rd <= tol + 1e-9 && tp <= c + 0.1 + 1e-9 && rtp <= c + 0.1 + 1e-9
        printf "%s (±%.1f LU)", ok ? "met" : "MISSED", tol }'
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
     "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Target $target LUFS, ceiling $ceiling dBTP. Each cell: integrated LUFS / true peak dBTP (deviation from target, overshoot over ceiling),"
echo "measured by ffmpeg ebur128=peak=true on the written file (lossy: decoded); goal judged by both meters. kdv-render: default settings + --loudness $target;"
echo "ffmpeg: $acomp,loudnorm=I=$target:TP=$ceiling (one pass), -ar 48000."
echo
echo "| Input | limiter max / share | kdv-render WAV | goal | kdv-render FLAC | kdv-render MP3 | ffmpeg WAV | ffmpeg MP3 |"
echo "|---|---|---|---|---|---|---|---|"
for name in "${inputs[@]}"; do
    read -r lim share <<< "${limiter[$name]}"
    printf '| %s | %s dB / %.0f %% | %s | %s | %s | %s | %s | %s |\n' "${label[$name]}" "$lim" "$(awk -v s="$share" 'BEGIN { print s * 100 }')" \
        "$(cell "kdv-$name.wav")" "$(verdict "$name")" "$(cell "kdv-$name.flac")" "$(cell "kdv-$name.mp3")" \
        "$(cell "ff-$name.wav")" "$(cell "ff-$name.mp3")"
done
echo
echo "The same files measured by libebur128 (through libsndfile; lossy files decoded):"
echo
echo "| Input | kdv-render WAV | kdv-render FLAC | kdv-render MP3 | ffmpeg WAV | ffmpeg MP3 |"
echo "|---|---|---|---|---|---|"
for name in "${inputs[@]}"; do
    printf '| %s | %s | %s | %s | %s | %s |\n' "${label[$name]}" "$(cell "kdv-$name.wav" reference)" "$(cell "kdv-$name.flac" reference)" \
        "$(cell "kdv-$name.mp3" reference)" "$(cell "ff-$name.wav" reference)" "$(cell "ff-$name.mp3" reference)"
done
echo
echo "Cost: wall time of a render to 24-bit WAV with --loudness $target against the same without it (median of $repeats, alternated):"
echo
echo "| Input | without (s) | with (s) | ratio (goal <= 1.6) |"
echo "|---|---:|---:|---:|"
total_p=0 total_l=0
for name in "${inputs[@]}"; do
    printf '| %s | %s | %s | %s |\n' "${label[$name]}" "${plain_t[$name]}" "${loud_t[$name]}" \
        "$(awk -v a="${plain_t[$name]}" -v b="${loud_t[$name]}" 'BEGIN { printf "%.2f", b / a }')"
    total_p=$(awk -v a="$total_p" -v b="${plain_t[$name]}" 'BEGIN { print a + b }')
    total_l=$(awk -v a="$total_l" -v b="${loud_t[$name]}" 'BEGIN { print a + b }')
done
printf '| all | %.3f | %.3f | %s |\n' "$total_p" "$total_l" "$(awk -v a="$total_p" -v b="$total_l" 'BEGIN { printf "%.2f", b / a }')"

[ -z "${KDV_BENCH_DIR:-}" ] && rm -rf "$work"
exit 0
