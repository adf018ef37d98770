# Sourced by the servers that the tests start and stop on 127.0.0.1
# (radio_server.sh, proxy_server.sh, tls_server.sh). Each keeps the process
# ids of what it starts as DIR/*.pid.

# Stops what the pid files in $1 name.
stop() {
  for f in "$1"/*.pid; do
    [ -f "$f" ] || continue
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
}

# "stop DIR" stops and exits; "start ..." goes on; anything else prints the
# usage ($1, the rest being the script's arguments) and exits with 2.
start_or_stop() {
  usage=$1
  shift
  case "${1:-}" in
  stop)
    stop "$2"
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 $usage" >&2
    exit 2
    ;;
  esac
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to 5 s for port $1 to take connections; else prints the log $2,
# stops what $3 started and fails.
wait_for_port() {
  tries=0
  until python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 1)" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 50 ] || { cat "$2" >&2; stop "$3"; exit 1; }
    sleep 0.1
  done
}
