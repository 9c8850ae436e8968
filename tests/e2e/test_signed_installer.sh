#!/bin/bash
# Authenticode-signed installers. Signing rewrites the PE checksum and the security
# directory entry and appends a certificate table; the stub check must not depend on
# those bytes, but must still catch a changed stub byte. The builder's PE checksum is the
# one signing tools compute. A package without itself in the uninstaller (ProductFlags2
# bit 5) drops the certificate table from the uninstaller image, which stays a program.
source "$(dirname "$0")/lib.sh"
: "${BUILDER:?the host build tree (VENTROLO_HOST_BUILD) is needed for the builder}"
command -v osslsigncode >/dev/null || { echo "osslsigncode missing (scripts/bootstrap)"; exit 1; }
new_prefix signed
windows_keys

# A self-signed test certificate, its own CA.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" -days 2 \
  -subj "/CN=Ventrolo Test Signing" >"$WORK/openssl.out" 2>&1
sign() {  # in out
  osslsigncode sign -certs "$WORK/cert.pem" -key "$WORK/key.pem" -in "$1" -out "$2" >"$WORK/sign.out" 2>&1
}
NO_DATA='This program performs installations and uninstallations.\r\nThere is no installation data present.\r\nNo uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.'
CORRUPT='This installation program is corrupt.  This is usually caused by a faulty download, but it can also be caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted installer (to prevent caching), then re-download it.  If the problem persists, check your system for viruses.\r\n\r\nError code: '

build_installer "$VENTROLO_SOURCE/examples/hello/ventrolo.toml" "$WORK/hello.exe"
osslsigncode verify -in "$WORK/hello.exe" >"$WORK/verify-unsigned.out" 2>&1 || true
check "the builder's PE checksum is the one osslsigncode computes" \
  "$(grep -c 'invalid PE checksum' "$WORK/verify-unsigned.out")/$(grep -c '^PE checksum' "$WORK/verify-unsigned.out")" "0/1"

sign "$WORK/hello.exe" "$WORK/signed.exe"
check "signed" "$?" 0
osslsigncode verify -CAfile "$WORK/cert.pem" -in "$WORK/signed.exe" >"$WORK/verify.out" 2>&1
check "the signature verifies with the test CA" "$?/$(grep -c '^Signature verification: ok' "$WORK/verify.out")" "0/1"
"$BUILDER" inspect "$WORK/signed.exe" >"$WORK/inspect.txt" 2>&1 || true
check "inspect passes the signed installer" "$(tail -1 "$WORK/inspect.txt")" "all checks passed"
check "inspect sees the signature" "$(grep -c 'signed, certificate table' "$WORK/inspect.txt")" 1
"$BUILDER" inspect "$WORK/signed.exe" --json >"$WORK/inspect.json" 2>&1 || true
check "inspect --json: passed, signed, PE checksum matches" "$(python3 -c '
import json, sys
j = json.load(open(sys.argv[1]))
print(j["ok"], j["signed"], j["pe_checksum"]["matches"], j["header"]["stub_checked"], len(j["entries"]))' \
  "$WORK/inspect.json" 2>&1)" "True True True True 4"

# The signed installer installs.
cp "$WORK/signed.exe" "$DRIVE_C/signed.exe"
run_unattended 'C:\signed.exe' /a
check "no window: 'C:\signed.exe'" "$WINDOWS_SEEN" ""
check "signed installer: exit code" "$SETUP_RC" 1
APP="$DRIVE_C/Program Files/Hello Example"
check "signed installer placed its files" "$(cat "$APP/hello.ini" 2>/dev/null)" "$(cat "$VENTROLO_SOURCE/examples/hello/files/hello.ini")"
check "no failure summary" "$(grep -c 'FAILURE SUMMARY' "$APP/Install.log" 2>/dev/null)" 0

# One changed stub byte (in the DOS stub's text) still stops the run with code 40.
cp "$WORK/signed.exe" "$WORK/damaged.exe"
printf 'X' | dd of="$WORK/damaged.exe" bs=1 seek=$((0x4E)) conv=notrunc 2>/dev/null
"$BUILDER" inspect "$WORK/damaged.exe" >"$WORK/inspect-damaged.txt" 2>&1 || true
check "inspect: a changed stub byte of a signed installer" "$(tail -1 "$WORK/inspect-damaged.txt")" \
  "FAILED: corrupt package, code 40"
"$BUILDER" inspect "$WORK/damaged.exe" --json >"$WORK/inspect-damaged.json" 2>&1 || true
check "inspect --json: the failure's code" \
  "$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["failure"]["code"])' "$WORK/inspect-damaged.json" 2>&1)" 40
cp "$WORK/damaged.exe" "$DRIVE_C/damaged.exe"
make_marker "$WORK/marker"
# Interactive: an automatic run reports a damaged package without a box.
start_setup 'C:\damaged.exe'
read_box Error
wait_setup
check "damaged signed installer: message" "$BOX_TEXT" "${CORRUPT}40"
check "damaged signed installer: exit code" "$SETUP_RC" 1
rm -f "$DRIVE_C/damaged.exe"
check "damaged signed installer: nothing written" "$(changed_files "$WORK/marker")" ""

# Without the package in the uninstaller: the uninstaller image leaves the section and the
# certificate table out, and is a program of its own.
mkdir -p "$WORK/bare"
cp -r "$VENTROLO_SOURCE/examples/hello/files" "$WORK/bare/"
sed -e 's/^name = "Hello Example"/name = "Hello Bare"/' -e 's/^install_folder = .*/install_folder = "Hello Bare"/' \
  -e 's/^block_size = 65536/block_size = 65536\nwithout_package_in_uninstaller = true/' \
  "$VENTROLO_SOURCE/examples/hello/ventrolo.toml" >"$WORK/bare/ventrolo.toml"
build_installer "$WORK/bare/ventrolo.toml" "$WORK/bare.exe"
sign "$WORK/bare.exe" "$DRIVE_C/bare-signed.exe"
run_unattended 'C:\bare-signed.exe' /a
check "no window: 'C:\bare-signed.exe'" "$WINDOWS_SEEN" ""
check "signed installer without package in the uninstaller: exit code" "$SETUP_RC" 1
UNINSTALLER=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello Bare' QuietUninstallString |
  sed 's/^"\([^"]*\)".*/\1/')
UNINSTALLER_FILE=$(unix_path "$UNINSTALLER")
"$BUILDER" inspect "$WORK/bare.exe" >"$WORK/inspect-bare.txt" 2>&1 || true
RAW_OFFSET=$((16#$(sed -n 's/^section: .*raw offset 0x\([0-9A-F]*\),.*/\1/p' "$WORK/inspect-bare.txt")))
check "uninstaller image is the stub alone" "$(stat -c %s "$UNINSTALLER_FILE" 2>/dev/null)" "$RAW_OFFSET"
i686-w64-mingw32-objdump -p "$UNINSTALLER_FILE" >"$WORK/uninstaller-headers.txt" 2>&1 || true
check "uninstaller image has no security directory entry" \
  "$(grep -c 'Entry 4 00000000 00000000 Security Directory' "$WORK/uninstaller-headers.txt")" 1
cp "$UNINSTALLER_FILE" "$DRIVE_C/uninstaller-copy.exe"
start_setup 'C:\uninstaller-copy.exe'
read_box Error
wait_setup
check "uninstaller image starts as a program" "$BOX_TEXT" "$NO_DATA"
finish
