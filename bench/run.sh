#!/bin/bash
# Hand-run benchmark of the file phase: the same payloads installed silently by our engine
# and by NSIS (zlib) in one fresh 32-bit Wine prefix, against a plain copy of the files.
# Prints wall time, CPU time and peak memory of each installer process, with the ratios.
# Not a test: nothing here asserts a time. See bench/README.md.
#
#   bench/run.sh                     everything, 5 runs of each measurement (medians)
#   BENCH_RUNS=3 bench/run.sh        fewer runs
#   BENCH_PAYLOADS=small ...         only one payload (large, small or "large small")
#   BENCH_BLOCK_SIZE=65536 ...       our package's block_size (default: the builder's 1 MiB)
#   BENCH_PAGE_ALIGNED_STUB=1 ...    experiment: pad a copy of the stub to a whole number of
#                                    4 KiB pages, so the package section starts on a page
#                                    boundary (see "Where the memory goes" in the README)
#
# Everything it makes stays under build/bench/. Wine programs never write into a pipe.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench
seed=${BENCH_SEED:-20241212}
runs=${BENCH_RUNS:-5}
payloads=${BENCH_PAYLOADS:-large small}
block_size=${BENCH_BLOCK_SIZE:-}
page_aligned_stub=${BENCH_PAGE_ALIGNED_STUB:-0}
builder=$root/build/host/builder/ventrolo-build
stub=$root/build/win32/setup/setup.exe
mingw=i686-w64-mingw32-g++-posix

# The engine shows its progress window even in automatic mode: one X server for the run.
if [ -z "${VENTROLO_BENCH_DISPLAY:-}" ]; then
  export VENTROLO_BENCH_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LC_ALL=C
say() { printf '%s %s\n' "$(date +%H:%M:%S)" "$*"; }

# ---- Tools ----
for tool in makensis wine python3 /usr/bin/time "$mingw"; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (run scripts/bootstrap)" >&2; exit 1; }
done
if [ ! -x "$builder" ] || [ ! -f "$stub" ]; then
  say "building (scripts/build)"
  bash "$root/scripts/build" >"$out.build.log" 2>&1 || { echo "bench: build failed, see $out.build.log" >&2; exit 1; }
fi
mkdir -p "$out/logs"
rm -f "$out"/logs/*
for t in peakmem idle; do
  extra=(); [ $t = peakmem ] && extra=(-lpsapi); [ $t = idle ] && extra=(-mwindows)
  if [ ! -f "$out/$t.exe" ] || [ "$root/bench/tools/$t.cpp" -nt "$out/$t.exe" ]; then
    "$mingw" -O2 -static -municode -Wall -Wextra -o "$out/$t.exe" "$root/bench/tools/$t.cpp" "${extra[@]}"
  fi
done

if [ "$page_aligned_stub" = 1 ]; then
  cp "$stub" "$out/stub-page-aligned.exe"
  size=$(stat -c %s "$stub")
  truncate -s $(( (size + 4095) / 4096 * 4096 )) "$out/stub-page-aligned.exe"
  stub=$out/stub-page-aligned.exe
fi

# ---- Payloads ----
make_payload() {  # name
  local dir=$out/$1
  if ! grep -qx "seed=$seed" "$dir/manifest.txt" 2>/dev/null; then
    say "generating payload $1 (seed $seed)"
    rm -rf "$dir/files" "$dir/manifest.txt"
    mkdir -p "$dir"
    python3 "$root/bench/tools/make_payload.py" "$1" "$seed" "$dir"
  fi
}

# ---- Installers ----
write_project() {  # name
  local dir=$out/$1 d
  {
    echo '[product]'
    echo "name = \"Ventrolo Bench $1\""
    echo 'version = "1.0"'
    echo 'install_folder = "C:\\VentroloBench"'
    echo '[settings]'
    echo '# 5 compressed blocks, 32 stub check; no pages. (The builder adds its default bits to'
    echo '# this list, so bit 2, uninstall registration, stays on: see bench/README.md.)'
    echo 'product_flags = [5, 32]'
    echo 'minimum_progress_ms = 0'
    echo '[package]'
    echo '# The uninstaller copy is the stub alone, not a second copy of the payload.'
    echo 'without_package_in_uninstaller = true'
    if [ -n "$block_size" ]; then echo "block_size = $block_size"; fi
    for d in "$dir"/files/*/; do
      d=$(basename "$d")
      echo '[[files]]'
      echo "source = \"files/$d/*\""
      echo "destination = \"%InstallDir%\\\\$d\\\\\""
    done
  } >"$dir/ventrolo.toml"
}

