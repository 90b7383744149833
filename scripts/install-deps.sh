#!/usr/bin/env bash
# Installs, from Debian's archive, everything the builds and tests need.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  libgtest-dev:i386 libbenchmark-dev:i386 libc6-dbg:i386
  valgrind time zlib1g-dev:i386 libpng-dev:i386 libz-mingw-w64-dev dpkg-dev
  netpbm imagemagick graphicsmagick python3-pil parallel
  llvm pkgconf groff-base strace nlohmann-json3-dev pngcheck
  clang-tools-14 lld clang-format-14
)

# Debian packages no libpng for MinGW: the Win32 build links a static
# libpng16.a built here from Debian's own libpng1.6 source package.
mingw_png=/usr/local/i686-w64-mingw32

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ] && [ -f "$mingw_png/lib/libpng16.a" ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: missing Debian packages: ${missing[*]}" >&2
  [ -f "$mingw_png/lib/libpng16.a" ] || echo "install-deps.sh: missing $mingw_png/lib/libpng16.a" >&2
  echo "install-deps.sh: install them as root (bash scripts/install-deps.sh), then run this again" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "${#missing[@]}" -ne 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$mingw_png/lib/libpng16.a" ]; then
  # apt-get source needs the archive's source lists: the binary packages'
  # archives (the security updates' too), as deb-src.
  sources=/etc/apt/sources.list.d/sunras-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$sources"
    else
      printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
        'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' 'Types: deb-src' \
        'URIs: http://deb.debian.org/debian-security' 'Suites: bookworm-security' 'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' >"$sources"
    fi
  fi
  apt-get update -q
  work=$(mktemp -d)
  (
    cd "$work"
    apt-get source -q libpng1.6
    cd libpng1.6-*/
    cp scripts/pnglibconf.h.prebuilt pnglibconf.h
    objects=()
    for c in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite \
      pngwtran pngwutil; do
      i686-w64-mingw32-gcc -O2 -I. -c "$c.c" -o "$c.o"
      objects+=("$c.o")
    done
    i686-w64-mingw32-ar rcs libpng16.a "${objects[@]}"
    mkdir -p "$mingw_png/include" "$mingw_png/lib"
    cp png.h pngconf.h pnglibconf.h "$mingw_png/include/"
    cp libpng16.a "$mingw_png/lib/"
  )
  rm -rf "$work"
fi
