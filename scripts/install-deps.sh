#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing kelpot need, only those missing.
# Usage: scripts/install-deps.sh [build|test|fuzz]
set -euo pipefail
what=${1:-build}

# Building: compiler, CMake/Ninja, the compression libraries pkunzip links statically,
# libpng for display snapshots, libsixel for the graphics screen in sixel terminals, and
# the console font the PC font is generated from.
pkgs=(g++ cmake ninja-build pkg-config python3
      zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libpng-dev libsixel-dev
      console-setup-linux)
# The bundled extractors of LHA/LZH, RAR and 7z archives read them with libarchive.
pkgs+=(libarchive-dev)
if [ "$what" = test ] || [ "$what" = fuzz ]; then
  # Testing: GoogleTest, libvterm (a terminal emulator that reads our screen back in the
  # end-to-end tests), tmux (a real terminal with a scrollback to read back), real archivers
  # that make test archives and serve as oracles, and a real image-capable terminal for the
  # graphics screen: xterm as a VT340 on a virtual X display, its fixed fonts and a
  # TrueType face, xwininfo to find its window's size, and ImageMagick to read it back.
  pkgs+=(libgtest-dev googletest libvterm-dev tmux zip unzip 7zip
         xvfb xterm xfonts-base fonts-dejavu-core x11-utils imagemagick)
  # The other archive formats: Debian's arj and jlha-utils make ARJ and LHA test archives,
  # libarchive's bsdtar is the oracle for RAR (Debian's 7-Zip has no RAR codec).
  pkgs+=(arj jlha-utils libarchive-tools)
  # The package tests: dpkg-shlibdeps for cpack's Depends, man and groff to render the man
  # pages as man-db and lintian do, python3-debian to read the copyright file as Debian's
  # tools do.
  pkgs+=(dpkg-dev man-db groff-base python3-debian)
  # The test that every C++ file is formatted by the tree's .clang-format, and the test that
  # keeps the house's rules (clang-tidy, and clang-query of clang-tools for what no check of
  # clang-tidy's looks at).
  pkgs+=(clang-format clang-tidy clang-tools)
fi
if [ "$what" = fuzz ]; then
  pkgs+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Not root and no sudo here: as root, run" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}" </dev/null
