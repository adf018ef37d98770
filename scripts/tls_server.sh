#!/bin/sh
# HTTPS in front of the radio station of radio_server.sh, on 127.0.0.1:
# Debian's stunnel4 with certificates made here by openssl and signed by a
# CA of their own (DIR/ca.pem, to be trusted through SONARCH_BASS_CA_FILE).
# Three ports: "good" (a certificate for 127.0.0.1), "wrongname" (one for
# another name) and "expired" (one for 127.0.0.1 that ended yesterday).
#   tls_server.sh start DIR RADIO_DIR   writes DIR/good.port, DIR/wrongname.port, DIR/expired.port
#   tls_server.sh stop DIR              stops what start started
set -eu

. "$(dirname "$0")/fixture_server.sh"
start_or_stop "start DIR RADIO_DIR | stop DIR" "$@"

dir=$2
station=$(cat "$3/port")
stop "$dir" 2>/dev/null || true
mkdir -p "$dir"
rm -f "$dir"/*.port

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" \
  -subj "/CN=Sonarch Test CA" -days 2 2>/dev/null
# certificate NAME SUBJECT_ALT_NAME DAYS
certificate() {
  printf 'subjectAltName=%s\n' "$2" >"$dir/$1.ext"
  openssl req -newkey rsa:2048 -nodes -keyout "$dir/$1.key" -out "$dir/$1.csr" \
    -subj "/CN=$1" 2>/dev/null
  openssl x509 -req -in "$dir/$1.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -extfile "$dir/$1.ext" -out "$dir/$1.pem" -days "$3" 2>/dev/null
}
certificate good IP:127.0.0.1 2
certificate wrongname DNS:elsewhere.invalid 2
certificate expired IP:127.0.0.1 -1

{
  echo "foreground = yes"
  echo "output = $dir/stunnel.log"
  for kind in good wrongname expired; do
    port=$(free_port)
    echo "$port" >"$dir/$kind.wanted"
    printf '[%s]\naccept = 127.0.0.1:%s\nconnect = 127.0.0.1:%s\ncert = %s\nkey = %s\n' \
      "$kind" "$port" "$station" "$dir/$kind.pem" "$dir/$kind.key"
  done
} >"$dir/stunnel.conf"
stunnel4 "$dir/stunnel.conf" </dev/null >"$dir/stunnel.out" 2>&1 &
echo $! >"$dir/stunnel.pid"
for kind in good wrongname expired; do
  port=$(cat "$dir/$kind.wanted")
  wait_for_port "$port" "$dir/stunnel.out" "$dir"
  mv "$dir/$kind.wanted" "$dir/$kind.port"
done
