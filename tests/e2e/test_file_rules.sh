#!/bin/bash
# Overwrite modes and the kind checks by date and by version resource, against files that
# are already in place: each case checks the exact log line and whether the file changed.
source "$(dirname "$0")/lib.sh"
new_prefix rules
windows_keys
SRC=$WORK/src
APP=$DRIVE_C/Rules
SHARED="$DRIVE_C/Program Files/Common Files/Rules Shared"
mkdir -p "$SRC" "$APP" "$SHARED"

entry() {  # entry NAME CONTENT DATE
  printf '%s' "$2" >"$SRC/$1"; touch -d "$3 UTC" "$SRC/$1"
}
existing() {  # existing PATH CONTENT DATE
  printf '%s' "$2" >"$1"; touch -d "$3 UTC" "$1"
}
versioned() {  # versioned PATH DATE: a copy of the engine, FileVersion 33.0.3
  cp "$SETUP_EXE" "$1"; touch -d "$2 UTC" "$1"
}

entry m8_missing.txt new "2020-01-02 03:04:05"
entry m8_present.txt new "2020-01-02 03:04:05"; existing "$APP/m8_present.txt" old "2019-01-01 00:00:00"
entry m12_present.txt new "2020-01-02 03:04:05"; existing "$APP/m12_present.txt" old "2019-01-01 00:00:00"
entry m16_newer.txt new "2020-01-02 03:04:05"; existing "$APP/m16_newer.txt" old "2025-01-01 00:00:00"
entry m16_older.txt new "2020-01-02 03:04:05"; existing "$APP/m16_older.txt" old "2019-01-01 00:00:00"
# The two-second rule both ways: an existing file one second earlier or later is up to date.
entry k1_earlier.txt new "2020-01-02 03:04:05"; existing "$SHARED/k1_earlier.txt" old "2020-01-02 03:04:04"
entry k1_later.txt new "2020-01-02 03:04:05"; existing "$SHARED/k1_later.txt" old "2020-01-02 03:04:06"
entry k1_older.txt new "2020-01-02 03:04:05"; existing "$SHARED/k1_older.txt" old "2020-01-02 03:04:02"
entry k9_equal.exe new "2030-01-01 00:00:00"; versioned "$APP/k9_equal.exe" "2019-01-01 00:00:00"
entry k9_old_date.exe new "2020-01-02 03:04:05"; versioned "$APP/k9_old_date.exe" "2024-01-01 00:00:00"
entry k9_replace.exe new "2020-01-02 03:04:05"; versioned "$APP/k9_replace.exe" "2019-01-01 00:00:00"

cat >"$WORK/rules.toml" <<TOML
[product]
name = "Rules"
version = "1.0"
install_folder = "C:\\\\Rules"
[settings]
product_flags = [2, 5, 6]
shared_path = "Rules Shared"
[[files]]
source = "$SRC/m8_missing.txt"
overwrite = 8
[[files]]
source = "$SRC/m8_present.txt"
overwrite = 8
[[files]]
source = "$SRC/m12_present.txt"
overwrite = 12
[[files]]
source = "$SRC/m16_newer.txt"
overwrite = 16
[[files]]
source = "$SRC/m16_older.txt"
overwrite = 16
[[files]]
source = "$SRC/k1_earlier.txt"
kind = 1
[[files]]
source = "$SRC/k1_later.txt"
kind = 1
[[files]]
source = "$SRC/k1_older.txt"
kind = 1
[[files]]
source = "$SRC/k9_equal.exe"
kind = 9
label = "33.0.3"
[[files]]
source = "$SRC/k9_old_date.exe"
kind = 9
label = "34.0"
[[files]]
source = "$SRC/k9_replace.exe"
kind = 9
label = "34.0"
TOML
build_installer "$WORK/rules.toml" "$WORK/rules.exe"
run_unattended "$WORK/rules.exe" /a
check "no window: rules.exe" "$WINDOWS_SEEN" ""
check "exit code" "$SETUP_RC" 1
LOG=$APP/Install.log
logged() { grep -c -F -x "$1"$'\r' "$LOG" || true; }
content() { head -c 3 "$1" 2>/dev/null | tr -d "\220"; }

# name | expected log line | expected content afterwards ("-" = absent)
while IFS='|' read -r file line after; do
  check "$file: log line" "$(logged "$line")" 1
  if [ "$after" = "-" ]; then
    check "$file: not created" "$([ -e "$APP/$file" ] && echo present || echo absent)" absent
  else
    check "$file: content" "$(content "$APP/$file")" "$after"
  fi
done <<'CASES'
m8_missing.txt|C:\Rules\m8_missing.txt was not installed because it does not already exist.|-
m12_present.txt|C:\Rules\m12_present.txt was not installed because it already exists.|old
m16_newer.txt|C:\Rules\m16_newer.txt was not installed because the existing file is newer.|old
k9_equal.exe|C:\Rules\k9_equal.exe was not installed because its version (33.0.3) is not newer than 33.0.3|MZ
k9_old_date.exe|C:\Rules\k9_old_date.exe was not installed because its date (2020/01/02 03:04:05) is not newer than 2024/01/01 00:00:00.|MZ
k9_replace.exe|C:\Rules\k9_replace.exe needs replacement because its version (34.0) is newer than 33.0.3 and its date (2020/01/02 03:04:05) is newer than 2019/01/01 00:00:00|new
CASES

check "mode 8 replaces an existing file" "$(content "$APP/m8_present.txt")" new
check "mode 16 replaces an older file" "$(content "$APP/m16_older.txt")" new
for k1 in earlier later; do
  check "kind 1, existing one second $k1: up to date" \
    "$(logged "C:\Program Files\Common Files\Rules Shared\k1_$k1.txt is up to date.")" 1
  check "kind 1, existing one second $k1: unchanged" "$(content "$SHARED/k1_$k1.txt")" old
done
check "kind 1, three seconds older: replaced" \
  "$(logged 'C:\Program Files\Common Files\Rules Shared\k1_older.txt is out of date and will be replaced.')" 1
check "kind 1, three seconds older: new content" "$(content "$SHARED/k1_older.txt")" new

# Files skipped by a rule that still belong to the product are in the uninstall list.
DAT=$APP/Uninstall.DAT
listed() { grep -c -F -x "$1"$'\r' "$DAT" || true; }
check "mode 12 skip is recorded for uninstall" "$(listed 'C:\Rules\m12_present.txt')" 1
check "kind 9 skip is recorded for uninstall" "$(listed 'C:\Rules\k9_equal.exe')" 1
check "mode 8 skip is not recorded" "$(listed 'C:\Rules\m8_missing.txt')" 0
finish
