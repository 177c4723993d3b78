#include "util/ui/ButtonRow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

TOkCancelButtons MakeOkCancelButtons(QDialog* dialog, bool okDefault) {
  TOkCancelButtons b;
  b.OK = new QPushButton(QStringLiteral("OK"), dialog);
  b.OK->setObjectName(QStringLiteral("btnOK"));
  if (okDefault) b.OK->setDefault(true);
  b.Cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
  b.Cancel->setObjectName(QStringLiteral("btnCancel"));
  QObject::connect(b.Cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return b;
}

QHBoxLayout* OkCancelRow(const TOkCancelButtons& buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(buttons.OK);
  row->addWidget(buttons.Cancel);
  return row;
}
