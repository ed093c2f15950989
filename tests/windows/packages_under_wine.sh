#!/usr/bin/env bash
# The zip and the installer of the Windows build under Wine: the unpacked zip records; the
# installer installs silently (/S) with its Start-menu entry, the installed program starts,
# records and saves its settings, and the uninstaller removes it all silently again.
#   packages_under_wine.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) version=$2
here=$(cd "$(dirname "$0")" && pwd)
zip=$build/quaverhound-$version-windows.zip
setup=$build/quaverhound-$version-setup.exe
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qh-wine-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "--- the zip"
(cd "$work" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall()' "$zip")
for f in quaverhound.exe lame_enc.dll README.txt; do
  [ -f "$work/Quaverhound/$f" ] || fail "the zip lacks Quaverhound/$f"
done
python3 "$here/program_under_wine.py" "$work/Quaverhound" wav

echo "--- the installer"
[ -n "${WINEPREFIX:-}" ] || fail "needs WINEPREFIX"
target='C:\QhInstallTest\Quaverhound'
unix_target=$(winepath -u "$target")
wine "$setup" /S "/D=$target" || fail "the installer failed ($?)"
for f in quaverhound.exe lame_enc.dll README.txt Uninstall.exe; do
  [ -f "$unix_target/$f" ] || fail "the installer put no $f into $target"
done
link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Quaverhound.lnk' | head -n 1)
[ -n "$link" ] || fail "no Start-menu entry Quaverhound.lnk"
python3 "$here/program_under_wine.py" "$unix_target" wav --in-place

echo "--- the uninstaller"
# It copies itself elsewhere and carries on from there, so its end is awaited by its effects.
wine "$unix_target/Uninstall.exe" /S || fail "the uninstaller failed ($?)"
for _ in $(seq 1 60); do
  [ ! -e "$unix_target" ] && [ ! -e "$link" ] && break
  sleep 0.5
done
[ ! -e "$unix_target" ] || fail "$target is still there: $(ls -A "$unix_target")"
[ ! -e "$link" ] || fail "the Start-menu entry is still there"
echo "packages: ok"
