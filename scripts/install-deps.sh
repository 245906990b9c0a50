#!/usr/bin/env bash
# Installs the Debian packages of the given lists that are missing (default: what the program needs
# to build and run, scripts/debian-packages.txt). Safe to run again.
#   install-deps.sh [--tests]     (--tests: scripts/debian-test-packages.txt as well)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lists=("$here/debian-packages.txt")
case "${1:-}" in
  --tests) lists+=("$here/debian-test-packages.txt") ;;
  "") ;;
  *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
esac
mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$')

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt or dpkg run to let go of the lock instead of failing at once.
apt_options=(-o DPkg::Lock::Timeout=900 -o APT::Get::Assume-Yes=true -qq)
"${sudo[@]}" apt-get "${apt_options[@]}" update
"${sudo[@]}" apt-get "${apt_options[@]}" install --no-install-recommends "${missing[@]}"
