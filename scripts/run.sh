#!/bin/sh
# The main job: build libSonarch64.so for this machine with the default
# embedded images, then start it under kivo-host as the Kivo loader would.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host
exec ./build/host/kivo-host "$@" ./build/host/libSonarch64.so
