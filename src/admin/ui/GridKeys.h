#pragma once
// The keys the administrator's lists take as commands: Enter changes the row,
// Insert adds one, Delete removes it — without Shift, Ctrl or Alt (the keypad's
// Enter counts).

#include <QKeyEvent>

#include <optional>

enum class TGridCommand { Add, Modify, Remove };

inline std::optional<TGridCommand> GridCommandOf(const QKeyEvent* key) {
  if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return std::nullopt;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TGridCommand::Modify;
    case Qt::Key_Insert: return TGridCommand::Add;
    case Qt::Key_Delete: return TGridCommand::Remove;
    default: return std::nullopt;
  }
}
