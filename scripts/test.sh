#!/bin/sh
# The whole test suite: formatting, then the host, asan, clang, aarch64 and
# aarch64-clang lanes, then a bounded fuzz run. Each lane configures, builds and runs every test;
# any failure fails the run.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

echo "== format"
git ls-files -co --exclude-standard '*.c' '*.cpp' '*.h' '*.def' | grep -v '^build/' |
  xargs clang-format --dry-run -Werror

for lane in host asan clang aarch64 aarch64-clang; do
  echo "== $lane"
  cmake --preset "$lane" >/dev/null
  cmake --build --preset "$lane"
  ctest --preset "$lane" -j "$(nproc)"
done

echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
echo "== all lanes passed"