write_nsis_script() {  # name
  local dir=$out/$1
  cat >"$dir/nsis.nsi" <<EOF
Unicode true
SetCompressor zlib
Name "NSIS Bench $1"
OutFile "$dir/nsis-$1.exe"
InstallDir "C:\\NsisBench"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$dir/files/*"
SectionEnd
EOF
}

build_installers() {  # name
  local dir=$out/$1 t0
  write_project "$1"
  write_nsis_script "$1"
  t0=$(date +%s.%N)
  "$builder" build "$dir/ventrolo.toml" --stub "$stub" -o "$dir/ours-$1.exe" >"$out/logs/build-ours-$1.log" 2>&1
  build_ours=$(awk "BEGIN {print $(date +%s.%N) - $t0}")
  t0=$(date +%s.%N)
  makensis -V2 "$dir/nsis.nsi" >"$out/logs/build-nsis-$1.log" 2>&1
  build_nsis=$(awk "BEGIN {print $(date +%s.%N) - $t0}")
  printf '%s\tbuild\t%s\t%s\t%s\t%s\n' "$1" "$build_ours" "$build_nsis" \
    "$(stat -c %s "$dir/ours-$1.exe")" "$(stat -c %s "$dir/nsis-$1.exe")" >>"$out/builds.tsv"
}

# ---- Prefix ----
prefix=$out/prefix
drive_c=$prefix/drive_c
stop_prefix() {
  [ -d "$drive_c/bench" ] && touch "$drive_c/bench/idle.stop"
  sleep 1
  "$root/scripts/wine-prefix" stop "$prefix"
}
new_prefix() {
  say "fresh 32-bit prefix"
  "$root/scripts/wine-prefix" template "$out/template32" win32
  "$root/scripts/wine-prefix" clone "$out/template32" "$prefix"
  export WINEPREFIX=$prefix XDG_DATA_HOME=$prefix/xdg-data
  "$root/scripts/wine-prefix" start "$prefix"
  trap stop_prefix EXIT
  mkdir -p "$drive_c/bench"
  cp "$out/peakmem.exe" "$out/idle.exe" "$drive_c/bench/"
  rm -f "$drive_c/bench/idle.stop"
  wine 'C:\bench\idle.exe' 'C:\bench\idle.stop' >"$out/logs/idle.log" 2>&1 </dev/null &
  sleep 3  # the desktop comes up before the first measurement
  server=$(server_pid)
}

# The prefix's wineserver: its folder is named after the prefix's device and inode.
server_pid() {
  local want p
  want=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
  for p in $(pgrep wineserver); do
    case $(readlink "/proc/$p/cwd") in */"$want") echo "$p"; return ;; esac
  done
}
# CPU seconds the wineserver has used so far (its work for the measured process is not
# part of that process's own CPU time).
server_cpu() {
  [ -n "${server:-}" ] && [ -r "/proc/$server/stat" ] || { echo 0; return; }
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "/proc/$server/stat"
}

# ---- Measurements ----
# One line per run in results.tsv:
#   payload tool run wall_s cpu_s max_rss_kb peak_private_bytes peak_working_set_bytes exit files bytes
#   wineserver_cpu_s user_s sys_s minor_page_faults
results=$out/results.tsv

# Installed files and bytes under a folder, for the check that every run did the whole job.
# Payload files are all in sub-folders; the installer's own files (Install.log and the
# uninstall data) in the top folder are left out.
tree_size() { find "$1" -mindepth 2 -type f -printf '%s\n' 2>/dev/null | awk '{n++; s+=$1} END {printf "%d\t%d", n, s}'; }

# /usr/bin/time on `wine X.exe` measures the Windows process itself (the loader execs into it).
timed() {  # log-name command...
  local before
  before=$(server_cpu)
  /usr/bin/time -f 'wall=%e user=%U sys=%S maxrss_kb=%M faults=%R exit=%x' -o "$out/logs/$1.time" \
    "${@:2}" >"$out/logs/$1.out" 2>&1 </dev/null || true
  echo "server_cpu=$(awk "BEGIN {print $(server_cpu) - $before}")" >>"$out/logs/$1.time"
}
time_field() { sed -n "s/.*\\b$2=\\([0-9.]*\\).*/\\1/p" "$out/logs/$1.time" | tail -1; }
pm_field() { { sed -n "s/^$2=//p" "$out/logs/$1.pm" 2>/dev/null || true; } | tr -d '\r'; }

record() {  # payload tool run log target-folder [peakmem-log]
  local wall user sys cpu rss priv="" ws="" ex srv faults
  wall=$(time_field "$4" wall) user=$(time_field "$4" user) sys=$(time_field "$4" sys)
  rss=$(time_field "$4" maxrss_kb) ex=$(time_field "$4" exit) srv=$(time_field "$4" server_cpu)
  faults=$(time_field "$4" faults)
  cpu=$(awk "BEGIN {print $user + $sys}")
  if [ -n "${6:-}" ]; then
    priv=$(pm_field "$6" polled_peak_private) ws=$(pm_field "$6" polled_peak_working_set)
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$wall" "$cpu" "$rss" "${priv:--}" "${ws:--}" \
    "$ex" "$(tree_size "$5")" "${srv:-0}" "$user" "$sys" "$faults" >>"$results"
}

