#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: packages that are already present are left alone, so a second run
# costs one dpkg query.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config
  # the Debian packages (cpack -G DEB: dpkg-shlibdeps) and the check of their menu entry
  dpkg-dev desktop-file-utils
  # Qt 6: engines use QtCore, windows QtWidgets/QtPrintSupport; offscreen and xcb platforms
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # Firebird 3: client library, embedded engine, headers, command-line utilities, server for tests
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  # archives, XML, HTTP
  libzip-dev zlib1g-dev libxml2-dev libcurl4-openssl-dev
  # the exchange server and the HTTP client tests: HTTP(S) library, OpenSSL (and its command for test certificates)
  libcpp-httplib-dev libssl-dev openssl
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # locale sources: tests build a Russian locale to show that no output depends on it
  locales
  # independent .xls reader and writer for test fixtures
  python3 python3-xlrd python3-xlwt
  # Qt's own texts (file and colour dialogs, context menus) in Russian: qtbase_ru
  qt6-translations-l10n
  # fonts with Cyrillic glyphs for windows and printing; a virtual display for run.sh on headless machines
  fonts-dejavu-core fontconfig xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Устанавливаются пакеты: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "Нужны права root для установки пакетов (нет sudo)." >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
# The server package would otherwise ask for a SYSDBA password and start a service;
# tests start their own server process when they need one.
echo "firebird3.0-server shared/firebird/enabled boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
