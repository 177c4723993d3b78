#include "core/Hooks.h"

#include <cstdio>

TUiHooks& UiHooks() {
  static TUiHooks hooks;
  return hooks;
}

int ShowDialog(TDialogKind kind, const QString& text, const QString& title, int defButton) {
  const TUiHooks& hooks = UiHooks();
  if (hooks.Dialog) return hooks.Dialog(TDialogRequest{kind, text, title, defButton});
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(shown));
  switch (kind) {
    case TDialogKind::Confirmation: return mrCancel;
    case TDialogKind::YesNoCancel:
    case TDialogKind::YesNo: return mrNo;
    default: return mrOk;
  }
}
