#include "report/ui/ReportPane.h"

#include "consolidation/TotalControl.h"  // OrgTypeName
#include "report/ui/GridXls.h"
#include "xls/ui/GridView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

TReportPane::TReportPane(const QString& name, const QStringList& accounts, QWidget* parent) : QWidget(parent) {
  auto* body = new QHBoxLayout(this);
  body->setContentsMargins(0, 0, 0, 0);
  ReportSelectorBox = new QGroupBox(this);
  ReportSelectorBox->setObjectName(QStringLiteral("gb%1ReportSelector").arg(name));
  ReportSelectorBox->setFixedWidth(137);
  auto* left = new QVBoxLayout(ReportSelectorBox);
  left->setContentsMargins(2, 2, 2, 2);
  ReportSelector = new QListWidget(ReportSelectorBox);
  ReportSelector->setObjectName(QStringLiteral("lb%1ReportSelector").arg(name));
  ReportSelector->setWordWrap(true);
  left->addWidget(ReportSelector);
  body->addWidget(ReportSelectorBox);

  ReportBox = new QGroupBox(this);
  ReportBox->setObjectName(QStringLiteral("gb%1").arg(name));
  auto* right = new QVBoxLayout(ReportBox);
  right->setContentsMargins(2, 2, 2, 2);
  const TReportParamsPanel params = CreateReportParamsPanel(ReportBox, accounts);
  Params = params.Panel;
  LblOrgType = params.LblOrgType;
  OrgType = params.OrgType;
  LblFin = params.LblFin;
  Fin = params.Fin;
  LblAccount = params.LblAccount;
  Account = params.Account;
  right->addWidget(Params);
  GridError = new QLabel(ReportBox);
  GridError->setObjectName(QStringLiteral("lbl%1GridError").arg(name));
  GridError->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
  GridError->hide();
  right->addWidget(GridError);
  ReadOnly = new QLabel(ReportBox);
  ReadOnly->setObjectName(QStringLiteral("lbl%1ReadOnly").arg(name));
  ReadOnly->setStyleSheet(
      QStringLiteral("background-color: #fff4c0; color: #604000; font-weight: bold; padding: 3px 6px; border: 1px solid #d0b060;"));
  ReadOnly->setWordWrap(true);
  ReadOnly->hide();
  right->addWidget(ReadOnly);
  Grid = new TGridView(ReportBox);
  Grid->setObjectName(QStringLiteral("asg%1ReportEditor").arg(name));
  Grid->hide();
  right->addWidget(Grid, 1);
  body->addWidget(ReportBox, 1);
  Params->hide();

  connect(ReportSelector, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!filling_) Q_EMIT ReportChosen(row);
  });
  const auto choice = [this] {
    if (!filling_) Q_EMIT ChoiceChanged();
  };
  connect(Fin, &QComboBox::currentIndexChanged, this, choice);
  connect(OrgType, &QComboBox::currentIndexChanged, this, choice);
  connect(Account, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_) Q_EMIT AccountChosen(index);
  });
}

QString TReportPane::FormTitle(const QString& code, const QString& name) {
  const QString c = code.trimmed();
  return c.isEmpty() || name.startsWith(c) ? name : c + QLatin1Char(' ') + name;
}

int TReportPane::SetReports(const QStringList& names, int current) {
  const QScopedValueRollback<bool> quiet(filling_, true);
  ReportSelector->clear();
  ReportSelector->addItems(names);
  for (int i = 0; i < ReportSelector->count(); ++i) ReportSelector->item(i)->setToolTip(names[i]);
  if (current < 0 || current >= ReportSelector->count()) current = 0;
  ReportSelector->setCurrentRow(current);
  return current;
}

void TReportPane::SelectReport(int row) {
  const QScopedValueRollback<bool> quiet(filling_, true);
  ReportSelector->setCurrentRow(row);
}

void TReportPane::SetChoices(QList<int> orgTypes, int orgType, const QStringList& sheetNames, int sheet) {
  const QScopedValueRollback<bool> quiet(filling_, true);
  OrgType->clear();
  if (orgTypes.size() >= 2) orgTypes << 0;
  for (int t : orgTypes) OrgType->addItem(OrgTypeName(t), t);
  int typeIndex = 0;
  for (int i = 0; i < OrgType->count(); ++i)
    if (OrgType->itemData(i).toInt() == orgType) typeIndex = i;
  OrgType->setCurrentIndex(typeIndex);
  Fin->clear();
  Fin->addItems(FinChoices(sheetNames));
  Fin->setCurrentIndex(sheet >= 0 && sheet < Fin->count() ? sheet : 0);
}

void TReportPane::SetAccount(int index) {
  const QScopedValueRollback<bool> quiet(filling_, true);
  Account->setCurrentIndex(index);
}

void TReportPane::ShowChoice(int orgType, int sheet) {
  const QScopedValueRollback<bool> quiet(filling_, true);
  for (int i = 0; i < OrgType->count(); ++i)
    if (OrgType->itemData(i).toInt() == orgType) OrgType->setCurrentIndex(i);
  if (sheet < Fin->count()) Fin->setCurrentIndex(sheet);
}

void TReportPane::ShowParams(bool accountFilter) {
  const bool fins = Fin->count() > 0, types = OrgType->count() > 1;
  Params->setVisible(fins || types || accountFilter);
  LblOrgType->setVisible(types);
  OrgType->setVisible(types);
  LblFin->setVisible(fins);
  Fin->setVisible(fins);
  LblAccount->setVisible(accountFilter);
  Account->setVisible(accountFilter);
}

int TReportPane::ChosenOrgType(int fallback) const {
  if (OrgType->count() > 0 && OrgType->currentIndex() >= 0) return OrgType->currentData().toInt();
  return fallback;
}

void TReportPane::ShowError(const QString& text) {
  GridError->setText(text);
  GridError->show();
}

void TReportPane::ShowReadOnly(const QString& text) {
  ReadOnly->setText(text);
  ReadOnly->setVisible(!text.isEmpty());
}

void TReportPane::Redraw(bool opened) {
  Grid->Reload();
  // A freshly drawn form starts from its top left corner; the cursor then scrolls only when it must.
  Grid->scrollToTop();
  Grid->horizontalScrollBar()->setValue(0);
  Grid->setVisible(opened);
}
