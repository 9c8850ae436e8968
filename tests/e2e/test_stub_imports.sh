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

# Functions a Windows 7 without its later loader update (or Vista) lacks would keep the
# stub from starting at all; they are looked up at run time instead.
functions=$(i686-w64-mingw32-objdump -p "$SETUP_EXE" |
  awk '/DLL Name:/ { dll = tolower($3) } /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll ":" $3 }' | sort -u)
newer="SetDefaultDllDirectories AddDllDirectory RemoveDllDirectory GetSystemTimePreciseAsFileTime CreateFile2
  GetCurrentThreadStackLimits SetThreadDescription GetSystemTimes2 PrefetchVirtualMemory CopyFile2"
too_new=""
for f in $newer; do
  grep -q ":$f$" <<<"$functions" && too_new+="$f "
done
check "the function list was read" "$([ "$(wc -l <<<"$functions")" -gt 50 ] && echo yes)" yes
check "imports no function newer than Windows 7" "$too_new" ""
check "imports kernel32" "$(echo "$imports" | grep -c '^kernel32.dll$')" 1
finish
