#!/bin/bash
# The package's registry entries: the product key in HKLM and every user hive, values of
# every type under the roots the key-path syntax names, lines that fail with their exact
# summary texts, extra Uninstall-entry values under other roots, and the list kept for
# the uninstaller.
source "$(dirname "$0")/lib.sh"
new_prefix registry
windows_keys
SRC=$WORK/src
mkdir -p "$SRC"
printf 'payload' >"$SRC/payload.txt"
PF="$DRIVE_C/Program Files"

cat >"$WORK/reg.toml" <<'TOML'
[product]
name = "Keys"
version = "1.0"
[settings]
product_flags = [2, 5]
product_registry = "Ventrolo Keys"
registry = """
\\HKLM\\Software\\Ventrolo Keys\\Empty
\\HKLM\\Software\\Ventrolo Keys,Folder,1,%InstallDir%\\bin,1,1
\\HKLM\\Software\\Ventrolo Keys,Unexpanded,2,%InstallDir%\\bin,1,1
\\HKLM\\Software\\Ventrolo Keys,Blob,3,00ff10ab,1,1
\\HKLM\\Software\\Ventrolo Keys,Count,4,42,1,1
\\HKLM\\Software\\Ventrolo Keys,Big,11,4294967296,1,1
\\HKLM\\Software\\Ventrolo Keys,NotWritten,1,x,0,1
\\HKCU\\Software\\Ventrolo Keys,User,1,yes,1,1
\\HKCR\\.ventrolokeys,Content Type,1,text/plain,1,1
\\HKAU\\Software\\Ventrolo Keys,Everyone,1,all,1,1
\\HKLM\\Software\\Ventrolo Keys,BadHex,3,abc,1,1
\\HKLM\\Software\\Ventrolo Keys,BadNumber,4,twelve,1,1
\\HKXX\\Software\\Ventrolo Keys,Unknown,1,x,1,1
\\HKLM\\Software\\Ventrolo Keys,Five,1,x,1
\\HKLM\\Software\\Ventrolo Keys,Seven,1,x,1,1,1
"""
[[files]]
source = "payload.txt"
[[uninstall_values]]
name = "\\HKCU\\Software\\Ventrolo Keys\\Extra"
text = "%InstallDir%"
[[uninstall_values]]
name = "\\HKAU\\Software\\Ventrolo Keys\\ExtraAll"
type = "number"
text = "7"
TOML
cp "$SRC/payload.txt" "$WORK/payload.txt"
build_installer "$WORK/reg.toml" "$WORK/Keys.exe"
run_unattended "$WORK/Keys.exe" /a
check "no window" "$WINDOWS_SEEN" ""
K='HKLM\Software\Ventrolo Keys'
reg_type() { win reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | NAME=$2 awk -F'    ' '$2 == ENVIRON["NAME"] { print $3 }'; }
check "product key in HKLM" "$(win reg query "$K" >/dev/null 2>&1 && echo yes)" yes
check "product key in the user's hive" "$(win reg query 'HKCU\Software\Ventrolo Keys' >/dev/null 2>&1 && echo yes)" yes
check "key line" "$(win reg query "$K\\Empty" >/dev/null 2>&1 && echo yes)" yes
check "REG_SZ expanded" "$(reg_type "$K" Folder) $(reg_value "$K" Folder)" 'REG_SZ C:\Program Files\Keys\bin'
check "REG_EXPAND_SZ as written" "$(reg_type "$K" Unexpanded) $(reg_value "$K" Unexpanded)" 'REG_EXPAND_SZ %InstallDir%\bin'
check "REG_BINARY" "$(reg_type "$K" Blob) $(reg_value "$K" Blob)" 'REG_BINARY 00FF10AB'
check "REG_DWORD" "$(reg_type "$K" Count) $(reg_value "$K" Count)" 'REG_DWORD 0x2a'
# Wine's reg query cannot show a QWORD's data; its export can.
win reg export "$K" 'C:\keys.reg' >/dev/null 2>&1
check "REG_QWORD" "$(iconv -f UTF-16LE -t UTF-8 "$DRIVE_C/keys.reg" | tr -d '\r' | grep -F '"Big"=')" '"Big"=hex(b):00,00,00,00,01,00,00,00'
rm -f "$DRIVE_C/keys.reg"
check "write flag 0: not written" "$(reg_value "$K" NotWritten)" ""
check "HKCU value" "$(reg_value 'HKCU\Software\Ventrolo Keys' User)" yes
check "HKCR value" "$(reg_value 'HKCR\.ventrolokeys' 'Content Type')" text/plain
check "\\HKAU\\ value in the user's hive" "$(reg_value 'HKCU\Software\Ventrolo Keys' Everyone)" all
check "bad data writes nothing" "$(reg_value "$K" BadHex)$(reg_value "$K" BadNumber)" ""
check "extra value under HKCU" "$(reg_value 'HKCU\Software\Ventrolo Keys' Extra)" 'C:\Program Files\Keys'
check "extra value under \\HKAU\\" "$(reg_value 'HKCU\Software\Ventrolo Keys' ExtraAll)" 0x7
LOG=$(tr -d '\r' <"$PF/Keys/Install.log")
INVALID=$(printf '%s\n' "$LOG" | grep -F 'Failed to create registry value "BadHex" : ' | head -1)
check "bad hex: its line" "$([ -n "$INVALID" ] && echo yes)" yes
check "bad number: its line" "$(printf '%s\n' "$LOG" | grep -c -F 'Failed to create registry value "BadNumber" : ')" 1
check "unknown root: its line" "$(printf '%s\n' "$LOG" | grep -c -x -F 'Failed to create registry key: \HKXX\Software\Ventrolo Keys')" 1
check "five fields" "$(printf '%s\n' "$LOG" | grep -c -x -F 'Illegal registry entry: \HKLM\Software\Ventrolo Keys,Five,1,x,1')" 1
check "seven fields" "$(printf '%s\n' "$LOG" | grep -c -x -F 'Illegal registry entry: \HKLM\Software\Ventrolo Keys,Seven,1,x,1,1,1')" 1
DAT=$(tr -d '\r' <"$PF/Keys/Uninstall.DAT")
check "the list kept for the uninstaller" "$(printf '%s\n' "$DAT" | sed -n '/^\[Registry2\]$/,$p' | sed -n '2p;16p')" \
  "$(printf '%s\n%s' '\HKLM\Software\Ventrolo Keys\Empty' '\HKLM\Software\Ventrolo Keys,Seven,1,x,1,1,1')"
finish
