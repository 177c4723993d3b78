#include "exchange/ui/Logi.h"

#include <QColor>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

TfrmLogi::TfrmLogi(const QStringList& lines, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmLogi"));
  setWindowTitle(QStringLiteral("Информация"));
  auto* root = new QVBoxLayout(this);
  RLogi = new QTextEdit(this);
  RLogi->setObjectName(QStringLiteral("RLogi"));
  RLogi->setReadOnly(true);  // the standard context menu then offers copy and select all only
  RLogi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RLogi->setLineWrapMode(QTextEdit::WidgetWidth);
  QTextCursor cursor(RLogi->document());
  for (int i = 0; i < lines.size(); ++i) {
    QTextCharFormat format;
    format.setForeground(LineColor(lines[i]));
    if (i > 0) cursor.insertBlock();
    cursor.insertText(QString(lines[i]).replace(QLatin1Char('\r'), QLatin1Char(' ')), format);
  }
  root->addWidget(RLogi, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  buttons->addWidget(btnOk);
  buttons->addStretch(1);
  root->addLayout(buttons);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  resize(640, 400);
}

QColor TfrmLogi::LineColor(const QString& line) {
  if (line.contains(QStringLiteral("Ошибка"))) return QColor(Qt::red);
  if (line.contains(QStringLiteral("Успешно"))) return QColor(0, 128, 0);
  return QColor(Qt::black);
}
