#!/bin/sh
# The benchmarks, which print figures (they pass or fail nothing but the
# AArch64 instruction goal): the cost of a call through the BASS interface
# on this machine, the cost of start-up against a plain install, the host
# BASS's mixing cost and decoding throughput, and each BASS operation's
# instructions on the AArch64 build.
#   scripts/bench.sh [BUILD_ROOT]   builds in BUILD_ROOT/host and BUILD_ROOT/aarch64 (default build)
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
root=${1:-build}

echo "== host: ChannelGetPosition through the interface, the entry, a plain call"
cmake --preset host -B "$root/host" >/dev/null
cmake --build "$root/host" --target bridge_benchmark
"$root/host/bench/bridge_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "== host: OnModPreLoad against writing both images and loading the first"
cmake --build "$root/host" --target startup_benchmark
"$root/host/bench/startup_benchmark" 201

# The same with images of the vendor's sizes: the stand-ins padded with
# zeros (an ELF file loads whatever follows its last segment).
echo "== host: the same with images of the vendor's sizes"
padded="$root/bench-vendor-sized"
mkdir -p "$padded"
cp "$root/host/host/libbass_stub.so" "$padded/libbass.so"
cp "$root/host/host/libbass_ssl_stub.so" "$padded/libbass_ssl.so"
truncate -s 324856 "$padded/libbass.so"
truncate -s 1808720 "$padded/libbass_ssl.so"
cmake --preset host -B "$padded/build" -DSONARCH_BASS_LIBRARY="$PWD/$padded/libbass.so" \
  -DSONARCH_BASS_SSL_LIBRARY="$PWD/$padded/libbass_ssl.so" >/dev/null
cmake --build "$padded/build" --target startup_benchmark
"$padded/build/bench/startup_benchmark" 201

echo "== host: the host BASS mixing 32 streams, and decoding each test file"
cmake --build "$root/host" --target mixer_benchmark
"$root/host/bench/mixer_benchmark" 7

echo "== aarch64: instructions of each BASS operation"
cmake --preset aarch64 -B "$root/aarch64" >/dev/null
cmake --build "$root/aarch64" --target Sonarch64
python3 bench/forwarding_cost.py "$root/aarch64/libSonarch64.so" include/bass/bass_functions.def