# Every run starts alike: no installed folder, no Uninstall entry of an earlier run, and
# nothing of the previous run still waiting to be written to disk.
clean() {
  rm -rf "$@"
  wine reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" /f \
    >"$out/logs/reg-delete.out" 2>&1 </dev/null || true
  sync; sleep 1
}

bench_payload() {  # name
  local name=$1 dir=$out/$1 i win_files
  product="Ventrolo Bench $name"
  cp "$dir/ours-$name.exe" "$dir/nsis-$name.exe" "$drive_c/bench/"
  win_files="Z:$(echo "$dir/files" | tr / '\\')"
  # One unmeasured run of each installer first: the first start of a new executable in the
  # prefix is slower for reasons that are not the installer's.
  clean "$drive_c/VentroloBench" "$drive_c/NsisBench"
  timed "warmup-ours-$name" wine "C:\\bench\\ours-$name.exe" /a
  timed "warmup-nsis-$name" wine "C:\\bench\\nsis-$name.exe" /S '/D=C:\NsisBench'
  for i in $(seq 1 "$runs"); do
    say "$name: run $i of $runs"
    clean "$drive_c/VentroloBench"
    timed "ours-$name-$i" wine "C:\\bench\\ours-$name.exe" /a
    clean "$drive_c/VentroloBench"
    wine 'C:\bench\peakmem.exe' "C:\\bench\\ours-$name-$i.pm" "C:\\bench\\ours-$name.exe" /a \
      >"$out/logs/ours-$name-$i.pmout" 2>&1 </dev/null || true
    cp "$drive_c/bench/ours-$name-$i.pm" "$out/logs/" 2>/dev/null || true
    record "$name" ours "$i" "ours-$name-$i" "$drive_c/VentroloBench" "ours-$name-$i"

    clean "$drive_c/NsisBench"
    timed "nsis-$name-$i" wine "C:\\bench\\nsis-$name.exe" /S '/D=C:\NsisBench'
    clean "$drive_c/NsisBench"
    wine 'C:\bench\peakmem.exe' "C:\\bench\\nsis-$name-$i.pm" "C:\\bench\\nsis-$name.exe" /S '/D=C:\NsisBench' \
      >"$out/logs/nsis-$name-$i.pmout" 2>&1 </dev/null || true
    cp "$drive_c/bench/nsis-$name-$i.pm" "$out/logs/" 2>/dev/null || true
    record "$name" nsis "$i" "nsis-$name-$i" "$drive_c/NsisBench" "nsis-$name-$i"

    clean "$drive_c/CopyBench"
    timed "cp-$name-$i" cp -r "$dir/files" "$drive_c/CopyBench"
    record "$name" cp "$i" "cp-$name-$i" "$drive_c/CopyBench"

    clean "$drive_c/CopyBench"
    timed "cpsync-$name-$i" sh -c "cp -r '$dir/files' '$drive_c/CopyBench' && sync"
    record "$name" cp+sync "$i" "cpsync-$name-$i" "$drive_c/CopyBench"

    clean "$drive_c/XcopyBench"
    timed "xcopy-$name-$i" wine 'C:\windows\system32\xcopy.exe' /e /i /q "$win_files" 'C:\XcopyBench'
    record "$name" xcopy "$i" "xcopy-$name-$i" "$drive_c/XcopyBench"

    # A Windows program that makes a window and ends at once: what starting any Windows
    # process under Wine costs, the part of the installers' time no engine can remove.
    timed "null-$name-$i" wine 'C:\bench\idle.exe' 'C:\bench\idle.exe'
    record "$name" null "$i" "null-$name-$i" "$drive_c/NoSuchFolder"
  done
  clean "$drive_c/VentroloBench" "$drive_c/NsisBench" "$drive_c/CopyBench" "$drive_c/XcopyBench"
}

# ---- Run ----
say "bench: seed $seed, $runs runs, payloads: $payloads, $(nproc) cores, $(wine --version), load $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$page_aligned_stub" = 1 ] && say "bench: stub padded to whole pages (experiment)"
[ -n "$block_size" ] && say "bench: block_size $block_size (experiment)"
: >"$out/builds.tsv"
for p in $payloads; do
  make_payload "$p"
  say "building installers for $p"
  build_installers "$p"
done
: >"$results"
new_prefix
for p in $payloads; do bench_payload "$p"; done
stop_prefix
trap - EXIT

python3 "$root/bench/tools/report.py" "$out" $payloads | tee "$out/report.txt"
