#!/usr/bin/env bash
# A long fuzzing campaign on demand, outside CI (scripts/sanitizers.sh runs each fuzzer only
# for a minute or two):
#
#   scripts/fuzz-campaign.sh audio|state [SECONDS] [WORKERS]
#
# audio: kdv-render's input files, every reader; state: the plug-in's saved state.
# SECONDS defaults to 3600, WORKERS (parallel fuzzing processes) to 1. Builds the fuzzer in
# build-asan with the sanitizer phase's flags (ASan + UBSan, clang). The corpus grows in
# build-asan/campaign-TARGET/found and is kept between campaigns, so each one starts where
# the last stopped; a crash is written to build-asan/campaign-TARGET/artifacts and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

target=${1:-}
seconds=${2:-3600}
workers=${3:-1}

case "$target" in
    audio) dict=tests/fuzz/audio.dict; max_len=16384 ;;
    state) dict=tests/fuzz/state.dict; max_len=16384 ;;
    *) echo "usage: $0 audio|state [SECONDS] [WORKERS]" >&2; exit 2 ;;
esac

scripts/deps.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$root"
fi

# The same configuration as scripts/sanitizers.sh, so both share build-asan.
flags="-fno-omit-frame-pointer -Wno-unknown-warning-option -fsanitize=address,undefined -fsanitize=fuzzer-no-link"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
      -DKDV_BUILD_HOST_TESTS=OFF -DKDV_BUILD_BENCHMARKS=OFF -DKDV_BUILD_FUZZER=ON \
      "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
      "${launcher[@]}" >/dev/null
cmake --build build-asan --parallel "$(nproc)" --target "kdv_${target}_fuzzer" "kdv_${target}_seeds"

supp="$root/tests/sanitizers"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=66:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=67:suppressions=$supp/ubsan.supp"
if symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14); then
    export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi

dir=build-asan/campaign-$target
rm -rf "$dir/seeds"
mkdir -p "$dir/found" "$dir/artifacts"
"build-asan/tests/fuzz/kdv_${target}_seeds" "$dir/seeds"

echo "== ${target} fuzzing: ${seconds} s, ${workers} worker(s); corpus $dir/found"
# With one worker libFuzzer runs in this process; with more, -jobs/-workers fork them and
# write their logs to fuzz-N.log in the current directory, so run them from $dir.
run=("$root/build-asan/tests/fuzz/kdv_${target}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072
     -max_len="$max_len" -dict="$root/$dict" -print_final_stats=1 -artifact_prefix="$root/$dir/artifacts/")
if [ "$workers" -gt 1 ]; then
    (cd "$dir" && "${run[@]}" -jobs="$workers" -workers="$workers" "$root/$dir/found" "$root/$dir/seeds")
else
    "${run[@]}" "$dir/found" "$dir/seeds"
fi
echo "corpus: $(ls "$dir/found" | wc -l) inputs; artifacts: $(ls "$dir/artifacts" | wc -l)"
