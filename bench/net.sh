#!/bin/bash
# Hand-run benchmark of the networking library under Wine, against a local nginx and
# dnsmasq on 127.0.0.1 (never a timed test; see bench/README.md):
#   - a 100 MB download through our client (body kept in memory, and discarded) against
#     curl in the same run (to /dev/null and into a /dev/shm file), wall time, rate and
#     the Windows process's peak RSS;
#   - 1,000 resolutions of a cached and of an uncached name against dnsmasq.
#   bench/net.sh               3 runs of each download
#   BENCH_RUNS=5 bench/net.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench-net
runs=${BENCH_RUNS:-3}
mingw=i686-w64-mingw32-g++-posix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy no_proxy
for tool in nginx dnsmasq curl wine python3 /usr/bin/time "$mingw"; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (run scripts/bootstrap)" >&2; exit 1; }
done
[ -f "$root/build/win32/libventrolo_engine.a" ] || "$root/scripts/build"
rm -rf "$out"; mkdir -p "$out/www" "$out/temp"

pids=()
prefix=$out/prefix
stop() {
  local pid
  for pid in "${pids[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
}
trap stop EXIT
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
  python3 -c '
import socket, sys, time
deadline = time.time() + 20
while time.time() < deadline:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close(); sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)' "$1" || { echo "bench: nothing listens on $1" >&2; exit 1; }
}

# The bench program, linked with the engine's library.
"$mingw" -O2 -std=c++20 -static -I"$root" -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601 \
  -o "$out/net_bench.exe" "$root/bench/tools/net_bench.cpp" \
  "$root/build/win32/libventrolo_engine.a" "$root/build/win32/libventrolo_core.a" -lz -lws2_32 -lpsapi -ladvapi32

# Peers: nginx with a 100 MB file, dnsmasq with one name.
head -c 100000000 /dev/urandom >"$out/www/100mb.bin"
http_port=$(free_port)
cat >"$out/nginx.conf" <<NGINX
daemon off;
worker_processes 1;
pid $out/nginx.pid;
error_log $out/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $out/temp/body; proxy_temp_path $out/temp/proxy; fastcgi_temp_path $out/temp/fastcgi;
  uwsgi_temp_path $out/temp/uwsgi; scgi_temp_path $out/temp/scgi;
  sendfile on;
  server { listen 127.0.0.1:$http_port; root $out/www; }
}
NGINX
nginx -c "$out/nginx.conf" -p "$out/" -e "$out/nginx-error.log" >"$out/nginx.out" 2>&1 &
pids+=($!)
echo "127.0.0.31 bench.test" >"$out/hosts"
dns_port=$(free_port)
dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --addn-hosts="$out/hosts" \
  --listen-address=127.0.0.1 --bind-interfaces --port="$dns_port" --local=/test/ --user=root --pid-file= \
  >"$out/dnsmasq.out" 2>&1 &
pids+=($!)
wait_port "$http_port"
wait_port "$dns_port"

"$root/scripts/wine-prefix" template "$out/template" win32
"$root/scripts/wine-prefix" clone "$out/template" "$prefix"
"$root/scripts/wine-prefix" start "$prefix"
export WINEPREFIX=$prefix
# Only our dnsmasq is asked: the registry names 127.0.0.1, the bench passes the port.
wine reg add 'HKLM\System\CurrentControlSet\Services\Tcpip\Parameters' /v DhcpNameServer /d 127.0.0.1 /f \
  >"$out/reg.out" 2>&1 </dev/null
url=http://127.0.0.1:$http_port/100mb.bin
wine "$out/net_bench.exe" download "$url" 1 discard >"$out/warmup.txt" 2>&1 </dev/null  # page cache, Wine start

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(wine --version)"
for i in $(seq "$runs"); do
  curl -s -o /dev/null -w "curl run $i: %{size_download} bytes %{time_total} s %{speed_download} B/s\n" "$url"
  # Into memory-backed pages, as our client keeps the body: fresh pages cost the same there.
  shm=$(mktemp -p /dev/shm bench-net.XXXXXX)
  curl -s -o "$shm" -w "curl to /dev/shm run $i: %{size_download} bytes %{time_total} s %{speed_download} B/s\n" "$url"
  rm -f "$shm"
  for mode in memory discard; do
    /usr/bin/time -f "%e s wall, %M KiB max RSS" -o "$out/time-$mode-$i.txt" \
      wine "$out/net_bench.exe" download "$url" 1 "$mode" >"$out/ours-$mode-$i.txt" 2>&1 </dev/null
    echo "ours ($mode) run $i: $(grep '^download' "$out/ours-$mode-$i.txt" | cut -d' ' -f3-) | process $(cat "$out/time-$mode-$i.txt")"
  done
done
for mode in cached uncached; do
  wine "$out/net_bench.exe" resolve bench.test 1000 "$dns_port" "$mode" >"$out/resolve-$mode.txt" 2>&1 </dev/null
  grep '^resolve\|failed' "$out/resolve-$mode.txt"
done
