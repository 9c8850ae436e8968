#!/bin/bash
# The stub may import only DLLs that Windows always loads from the system folder (known
# DLLs); anything else is loaded at run time from there, so that a DLL planted beside an
# installer in a Downloads folder is never picked up. It also carries no DLL of its own
# (zlib and the C++ runtime are linked in).
source "$(dirname "$0")/lib.sh"
known=" advapi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll user32.dll gdi32.dll comdlg32.dll oleaut32.dll shlwapi.dll ws2_32.dll "
imports=$(i686-w64-mingw32-objdump -p "$SETUP_EXE" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
unexpected=""
for dll in $imports; do
  [[ "$known" == *" $dll "* ]] || unexpected+="$dll "
done
check "imports only known DLLs" "$unexpected" ""
check "imports kernel32" "$(echo "$imports" | grep -c '^kernel32.dll$')" 1
finish
