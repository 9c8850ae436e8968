#!/bin/bash
# Hand-run benchmark of the builder: the same payloads built by ventrolo-build and by
# makensis (zlib) in turn, each run under /usr/bin/time; prints the medians of wall time,
# CPU and peak RSS and the ratios ours/makensis. Not a test: nothing here asserts a time.
# See bench/README.md.
#
#   bench/build.sh                          large and huge payloads, 5 runs each
#   BENCH_RUNS=3 BENCH_BUILD_PAYLOADS=large bench/build.sh
#   BENCH_THREADS=1 bench/build.sh          our builder on one thread (--threads 1)
#
# Everything it makes stays under build/bench/. It needs a builder built without
# sanitizers (scripts/build, not scripts/build --sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench
seed=${BENCH_SEED:-20241212}
runs=${BENCH_RUNS:-5}
payloads=${BENCH_BUILD_PAYLOADS:-large huge}
threads=${BENCH_THREADS:-}
builder=$root/build/host/builder/ventrolo-build
stub=$root/build/win32/setup/setup.exe
for tool in makensis python3 /usr/bin/time "$builder"; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/bootstrap, scripts/build)" >&2; exit 1; }
done
[ -f "$stub" ] || { echo "bench: $stub is missing (scripts/build)" >&2; exit 1; }
mkdir -p "$out/logs"
say() { printf '%s %s\n' "$(date +%H:%M:%S)" "$*"; }

for p in $payloads; do
  dir=$out/$p
  if ! grep -qx "seed=$seed" "$dir/manifest.txt" 2>/dev/null; then
    say "generating payload $p (seed $seed)"
    rm -rf "$dir/files" "$dir/manifest.txt"
    mkdir -p "$dir"
    python3 "$root/bench/tools/make_payload.py" "$p" "$seed" "$dir"
  fi
  # The same projects as bench/run.sh: one [[files]] entry per folder, zlib on both sides.
  {
    printf '[product]\nname = "Ventrolo Bench %s"\nversion = "1.0"\ninstall_folder = "C:\\\\VentroloBench"\n' "$p"
    printf '[settings]\nproduct_flags = [5, 32]\nminimum_progress_ms = 0\n'
    printf '[package]\nwithout_package_in_uninstaller = true\n'
    for d in "$dir"/files/*/; do
      d=$(basename "$d")
      printf '[[files]]\nsource = "files/%s/*"\ndestination = "%%InstallDir%%\\\\%s\\\\"\n' "$d" "$d"
    done
  } >"$dir/ventrolo.toml"
  cat >"$dir/nsis-build.nsi" <<NSI
Unicode true
SetCompressor zlib
Name "NSIS Bench $p"
OutFile "$dir/nsis-build-$p.exe"
InstallDir "C:\\NsisBench"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$dir/files/*"
SectionEnd
NSI
done

results=$out/build-results.tsv
: >"$results"
timed() {  # payload tool run command...
  local log=$out/logs/build-$2-$1-$3
  /usr/bin/time -f 'wall=%e user=%U sys=%S maxrss_kb=%M exit=%x' -o "$log.time" "${@:4}" >"$log.out" 2>&1 || true
  sed -n 's/^wall=\([0-9.]*\) user=\([0-9.]*\) sys=\([0-9.]*\) maxrss_kb=\([0-9]*\) exit=\([0-9]*\)$/\1\t\2\t\3\t\4\t\5/p' \
    "$log.time" | tail -1 | sed "s/^/$1\t$2\t$3\t/" >>"$results"
}
say "bench: builder, seed $seed, $runs runs, payloads: $payloads, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for p in $payloads; do
  dir=$out/$p
  ours=("$builder" build "$dir/ventrolo.toml" --stub "$stub" -o "$dir/ours-build-$p.exe" --quiet)
  [ -n "$threads" ] && ours+=(--threads "$threads")
  # One unmeasured build of each first, then the two in turn.
  "${ours[@]}" >/dev/null 2>&1
  makensis -V1 "$dir/nsis-build.nsi" >/dev/null 2>&1
  for i in $(seq 1 "$runs"); do
    say "$p: run $i of $runs"
    timed "$p" ours "$i" "${ours[@]}"
    timed "$p" nsis "$i" makensis -V1 "$dir/nsis-build.nsi"
  done
done
say "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results" $payloads <<'PY' | tee "$out/build-report.txt"
import statistics, sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
for payload in sys.argv[2:]:
    med = {}
    print("Payload %s" % payload)
    print("  %-10s %5s %7s %13s %7s %7s %9s" % ("", "runs", "wall s", "wall range", "user s", "sys s", "RSS MiB"))
    for tool, label in (("ours", "ours"), ("nsis", "makensis")):
        r = [x for x in rows if x[0] == payload and x[1] == tool and x[7] == "0"]
        if not r:
            print("  %-10s no successful run" % label)
            continue
        wall = [float(x[3]) for x in r]
        m = {"wall": statistics.median(wall), "user": statistics.median(float(x[4]) for x in r),
             "sys": statistics.median(float(x[5]) for x in r),
             "rss": statistics.median(int(x[6]) for x in r) / 1024}
        med[tool] = m
        print("  %-10s %5d %7.2f %6.2f-%-6.2f %7.2f %7.2f %9.1f" % (label, len(r), m["wall"], min(wall), max(wall),
                                                                  m["user"], m["sys"], m["rss"]))
    if "ours" in med and "nsis" in med:
        print("  ratios ours/makensis: wall %.2f, peak RSS %.2f" % (med["ours"]["wall"] / med["nsis"]["wall"],
                                                                    med["ours"]["rss"] / med["nsis"]["rss"]))
    print()
PY
