#!/bin/bash
# An automatic installation end to end: files with their dates and attributes, the
# Install.log block, overwrite modes and kind checks, shared counts, existing-installation
# rules, and a locked file replaced at restart.
source "$(dirname "$0")/lib.sh"
new_prefix run
windows_keys
SRC=$WORK/src
mkdir -p "$SRC"
PF="$DRIVE_C/Program Files"
APP="$PF/Run Product"

# ---- A fresh product: files, dates, attributes, log ----
printf 'program\r\n' >"$SRC/app.txt"
printf 'hidden data' >"$SRC/hidden.dat"
printf 'version nine' >"$SRC/nine.txt"
printf 'shared one' >"$SRC/shared.txt"
touch -d '2021-03-04 05:06:07 UTC' "$SRC/app.txt"
touch -d '2020-01-02 03:04:05 UTC' "$SRC/hidden.dat" "$SRC/nine.txt" "$SRC/shared.txt"
cat >"$WORK/run.toml" <<TOML
[product]
name = "Run Product"
version = "1.0"
[settings]
product_flags = [2, 5, 6]
shared_path = "Run Shared"
[[files]]
source = "$SRC/app.txt"
[[files]]
source = "$SRC/hidden.dat"
destination = "%InstallDir%\\\\data\\\\"
attributes = 0x3
[[files]]
source = "$SRC/nine.txt"
kind = 9
label = "2.0"
[[files]]
source = "$SRC/shared.txt"
kind = 1
TOML
build_installer "$WORK/run.toml" "$WORK/run.exe"
run_unattended "$WORK/run.exe" /a
check "no window: run.exe" "$WINDOWS_SEEN" ""
check "fresh install: exit code" "$SETUP_RC" 1
check "app.txt placed" "$(cat "$APP/app.txt" 2>/dev/null)" "$(cat "$SRC/app.txt")"
check "app.txt keeps its date" "$(date -u -r "$APP/app.txt" '+%F %T' 2>/dev/null)" "2021-03-04 05:06:07"
check "destination folder with trailing backslash" "$(cat "$APP/data/hidden.dat" 2>/dev/null)" "hidden data"
check "attributes read-only and hidden" "$(attributes_of 'C:\Program Files\Run Product\data\hidden.dat')" "HR"
check "attributes left alone" "$(attributes_of 'C:\Program Files\Run Product\app.txt')" ""
SHARED_DIR="$DRIVE_C/Program Files/Common Files/Run Shared"
check "shared file in the shared folder" "$(cat "$SHARED_DIR/shared.txt" 2>/dev/null)" "shared one"

LOG="$APP/Install.log"
check "log starts with the UTF-8 mark" "$(head -c 3 "$LOG" | od -An -tx1 | tr -d ' ')" "efbbbf"
check "log names the installer version" "$(grep -c $'^Installer version: 33.0.3\r$' "$LOG")" 1
check "log's first line names the product" "$(head -1 "$LOG" | tail -c +4)" $'Installation log for: Run Product\r' 
check "log install type" "$(grep -c $'^Install type: New\r$' "$LOG")" 1
check "log install location" "$(grep -c $'^Install location: C:\\\\Program Files\\\\Run Product\r$' "$LOG")" 1
UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Run Product'
SHAREDDLLS='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'
check "shared count after the first run" "$(reg_value "$SHAREDDLLS" 'C:\Program Files\Common Files\Run Shared\shared.txt')" "0x1"

# ---- The same package again: kind checks and the shared count ----
run_unattended "$WORK/run.exe" /a
check "no window: run.exe" "$WINDOWS_SEEN" ""
check "reinstall: exit code" "$SETUP_RC" 1
check "kind 1 with equal dates is up to date" \
  "$(grep -c $'^C:\\\\Program Files\\\\Common Files\\\\Run Shared\\\\shared.txt is up to date.\r$' "$LOG")" 1
check "kind 9 without a version resource is judged by its date" \
  "$(grep -c $'nine.txt was not installed because its date (2020/01/02 03:04:05) is not newer than 2020/01/02 03:04:05.\r$' "$LOG")" 1
check "reinstall is logged as such" "$(grep -c $'^Install type: Reinstall\r$' "$LOG")" 1
check "old version named" "$(grep -c $'^Overwriting version: 1.0\r$' "$LOG")" 1
check "shared count after the second run" "$(reg_value "$SHAREDDLLS" 'C:\Program Files\Common Files\Run Shared\shared.txt')" "0x1"
finish
