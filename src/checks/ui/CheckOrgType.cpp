#include "checks/ui/CheckOrgType.h"

#include "db/OrgTypes.h"
#include "util/ui/ButtonRow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmCheckOrgType::TfrmCheckOrgType(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCheckOrgType"));
  setWindowTitle(QStringLiteral("Параметры контроля"));
  auto* layout = new QVBoxLayout(this);
  lblInfo = new QLabel(
      QStringLiteral("Если в наборе отчетов содержатся отчеты разных типов учреждений, выберите необходимый тип учреждения!"),
      this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblInfo->setWordWrap(true);
  layout->addWidget(lblInfo);
  auto* group = new QButtonGroup(this);
  const auto radio = [&](const char* name, const char* caption) {
    auto* r = new QRadioButton(QString::fromUtf8(caption), this);
    r->setObjectName(QLatin1String(name));
    r->setEnabled(false);  // until the run offers the types present
    group->addButton(r);
    layout->addWidget(r);
    return r;
  };
  rbOrgType1 = radio("rbOrgType1", kOrgTypes[1].Plural);
  rbOrgType2 = radio("rbOrgType2", kOrgTypes[2].Plural);
  rbOrgType3 = radio("rbOrgType3", kOrgTypes[3].Plural);
  const auto check = [&](const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), this);
    c->setObjectName(QLatin1String(name));
    layout->addWidget(c);
    return c;
  };
  edYearStart = check("edYearStart", "Контроль показателей на начало года");
  edYearEnd = check("edYearEnd", "Контроль показателей на конец предыдущего года");
  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  layout->addLayout(OkCancelRow(okCancel));
  connect(btnOK, &QPushButton::clicked, this, &TfrmCheckOrgType::accept);
}

void TfrmCheckOrgType::SetTypesPresent(const QString& types) {
  QRadioButton* first = nullptr;
  for (QRadioButton* r : {rbOrgType1, rbOrgType2, rbOrgType3}) {
    r->setEnabled(types.contains(r->objectName().back()));  // the type is the last character of the name
    if (r->isEnabled() && !first) first = r;
  }
  if (first) first->setChecked(true);
}

TCheckOptions TfrmCheckOrgType::Options() const {
  TCheckOptions o;
  o.OrgType = OrgType;
  o.YearStart = edYearStart->isChecked();
  o.YearEnd = edYearEnd->isChecked();
  return o;
}

void TfrmCheckOrgType::accept() {
  OrgType = rbOrgType1->isChecked() ? 1 : rbOrgType2->isChecked() ? 2 : rbOrgType3->isChecked() ? 3 : 0;
  QDialog::accept();
}

std::optional<TCheckOptions> AskCheckOptions(const QString& typesPresent, QWidget* parent) {
  TfrmCheckOrgType dialog(parent);
  dialog.SetTypesPresent(typesPresent);
  if (dialog.exec() != QDialog::Accepted || dialog.OrgType == 0) return std::nullopt;
  return dialog.Options();
}
