#!/usr/bin/env bash
# Installs the Debian packages vx needs, when they are missing. Idempotent: on a ready machine it
# only asks dpkg and returns.
#   install-deps.sh            what running, building and testing need (scripts/run.sh and
#                              scripts/test.sh both call it so)
#   install-deps.sh --runtime  only what running an installed vx needs (a classroom PC that gets
#                              the installed tree); the acceptance test checks that this list
#                              holds every library and plugin the installed program loads
#   install-deps.sh --list-runtime   prints that list, one package a line, and installs nothing
set -euo pipefail

# What running needs.
runtime_packages=(
  libqt6widgets6 libqt6gui6 libqt6core6 libqt6printsupport6
  libqt6svg6                          # the window icon (the SVG icon engine)
  qt6-qpa-plugins                     # the X11 (xcb) platform plugin
  qt6-wayland                         # the Wayland platform plugin
  qt6-translations-l10n               # Qt's own dialogs in Polish
  libsdl2-2.0-0                       # sound
  libfontconfig1 zlib1g libjpeg62-turbo
  fonts-liberation2                   # the program's own fonts
  fonts-dejavu-core
  fonts-vlgothic                      # Japanese pages of the HTML viewer
)
# What building needs besides.
build_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools
  qt6-svg-dev                         # the build renders the interface pictures from SVG
  libsdl2-dev
  libfontconfig-dev                   # the program chooses its own Liberation fonts
  zlib1g-dev libjpeg-dev
  help2man                            # the manual pages, made from the programs' --help
)
# What testing, benchmarks and fuzzing need besides.
test_packages=(
  clang libclang-rt-14-dev            # fuzz targets and sanitizer builds
  clang-format                        # the formatting check of CI
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev                      # comparison peer: SQL differential test and benchmark
  libxtst-dev libxdamage-dev          # the key-to-screen benchmark types through XTest, watches XDamage
  fonts-dejavu-extra
  xvfb xauth
  xdotool                             # the installation's acceptance checks drive the real program
  hunspell hunspell-pl                # Polish dictionary: the word list's tool and the content checks
  hunspell-tools                      # unmunch: every word form the dictionary holds, for the content checks
  man-db                              # the installed manual pages are rendered by the install check
  desktop-file-utils appstream        # the desktop entry and metainfo are validated
)

case "${1:-}" in
  --list-runtime)
    printf '%s\n' "${runtime_packages[@]}"
    exit 0
    ;;
  --runtime) packages=("${runtime_packages[@]}") ;;
  "") packages=("${runtime_packages[@]}" "${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [--runtime | --list-runtime]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
