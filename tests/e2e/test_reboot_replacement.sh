#!/bin/bash
# Files held open while the engine writes and deletes them are dealt with at the next
# start: the new content waits in a temporary file beside the destination, both are in
# PendingFileRenameOperations, and after a restart of the prefix (wineboot -r) the
# destination holds the new content, the doomed file is gone and nothing is left over.
source "$(dirname "$0")/lib.sh"
PROBE=$VENTROLO_BUILD/tests/reboot_probe.exe
new_prefix reboot
PRODUCT=$DRIVE_C/Product
mkdir -p "$PRODUCT"
printf old >"$PRODUCT/Library.dll"
printf stale >"$PRODUCT/Stale.txt"

set +e
win "$PROBE" 'C:\Product\Library.dll' 'new content' 'C:\Product\Stale.txt' 'C:\probe.log' >"$WORK/probe.out" 2>&1
rc=$?
set -e
check "both operations deferred" "$rc" 0
check "log names the replacement" \
  "$(grep -c 'C:\\Product\\Library.dll" was successfully registered for replacement.' "$DRIVE_C/probe.log")" 1
temporary=$(sed -n 's/^Temporary file is "C:\\Product\\\(KWT[0-9A-Fa-f]*\.tmp\)".*/\1/p' "$DRIVE_C/probe.log" | tr -d '\r')
check "temporary file beside the destination" "$(cat "$PRODUCT/$temporary" 2>/dev/null)" "new content"
check "destination unchanged before the restart" "$(cat "$PRODUCT/Library.dll")" old

win reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
  >"$WORK/pending.txt" 2>&1 </dev/null || true
check "pending list holds the replacement" "$(grep -ic "\\\\??\\\\C:\\\\Product\\\\$temporary.*!\\\\??\\\\C:\\\\Product\\\\Library.dll" "$WORK/pending.txt")" 1
check "pending list holds the deletion" "$(grep -ic 'C:\\Product\\Stale.txt' "$WORK/pending.txt")" 1

# wineboot performs the pending operations before it returns (the prefix's wineserver
# stays up, so do not wait for it).
win wineboot -r >"$WORK/wineboot.out" 2>&1
check "destination replaced after the restart" "$(cat "$PRODUCT/Library.dll")" "new content"
check "doomed file deleted after the restart" "$([ -e "$PRODUCT/Stale.txt" ] && echo present || echo gone)" gone
check "no temporary file left" "$(cd "$PRODUCT" && ls)" "Library.dll"
win reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
  >"$WORK/pending-after.txt" 2>&1 </dev/null || true
check "pending list consumed" "$(grep -c 'Product' "$WORK/pending-after.txt")" 0
finish
