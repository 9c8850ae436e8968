#!/bin/bash
# ventrolo-build.exe, cross-built from the builder's sources, gives authors on Windows the
# same tool: under Wine it builds the example project to the native builder's bytes,
# inspects the result, and reports a project error the same way.
source "$(dirname "$0")/lib.sh"
: "${BUILDER:?the host build tree (VENTROLO_HOST_BUILD) is needed for the native builder}"
WIN_BUILDER=$VENTROLO_BUILD/builder/ventrolo-build.exe
new_prefix builder
# Windows paths of files here (Wine maps Z: to /).
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
run_win_builder() {  # output-file args...
  local out=$1; shift
  set +e
  timeout 300 wine "$WIN_BUILDER" "$@" >"$out" 2>&1 </dev/null
  WIN_RC=$?
  set -e
}

cp -r "$VENTROLO_SOURCE/examples/hello" "$WORK/hello"
"$BUILDER" build "$WORK/hello/ventrolo.toml" --stub "$SETUP_EXE" -o "$WORK/native.exe" >"$WORK/native.out" 2>&1
# The project by its bare name from inside its folder, the stub and output by drive paths.
(cd "$WORK/hello" && run_win_builder "$WORK/windows.out" build ventrolo.toml --stub "$(winpath "$SETUP_EXE")" \
  -o "$(winpath "$WORK/windows.exe")"
 echo "$WIN_RC" >"$WORK/windows.rc")
check "Windows builder: exit code" "$(cat "$WORK/windows.rc")" 0
check "Windows builder: the native builder's bytes" "$(cmp "$WORK/native.exe" "$WORK/windows.exe" 2>&1 && echo same)" same

# Again over the installer just made: the new one takes its place.
(cd "$WORK/hello" && run_win_builder "$WORK/again.out" build ventrolo.toml --stub "$(winpath "$SETUP_EXE")" \
  -o "$(winpath "$WORK/windows.exe")" --quiet
 echo "$WIN_RC" >"$WORK/again.rc")
check "Windows builder: a build over an existing installer" "$(cat "$WORK/again.rc")/$(wc -c <"$WORK/again.out")" "0/0"
check "Windows builder: no temporary file left" "$(ls "$WORK" | grep -c partial)" 0

run_win_builder "$WORK/inspect.out" inspect "$(winpath "$WORK/windows.exe")"
check "Windows builder: inspect exit code" "$WIN_RC" 0
check "Windows builder: inspect passes" "$(tail -1 "$WORK/inspect.out" | tr -d '\r')" "all checks passed"

# A project error: the same "file:line: key: reason" text, no installer left behind.
printf '[product]\nname = "Broken"\n[[files]]\nsource = "nothing.txt"\n' >"$WORK/hello/broken.toml"
(cd "$WORK/hello" && run_win_builder "$WORK/broken.out" build broken.toml --stub "$(winpath "$SETUP_EXE")" \
  -o "$(winpath "$WORK/broken.exe")"
 echo "$WIN_RC" >"$WORK/broken.rc")
check "Windows builder: project error exit code" "$(cat "$WORK/broken.rc")" 1
check "Windows builder: project error text" "$(head -1 "$WORK/broken.out" | tr -d '\r' | cut -d: -f1-4)" \
  "broken.toml:4: files.source: no such file"
check "Windows builder: no installer after an error" "$(ls "$WORK" | grep -c '^broken.exe')" 0
finish
