#!/bin/sh
# A radio station on 127.0.0.1: Debian's icecast2 on a free port, fed by
# three ezstream source clients that loop short songs, an Ogg Vorbis mount
# (/radio.ogg), an MP3 mount (/radio.mp3) and an Ogg FLAC one (/radio.oga),
# titled from the songs' tags.
#   radio_server.sh start DIR SONGS   writes DIR/port once all mounts play
#   radio_server.sh stop DIR          stops what start started
# SONGS holds song_one and song_two as .ogg, .mp3 and .oga
# (tests/support/material/make_songs).
set -eu

. "$(dirname "$0")/fixture_server.sh"
start_or_stop "start DIR SONGS | stop DIR" "$@"

dir=$2
songs=$(cd "$3" && pwd)
stop "$dir" 2>/dev/null || true
mkdir -p "$dir/log" "$dir/web"
rm -f "$dir/port"
port=$(free_port)
source_password=source-$$
admin_password=admin-$$

# icecast2 will not run as root; given a user to change to, it does.
owner=""
if [ "$(id -u)" -eq 0 ]; then
  owner="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
  chmod 0777 "$dir/log"
fi
cat >"$dir/icecast.xml" <<XML
<icecast>
  <location>loopback</location>
  <admin>nobody@127.0.0.1</admin>
  <hostname>127.0.0.1</hostname>
  <limits><clients>32</clients><sources>3</sources><burst-size>65536</burst-size></limits>
  <authentication>
    <source-password>$source_password</source-password>
    <admin-user>admin</admin-user>
    <admin-password>$admin_password</admin-password>
  </authentication>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <mount><mount-name>/radio.mp3</mount-name><mp3-metadata-interval>4096</mp3-metadata-interval></mount>
  <paths><basedir>$dir</basedir><logdir>$dir/log</logdir><webroot>$dir/web</webroot><adminroot>$dir/web</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
</icecast>
XML

for kind in ogg mp3 oga; do
  format=$([ "$kind" = mp3 ] && echo MP3 || echo Ogg)
  printf '%s\n' "$songs/song_one.$kind" "$songs/song_two.$kind" >"$dir/$kind.m3u"
  cat >"$dir/ezstream-$kind.xml" <<XML
<ezstream>
  <servers><server><hostname>127.0.0.1</hostname><port>$port</port><password>$source_password</password></server></servers>
  <streams><stream>
    <mountpoint>/radio.$kind</mountpoint><format>$format</format>
    <stream_name>Sonarch Test Radio</stream_name><stream_genre>Test</stream_genre>
  </stream></streams>
  <intakes><intake><filename>$dir/$kind.m3u</filename><stream_once>No</stream_once></intake></intakes>
</ezstream>
XML
  chmod 0600 "$dir/ezstream-$kind.xml"
done

icecast2 -c "$dir/icecast.xml" </dev/null >"$dir/icecast.out" 2>&1 &
echo $! >"$dir/icecast.pid"
status() { curl -s -o /dev/null -m 1 -w '%{http_code}' "http://127.0.0.1:$port/$1" || true; }
up() { [ "$(status "$1")" = 200 ]; }
tries=0
until [ "$(status status)" != 000 ]; do
  tries=$((tries + 1))
  [ $tries -lt 50 ] || { cat "$dir/icecast.out" >&2; stop "$dir"; exit 1; }
  sleep 0.1
done
for kind in ogg mp3 oga; do
  ezstream -c "$dir/ezstream-$kind.xml" </dev/null >"$dir/ezstream-$kind.out" 2>&1 &
  echo $! >"$dir/ezstream-$kind.pid"
done
tries=0
until up radio.ogg && up radio.mp3 && up radio.oga; do
  tries=$((tries + 1))
  [ $tries -lt 50 ] || { cat "$dir"/*.out >&2; stop "$dir"; exit 1; }
  sleep 0.1
done
echo "$port" >"$dir/port"
