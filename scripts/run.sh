#!/bin/sh
# The main job: build libSonarch64.so for this machine with the default
# embedded images, then start it under kivo-host as the Kivo loader would,
# beside the example mod (named first: kivo-host starts Sonarch first anyway,
# because the example depends on it).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host
# The stand-in BASS answers what a working BASS would: a stream, then play.
SONARCH_BASS_STUB="${SONARCH_BASS_STUB:-StreamCreateFile=1,ChannelPlay=1}" \
  exec ./build/host/kivo-host --bass-calls "$@" \
  ./build/host/examples/libexample_player.so ./build/host/libSonarch64.so
