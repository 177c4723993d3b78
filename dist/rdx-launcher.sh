#!/bin/sh
# /usr/bin/rdx: starts RDX installed from its package.
#
# The program files stay read-only in /opt/rdx; the program keeps its database,
# Export/ and BACKUP/ in its program folder, so it runs with RDX_HOME naming a
# working folder of the user (~/.local/share/rdx) that holds real Export/ and
# BACKUP/ folders and links to the installed UPDATE/ and TEMPLATES/. On the first
# start the demo database is made there. The executable itself is /opt/rdx/rdx,
# never a copy: its own folder decides whether it may update itself.
#
#   rdx [program options]   prepares the working folder and starts the program
#   rdx --prepare           prepares the working folder only and prints its path
#
# Environment: RDX_PROGRAM_FILES the folder of the program files (default
# /opt/rdx); RDX_HOME the working folder (default $XDG_DATA_HOME/rdx, that is
# ~/.local/share/rdx); FIREBIRD_LOCK the lock folder of the embedded database
# engine (default: a private folder of the user).
set -eu

prog=${RDX_PROGRAM_FILES:-/opt/rdx}
if [ -n "${RDX_HOME:-}" ]; then
  work=$RDX_HOME
else
  work=${XDG_DATA_HOME:-${HOME:?}/.local/share}/rdx
fi

prepare_only=0
if [ "${1:-}" = "--prepare" ] && [ $# -eq 1 ]; then
  prepare_only=1
fi

fail() {
  echo "rdx: $*" >&2
  exit 1
}

[ -x "$prog/rdx" ] || fail "программа не найдена: $prog/rdx"

if [ ! -d "$work" ]; then
  mkdir -p "$work" && chmod 700 "$work" || fail "не удалось создать рабочую папку $work"
fi
mkdir -p "$work/Export" "$work/BACKUP" || fail "не удалось создать папки Export и BACKUP в $work"

# The read-only parts of the program folder. A real folder of that name is the
# user's own and stays; a link is ours and follows the installed program.
for name in UPDATE TEMPLATES PRGVERSION; do
  if [ -e "$prog/$name" ]; then
    if [ -L "$work/$name" ] || [ ! -e "$work/$name" ]; then
      ln -sfn "$prog/$name" "$work/$name" || fail "не удалось создать ссылку $work/$name"
    fi
  elif [ -L "$work/$name" ]; then
    rm -f "$work/$name"
  fi
done

# The embedded engine keeps its lock files in a folder every process that opens
# the database must write to; the system-wide one belongs to the firebird group.
if [ -z "${FIREBIRD_LOCK:-}" ]; then
  if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ -w "$XDG_RUNTIME_DIR" ]; then
    FIREBIRD_LOCK=$XDG_RUNTIME_DIR/rdx-firebird
  else
    FIREBIRD_LOCK=$work/.firebird-lock
  fi
  export FIREBIRD_LOCK
fi
mkdir -p "$FIREBIRD_LOCK" || fail "не удалось создать папку блокировок $FIREBIRD_LOCK"

export RDX_HOME="$work"
cd "$work"

# The demo database on the first start: only when nothing names another database
# (the command line -base<path>, or the machine-wide "Base" setting) and never over
# an existing file.
own_base=0
for arg in "$@"; do
  case $arg in -base*) own_base=1 ;; esac
done
if grep -Eqs '^Base=.' /etc/xdg/RDX/RDX.ini; then
  own_base=1
fi

make_demo() {
  # The user's settings are set to the demo only when there are none yet.
  use=--use
  if [ -e "${XDG_CONFIG_HOME:-$HOME/.config}/RDX/RDX.ini" ]; then
    use=
  fi
  echo "Первый запуск: создается демонстрационная база данных $work/rdx.fdb" >&2
  # Started from the menu nobody sees the terminal: the desktop says it instead,
  # when it can (a notification, never waited for).
  if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && command -v notify-send >/dev/null 2>&1; then
    timeout 5 notify-send -a RDX -i rdx "RDX" "Первый запуск: создается демонстрационная база данных. Программа откроется через несколько секунд." \
      >/dev/null 2>&1 &
  fi
  if "$prog/rdxctl" demo create "$work/rdx.fdb" $use > "$work/demo.json.part"; then
    mv -f "$work/demo.json.part" "$work/demo.json"
    echo "Готово. Учреждения, пользователи и их пароли: $work/demo.json" >&2
    return 0
  fi
  rm -f "$work/demo.json.part"
  echo "rdx: демонстрационная база данных не создана" >&2
  return 1
}

status=0
if [ "$own_base" -eq 0 ] && [ ! -e "$work/rdx.fdb" ]; then
  # One launcher at a time makes it (a double click on the menu entry starts two).
  exec 9> "$work/.launcher.lock"
  flock 9
  if [ ! -e "$work/rdx.fdb" ]; then
    make_demo || status=1
  fi
  flock -u 9
  exec 9>&-
fi

if [ "$prepare_only" -eq 1 ]; then
  echo "$work"
  exit $status
fi
# Without a demo the program still starts: its window offers to choose a database.
exec "$prog/rdx" "$@"
