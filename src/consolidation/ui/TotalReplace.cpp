#include "consolidation/ui/TotalReplace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmTotalReplace::TfrmTotalReplace(const QString& organization, const QList<TOwnReport>& reports, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmTotalReplace"));
  setWindowTitle(QStringLiteral("Вопрос"));
  auto* root = new QVBoxLayout(this);
  lblQuestion = new QLabel(
      QStringLiteral("У учреждения «%1» есть собственные отчеты, составленные не сводом (введенные, загруженные или "
                     "сохраненные прежней версией программы). Свод их заменит:")
          .arg(organization),
      this);
  lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
  lblQuestion->setWordWrap(true);
  root->addWidget(lblQuestion);
  lbReports = new QListWidget(this);
  lbReports->setObjectName(QStringLiteral("lbReports"));
  for (const TOwnReport& r : reports)
    lbReports->addItem(QStringLiteral("%1 %2 (%3)").arg(r.Code, r.Name, r.Pairs.join(QStringLiteral("; "))));
  root->addWidget(lbReports, 1);
  auto* note = new QLabel(QStringLiteral("«Оставить» — эти отчеты остаются как есть, их свод не сохраняется."), this);
  note->setWordWrap(true);
  root->addWidget(note);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnReplace = new QPushButton(QStringLiteral("Заменить"), this);
  btnReplace->setObjectName(QStringLiteral("btnReplace"));
  btnReplace->setAutoDefault(false);
  btnKeep = new QPushButton(QStringLiteral("Оставить"), this);
  btnKeep->setObjectName(QStringLiteral("btnKeep"));
  btnKeep->setDefault(true);
  buttons->addWidget(btnReplace);
  buttons->addWidget(btnKeep);
  root->addLayout(buttons);
  connect(btnReplace, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnKeep, &QPushButton::clicked, this, &QDialog::reject);
  resize(560, 300);
  btnKeep->setFocus();
}

bool TfrmTotalReplace::AskReplace(const QString& organization, const QList<TOwnReport>& reports, QWidget* parent) {
  TfrmTotalReplace d(organization, reports, parent);
  return d.exec() == QDialog::Accepted;
}
