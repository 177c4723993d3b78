#!/usr/bin/env bash
# Installs what is missing, builds everything (program, tests, benchmarks, the Debian packages) and runs all tests:
# the database tests run twice, on the embedded engine and on a Firebird server started here.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
# The Debian packages rdx and rdx-server (build/*.deb), which the packaging tests unpack.
(cd build && cpack -G DEB >/dev/null)

server_dir="$root/build/fbserver"
if ! env_lines=$(./tools/test-fbserver.sh start "$server_dir"); then
  cat >&2 <<'MSG'

********************************************************************
*  The Firebird server for the tests could not be started.         *
*  The database tests on the server will fail.                     *
********************************************************************

MSG
else
  eval "$env_lines"
  trap '"$root/tools/test-fbserver.sh" stop "$server_dir"' EXIT
fi

cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 "$@"
