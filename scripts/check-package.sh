#!/usr/bin/env bash
# Checks zelphgain as a user gets it, from a build directory that is already
# built: the installed desktop files pass their validators, the Debian package
# built by CPack passes lintian without errors and declares its dependencies,
# and the programs unpacked from it start.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check-package: $*" >&2
    exit 1
}

echo "-- installed files"
cmake --install "$build" --prefix "$work/stage" >/dev/null
desktop-file-validate "$work"/stage/share/applications/*.desktop
appstreamcli validate --no-net "$work"/stage/share/metainfo/*.metainfo.xml
for size in 16 22 24 32 48 64 128 256; do
    icon=$work/stage/share/icons/hicolor/${size}x${size}/apps/zelphgain.png
    [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon $icon is not ${size}x${size}"
done
for page in zelphgain zelphgain-cli zelphgain-box; do
    # man's own warnings (bad requests, lines that do not fit) fail the check.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/stage/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page $page: $warnings"
done

echo "-- Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/zelphgain_*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "the package declares no dependency on Qt"
# Errors fail; warnings and notes are shown.
status=0
findings=$(lintian --fail-on error "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$findings" || true
[ "$status" = 0 ] || fail "lintian reports errors"

echo "-- the programs, unpacked from the package"
root=$work/root
dpkg-deb -x "$deb" "$root"
# Both programs report the project's version.
expected=$(sed -n 's/^project(zelphgain VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for program in zelphgain-cli zelphgain; do
    version=$("$root/usr/bin/$program" --version)
    [ "$version" = "$program $expected" ] || fail "$program --version said \"$version\""
done

# The emulated box lists its options; without a sequencer (this machine) it
# says so and fails.
"$root/usr/bin/zelphgain-box" --help | grep -q -- '--no-array' || fail "zelphgain-box --help lists no options"

# With no box the window shows the connection-lost box and waits there: it must
# still be running when the time runs out, and have said on standard error
# which ports it looked for.
status=0
XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/zelphgain" \
    2>"$work/zelphgain.err" || status=$?
[ "$status" = 124 ] || fail "zelphgain ended by itself (status $status): $(cat "$work/zelphgain.err")"
grep -q 'TCAT Dice EVM Platform' "$work/zelphgain.err" ||
    fail "zelphgain did not say what it looked for: $(cat "$work/zelphgain.err")"
echo "package check passed: $(basename "$deb")"
