# Shared helpers of the end-to-end scenarios. Source it; it sets -eu and a cleanup trap
# that stops the scenario's Wine servers and background programs however it ends.
#   new_prefix NAME [win32|win64]   fresh clone of the template prefix, wineserver kept up
#   win PROGRAM ARGS...             runs a Windows program through scripts/wine-run (bounded)
#   start_setup EXE ARGS...         starts a Windows program in the background (PID in $SETUP_PID)
#   wait_setup                      waits for it; exit code in $SETUP_RC
#   ui ARGS...                      runs the UI driver in the prefix (see tests/tools/ui_driver.cpp)
#   wait_for_file PATH [SECONDS]    waits until a program signals readiness by creating PATH
#   run_unattended EXE ARGS...      run_setup while the UI driver watches for windows; every
#                                   window that appeared is in $WINDOWS_SEEN (none is expected)
#   check NAME ACTUAL EXPECTED      records a pass or a failure
#   finish                          prints "N passed, N failed" and exits non-zero on failures
set -eu
: "${VENTROLO_SOURCE:?}" "${VENTROLO_BUILD:?}" "${VENTROLO_PREFIXES:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Package dates and file times are compared in one zone, whatever the machine says.
export TZ=UTC
WINE_RUN=$VENTROLO_SOURCE/scripts/wine-run
# A single program may take this long before the wrapper ends it.
export VENTROLO_WINE_TIMEOUT=${VENTROLO_WINE_TIMEOUT:-300}
SETUP_EXE=$VENTROLO_BUILD/setup/setup.exe
UI_DRIVER=$VENTROLO_BUILD/tests/ui_driver.exe
BUILDER=${VENTROLO_HOST_BUILD:+$VENTROLO_HOST_BUILD/builder/ventrolo-build}
SCENARIO=$(basename "$0" .sh)
WORK=$VENTROLO_BUILD/e2e-work/$SCENARIO
rm -rf "$WORK"; mkdir -p "$WORK"
PASSED=0 FAILED=0
PREFIXES_USED=()

