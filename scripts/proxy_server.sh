#!/bin/sh
# Two HTTP proxies on 127.0.0.1 (Debian's tinyproxy), for the tests of
# BASS_CONFIG_NET_PROXY: an open one, and one that asks for the user
# "listener" with the password "secret".
#   proxy_server.sh start DIR   writes DIR/open.port and DIR/auth.port once both answer
#   proxy_server.sh stop DIR    stops what start started
set -eu

. "$(dirname "$0")/fixture_server.sh"
start_or_stop "start DIR | stop DIR" "$@"

dir=$2
stop "$dir" 2>/dev/null || true
mkdir -p "$dir"
rm -f "$dir"/*.port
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
  wait_for_port "$port" "$dir/$kind.out" "$dir"
  echo "$port" >"$dir/$kind.port"
done
