#!/usr/bin/env bash
# Sanitizer runs, after the normal tests:
#  1. build-asan: the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, run by
#     ctest; the same build links the saved-state fuzzer, which then runs for a bounded time
#     (KDV_FUZZ_SECONDS, default 90) from a corpus of real saved states, and the fuzzer of
#     kdv-render's input files (KDV_AUDIO_FUZZ_SECONDS, default 60) from small valid files;
#  2. build-tsan: the thread stress test under ThreadSanitizer, and kdv-render's threads:
#     its render tests that run a single render, a two-job batch holding a damaged file and
#     interrupted renders and batches, through the executable (built with TSan too) and in
#     process.
# Any sanitizer report, fuzzer crash or failing test fails the script. Uses clang (libFuzzer
# and the sanitizer runtimes come with it); scripts/deps.sh installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh

fuzz_seconds=${KDV_FUZZ_SECONDS:-90}
audio_fuzz_seconds=${KDV_AUDIO_FUZZ_SECONDS:-60}
jobs=$(nproc)

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$root"
fi

# Optimised enough to keep the tests quick, with line tables for readable reports. NDEBUG
# keeps JUCE in its release configuration, as the plug-in ships.
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
        -DKDV_BUILD_HOST_TESTS=OFF -DKDV_BUILD_BENCHMARKS=OFF
        "${launcher[@]}")

# Our warning set is GCC's; clang would only complain about the GCC-only names in it.
base_flags="-fno-omit-frame-pointer -Wno-unknown-warning-option"

symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
supp="$root/tests/sanitizers"

# The editor and kit tests paint headless; a virtual display covers any JUCE code path that
# still asks for an X server.
with_display() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

# The test executables that exist in this tree (areas come and go).
test_targets() {
    cmake --build "$1" --target help | sed -n 's/^\(kdv_[a-z0-9_]*_tests\): .*/\1/p' | sort -u
}

#---------------------------------------------------------------------------------------------
echo "== [${SECONDS}s] AddressSanitizer + UndefinedBehaviorSanitizer build"
# UBSan checks stay recoverable so that its suppression file works; halt_on_error below still
# stops at the first report that is not suppressed.
asan_flags="$base_flags -fsanitize=address,undefined -fsanitize=fuzzer-no-link"
cmake -S . -B build-asan "${common[@]}" -DKDV_BUILD_FUZZER=ON \
      "-DCMAKE_C_FLAGS=$asan_flags" "-DCMAKE_CXX_FLAGS=$asan_flags" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null

mapfile -t asan_targets < <(test_targets build-asan)
cmake --build build-asan --parallel "$jobs" --target "${asan_targets[@]}" kdv_state_fuzzer kdv_state_seeds \
    kdv_audio_fuzzer kdv_audio_seeds

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=66:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=67:suppressions=$supp/ubsan.supp"
if [ -n "$symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi

echo "== [${SECONDS}s] Unit tests under ASan + UBSan"
# Only what was built: areas without an executable here show up as *_NOT_BUILT entries. The
# install tests judge the release build's files and package, and run with the normal suite.
with_display ctest --test-dir build-asan --output-on-failure --timeout 900 -j "$jobs" -E '_NOT_BUILT$|^install_'

echo "== [${SECONDS}s] Saved-state fuzzing (${fuzz_seconds} s)"
corpus=build-asan/fuzz
rm -rf "$corpus/seeds" "$corpus/artifacts"
mkdir -p "$corpus/found" "$corpus/artifacts"
build-asan/tests/fuzz/kdv_state_seeds "$corpus/seeds"
# New inputs go to found/ (kept between local runs); seeds/ is written fresh from the presets.
build-asan/tests/fuzz/kdv_state_fuzzer -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=3072 \
    -max_len=16384 -dict=tests/fuzz/state.dict -print_final_stats=1 \
    -artifact_prefix="$corpus/artifacts/" "$corpus/found" "$corpus/seeds"
echo "fuzz corpus: $(ls "$corpus/seeds" | wc -l) seeds, $(ls "$corpus/found" | wc -l) inputs found"

echo "== [${SECONDS}s] Audio input fuzzing (${audio_fuzz_seconds} s)"
corpus=build-asan/fuzz-audio
rm -rf "$corpus/seeds" "$corpus/artifacts"
mkdir -p "$corpus/found" "$corpus/artifacts"
build-asan/tests/fuzz/kdv_audio_seeds "$corpus/seeds"
build-asan/tests/fuzz/kdv_audio_fuzzer -max_total_time="$audio_fuzz_seconds" -timeout=20 -rss_limit_mb=3072 \
    -max_len=16384 -dict=tests/fuzz/audio.dict -print_final_stats=1 \
    -artifact_prefix="$corpus/artifacts/" "$corpus/found" "$corpus/seeds"
echo "audio fuzz corpus: $(ls "$corpus/seeds" | wc -l) seeds, $(ls "$corpus/found" | wc -l) inputs found"

unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

#---------------------------------------------------------------------------------------------
echo "== [${SECONDS}s] ThreadSanitizer build"
tsan_flags="$base_flags -fsanitize=thread"
cmake -S . -B build-tsan "${common[@]}" \
      "-DCMAKE_C_FLAGS=$tsan_flags" "-DCMAKE_CXX_FLAGS=$tsan_flags" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" >/dev/null
cmake --build build-tsan --parallel "$jobs" --target kdv_stress_tests kdv-render kdv_render_tests

echo "== [${SECONDS}s] Thread stress under TSan"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4:suppressions=$supp/tsan.supp"
if [ -n "$symbolizer" ]; then
    export TSAN_OPTIONS="$TSAN_OPTIONS:external_symbolizer_path=$symbolizer"
fi
with_display build-tsan/tests/stress/kdv_stress_tests

echo "== [${SECONDS}s] kdv-render's threads under TSan"
# The executable these tests start is the TSan build too and inherits TSAN_OPTIONS: a report
# in it ends it with status 66, which fails the test that expected its own exit code.
render_threads="FlowTest.*:BatchTest.DamagedInputFailsAloneAndTheOthersMatchSingleRenders"
render_threads+=":BatchTest.InterruptedBatchLeavesNoPartialOutput:RenderToolTest.InterruptedRenderLeavesNoOutput"
# The loudness finish: the record on the writer's thread, the finish's two threads, two jobs at once.
render_threads+=":LoudnessTargetTest.BatchGivesEachFileItsOwnGain"
with_display build-tsan/tests/render/kdv_render_tests --gtest_filter="$render_threads"
echo "== [${SECONDS}s] Sanitizer runs passed"
