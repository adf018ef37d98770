#!/bin/sh
# The benchmarks, which print figures (they pass or fail nothing but the
# AArch64 instruction goal): the cost of a call through the BASS interface
# on this machine, the cost of a first start-up against the cheapest plain
# install and of a later one against the exact check of the files, loading
# and saving a configuration of 10,000, 100,000 and 1,000,000 keys against a
# plain read() of the file, the host BASS's mixing cost and decoding
# throughput, its tracker music's speed beside libopenmpt's own, an endless
# radio station's memory and the stations' decoding cost, and each BASS
# operation's instructions on the AArch64 builds, GCC's and clang's.
#   scripts/bench.sh [BUILD_ROOT]   builds in BUILD_ROOT/host, BUILD_ROOT/aarch64 and
#                                   BUILD_ROOT/aarch64-clang (default build)
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
root=${1:-build}
case $root in /*) ;; *) root=$PWD/$root ;; esac

echo "== host: ChannelGetPosition through the interface, the entry, a plain call"
cmake --preset host -B "$root/host" >/dev/null
cmake --build "$root/host" --target bridge_benchmark
"$root/host/bench/bridge_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "== host: OnModPreLoad at a first start against the cheapest plain install and at a later"
echo "   start against the exact check,"
echo "   with the images this build embeds, the host BASS and its add-on (small files: fixed"
echo "   costs weigh most; the goals are for the next)"
cmake --build "$root/host" --target startup_benchmark
"$root/host/bench/startup_benchmark" 201

echo "== host: loading and saving 10,000, 100,000 and 1,000,000 keys through the configuration"
echo "   service, against a plain read() of the file"
cmake --build "$root/host" --target config_benchmark
"$root/host/bench/config_benchmark" 7

# The same with images of the vendor's sizes: the stand-ins padded with
# zeros (an ELF file loads whatever follows its last segment).
echo "== host: the same with images of the vendor's sizes (the goals hold here)"
padded="$root/bench-vendor-sized"
mkdir -p "$padded"
cmake --build "$root/host" --target bass_stub bass_ssl_stub
cp "$root/host/host/libbass_stub.so" "$padded/libbass.so"
cp "$root/host/host/libbass_ssl_stub.so" "$padded/libbass_ssl.so"
truncate -s 324856 "$padded/libbass.so"
truncate -s 1808720 "$padded/libbass_ssl.so"
cmake --preset host -B "$padded/build" -DSONARCH_BASS_LIBRARY="$padded/libbass.so" \
  -DSONARCH_BASS_SSL_LIBRARY="$padded/libbass_ssl.so" >/dev/null
cmake --build "$padded/build" --target startup_benchmark
"$padded/build/bench/startup_benchmark" 201

echo "== host: the host BASS mixing 32 and 256 streams, decoding each test file, and the cases"
echo "   mods meet at 48 kHz against OpenAL Soft, FAudio and SDL2_mixer, and the resampler beside"
echo "   OpenAL Soft and libsoxr"
cmake --build "$root/host" --target mixer_benchmark
"$root/host/bench/mixer_benchmark" 7

echo "== host: tracker music decoded and played, beside libopenmpt rendering it itself"
cmake --build "$root/host" --target music_benchmark
"$root/host/bench/music_benchmark" 7
echo "== host: an endless radio station's memory after 1, 10 and 60 minutes, and the decoding"
echo "   cost of MP3 and Ogg stations"
cmake --build "$root/host" --target radio_benchmark
"$root/host/bench/radio_benchmark" 3

for lane in aarch64 aarch64-clang; do
  echo "== $lane: instructions of each BASS operation"
  cmake --preset "$lane" -B "$root/$lane" >/dev/null
  cmake --build "$root/$lane" --target Sonarch64
  python3 bench/forwarding_cost.py "$root/$lane/libSonarch64.so" include/bass/bass_functions.def
done
