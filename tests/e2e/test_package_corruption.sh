#!/bin/bash
# Damaged installers stop with their corrupt-package code (or their own message), exit
# code 1, and change nothing on the system: the whole package, every entry to the last, is
# proven before the first change, so damage in the last block stops the run as early as
# damage in the header. The damage is made by the builder's corrupt command from the
# example project's installer. Codes 43, 44 and 10 are left to the unit tests: with such PE
# headers the Windows loader refuses or breaks the image before the engine runs. The box
# is read in interactive runs; an automatic run shows none and only ends with exit code 1.
source "$(dirname "$0")/lib.sh"
: "${BUILDER:?the host build tree (VENTROLO_HOST_BUILD) is needed for the builder}"
new_prefix corrupt
"$BUILDER" build "$VENTROLO_SOURCE/examples/hello/ventrolo.toml" --stub "$SETUP_EXE" -o "$WORK/good.exe" >/dev/null
"$BUILDER" corrupt --list >"$WORK/damage.txt"

CORRUPT='This installation program is corrupt.  This is usually caused by a faulty download, but it can also be caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted installer (to prevent caching), then re-download it.  If the problem persists, check your system for viruses.\r\n\r\nError code: '
NO_DATA='This program performs installations and uninstallations.\r\nThere is no installation data present.\r\nNo uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.'
MISMATCH='The installer version (33.0.3) does not match the version of Ventrolo Setup (33.0.4).  Close all applications and reinstall Ventrolo Setup.'

make_marker "$WORK/marker"
run_damage() {
  local name=$1 code=$2
  case $code in
    -1) expected=$NO_DATA ;;
    -2) expected=$MISMATCH ;;
    *) expected="$CORRUPT$code" ;;
  esac
  "$BUILDER" corrupt --damage "$name" "$WORK/good.exe" "$DRIVE_C/setup.exe"
  start_setup 'C:\setup.exe'
  read_box Error
  wait_setup
  check "$name: message" "$BOX_TEXT" "$expected"
  check "$name: exit code" "$SETUP_RC" 1
}
# Wine's loader refuses executables damaged for 43, 44 and 10 before our code runs; the
# unit tests cover those codes.
while read -r name code _; do
  if [[ $code == 43 || $code == 44 || $code == 10 ]]; then continue; fi
  run_damage "$name" "$code"
done <"$WORK/damage.txt"
rm -f "$DRIVE_C/setup.exe"
check "nothing written on the system" "$(changed_files "$WORK/marker")" ""
check "no temporary or collection files left" \
  "$(find "$DRIVE_C" -iname 'KWT*' ! -path '*/windows/*' | wc -l)" 0

# Unattended, a damaged installer shows nothing and ends with exit code 1.
"$BUILDER" corrupt --damage 62-block-byte "$WORK/good.exe" "$DRIVE_C/setup.exe"
run_unattended 'C:\setup.exe' /a
check "automatic: exit code" "$SETUP_RC" 1
check "automatic: no window" "$WINDOWS_SEEN" ""
finish
