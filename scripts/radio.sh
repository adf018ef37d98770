#!/bin/sh
# Internet radio as a radio mod plays it: builds libSonarch64.so with the
# host BASS for this machine, starts a local Icecast station on 127.0.0.1
# (Debian's icecast2, fed by ezstream with two short generated songs in a
# loop), and runs the example radio mod under kivo-host against it for a few
# seconds: it names the station and each song as it changes, with a level
# line and the buffer's fill. Then it stops the station.
#   radio.sh [ogg|mp3|flac|https] [SECONDS]
# "flac" plays the Ogg FLAC mount.
# "https" plays the Ogg mount over HTTPS: stunnel4 in front of the station,
# with a certificate of a CA made for the run and trusted through
# SONARCH_BASS_CA_FILE.
set -eu
cd "$(dirname "$0")/.."
kind=${1:-ogg}
seconds=${2:-8}
./scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host --target Sonarch64 kivo-host example_radio radio_songs bass_host_ssl
station=build/host/radio-station
tls=build/host/radio-tls
trap './scripts/tls_server.sh stop "$tls"; ./scripts/radio_server.sh stop "$station"' EXIT INT TERM
./scripts/radio_server.sh start "$station" build/host/tests/songs
mount=$([ "$kind" = flac ] && echo oga || echo "$kind")
url="http://127.0.0.1:$(cat "$station/port")/radio.$mount"
if [ "$kind" = https ]; then
  ./scripts/tls_server.sh start "$tls" "$station"
  url="https://127.0.0.1:$(cat "$tls/good.port")/radio.ogg"
  export SONARCH_BASS_CA_FILE="$PWD/$tls/ca.pem"
fi
config=build/host/config
mkdir -p "$config"
printf '[Radio]\nUrl = %s\nSeconds = %s\n' "$url" "$seconds" >"$config/ExampleRadio.ini"
./build/host/kivo-host --bass-output build/host/radio-output.wav \
  ./build/host/examples/libexample_radio.so ./build/host/libSonarch64.so
