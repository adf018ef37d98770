#!/bin/sh
# Two HTTP proxies on 127.0.0.1 (Debian's tinyproxy), for the tests of
# BASS_CONFIG_NET_PROXY: an open one, and one that asks for the user
# "listener" with the password "secret".
#   proxy_server.sh start DIR   writes DIR/open.port and DIR/auth.port once both answer
#   proxy_server.sh stop DIR    stops what start started
set -eu

stop() {
  for f in "$1"/*.pid; do
    [ -f "$f" ] || continue
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
}

case "${1:-}" in
stop)
  stop "$2"
  exit 0
  ;;
start) ;;
*)
  echo "usage: $0 start DIR | stop DIR" >&2
  exit 2
  ;;
esac

dir=$2
stop "$dir" 2>/dev/null || true
mkdir -p "$dir"
rm -f "$dir"/*.port
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# tinyproxy will not run as root; given a user to change to, it does.
owner=""
if [ "$(id -u)" -eq 0 ]; then
  owner="User nobody
Group nogroup"
  chmod 0777 "$dir"
fi

for kind in open auth; do
  port=$(free_port)
  auth=""
  [ "$kind" = auth ] && auth="BasicAuth listener secret"
  cat >"$dir/$kind.conf" <<CONF
$owner
Port $port
Listen 127.0.0.1
Allow 127.0.0.1
Timeout 30
MaxClients 32
LogLevel Error
LogFile "$dir/$kind.log"
DisableViaHeader Yes
$auth
CONF
  tinyproxy -d -c "$dir/$kind.conf" </dev/null >"$dir/$kind.out" 2>&1 &
  echo $! >"$dir/$kind.pid"
  tries=0
  until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 50 ] || { cat "$dir/$kind.out" >&2; stop "$dir"; exit 1; }
    sleep 0.1
  done
  echo "$port" >"$dir/$kind.port"
done
