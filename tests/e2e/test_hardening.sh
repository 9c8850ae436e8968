#!/bin/bash
# What must never happen to the system, however the run goes: a damaged package changes
# nothing (not even through an upgrade batch), a full disk keeps the old file, no folder
# that belongs to the system becomes the installation folder, the uninstaller never takes
# a product file's place, shared files are counted once, and an accepted must-uninstall
# offer starts the old version's uninstaller with the way back to this installer.
source "$(dirname "$0")/lib.sh"
new_prefix hardening
windows_keys
SRC=$WORK/src
mkdir -p "$SRC"
printf 'version one' >"$SRC/payload.txt"
PF="$DRIVE_C/Program Files"

# project NAME VERSION FLAGS EXTRA-LINES -> $WORK/NAME-VERSION.exe (flag 35 shows errors in /a runs)
project() {
  local name=$1 version=$2 flags=$3 extra=${4:-}
  cat >"$WORK/$name-$version.toml" <<TOML
[product]
name = "$name"
version = "$version"
[settings]
product_flags = [$flags]
$extra
[[files]]
source = "$SRC/payload.txt"
TOML
  build_installer "$WORK/$name-$version.toml" "$WORK/$name-$version.exe"
}
# HKLM and HKCU software keys, without Wine's own bookkeeping.
registry_snapshot() {
  win reg export 'HKLM\Software' "C:\\hklm-$1.reg" >/dev/null 2>&1
  win reg export 'HKCU\Software' "C:\\hkcu-$1.reg" >/dev/null 2>&1
  cat "$DRIVE_C/hklm-$1.reg" "$DRIVE_C/hkcu-$1.reg" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' |
    awk '/^\[/ { skip = index($0, "\\Wine\\") > 0 } !skip && NF'
  rm -f "$DRIVE_C/hklm-$1.reg" "$DRIVE_C/hkcu-$1.reg"
}

# ---- A package damaged at its very end changes nothing, not even through its upgrade batch ----
BATCH='upgrade_batch = "del \"%InstallDir%\\\\payload.txt\"\r\necho ran>C:\\\\upgrade-ran.txt"'
project Proven 1.0 "2, 5, 6, 35, 36" "$BATCH"
printf 'version two' >"$SRC/payload.txt"
project Proven 2.0 "2, 5, 6, 35, 36" "$BATCH"
printf 'version one' >"$SRC/payload.txt"
run_unattended "$WORK/Proven-1.0.exe" /a
check "proven: 1.0 installed" "$(cat "$PF/Proven/payload.txt")" "version one"
"$BUILDER" corrupt --damage 80-spare-area-byte "$WORK/Proven-2.0.exe" "$WORK/Proven-2.0-damaged.exe"
before=$(registry_snapshot before)
make_marker "$WORK/marker-proven"
start_setup "$WORK/Proven-2.0-damaged.exe" /a
read_box Error
wait_setup
check "proven: stops with code 80" "${BOX_TEXT: -14}" "Error code: 80"
check "proven: exit code" "$SETUP_RC" 1
check "proven: the upgrade batch did not run" "$([ -e "$DRIVE_C/upgrade-ran.txt" ] && echo ran || echo absent)" absent
check "proven: the old version is intact" "$(cat "$PF/Proven/payload.txt")" "version one"
check "proven: no file changed" "$(changed_files "$WORK/marker-proven")" ""
check "proven: registry unchanged" "$(diff <(echo "$before") <(registry_snapshot after) | head -20)" ""

