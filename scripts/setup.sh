#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the program and the tests need.
# Safe to run again: it only asks apt-get for packages that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libgtest-dev googletest libcap-dev libcap2-bin nlohmann-json3-dev
  libcurl4-openssl-dev libidn2-dev ca-certificates openssl python3 curl
  iproute2 iputils-ping util-linux
  clang libclang-rt-14-dev clang-format
  dbus dpkg-dev file desktop-file-utils appstream lintian xvfb
  libsqlite3-dev libcpp-httplib-dev libc-ares-dev prometheus systemd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
