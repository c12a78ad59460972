#!/usr/bin/env bash
# cmake --install into a temporary prefix installs every file, the installed
# hack runs from there, and man shows the page.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/lumo5 libexec/xscreensaver/lumo5 share/man/man1/lumo5.1 share/xscreensaver/config/lumo5.xml \
         share/applications/lumo5-settings.desktop share/lumo5/fonts/LiberationSans-Bold.ttf; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
"$prefix/libexec/xscreensaver/lumo5" --help | grep -q -- "-window-id"
"$prefix/bin/lumo5" --version | grep -q "1\.0"
# The installed program draws with the installed font file: the same picture
# as the build's, and another one when that file is spoilt.
shot() { "$1" --headless --profile-dir "$prefix/profile" --clock 1000 --snapshot "$2" /c >/dev/null 2>&1 || true; }
shot "$build/lumo5" "$prefix/built.png"
shot "$prefix/bin/lumo5" "$prefix/installed.png"
cmp -s "$prefix/built.png" "$prefix/installed.png" || { echo "installed program draws otherwise" >&2; exit 1; }
: >"$prefix/share/lumo5/fonts/LiberationSans-Bold.ttf"
shot "$prefix/bin/lumo5" "$prefix/spoilt.png"
! cmp -s "$prefix/built.png" "$prefix/spoilt.png" || { echo "installed program ignores its font file" >&2; exit 1; }
# The hack without a display says so and exits 2.
status=0; env -u DISPLAY "$prefix/libexec/xscreensaver/lumo5" --root 2>/dev/null || status=$?
[ "$status" -eq 2 ] || { echo "hack without display: status $status" >&2; exit 1; }
MANWIDTH=80 man -l "$prefix/share/man/man1/lumo5.1" 2>/dev/null | grep -q "xss-lock"
# The page and the hack's usage name the installed names, the page at this prefix.
grep -q -- "$prefix/libexec/xscreensaver/lumo5" "$prefix/share/man/man1/lumo5.1"
grep -q -- "$prefix/share/xscreensaver/config/lumo5.xml" "$prefix/share/man/man1/lumo5.1"
if grep -q "/usr/libexec\|@" "$prefix/share/man/man1/lumo5.1"; then echo "the page names another path" >&2; exit 1; fi
usage="$("$prefix/libexec/xscreensaver/lumo5" --help)"
[[ "$usage" == "usage: lumo5 "*"installed as lumo5 in xscreensaver's folder"* ]] || { echo "usage: $usage" >&2; exit 1; }
python3 - "$prefix/share/xscreensaver/config/lumo5.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "lumo5"
assert root.find("command").get("arg") == "--root"
PY
# lumo5 itself runs the hack with --root, so that "lumo5 --root" works from any prefix.
status=0; env -u DISPLAY "$prefix/bin/lumo5" --root 2>"$prefix/err" || status=$?
[ "$status" -eq 2 ] && grep -q "no X11 display" "$prefix/err" || { echo "lumo5 --root: status $status" >&2; exit 1; }
# As scripts/install does it: stripped programs, and the list of what went
# where, by which scripts/uninstall removes every file again.
stripped="$(mktemp -d)"
trap 'rm -rf "$prefix" "$stripped"' EXIT
cmake --install "$build" --prefix "$stripped" --strip >/dev/null
install -m 644 "$build/install_manifest.txt" "$stripped/share/lumo5/installed-files"
for f in bin/lumo5 libexec/xscreensaver/lumo5; do
  if readelf -S "$stripped/$f" | grep -q "\.debug_info\|\.symtab"; then echo "not stripped: $f" >&2; exit 1; fi
done
"$(dirname "$0")/../scripts/uninstall" "$stripped" >/dev/null
left="$(find "$stripped" -type f)"
[ -z "$left" ] || { echo "left after uninstall: $left" >&2; exit 1; }
echo "installed and runs"