# ---- The installation folder is never a system folder; a failure to make it ends the run ----
project Folders 1.0 "2, 5, 6, 35"
cp "$WORK/Folders-1.0.exe" "$DRIVE_C/folders.exe"
# Message N of the default English table, for the product PRODUCT.
msg() { "$BUILDER" messages | sed -n "s/^$1 = \"\\(.*\\)\".*/\\1/p" | sed "s/<product>/${2:-Folders}/g"; }
folder_case() {
  local name=$1 folder=$2 expected=$3
  make_marker "$WORK/marker-folder"
  start_setup "$VENTROLO_BUILD/tests/run_command.exe" "C:\\folders.exe /a /d:\"$folder\""
  read_box Error
  wait_setup
  check "folder $name: message" "$BOX_TEXT" "$expected"
  check "folder $name: exit code" "$SETUP_RC" 1
  check "folder $name: nothing written" "$(changed_files "$WORK/marker-folder")" ""
}
folder_case "drive root" 'C:\' "$(msg 17)"
folder_case "Windows folder" 'C:\windows' "$(msg 14 | sed 's/%s/C:\\\\windows/')"
folder_case "system folder" 'C:\windows\system32\' "$(msg 14 | sed 's/%s/C:\\\\windows\\\\system32/')"
folder_case "program files" 'C:\Program Files' "$(msg 18 | sed 's/%s/C:\\\\Program Files/')"
folder_case "relative" 'Apps\Folders' "$(msg 14 | sed 's/%s/Apps\\\\Folders/')"
printf 'a file' >"$DRIVE_C/blocker"
start_setup "$VENTROLO_BUILD/tests/run_command.exe" 'C:\folders.exe /a /d:"C:\blocker\Folders"'
read_box Error
wait_setup
check "unmakeable folder: message" "${BOX_TEXT%%\\r\\n*}" "$(msg 25) "'C:\\blocker\\Folders'
check "unmakeable folder: exit code" "$SETUP_RC" 1
check "unmakeable folder: no Uninstall entry" \
  "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Folders' DisplayName)" ""

# ---- The uninstaller never takes a product file's place ----
printf 'the product setup' >"$SRC/setup.exe"
cat >"$WORK/clash.toml" <<TOML
[product]
name = "Clash"
version = "1.0"
[settings]
product_flags = [2, 5, 6]
[[files]]
source = "$SRC/setup.exe"
TOML
build_installer "$WORK/clash.toml" "$WORK/setup.exe"
run_unattended "$WORK/setup.exe" /a
check "uninstaller name: no window" "$WINDOWS_SEEN" ""
check "uninstaller name: the product's setup.exe is its own" "$(cat "$PF/Clash/setup.exe")" "the product setup"
check "uninstaller name: the uninstaller beside it" "$([ -s "$PF/Clash/Uninstall Clash.exe" ] && echo present)" present
check "uninstaller name: UninstallString" \
  "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Clash' UninstallString)" \
  '"C:\Program Files\Clash\Uninstall Clash.exe" /u:"Clash"'

# ---- Shared files are counted once, whatever their names, over three installations ----
printf 'types' >"$SRC/types.tlb"
printf 'shared' >"$SRC/shared.dat"
cat >"$WORK/counted.toml" <<TOML
[product]
name = "Counted"
version = "1.0"
[settings]
product_flags = [2, 5, 6]
shared_path = "Łódź Shared"
[[files]]
source = "$SRC/types.tlb"
kind = 8
[[files]]
source = "$SRC/shared.dat"
kind = 1
TOML
build_installer "$WORK/counted.toml" "$WORK/counted.exe"
for round in 1 2 3; do run_unattended "$WORK/counted.exe" /a; done
SHARED='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'
win reg export "$SHARED" 'C:\shared.reg' >/dev/null 2>&1
counts=$(iconv -f UTF-16LE -t UTF-8 <"$DRIVE_C/shared.reg" | tr -d '\r')
check "shared: type library counted once" \
  "$(grep -c -F '"C:\\windows\\system32\\types.tlb"=dword:00000001' <<<"$counts")" 1
check "shared: non-ASCII path counted once" \
  "$(grep -c -F '"C:\\Program Files\\Common Files\\Łódź Shared\\shared.dat"=dword:00000001' <<<"$counts")" 1
check "shared: no failure" "$(grep -c 'FAILURE SUMMARY' "$PF/Counted/Install.log")" 0

