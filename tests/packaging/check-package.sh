#!/usr/bin/env bash
# Builds the .deb from a build tree and checks it as a user's machine would see it: control
# fields and dependencies, contents, the desktop entry and metainfo validators, that apt could
# install it, that the installed layout finds the encoder library, and that the program starts
# and ends cleanly from the unpacked package.
#   check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d /tmp/qh-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$(ls "$tmp"/out/quaverhound_*_amd64.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package was made"

info=$(dpkg-deb -I "$deb")
grep -q '^ Package: quaverhound$' <<<"$info" || fail "package name"
grep -q '^ Version: 1.0.0.1$' <<<"$info" || fail "version"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for dep in libasound2 libasound2-plugins libmp3lame0 libwxgtk3.2-1 libgtk-3-0 libfreetype6 \
           libfontconfig1 xdg-utils; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/quaverhound ./usr/lib/quaverhound/lame_enc.so \
            ./usr/share/applications/example.quaverhound.Quaverhound.desktop \
            ./usr/share/metainfo/example.quaverhound.Quaverhound.metainfo.xml \
            ./usr/share/man/man1/quaverhound.1; do
  grep -qx -- "$path" <<<"$contents" || fail "package lacks $path"
done
for size in 16 32 48 128; do
  icon="./usr/share/icons/hicolor/${size}x${size}/apps/quaverhound.png"
  grep -qx -- "$icon" <<<"$contents" || fail "package lacks $icon"
done

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/example.quaverhound.Quaverhound.desktop" ||
  fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.quaverhound.Quaverhound.metainfo.xml" \
  >"$tmp/appstream.log" 2>&1 || { cat "$tmp/appstream.log"; fail "appstreamcli refused the metainfo"; }
for size in 16 32 48 128; do
  dims=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/quaverhound.png")
  [ "$dims" = "${size}x${size}" ] || fail "icon ${size} is $dims"
done
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/example.quaverhound.Quaverhound.desktop")
[ "$exec_line" = quaverhound ] || fail "Exec line is '$exec_line'"

# apt resolves every dependency to a Debian package (simulated: nothing is installed).
apt-get install -s -qq "$deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; fail "apt-get cannot install it"; }

# The installed layout: the library sits in lib/quaverhound/, not beside the program.
cp "$build/bin/encoder_probe" "$root/usr/bin/"
[ "$("$root/usr/bin/encoder_probe")" = 0 ] || fail "the installed layout does not find lame_enc.so"
rm "$root/usr/bin/encoder_probe"

# Started as the menu entry starts it, the program runs until asked to close, then ends well.
if [ -n "${DISPLAY:-}" ]; then
  mkdir -p "$tmp/home"
  HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" PATH="$root/usr/bin:$PATH" \
    "$exec_line" >"$tmp/run.log" 2>&1 &
  pid=$!
  # Up once its window is mapped (asked again and again: a search that meets a window going
  # away ends with an X error).
  for _ in $(seq 600); do
    xdotool search --onlyvisible --pid "$pid" --name '^Quaverhound$' >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/run.log"; fail "the program ended by itself"; }
  xdotool search --onlyvisible --pid "$pid" --name '^Quaverhound$' >/dev/null 2>&1 ||
    { cat "$tmp/run.log"; fail "the program's window did not come up"; }
  kill -TERM "$pid"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || { cat "$tmp/run.log"; fail "the program ended with status $rc"; }
else
  echo "check-package: no display, the start of the program was not tried"
fi
echo "check-package: $(basename "$deb") ok"
