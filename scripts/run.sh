#!/bin/sh
# The main job: build libSonarch64.so for this machine, which carries the
# host BASS that plays, then start it under kivo-host as the Kivo loader
# would, beside the example mod (named first: kivo-host starts Sonarch first
# anyway, because the example depends on it). The example plays a real file
# from sound-theme-freedesktop unless its configuration names another; what
# BASS renders lands in build/host/bass-output.wav. Add --bass-calls to see
# every call that reaches BASS as it returns.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host
config=build/host/config
mkdir -p "$config"
[ -f "$config/ExamplePlayer.ini" ] ||
  printf '[Player]\nFile = /usr/share/sounds/freedesktop/stereo/complete.oga\n' \
    >"$config/ExamplePlayer.ini"
exec ./build/host/kivo-host --bass-output build/host/bass-output.wav "$@" \
  ./build/host/examples/libexample_player.so ./build/host/libSonarch64.so
