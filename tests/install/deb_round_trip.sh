#!/bin/sh
# Builds the .deb, installs it into a scratch root, uses the installed velpack-cli as a user
# would (first start, a batch and a list of what it built, a later start after the user changed
# the data), then removes the package and checks that nothing of it is left.
# Usage: deb_round_trip.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "deb_round_trip: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
set -- "$scratch"/pkg/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single .deb"
deb=$1

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6core6 libzip4 libc6; do
    case "$depends" in *"$library"*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

# A scratch root with an empty package database; the libraries come from the host, so only
# the dependency check is forced.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# dpkg looks for the system's tools (ldconfig, ...) in PATH, which for a user lacks sbin.
PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
dpkg_root() { dpkg --root="$root" --force-not-root --log=/dev/null "$@"; }
dpkg_root --force-depends -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }

for file in usr/bin/velpack usr/bin/velfind usr/bin/velmap usr/bin/velpack-cli \
    usr/share/velmora/vers.dtd usr/share/applications/org.wrfd.velpack.desktop \
    usr/share/mime/packages/velmora.xml usr/share/metainfo/org.wrfd.velpack.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/org.wrfd.velpack.svg \
    usr/share/icons/hicolor/48x48/mimetypes/application-x-velmora-package.png \
    usr/share/man/man1/velpack-cli.1.gz; do
    [ -f "$root/$file" ] || fail "not installed: /$file"
done

# The metadata, its desktop entry and its icon as the software centres find them.
appstreamcli validate-tree --no-net "$root" >"$scratch/appstream.log" 2>&1 ||
    { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate-tree failed"; }

# The installed programs as a user with a fresh home runs them.
cli=$root/usr/bin/velpack-cli
unset VELMORA_HOME XDG_DATA_HOME VELMORA_PASSWORD
export HOME="$scratch/home" VELMORA_SETTINGS="$scratch/settings.ini"
mkdir -p "$HOME" "$scratch/in"
for program in velpack velfind velmap velpack-cli; do
    [ "$("$root/usr/bin/$program" --version)" = "$program $version" ] ||
        fail "$program --version does not say $version"
done

printf 'board minutes\n' >"$scratch/in/minutes.txt"
"$cli" batch "$scratch/in/minutes.txt" -o "$scratch/out" --meta Title=Minutes --compress \
    >"$scratch/batch.log" 2>&1 || { cat "$scratch/batch.log" >&2; fail "batch failed"; }
listing=$("$cli" list "$scratch/out/minutes.txt.xmlp") || fail "list failed"
case "$listing" in *minutes.txt*) ;; *) fail "list does not show minutes.txt: $listing" ;; esac

user=$HOME/.local/share/velmora
cmp -s "$user/vers.dtd" "$root/usr/share/velmora/vers.dtd" || fail "first start did not seed $user"
[ -f "$user/templates/xmlpkg.xmlt" ] || fail "first start did not seed the templates"
# A later start keeps what the user changed and adds what the user's folder lacks.
printf 'the user'"'"'s own\n' >"$user/vers.dtd"
rm "$user/templates/xmlpkg.xmlt"
"$cli" list "$scratch/out/minutes.txt.xmlp" >/dev/null || fail "a second list failed"
[ "$(cat "$user/vers.dtd")" = "the user's own" ] || fail "a later start replaced the user's file"
[ -f "$user/templates/xmlpkg.xmlt" ] || fail "a later start did not add a missing data file"

dpkg_root -P velmora >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -P failed"; }
if dpkg_root -s velmora >/dev/null 2>&1; then fail "velmora is still installed"; fi
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "left after removal: $left"
echo "deb_round_trip: $deb installed, used and removed"
