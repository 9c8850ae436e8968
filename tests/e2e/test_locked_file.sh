#!/bin/bash
# A file that another process holds open while the installer replaces it: the new content
# waits beside it, the pair is in PendingFileRenameOperations, the log says so, and after
# a restart of the prefix the new content is in place. Also a COM server in the system
# folder is counted with its marker. The package asks before restarting even in automatic
# mode, and the answer is No, so that the restart is the test's own.
source "$(dirname "$0")/lib.sh"
new_prefix locked
windows_keys
SRC=$WORK/src
APP=$DRIVE_C/Locked
mkdir -p "$SRC" "$APP"
cp "$SETUP_EXE" "$APP/tool.exe"; touch -d "2019-01-01 UTC" "$APP/tool.exe"
cp "$SETUP_EXE" "$SRC/tool.exe"; printf 'NEWCONTENT' >>"$SRC/tool.exe"; touch -d "2020-01-01 UTC" "$SRC/tool.exe"
printf 'com server' >"$SRC/ventcom.dll"
cat >"$WORK/locked.toml" <<TOML
[product]
name = "Locked Product"
version = "1.0"
install_folder = "C:\\\\Locked"
[settings]
product_flags = [2, 5, 6, 41]
[[files]]
source = "$SRC/tool.exe"
kind = 9
label = "40.0"
[[files]]
source = "$SRC/ventcom.dll"
kind = 7
TOML
build_installer "$WORK/locked.toml" "$WORK/locked.exe"
restart_question() { "$BUILDER" messages | sed -n 's/^37 = "\(.*\)".*/\1/p' | sed 's/<product>/Locked Product/g'; }

# Hold the old file open with no sharing for longer than the installer's retries.
win "$VENTROLO_BUILD/tests/hold_file.exe" 'C:\Locked\tool.exe' ventrolo-none 20000 'C:\held.ready' >/dev/null 2>&1 &
holder=$!
wait_for_file "$DRIVE_C/held.ready"
start_setup "$WORK/locked.exe" /a
read_box "Locked Product Setup" 7
wait_setup
wait "$holder" || true
check "restart question" "$BOX_TEXT" "$(restart_question)"
check "exit code" "$SETUP_RC" 1
LOG=$APP/Install.log
check "log: registered for replacement" \
  "$(grep -c -F '"C:\Locked\tool.exe" was successfully registered for replacement.' "$LOG")" 1
check "log: reboot required" "$(grep -c -F 'Reboot will be required.' "$LOG")" 1
temporary=$(sed -n 's/^Temporary file is "C:\\Locked\\\(KWT[0-9A-Fa-f]*\.tmp\)".*/\1/p' "$LOG" | tr -d '\r')
check "temporary file holds the new content" "$(tail -c 10 "$APP/$temporary" 2>/dev/null)" NEWCONTENT
check "old file still in place" "$(tail -c 10 "$APP/tool.exe" | grep -c NEWCONTENT)" 0
win reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
  >"$WORK/pending.txt" 2>&1 </dev/null || true
check "pending pair" "$(grep -ic "\\\\??\\\\C:\\\\Locked\\\\$temporary.*!\\\\??\\\\C:\\\\Locked\\\\tool.exe" "$WORK/pending.txt")" 1

# COM server kind: system folder, counted, listed with its marker.
check "COM server placed in the system folder" "$(cat "$DRIVE_C/windows/system32/ventcom.dll" 2>/dev/null)" "com server"
UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Locked Product'
check "SharedFiles lists the COM server with ^" "$(reg_value "$UNINSTALL" SharedFiles)" '"C:\windows\system32\ventcom.dll^"'
check "its count has no marker in the name" \
  "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' 'C:\windows\system32\ventcom.dll')" 0x1

win wineboot -r >"$WORK/wineboot.out" 2>&1 || true
check "after the restart the new content is in place" "$(tail -c 10 "$APP/tool.exe")" NEWCONTENT
check "temporary file gone" "$([ -e "$APP/$temporary" ] && echo present || echo gone)" gone
finish