# ---- Without shared files, a system without the SharedDLLs key reports nothing ----
win reg delete "$SHARED" /f >/dev/null 2>&1 || true
project Unshared 1.0 "2, 5, 6"
run_unattended "$WORK/Unshared-1.0.exe" /a
check "no shared files: no failure summary" "$(grep -c 'FAILURE SUMMARY' "$PF/Unshared/Install.log")" 0
windows_keys

# ---- Must uninstall: an interactive run offers it; accepted, the old uninstaller starts ----
project Older 1.0 "2, 5, 6"
run_unattended "$WORK/Older-1.0.exe" /a
ENTRY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Older'
# The recorded quiet command writes what it was given, so the test sees the way back.
win reg add "$ENTRY" /v QuietUninstallString /d 'C:\windows\system32\cmd.exe /c >C:\must-uninstall.txt echo' /f \
  >/dev/null 2>&1
project Older 2.0 "0, 2, 5, 6"
cp "$WORK/Older-2.0.exe" "$DRIVE_C/older-2.0.exe"
start_setup 'C:\older-2.0.exe' /a
read_box Error 2
wait_setup
check "must uninstall: the offer" "$BOX_TEXT" "$(msg 9 Older)"
check "must uninstall: cancelled, exit code" "$SETUP_RC" 1
check "must uninstall: cancelled, nothing started" "$([ -e "$DRIVE_C/must-uninstall.txt" ] && echo started || echo no)" no
start_setup 'C:\older-2.0.exe' /a
read_box Error 1
wait_setup
# The started command writes its line when it has run.
wait_for_file "$DRIVE_C/must-uninstall.txt" 30
for _ in $(seq 300); do grep -q '/r:' "$DRIVE_C/must-uninstall.txt" && break; sleep 0.1; done
check "must uninstall: the uninstaller gets /r: with this installer's command line" \
  "$(tr -d '\r' <"$DRIVE_C/must-uninstall.txt" | grep -c '^/r:".*older-2\.0\.exe.*/a"$')" 1
check "must uninstall: the installed version stays" "$(reg_value "$ENTRY" DisplayVersion)" 1.0

# ---- A full disk keeps the old file ----
DISK=$WORK/disk
mkdir -p "$DISK"
if mount -t tmpfs -o size=1m tmpfs "$DISK" 2>/dev/null; then
  on_cleanup() { umount "$DISK" 2>/dev/null || true; }
  ln -sfn "$DISK" "$WINEPREFIX/dosdevices/t:"
  head -c 200000 /dev/zero | tr '\0' 'o' >"$SRC/big.dat"
  cat >"$WORK/disk.toml" <<TOML
[product]
name = "Disk"
version = "1.0"
[settings]
product_flags = [2, 5, 6]
[[files]]
source = "$SRC/big.dat"
destination = "T:\\\\Data\\\\"
TOML
  build_installer "$WORK/disk.toml" "$WORK/disk-1.exe"
  run_unattended "$WORK/disk-1.exe" /a
  check "full disk: the first version fits" "$(head -c 3 "$DISK/Data/big.dat")" ooo
  head -c 700000 /dev/zero | tr '\0' 'n' >"$SRC/big.dat"
  build_installer "$WORK/disk.toml" "$WORK/disk-2.exe"
  head -c 500000 /dev/zero >"$DISK/filler"
  run_unattended "$WORK/disk-2.exe" /a
  check "full disk: the old file is intact" "$(tr -d 'o' <"$DISK/Data/big.dat" | wc -c) $(wc -c <"$DISK/Data/big.dat")" \
    "0 200000"
  check "full disk: no temporary file left" "$(find "$DISK" -iname 'KWT*' | wc -l)" 0
  # The system's text for ERROR_DISK_FULL (Wine's, or Windows' own).
  check "full disk: the failure is in the summary" \
    "$(tr -d '\r' <"$PF/Disk/Install.log" | sed -n '/FAILURE SUMMARY/,$p' | grep -A1 -F 'T:\Data\big.dat' |
       tail -1 | grep -c -E '^(Disk full\.|There is not enough space on the disk\.)$')" 1
else
  echo "skip - full disk: this machine cannot mount a small file system"
fi
finish
