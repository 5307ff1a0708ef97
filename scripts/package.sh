#!/usr/bin/env bash
# Builds the Debian package of quarnel with CMake's packager:
#   scripts/package.sh [--build DIR] [--version V]
# DIR is a build folder (default: build; configured without tests when it does not exist yet). V gives
# the package another version than the project's (the install check builds an upgrade this way).
# Prints the path of the .deb on its last line. docs/packaging.md says more.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
version=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift ;;
    --version) version="$2"; shift ;;
    *) echo "usage: scripts/package.sh [--build DIR] [--version V]" >&2; exit 2 ;;
    esac
    shift
done

for tool in dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "package: $tool is missing (scripts/deps.sh --package installs it)" >&2; exit 1; }
done
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DQUARNEL_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" >/dev/null
out=$(cd "$build" && QUARNEL_PACKAGE_VERSION="$version" cpack -G DEB 2>&1) || { echo "$out" >&2; exit 1; }
deb=$(printf '%s\n' "$out" | sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || { echo "$out" >&2; echo "package: cpack made no .deb" >&2; exit 1; }
echo "$deb"
