#!/bin/sh
# An anonymous, read-only FTP server on 127.0.0.1 (Debian's python3-pyftpdlib)
# serving copies of the files named, for the tests of ftp:// streams; its
# log (DIR/server.log) holds every command it is sent.
#   ftp_server.sh start DIR FILE...   writes DIR/port once it answers
#   ftp_server.sh stop DIR            stops what start started
set -eu

. "$(dirname "$0")/fixture_server.sh"
start_or_stop "start DIR FILE... | stop DIR" "$@"

dir=$2
shift 2
stop "$dir" 2>/dev/null || true
mkdir -p "$dir/files"
rm -f "$dir/port"
cp "$@" "$dir/files/"
port=$(free_port)
# Debian's interpreter, which has the package, whatever python3 is first on
# the PATH.
/usr/bin/python3 -m pyftpdlib -D -i 127.0.0.1 -p "$port" -d "$dir/files" \
  </dev/null >"$dir/server.log" 2>&1 &
echo $! >"$dir/server.pid"
wait_for_port "$port" "$dir/server.log" "$dir"
echo "$port" >"$dir/port"
