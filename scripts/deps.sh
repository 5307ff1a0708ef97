#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when they are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite libgl-dev
  libhidapi-dev libudev-dev sqlite3 libsqlite3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-noto-cjk fonts-wqy-microhei poppler-utils xvfb xauth locales
  qt6-translations-l10n
  xdotool x11vnc scrot
  postgresql postgresql-client libqt6sql6-psql libpq-dev
  python3-markdown
)
# The package and its install check (scripts/package.sh, scripts/package-check.sh) need a few more.
if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev file lintian debootstrap desktop-file-utils systemd)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the tests that prove numbers keep their "." everywhere (they fail
# without it). localedef adds it to the archive and leaves the others alone: locale-gen does nothing
# without a line in /etc/locale.gen and throws away an archive it did not make (locales-all's).
has_decimal_comma_locale() { locale -a 2>/dev/null | grep -ix 'de_DE\.utf-\?8' >/dev/null; }
if ! has_decimal_comma_locale; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen || true
  elif ! grep -qs '^de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null || true
  fi
  $sudo localedef -i de_DE -c -f UTF-8 -A /usr/share/locale/locale.alias de_DE.UTF-8 || true
  if ! has_decimal_comma_locale; then
    echo "scripts/deps.sh: could not make the locale de_DE.UTF-8; the number-format tests will fail" >&2
  fi
fi
