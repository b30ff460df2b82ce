#!/usr/bin/env bash
# The loudness target under its ceiling, against ffmpeg, and what it costs. Makes its own
# material (quiet and loud speech-like signals, the demo as a dynamic music mix, a drum stem,
# sparse full-scale hits over a quiet bed, which need heavy limiting, and three that break
# naive true-peak limiters: white noise, snare-like noise bursts and a sweep near half the
# rate), renders each with `kdv-render IN OUT --loudness -16` (ceiling -1 dBTP) to 24-bit
# WAV, FLAC, 192 kb/s MP3, Ogg and Opus, and the same files through ffmpeg
# `acompressor,loudnorm=I=-16:TP=-1` in one pass, then measures every written file (lossy:
# decoded) with ffmpeg's `ebur128=peak=true` and with libebur128 (kdv_ebur128_measure,
# bench/render/Ebur128Measure.cpp). Prints a table of the deviation from the target and the
# true-peak overshoot over the ceiling, and the wall time of --loudness against the same
# render without it (alternated, median of the repeats), to WAV and to MP3, on the 30 s
# inputs and on a 10-minute stereo mix.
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
# Full-band material held at the ceiling, where interpolators part: white noise, snare-like
# noise bursts, and a sweep from 18 kHz to near half the rate.
sox -q -n -r 48000 -c 2 -b 24 noise.wav synth 30 whitenoise gain -n -3
sox -q -n -r 48000 -c 1 burst.wav synth 0.15 whitenoise fade q 0.001 0.15 0.14 pad 0 0.35 repeat 59
sox -q burst.wav -c 2 -b 24 bursts.wav gain -n -0.5
sox -q -n -r 48000 -c 2 -b 24 sweep.wav synth 30 sine 18000-23900 gain -n -0.5
# The cost on a long file: the demo mix, 10 minutes.
sox -q mix.wav mix10.wav repeat 19

inputs=(speech-quiet speech-loud mix drums peaky noise bursts sweep)
declare -A label=([speech-quiet]="quiet speech" [speech-loud]="loud speech" [mix]="dynamic music mix (demo)"
                  [drums]="drum stem" [peaky]="hits over a quiet bed (heavy limiting)" [noise]="white noise"
                  [bursts]="snare-like noise bursts" [sweep]="sweep 18-23.9 kHz" [mix10]="music mix, 10 minutes")
formats=(wav flac mp3 ogg opus)

# "I TP" of a written file, by ffmpeg's ebur128 (true peak on 4x oversampling).
measure() {
    ffmpeg -nostdin -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 |
        awk '/Integrated loudness:/ { s = 1 } s && /I:/ { i = $2 } /True peak:/ { t = 1 } t && /Peak:/ { p = $2 } END { print i, p }'
}

acomp="acompressor=threshold=0.125:ratio=3:attack=10:release=150:knee=2:makeup=1"
declare -A figures reference limiter finishes
for name in "${inputs[@]}"; do
    in=$name.wav
    for f in "${formats[@]}"; do
        json=$("$render" "$in" "kdv-$name.$f" --loudness $target --true-peak $ceiling --json --overwrite) || true
        finishes[kdv-$name.$f]=$(sed -n 's/.*"finishes":\([0-9]*\).*/\1/p' <<< "$json")
        [ "$f" = wav ] && limiter[$name]=$(sed -n 's/.*"limiter":{"max_db":\([-0-9.]*\),"share":\([0-9.]*\).*/\1 \2/p' <<< "$json")
    done
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in" -af "$acomp,loudnorm=I=$target:TP=$ceiling" \
        -ar 48000 -c:a pcm_s24le "ff-$name.wav"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in" -af "$acomp,loudnorm=I=$target:TP=$ceiling" \
        -ar 48000 -b:a 192k "ff-$name.mp3"
    for out in "${formats[@]/#/kdv-$name.}" "ff-$name.wav" "ff-$name.mp3"; do
        figures[$out]=$(measure "$out")
        reference[$out]=$("$ebur128" "$out")
    done