cleanup() {
  # A scenario's own clean-up first (a file system it mounted, say).
  if declare -F on_cleanup >/dev/null; then on_cleanup; fi
  local p
  for p in "${PREFIXES_USED[@]:-}"; do
    [ -n "$p" ] && WINEPREFIX=$p wineserver -k >/dev/null 2>&1 || true
  done
  # Whatever the scenario still runs in the background ends with it.
  local jobs
  jobs=$(jobs -p)
  [ -n "$jobs" ] && kill $jobs 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

win() { "$WINE_RUN" "$@"; }

new_prefix() {
  local name=$1 arch=${2:-win32}
  local template=$VENTROLO_PREFIXES/template${arch#win}
  "$VENTROLO_SOURCE/scripts/wine-prefix" template "$template" "$arch"
  export WINEPREFIX=$VENTROLO_PREFIXES/e2e/$SCENARIO-$name
  "$VENTROLO_SOURCE/scripts/wine-prefix" clone "$template" "$WINEPREFIX"
  "$VENTROLO_SOURCE/scripts/wine-prefix" start "$WINEPREFIX"
  PREFIXES_USED+=("$WINEPREFIX")
  DRIVE_C=$WINEPREFIX/drive_c
}

start_setup() {
  win "$@" >"$WORK/setup.out" 2>&1 &
  SETUP_PID=$!
}

wait_setup() {
  set +e
  wait "$SETUP_PID"
  SETUP_RC=$?
  set -e
}

# Runs the installer to its end (bounded by the wrapper); exit code in $SETUP_RC.
run_setup() {
  set +e
  win "$@" >"$WORK/setup.out" 2>&1
  SETUP_RC=$?
  set -e
}

ui() {
  set +e
  win "$UI_DRIVER" "$@" >/dev/null 2>&1
  UI_RC=$?
  set -e
}

# An unattended run must never wait for a click: the UI driver notes every window that
# appears while the installer runs.
run_unattended() {
  local seen=$WORK/windows-seen.txt stop=$DRIVE_C/ventrolo-watch.stop
  rm -f "$seen" "$stop"
  win "$UI_DRIVER" --out 'C:\ventrolo-watch.txt' --timeout 600000 --watch 'C:\ventrolo-watch.stop' >/dev/null 2>&1 &
  local watcher=$!
  wait_for_file "$DRIVE_C/ventrolo-watch.txt"
  run_setup "$@"
  touch "$stop"
  wait "$watcher" || true
  # A batch the package did not mark hidden has its console by design; that is the
  # package's window, not one of ours waiting for a click.
  WINDOWS_SEEN=$(tr -d '\r' <"$DRIVE_C/ventrolo-watch.txt" | grep -v 'class="WineConsoleClass"' || true)
  rm -f "$stop" "$DRIVE_C/ventrolo-watch.txt"
}

# Waits until PATH exists (a helper program's readiness signal); fails the scenario after
# SECONDS (default 60).
wait_for_file() {
  local path=$1 seconds=${2:-60} waited=0
  while [ ! -e "$path" ]; do
    if [ "$waited" -ge $((seconds * 10)) ]; then echo "timed out waiting for $path"; exit 1; fi
    sleep 0.1; waited=$((waited + 1))
  done
}

# A marker file: everything written from now on is newer (the file system keeps
# nanoseconds, so no pause is needed).
make_marker() { touch "$1"; }

# Prints the text of a message box's message (static control 65535) from a dump file.
box_text() {
  sed -n 's/^control id=65535 class="Static" [^"]*"[^"]*"[^"]*"[^"]*" *text="\(.*\)"$/\1/p' "$1" | head -1
}

# Waits for a box with the caption, records its text in $BOX_TEXT and presses a button.
read_box() {
  local caption=$1 button=${2:-1}
  ui --out "$WORK/box.txt" --timeout 60000 --caption "$caption" --dump --click "$button"
  if [ "$UI_RC" -ne 0 ]; then BOX_TEXT="<no window \"$caption\": $UI_RC>"; return; fi
  BOX_TEXT=$(sed -n 's/^control id=65535 .* text="\(.*\)"$/\1/p' "$WORK/box.txt" | head -1)
}

check() {
  local name=$1 actual=$2 expected=$3
  if [ "$actual" == "$expected" ]; then
    PASSED=$((PASSED + 1)); echo "ok   - $name"
  else
    FAILED=$((FAILED + 1)); echo "FAIL - $name"; echo "    expected: $expected"; echo "    actual:   $actual"
  fi
}

finish() {
  echo "$SCENARIO: $PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}

# Files under drive_c changed after the marker (Wine's own bookkeeping left out).
changed_files() {
  (cd "$DRIVE_C" && find . -newer "$1" -type f ! -path './windows/*' ! -path './users/*/AppData/Local/Temp/*' | sort)
}

# Builds an installer from a project file: build_installer PROJECT OUT.exe
build_installer() {
  [ -x "$BUILDER" ] || { echo "builder missing: $BUILDER"; exit 1; }
  "$BUILDER" build "$1" --stub "$SETUP_EXE" -o "$2" >"$WORK/build.out" 2>&1 || { cat "$WORK/build.out"; exit 1; }
}

# Reads a registry value as Windows shows it: reg_value KEY NAME (empty when missing).
reg_value() {
  local out=$WORK/reg.out
  win reg query "$1" /v "$2" >"$out" 2>/dev/null || { echo ""; return; }
  # Lines read "    NAME    REG_TYPE    DATA"; names may hold single blanks.
  # The name goes through the environment: awk -v would read backslashes as escapes.
  tr -d '\r' <"$out" | NAME=$2 awk -F'    ' '$2 == ENVIRON["NAME"] { print $4; exit }'
}

# A fresh Wine prefix lacks keys that every Windows has; make them as Windows would.
windows_keys() {
  win reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /f >/dev/null 2>&1
}

# Attribute letters (R, H, S) of a file as attrib shows them; Wine always reports A.
attributes_of() {
  win cmd /c attrib "$1" >"$WORK/attrib.out" 2>/dev/null || true
  tr -d '\r' <"$WORK/attrib.out" | cut -c1-12 | tr -d ' A'
}

# The Unix path of a Windows path inside the prefix (C: only).
unix_path() {
  local p=${1#C:\\}
  echo "$DRIVE_C/${p//\\//}"
}
