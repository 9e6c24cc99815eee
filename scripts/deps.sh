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
# zlib headers: the server reads the dictionaries' compressed data itself.
pkgs+=(zlib1g-dev)
# English-Russian dictionary (Mueller, 46,000 headwords; Russian-English is built from it).
pkgs+=(mueller7-dict)
# German-English and English-German dictionary.
pkgs+=(dict-de-en)
# FreeDict German-English: its usage examples pick the common sense.
pkgs+=(dict-freedict-deu-eng)
# FreeDict English-German, likewise.
pkgs+=(dict-freedict-eng-deu)
# FreeDict English-Russian, a small addition to Mueller.
pkgs+=(dict-freedict-eng-rus)
# FreeDict German-Russian (Russian-German is built from it).
pkgs+=(dict-freedict-deu-rus)
# FreeDict French-Russian (and, reversed, Russian-French).
pkgs+=(dict-freedict-fra-rus)
# FreeDict Italian-Russian (and, reversed, Russian-Italian).
pkgs+=(dict-freedict-ita-rus)
# FreeDict German-French.
pkgs+=(dict-freedict-deu-fra)
# FreeDict French-German.
pkgs+=(dict-freedict-fra-deu)
# FreeDict German-Spanish.
pkgs+=(dict-freedict-deu-spa)
# FreeDict Spanish-German.
pkgs+=(dict-freedict-spa-deu)
# The Russian morphological analyser (rus-ukr.automorf.bin, run with lt-proc).
pkgs+=(apertium-rus-ukr)
# The hunspell library, for German stems.
pkgs+=(libhunspell-dev)
# hunspell's German dictionary.
pkgs+=(hunspell-de-de)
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
