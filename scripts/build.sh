#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [release|asan|tsan|fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
case "$kind" in
  release) dir=build; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILVEX_BUILD_TESTS=ON -DTILVEX_BUILD_BENCH=ON) ;;
  asan) dir=build-asan; args=(-DCMAKE_BUILD_TYPE=Debug -DTILVEX_SANITIZE=ON -DTILVEX_BUILD_BENCH=OFF) ;;
  # The library's threads; the desktop program adds none of its own.
  tsan)
    dir=build-tsan
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILVEX_SANITIZE_THREAD=ON -DTILVEX_BUILD_BENCH=OFF
          -DTILVEX_BUILD_GUI=OFF)
    ;;
  fuzz)
    dir=build-fuzz
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
          -DTILVEX_SANITIZE=ON -DTILVEX_BUILD_FUZZ=ON -DTILVEX_BUILD_TESTS=OFF -DTILVEX_BUILD_BENCH=OFF
          -DTILVEX_BUILD_GUI=OFF)
    ;;
  *) echo "usage: scripts/build.sh [release|asan|tsan|fuzz]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
