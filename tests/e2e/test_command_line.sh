#!/bin/bash
# What a user sees for each kind of bad command line: the box, its text, exit code 1,
# and nothing changed on the system.
source "$(dirname "$0")/lib.sh"
new_prefix cmdline
cp "$SETUP_EXE" "$DRIVE_C/setup.exe"
EXE='C:\setup.exe'
USAGE='\r\n\r\nUsage:\r\nsetup.exe [/a] [/b1:"commands"] [/b2:"commands"] [/b3:"commands"] [/d:"dir"] [/n:"name"] [/u:"name"] [/r:"program"]\r\n\r\n/a                  \tAutomatic mode.\r\n/d:"dir"        \tOverride installation path.\r\n/b1:"commands"\tAdd commands to the end of the Pre-Installation Batch.\r\n/b2:"commands"\tAdd commands to the end of the Post-Installation Batch.\r\n/b3:"commands"\tAdd commands to the end of the Installation-Exit Batch.\r\n/n:"name"\tOverride product name.\r\n/u:"name"\tUninstall product by name.\r\n/r:"program"\tRun the specified program after a successful installation.'
NO_DATA='This program performs installations and uninstallations.\r\nThere is no installation data present.\r\nNo uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.'

make_marker "$WORK/marker"
scenario() {
  local name=$1 expected=$2; shift 2
  start_setup "$EXE" "$@"
  read_box Error
  wait_setup
  check "$name: box text" "$BOX_TEXT" "$expected"
  check "$name: exit code" "$SETUP_RC" 1
}
scenario "plain parameter" "Unexpected command line parameter:\\r\\nfoo$USAGE" foo
scenario "unknown atom" "Illegal command line atom:\\r\\nx$USAGE" /x
scenario "uninstall without name" "Product name required$USAGE" /u
scenario "uninstall word" "Product name required$USAGE" -UNINSTALL
scenario "no package" "$NO_DATA"
scenario "bare slash ignored" "$NO_DATA" /
scenario "21st token ignored" "$NO_DATA" / / / / / / / / / / / / / / / / / / / /min /x
scenario "non-ASCII atom" "Illegal command line atom:\\r\\n$(printf '\xc3\xa9t\xc3\xa9')$USAGE" "-$(printf '\xc3\xa9t\xc3\xa9')"

# A 30,000-character atom (Windows caps a command line at 32,767): one box, exit 1.
start_setup "$EXE" "/$(head -c 30000 /dev/zero | tr '\0' q)"
read_box Error
wait_setup
check "huge atom: box starts with the message" "${BOX_TEXT:0:34}" 'Illegal command line atom:\r\nqqqq'
check "huge atom: exit code" "$SETUP_RC" 1

check "nothing written on the system" "$(changed_files "$WORK/marker")" ""
finish
