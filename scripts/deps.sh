#!/usr/bin/env bash
# Installs the toolchain and tools the build and tests need; quiet and quick when all is there.
set -euo pipefail
pkgs=(g++ make cmake googletest g++-mingw-w64-i686-posix wine wine32:i386 wine64 xvfb xauth
      libcpp-httplib-dev imagemagick x11-utils xdotool python3 clang-14 libclang-rt-14-dev libicu-dev)
# chmcmd and chmls build and check the help file.
pkgs+=(fp-utils)
# makensis builds the Windows installer of `make dist`.
pkgs+=(nsis)
# The reference server's translation engine (cg3 gives cg-proc, which the Italian modes run).
pkgs+=(apertium apertium-eng-spa apertium-fr-es apertium-spa-ita cg3)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "deps: installing ${missing[*]}"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then $SUDO dpkg --add-architecture i386; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
