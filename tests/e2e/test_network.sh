#!/bin/bash
# The networking library against real peers on 127.0.0.1, each on a free port: dnsmasq
# with a hosts file, nginx with static files, redirects and chunked answers, microsocks
# without and with user names, and tests/e2e/net_faults.py for the answers no real
# server gives. The Win32 tests NetPeers.* run in a fresh prefix with the ports in the
# environment; a second run without wininet shows the notification's own-client path.
source "$(dirname "$0")/lib.sh"
for tool in dnsmasq nginx microsocks python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/bootstrap installs it)"; exit 1; }
done
# wininet must talk to our servers directly.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

PEER_PIDS=()
stop_peers() {
  local pid
  for pid in "${PEER_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "${PEER_PIDS[@]:-}"; do
    [ -n "$pid" ] && timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || true
  done
  cleanup
}
trap stop_peers EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until something accepts TCP connections on the port (20 s at most).
wait_port() {
  local port=$1 name=$2
  if ! python3 - "$port" <<'PY'; then echo "$name did not start on port $port"; exit 1; fi
import socket, sys, time
deadline = time.time() + 20
while time.time() < deadline:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
PY
}

# --- fault-injecting peers -------------------------------------------------------------
python3 "$VENTROLO_SOURCE/tests/e2e/net_faults.py" --ready "$WORK/faults.ready" --log "$WORK/faults.log" \
  --lifetime 900 >"$WORK/faults.out" 2>&1 &
PEER_PIDS+=($!)
for _ in $(seq 200); do [ -f "$WORK/faults.ready" ] && break; sleep 0.1; done
[ -f "$WORK/faults.ready" ] || { echo "fault peers did not start"; cat "$WORK/faults.out"; exit 1; }
fault_port() { awk -v n="$1" '$1 == n { print $2 }' "$WORK/faults.ready"; }
export VENTROLO_FAULT_DNS_PORT=$(fault_port dns) VENTROLO_FAULT_HTTP_PORT=$(fault_port http)
export VENTROLO_FAULT_SOCKS_PORT=$(fault_port socks) VENTROLO_SILENT_PORT=$(fault_port silent)
export VENTROLO_FAULT_LOG=$WORK/faults.log

# --- dnsmasq -----------------------------------------------------------------------------
{
  echo "127.0.0.21 alpha.test"
  echo "127.0.0.22 beta.test"
  for i in $(seq 1 40); do echo "127.0.1.$i big.test"; done
} >"$WORK/hosts"
export VENTROLO_DNSMASQ_PORT=$(free_port)
dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --addn-hosts="$WORK/hosts" \
  --listen-address=127.0.0.1 --bind-interfaces --port="$VENTROLO_DNSMASQ_PORT" --local=/test/ \
  --cname=www.alias.test,alpha.test --user=root --pid-file= --log-facility="$WORK/dnsmasq.log" \
  >"$WORK/dnsmasq.out" 2>&1 &
PEER_PIDS+=($!)
wait_port "$VENTROLO_DNSMASQ_PORT" dnsmasq

# --- nginx -------------------------------------------------------------------------------
export VENTROLO_NGINX_PORT=$(free_port) VENTROLO_NGINX_ROOT=$WORK/www VENTROLO_NGINX_LOG=$WORK/nginx-access.log
mkdir -p "$WORK/www/chunked" "$WORK/nginx-temp"
printf 'hello from nginx\n' >"$WORK/www/hello.txt"
head -c 1048576 /dev/urandom >"$WORK/www/big.bin"
for i in $(seq 1 4000); do echo "line $i with a MARK in it and MARK again"; done >"$WORK/www/chunked/big.txt"
cat >"$WORK/nginx.conf" <<NGINX
daemon off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 64; }
http {
  access_log $WORK/nginx-access.log;
  client_body_temp_path $WORK/nginx-temp/body;
  proxy_temp_path $WORK/nginx-temp/proxy;
  fastcgi_temp_path $WORK/nginx-temp/fastcgi;
  uwsgi_temp_path $WORK/nginx-temp/uwsgi;
  scgi_temp_path $WORK/nginx-temp/scgi;
  types { text/plain txt; application/octet-stream bin; }
  default_type application/octet-stream;
  absolute_redirect off;
  server {
    listen 127.0.0.1:$VENTROLO_NGINX_PORT;
    root $WORK/www;
    location = /r1 { return 301 /r2; }
    location = /r2 { return 302 http://127.0.0.1:$VENTROLO_NGINX_PORT/r3; }
    location = /r3 { return 307 /hello.txt; }
    location = /loop { return 302 /loop; }
    location /chunked/ { sub_filter 'MARK' 'mark'; sub_filter_once off; sub_filter_types text/plain; }
  }
}
NGINX
nginx -c "$WORK/nginx.conf" -p "$WORK/" -e "$WORK/nginx-error.log" >"$WORK/nginx.out" 2>&1 &
PEER_PIDS+=($!)
wait_port "$VENTROLO_NGINX_PORT" nginx

# --- microsocks: open, with a user, with a user name of 255 characters --------------------
long_user=$(printf 'u%.0s' $(seq 255))
export VENTROLO_SOCKS_PORT=$(free_port)
microsocks -i 127.0.0.1 -p "$VENTROLO_SOCKS_PORT" >"$WORK/socks.out" 2>&1 &
PEER_PIDS+=($!)
export VENTROLO_SOCKS_AUTH_PORT=$(free_port)
microsocks -i 127.0.0.1 -p "$VENTROLO_SOCKS_AUTH_PORT" -u tester -P secret >"$WORK/socks-auth.out" 2>&1 &
PEER_PIDS+=($!)
export VENTROLO_SOCKS_LONG_USER_PORT=$(free_port)
microsocks -i 127.0.0.1 -p "$VENTROLO_SOCKS_LONG_USER_PORT" -u "$long_user" -P pw >"$WORK/socks-long.out" 2>&1 &
PEER_PIDS+=($!)
for port in "$VENTROLO_SOCKS_PORT" "$VENTROLO_SOCKS_AUTH_PORT" "$VENTROLO_SOCKS_LONG_USER_PORT"; do
  wait_port "$port" microsocks
done

# --- the Win32 side ----------------------------------------------------------------------
new_prefix net
TESTS=$VENTROLO_BUILD/tests/win32_tests.exe
run_tests() {
  local out=$1; shift
  set +e
  timeout 600 wine "$TESTS" "$@" >"$out" 2>&1 </dev/null
  TESTS_RC=$?
  set -e
  grep -E '^\[  (FAILED|SKIPPED) |Failure|^[^ ]*\.cpp:[0-9]+' "$out" | head -40 || true
}
run_tests "$WORK/peers.out" --gtest_filter='NetPeers.*'
check "NetPeers.* pass" "$TESTS_RC" 0
check "no peer test skipped" "$(grep -c '^\[  SKIPPED \]' "$WORK/peers.out" || true)" 0
check "all eight ran" "$(grep -c '^\[       OK \] NetPeers\.' "$WORK/peers.out" || true)" 8

# Without wininet (Wine told not to load it) the notification goes through our client.
WINEDLLOVERRIDES="mscoree,mshtml=;wininet=d" VENTROLO_NO_WININET=1 \
  run_tests "$WORK/no-wininet.out" --gtest_filter='NetPeers.NotificationRequest'
check "notification without wininet" "$TESTS_RC" 0
check "notification test ran" "$(grep -c '^\[       OK \] NetPeers.NotificationRequest' "$WORK/no-wininet.out" || true)" 1
finish
