#!/usr/bin/env bash
# Sets everything up and runs every test: the suite in a normal build, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the suite without the desktop program under
# ThreadSanitizer, each fuzz target for 12 seconds on its corpus, and the Debian package built
# from the normal build, unpacked and run.
# Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

echo "== Sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

echo "== ThreadSanitizer build (without the desktop program)"
scripts/build.sh tsan
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$(nproc)"

echo "== Fuzz targets, briefly, on the seed corpus"
scripts/build.sh fuzz
scripts/fuzz.sh 12

echo "== Normal build"
scripts/build.sh release
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== Debian package, unpacked and run"
scripts/package_check.sh build
