#!/usr/bin/env bash
# Installs what is missing, builds, and starts RDX from the assembled program folder.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target rdx_program

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
Нет графического дисплея: окно программы открыть негде.
Программа собрана в build/rdx/. Запустите ее на виртуальном дисплее:
    xvfb-run -a ./run.sh
или без окна на экране (для проверки):
    QT_QPA_PLATFORM=offscreen ./run.sh
MSG
  exit 1
fi

# The program works in its own folder: the demo database rdx.fdb is made there on the first start.
cd build/rdx
if [ ! -f rdx.fdb ]; then
  echo "Первый запуск: создается демонстрационная база данных build/rdx/rdx.fdb"
  ./rdxctl demo create rdx.fdb --use > demo.json
  echo "Готово. Учреждения, пользователи и их пароли: build/rdx/demo.json"
fi
exec ./rdx "$@"
