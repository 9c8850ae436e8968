#!/bin/bash
# Installing over an existing installation: upgrade, downgrade with its question, the
# refusal below NoDowngradeBelow, the /d: override, the single-instance mutex, and a
# 32-bit-only package on 64-bit Windows.
source "$(dirname "$0")/lib.sh"
new_prefix existing
windows_keys
SRC=$WORK/src
mkdir -p "$SRC"
printf 'payload' >"$SRC/payload.txt"

# project NAME VERSION FLAGS EXTRA-SETTINGS-LINES -> $WORK/NAME-VERSION.exe
project() {
  local name=$1 version=$2 flags=$3 extra=${4:-}
  cat >"$WORK/$name-$version.toml" <<TOML
[product]
name = "$name"
version = "$version"
[settings]
product_flags = [$flags]
$extra
[package]
flags2 = [0, 8]
[[files]]
source = "$SRC/payload.txt"
TOML
  build_installer "$WORK/$name-$version.toml" "$WORK/$name-$version.exe"
}

# ---- Upgrade, then downgrade with its question ----
BATCH='upgrade_batch = "echo upgraded>C:\\\\upgrade-%Version%.txt"'
project Versioned 1.0 "2, 5, 6, 36" "$BATCH"
project Versioned 2.0 "2, 5, 6, 36" "$BATCH"
project Versioned 1.5 "2, 5, 6, 36" "$BATCH"
run_unattended "$WORK/Versioned-1.0.exe" /a
check "no window: Versioned-1.0.exe" "$WINDOWS_SEEN" ""
check "1.0 installed" "$SETUP_RC" 1
run_unattended "$WORK/Versioned-2.0.exe" /a
check "no window: Versioned-2.0.exe" "$WINDOWS_SEEN" ""
LOG="$DRIVE_C/Program Files/Versioned/Install.log"
check "upgrade: the upgrade batch ran" "$(tr -d '\r ' <"$DRIVE_C/upgrade-2.0.txt" 2>/dev/null)" upgraded
check "upgrade: logged as reinstall over 1.0" "$(grep -c $'^Overwriting version: 1.0\r$' "$LOG")" 1
UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Versioned'
check "upgrade: entry shows 2.0" "$(reg_value "$UNINSTALL" DisplayVersion)" 2.0

start_setup "$WORK/Versioned-1.5.exe"
read_box "Versioned is already installed" 6
check "downgrade: the question uses the downgrade message" "$BOX_TEXT" \
  'A newer version of Versioned is installed in this folder and will be replaced by an older one:\r\nC:\\Program Files\\Versioned\r\n\r\nDo you want to continue?'
read_box "Installation completed successfully."
wait_setup
check "downgrade: exit code" "$SETUP_RC" 1
check "downgrade: the upgrade batch did not run" "$([ -e "$DRIVE_C/upgrade-1.5.txt" ] && echo ran || echo absent)" absent
check "downgrade: entry shows 1.5" "$(reg_value "$UNINSTALL" DisplayVersion)" 1.5

# ---- NoDowngradeBelow ----
project Floor 3.0 "2, 5, 6" 'no_downgrade_below = "3.0"'
project Floor 2.9 "2, 5, 6" ""
run_unattended "$WORK/Floor-3.0.exe" /a
check "no window: Floor-3.0.exe" "$WINDOWS_SEEN" ""
printf 'changed' >"$DRIVE_C/Program Files/Floor/payload.txt"
start_setup "$WORK/Floor-2.9.exe"
read_box Error
wait_setup
check "floor: refusal message" "$BOX_TEXT" \
  'This package cannot replace the installed version of Floor; versions below 3.0 cannot be installed over it.'
check "floor: exit code" "$SETUP_RC" 1
check "floor: nothing replaced" "$(cat "$DRIVE_C/Program Files/Floor/payload.txt")" changed
check "floor: entry still 3.0" "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Floor' DisplayVersion)" 3.0

# ---- /d: override on a new installation ----
project Override 1.0 "2, 5, 6" ""
# Handed over whole, so that the quotes reach the installer's command line as typed.
cp "$WORK/Override-1.0.exe" "$DRIVE_C/override.exe"
run_unattended "$VENTROLO_BUILD/tests/run_command.exe" 'C:\override.exe /a /d:"C:\Override Dir"'
check "no window: run_command.exe" "$WINDOWS_SEEN" ""
check "/d: folder used" "$(cat "$DRIVE_C/Override Dir/payload.txt" 2>/dev/null)" payload
check "/d: default folder untouched" "$([ -e "$DRIVE_C/Program Files/Override" ] && echo present || echo absent)" absent

# ---- One installer at a time ----
project Single 1.0 "2, 5, 6, 8" ""
run_unattended "$WORK/Single-1.0.exe" /a
check "no window: Single-1.0.exe" "$WINDOWS_SEEN" ""
start_setup "$WORK/Single-1.0.exe"
first=$SETUP_PID
ui --out "$WORK/first.txt" --timeout 60000 --caption "Single is already installed" --dump
start_setup "$WORK/Single-1.0.exe"
read_box Error
wait_setup
check "mutex: second installer refused" "$BOX_TEXT" \
  'Another installation is running. Please wait until it has finished and try again.'
check "mutex: exit code" "$SETUP_RC" 1
SETUP_PID=$first
read_box "Single is already installed" 7
read_box Cancelled
wait_setup
check "mutex: first installer cancelled by No" "$BOX_TEXT" 'The installation was cancelled.'

# ---- A 32-bit-only package on 64-bit Windows ----
new_prefix bits64 win64
project Bits 1.0 "2, 5, 6" "bitness = 2"
make_marker "$WORK/marker64"
run_unattended "$WORK/Bits-1.0.exe" /a
check "no window: Bits-1.0.exe" "$WINDOWS_SEEN" ""
check "bitness 2 on 64-bit: exit code" "$SETUP_RC" 1
check "bitness 2 on 64-bit: nothing installed" "$(changed_files "$WORK/marker64")" ""
finish
