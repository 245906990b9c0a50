#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as CI does: its control fields and
# files (dpkg-deb), Debian's rules and hardening (lintian), its dependencies against the package
# list and apt, then installs it with dpkg into a clean root that knows this machine's packages
# but none of the recommended ones, checks the installed tree there (check-installed.sh), removes
# it and checks that nothing of it is left.
#   check-deb.sh [BUILD_DIR]      (default ./build, configured and built)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$build/tirvasso_${version}_${arch}.deb

rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
for path in usr/bin/tirvasso usr/bin/tirvasso-cli usr/libexec/tirvasso/tirvasso "usr/share/tirvasso/Tirvasso help.chm" \
            usr/share/tirvasso/demo/make-demo-db.sh usr/share/applications/tirvasso.desktop \
            usr/share/icons/hicolor/scalable/apps/tirvasso.svg usr/share/man/man1/tirvasso-cli.1.gz \
            usr/share/doc/tirvasso/copyright usr/share/metainfo/org.example.tirvasso.metainfo.xml \
            usr/share/tirvasso/demo/empty-demo.db; do
  grep -qF "./$path" <<<"$contents" || { echo "check-deb: the package lacks /$path" >&2; exit 1; }
done

# Every "# run-time" line of the package list is a dependency and every "# recommended" one a
# recommendation; no -dev package is either.
marked() {  # mark
  sed -n "s/^\([^#[:space:]]*\)[[:space:]]*#[[:space:]]*$1\([[:space:]:(].*\)\{0,1\}$/\1/p" "$top/scripts/debian-packages.txt"
}
depends=$(dpkg-deb --field "$deb" Depends)
recommends=$(dpkg-deb --field "$deb" Recommends)
while read -r package; do
  [[ ", $depends," == *", $package,"* || ", $depends," == *", $package ("* ]] ||
    { echo "check-deb: Depends lacks $package" >&2; exit 1; }
done < <(marked run-time)
while read -r package; do
  [[ ", $recommends," == *", $package,"* ]] || { echo "check-deb: Recommends lacks $package" >&2; exit 1; }
  [[ ", $depends," != *", $package,"* && ", $depends," != *", $package ("* ]] ||
    { echo "check-deb: Depends holds the recommended $package" >&2; exit 1; }
done < <(marked recommended)
if grep -qE '(^|, )[^ ,]+-dev( |,|$)' <<<"$depends"; then echo "check-deb: Depends holds a -dev package: $depends" >&2; exit 1; fi

# Errors and warnings fail; of the informational tags, those of missing hardening fail too.
lintian_tags=$(lintian --fail-on error,warning -I "$deb" 2>&1 | grep -v '^running with root privileges') ||
  { echo "$lintian_tags"; echo "check-deb: lintian failed" >&2; exit 1; }
if grep -q 'hardening-no-' <<<"$lintian_tags"; then echo "$lintian_tags"; echo "check-deb: not hardened" >&2; exit 1; fi
# The dependencies resolve on this Debian (what apt-get install ./tirvasso_*.deb would pull in).
apt-get install --simulate --no-install-recommends "$deb" >/dev/null

# A clean root whose package database holds what this machine has installed, less every
# recommended package: dpkg installs into it only if Depends alone is satisfied.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/available"
mapfile -t recommended < <(marked recommended)
awk -v drop=" ${recommended[*]} " '
  BEGIN { RS = ""; ORS = "\n\n" }
  { match($0, /(^|\n)Package: [^\n]*/); name = substr($0, RSTART, RLENGTH); sub(/.*Package: /, "", name)
    if (index(drop, " " name " ") == 0) print }' /var/lib/dpkg/status > "$root/var/lib/dpkg/status"
# dpkg wants ldconfig and start-stop-daemon on PATH, which a user's PATH may leave out.
dpkg_root=(env PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --log=/dev/null)
[[ $(id -u) -eq 0 ]] || dpkg_root=(fakeroot "${dpkg_root[@]}" --force-not-root)
# The root has the machine's package records but not their file lists, which dpkg says of each.
in_root() { "${dpkg_root[@]}" "$@" 2> >(grep -v "^dpkg: warning: files list file for package .* missing" >&2) >/dev/null; }
in_root --install "$deb"
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' tirvasso) == "install ok installed" ]] ||
  { echo "check-deb: dpkg did not install $deb into $root" >&2; exit 1; }
"$top/packaging/check-installed.sh" "$root/usr" "$version"

# Removed (and purged), it leaves nothing behind but the package database.
in_root --purge tirvasso
left=$(find "$root" -mindepth 1 -path "$root/var" -prune -o -print)
[[ -z "$left" ]] || { echo "check-deb: removing the package left: $left" >&2; exit 1; }
echo "check-deb: $deb is sound"