done

# Cost: the same render with and without --loudness, alternated; median wall and CPU time of
# each (CPU: user + system of kdv-render's threads, which a loaded machine changes less).
median() { sort -n | sed -n "$(( (repeats + 1) / 2 ))p"; }
timed() { local TIMEFORMAT='%R %U %S'; { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'; }
declare -A plain_t loud_t plain_c loud_c
for name in "${inputs[@]}" mix10; do
    in=$name.wav
    for f in wav mp3; do
        p=() l=() pc=() lc=()
        for ((r = 0; r < repeats; r++)); do
            read -r w c < <(timed "$render" "$in" t-plain.$f --overwrite --quiet); p+=("$w"); pc+=("$c")
            read -r w c < <(timed "$render" "$in" t-loud.$f --overwrite --quiet --loudness $target --true-peak $ceiling); l+=("$w"); lc+=("$c")
        done
        plain_t[$name.$f]=$(printf '%s\n' "${p[@]}" | median)
        loud_t[$name.$f]=$(printf '%s\n' "${l[@]}" | median)
        plain_c[$name.$f]=$(printf '%s\n' "${pc[@]}" | median)
        loud_c[$name.$f]=$(printf '%s\n' "${lc[@]}" | median)
    done
done

# "I/TP (deviation, overshoot)": deviation from the target in LU, overshoot over the ceiling in dB (0 when under).
cell() { # file [reference]: ffmpeg's figures, or libebur128's
    local digits=1
    if [ "${2:-}" = reference ]; then read -r i tp <<< "${reference[$1]}"; digits=2; else read -r i tp <<< "${figures[$1]}"; fi
    awk -v i="$i" -v tp="$tp" -v g="$target" -v c="$ceiling" -v n="$digits" \
        'BEGIN { o = tp - c; if (o < 0) o = 0; f = "%." n "f"
                 printf f " / " f " (%+" "." n "f LU, +" f " dB)", i, tp, i - g, o }'
}
verdict() { # name: the goal for every kdv-render file, lossy ones decoded, by both meters: the loudness within
            # 0.1 LU if the limiter took < 0.5 dB, else 0.5 LU; the true peak at or under the ceiling
    read -r lim _ <<< "${limiter[$1]}"
    local missed=""
    for f in "${formats[@]}"; do
        read -r i tp <<< "${figures[kdv-$1.$f]}"
        read -r ri rtp <<< "${reference[kdv-$1.$f]}"
        awk -v i="$i" -v tp="$tp" -v ri="$ri" -v rtp="$rtp" -v lim="$lim" -v g="$target" -v c="$ceiling" 'BEGIN {
            tol = lim < 0.5 ? 0.1 : 0.5; d = i - g; if (d < 0) d = -d; rd = ri - g; if (rd < 0) rd = -rd
            # ffmpeg prints one decimal: 0.05 of rounding
            exit !(d <= tol + 0.05 + 1e-9 && rd <= tol + 1e-9 && tp <= c + 0.05 + 1e-9 && rtp <= c + 0.005 + 1e-9) }' || missed="$missed $f"
    done
    [ -z "$missed" ] && echo "met" || echo "MISSED:$missed"
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
     "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Target $target LUFS, ceiling $ceiling dBTP. Each cell: integrated LUFS / true peak dBTP (deviation from target, overshoot over ceiling),"
echo "measured by ffmpeg ebur128=peak=true on the written file (lossy: decoded); goal judged by both meters. kdv-render: default settings + --loudness $target;"
echo "ffmpeg: $acomp,loudnorm=I=$target:TP=$ceiling (one pass), -ar 48000."
echo
echo "| Input | limiter max / share | goal, all kdv-render files | kdv-render WAV | FLAC | MP3 | Ogg | Opus | ffmpeg WAV | ffmpeg MP3 |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for name in "${inputs[@]}"; do
    read -r lim share <<< "${limiter[$name]}"
    printf '| %s | %s dB / %.0f %% | %s | %s | %s | %s | %s | %s | %s | %s |\n' "${label[$name]}" "$lim" "$(awk -v s="$share" 'BEGIN { print s * 100 }')" \
        "$(verdict "$name")" "$(cell "kdv-$name.wav")" "$(cell "kdv-$name.flac")" "$(cell "kdv-$name.mp3")" \
        "$(cell "kdv-$name.ogg")" "$(cell "kdv-$name.opus")" "$(cell "ff-$name.wav")" "$(cell "ff-$name.mp3")"
done
echo
echo "The same files measured by libebur128 (through libsndfile; lossy files decoded), and the finishes each kdv-render file took:"
echo
echo "| Input | kdv-render WAV | FLAC | MP3 | Ogg | Opus | ffmpeg WAV | ffmpeg MP3 | finishes WAV/FLAC/MP3/Ogg/Opus |"
echo "|---|---|---|---|---|---|---|---|---|"
for name in "${inputs[@]}"; do
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "${label[$name]}" "$(cell "kdv-$name.wav" reference)" "$(cell "kdv-$name.flac" reference)" \
        "$(cell "kdv-$name.mp3" reference)" "$(cell "kdv-$name.ogg" reference)" "$(cell "kdv-$name.opus" reference)" \
        "$(cell "ff-$name.wav" reference)" "$(cell "ff-$name.mp3" reference)" \
        "$(f=(); for x in "${formats[@]}"; do f+=("${finishes[kdv-$name.$x]}"); done; IFS=/; echo "${f[*]}")"
done
echo
echo "Cost: a render with --loudness $target against the same without it (median of $repeats, alternated), wall time"
echo "and CPU time (user + system), to 24-bit WAV (goal: wall ratio <= 1.6) and to MP3 (lossy: decoded, measured and"
echo "encoded again where needed):"
echo
echo "| Input | WAV without (s) | WAV with (s) | WAV ratio | WAV CPU ratio | MP3 without (s) | MP3 with (s) | MP3 ratio | MP3 CPU ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
declare -A sum
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
for name in "${inputs[@]}" mix10; do
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "${label[$name]}" "${plain_t[$name.wav]}" "${loud_t[$name.wav]}" \
        "$(ratio "${plain_t[$name.wav]}" "${loud_t[$name.wav]}")" "$(ratio "${plain_c[$name.wav]}" "${loud_c[$name.wav]}")" \
        "${plain_t[$name.mp3]}" "${loud_t[$name.mp3]}" \
        "$(ratio "${plain_t[$name.mp3]}" "${loud_t[$name.mp3]}")" "$(ratio "${plain_c[$name.mp3]}" "${loud_c[$name.mp3]}")"
    [ "$name" = mix10 ] && continue
    for k in plain_t loud_t plain_c loud_c; do
        for f in wav mp3; do
            declare -n table=$k
            sum[$k.$f]=$(awk -v a="${sum[$k.$f]:-0}" -v b="${table[$name.$f]}" 'BEGIN { print a + b }')
            unset -n table
        done
    done
done
printf '| all 30 s inputs | %.3f | %.3f | %s | %s | %.3f | %.3f | %s | %s |\n' "${sum[plain_t.wav]}" "${sum[loud_t.wav]}" \
    "$(ratio "${sum[plain_t.wav]}" "${sum[loud_t.wav]}")" "$(ratio "${sum[plain_c.wav]}" "${sum[loud_c.wav]}")" \
    "${sum[plain_t.mp3]}" "${sum[loud_t.mp3]}" \
    "$(ratio "${sum[plain_t.mp3]}" "${sum[loud_t.mp3]}")" "$(ratio "${sum[plain_c.mp3]}" "${sum[loud_c.mp3]}")"

[ -z "${KDV_BENCH_DIR:-}" ] && rm -rf "$work"
exit 0
