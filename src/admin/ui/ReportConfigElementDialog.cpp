#include "admin/ui/ReportConfigElementDialog.h"

#include "db/DBManager.h"
#include "util/Utils.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {
constexpr int kReportNameLength = 255;
constexpr int kSetNameLength = 100;
}  // namespace

QStringList ReportKindNames() { return {QStringLiteral("Обычный"), QStringLiteral("С множ строками")}; }

QStringList ReportInstitutionKindNames() {
  return {QStringLiteral("Для любых"), QStringLiteral("Для казенных"), QStringLiteral("Для бюдж/автоном"),
          QStringLiteral("Для бюдж/автоном без типа")};
}

TfrmReportConfigElementDialog::TfrmReportConfigElementDialog(QWidget* parent) : TfrmListElementDialog(parent) {
  setObjectName(QStringLiteral("frmReportConfigElementDialog"));
  edtCatElCode = AddLimitedLine(QStringLiteral("Код"), QStringLiteral("edtCatElCode"), TdmDB::kReportCodeLength,
                                QStringLiteral("Код отчета"));
  edtCatElName = AddLimitedLine(QStringLiteral("Наименование"), QStringLiteral("edtCatElName"), kReportNameLength,
                                QStringLiteral("Наименование"));
  cbCatElType = AddCombo(QStringLiteral("Шаблон отчета"), QStringLiteral("cbCatElType"), ReportKindNames());
  cbCatElSubType =
      AddCombo(QStringLiteral("Для учреждений"), QStringLiteral("cbCatElSubType"), ReportInstitutionKindNames());
  lblRefused = Hint();
  resize(460, 200);
}

void TfrmReportConfigElementDialog::Setup(TKind kind) {
  kind_ = kind;
  const bool report = kind == TKind::Report;
  for (QWidget* field : {static_cast<QWidget*>(edtCatElCode), static_cast<QWidget*>(cbCatElType),
                         static_cast<QWidget*>(cbCatElSubType)})
    SetFieldVisible(field, report);
  if (auto* v = qobject_cast<TRefusingTextValidator*>(const_cast<QValidator*>(edtCatElName->validator())))
    v->SetMaxLength(report ? kReportNameLength : kSetNameLength);
  lblRefused->clear();
}

void TfrmReportConfigElementDialog::MakeCreateDialog(TKind kind) {
  Setup(kind);
  TfrmListElementDialog::MakeCreateDialog();
  setCode_ = QStringLiteral("$");
}

void TfrmReportConfigElementDialog::MakeModifyDialog(TKind kind, qint64 id, const QString& code, const QString& name,
                                                     int type, int subType) {
  Setup(kind);
  SetCaption(false);
  FId = id;
  setCode_ = code;
  // setText bypasses the validator: a stored code stays whole, and OK checks it.
  edtCatElCode->setText(kind == TKind::Report ? code : QString());
  edtCatElName->setText(name);
  cbCatElType->setCurrentIndex(type);
  cbCatElSubType->setCurrentIndex(subType);
  lblRefused->clear();
}

bool TfrmReportConfigElementDialog::Store() {
  const bool report = kind_ == TKind::Report;
  const QString code = report ? edtCatElCode->text() : setCode_;
  const QString name = edtCatElName->text();
  if (report) {
    const QString refused = TdmDB::ReportConfig_CheckCode(code);
    if (!refused.isEmpty()) {
      TUtils::ErrorDialog(refused);
      edtCatElCode->setFocus();
      return false;
    }
  }
  if (name.trimmed().isEmpty()) {
    TUtils::ErrorDialog(QStringLiteral("Не указано наименование элемента справочника!"));
    edtCatElName->setFocus();
    return false;
  }
  const int limit = report ? kReportNameLength : kSetNameLength;
  if (name.size() > limit) {
    TUtils::ErrorDialog(QStringLiteral("Наименование длиннее %1 символов: оно не принято.").arg(limit));
    return false;
  }
  if (report && cbCatElType->currentIndex() < 0) {
    TUtils::ErrorDialog(QStringLiteral("Не указан шаблон отчета!"));
    return false;
  }
  if (report && cbCatElSubType->currentIndex() < 0) {
    TUtils::ErrorDialog(QStringLiteral("Не указан для учреждений!"));
    return false;
  }
  if (!dmDB) return false;
  const QString table = report ? QStringLiteral("REPORTS") : QStringLiteral("REPORTSETS");
  const int type = report ? cbCatElType->currentIndex() : -1;
  const int subType = report ? cbCatElSubType->currentIndex() : -1;
  const qint64 res = FId < 0 ? dmDB->Catalog_Add(table, code, name, QString(), type, subType)
                             : dmDB->Catalog_Mod(table, FId, code, name, QString(), type, subType);
  if (res < 0) {
    ShowStoreFailure();
    return false;
  }
  return true;
}
