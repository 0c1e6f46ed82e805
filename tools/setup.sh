#!/usr/bin/env bash
# Installs the Debian packages named in the given lists that are not installed yet.
# Usage: tools/setup.sh LIST... (one package a line, '#' starts a comment)
# A list X.txt may have a sibling X.CODENAME.txt (X.trixie.txt, say) with what that Debian release
# needs besides.
set -euo pipefail

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
lists=()
for list in "$@"; do
    lists+=("$list")
    release_list=${list%.txt}.$codename.txt
    if [ -n "$codename" ] && [ -f "$release_list" ]; then
        lists+=("$release_list")
    fi
done

wanted=()
for list in "${lists[@]}"; do
    while read -r line; do
        pkg=${line%%#*}
        pkg=${pkg//[[:space:]]/}
        [ -n "$pkg" ] && wanted+=("$pkg")
    done <"$list"
done

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them as root (apt-get install ...), or install sudo, then try again." >&2
        exit 1
    fi
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
