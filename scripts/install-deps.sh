#!/bin/sh
# Installs the Debian packages that the build and the test lanes need.
# Idempotent: quiet and quick when everything is already there.
set -eu

host_pkgs="cmake g++ ninja-build pkg-config python3 clang clang-format lld
  libsndfile1-dev libsamplerate0-dev libopenmpt-dev sound-theme-freedesktop libsdl2-2.0-0
  libclang-rt-14-dev libgtest-dev libbenchmark-dev libstb-dev
  android-liblog-dev libsimpleini-dev binutils-aarch64-linux-gnu
  g++-aarch64-linux-gnu qemu-user libcurl4-openssl-dev libssl-dev openssl llvm
  libkissfft-dev libsdl2-mixer-dev libopenal-dev libmpg123-dev libvorbis-dev libopusfile-dev
  libtag1-dev icecast2 ezstream tinyproxy stunnel4 libflac-dev
  curl sox chromium python3-pyftpdlib libfaudio-dev libsoxr-dev"
arm64_pkgs="android-liblog-dev:arm64 libgtest-dev:arm64 libsimpleini-dev:arm64
  libbenchmark-dev:arm64 libsndfile1-dev:arm64 libsamplerate0-dev:arm64 libopenmpt-dev:arm64
  libc6:arm64 libstdc++6:arm64 libcurl4-openssl-dev:arm64 libssl-dev:arm64
  libkissfft-dev:arm64 libmpg123-dev:arm64 libvorbis-dev:arm64 libopusfile-dev:arm64
  libtag1-dev:arm64 libflac-dev:arm64"

missing=""
for p in $host_pkgs $arm64_pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages:$missing (run as root to install)" >&2
  exit 1
fi
dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
echo "install-deps: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
