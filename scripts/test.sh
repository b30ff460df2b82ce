#!/usr/bin/env bash
# Builds everything and runs every test suite. Installs missing Debian packages itself.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh

# The editor and kit tests paint headless; a virtual display covers any JUCE code path that
# still asks for an X server.
run=(ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a "${run[@]}"
else
    "${run[@]}"
fi

# The same unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, the saved-state
# fuzzer for a bounded time, and the thread stress test under ThreadSanitizer.
scripts/sanitizers.sh
