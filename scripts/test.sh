#!/usr/bin/env bash
# The test command: installs what is missing, builds every preset and runs every suite
# (the Windows one under Wine, in a prefix inside the build tree).
set -eu
cd "$(dirname "$0")/.."
bash scripts/instalar.sh
jobs=$(nproc)
falhou=0

run() {
  echo
  echo "=== $* ==="
  "$@" || { echo "*** falhou: $*"; falhou=1; }
}

for preset in native native-tsan native-asan; do
  run cmake --preset "$preset" >/dev/null
  run cmake --build --preset "$preset" -j "$jobs"
  run ctest --preset "$preset" -j "$jobs"
done

# Each ctest case runs in a process of its own; whole suites in one process, in a random
# order, show a test that leans on state another left behind (the seed is printed).
for suite in build/native/bin/*_tests; do
  run "$suite" --gtest_shuffle
done

run cmake --preset fuzz >/dev/null
run cmake --build --preset fuzz -j "$jobs"
run ctest --preset fuzz

run cmake --preset windows >/dev/null
run cmake --build --preset windows -j "$jobs"
run cmake/wine-prefix.sh build/windows ctest --test-dir build/windows -j "$jobs" --output-on-failure

if [ "$falhou" -ne 0 ]; then
  echo "ALGUM PASSO FALHOU"
  exit 1
fi
echo "tudo passou"
