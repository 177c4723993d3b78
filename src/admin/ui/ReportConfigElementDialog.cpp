#include "admin/ui/ReportConfigElementDialog.h"

#include "db/DBManager.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kReportNameLength = 255;
constexpr int kSetNameLength = 100;
}  // namespace

QStringList ReportKindNames() { return {QStringLiteral("Обычный"), QStringLiteral("С множ строками")}; }

QStringList ReportInstitutionKindNames() {
  return {QStringLiteral("Для любых"), QStringLiteral("Для казенных"), QStringLiteral("Для бюдж/автоном"),
          QStringLiteral("Для бюдж/автоном без типа")};
}

TRefusingTextValidator::TRefusingTextValidator(int maxLength, const QString& what, QObject* parent)
    : QValidator(parent), maxLength_(maxLength), what_(what) {}

QValidator::State TRefusingTextValidator::validate(QString& input, int& /*pos*/) const {
  for (const QChar c : input)
    if (c.category() == QChar::Other_Control) {
      Q_EMIT Refused(QStringLiteral("%1: переводы строк и другие управляющие символы не принимаются.").arg(what_));
      return Invalid;
    }
  if (input.size() > maxLength_) {
    Q_EMIT Refused(QStringLiteral("%1: не более %2, текст из %3 не принят.")
                     .arg(what_)
                     .arg(TUtils::CountText(maxLength_, QStringLiteral("символа"), QStringLiteral("символов"),
                                            QStringLiteral("символов")))
                     .arg(TUtils::CountText(input.size(), QStringLiteral("символа"), QStringLiteral("символов"),
                                            QStringLiteral("символов"))));
    return Invalid;
  }
  return Acceptable;
}

void LimitLineEdit(QLineEdit* edit, int maxLength, const QString& what, QLabel* hint) {
  // No maxLength of the field itself: Qt would cut a pasted or set text silently.
  edit->setMaxLength(32767);
  auto* validator = new TRefusingTextValidator(maxLength, what, edit);
  edit->setValidator(validator);
  QObject::connect(validator, &TRefusingTextValidator::Refused, hint, [hint](const QString& message) {
    hint->setText(message);
    hint->show();
  });
  QObject::connect(edit, &QLineEdit::textChanged, hint, [hint] { hint->clear(); });
}

TfrmReportConfigElementDialog::TfrmReportConfigElementDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmReportConfigElementDialog"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  lblCatElCode = new QLabel(QStringLiteral("Код"), this);
  edtCatElCode = new QLineEdit(this);
  edtCatElCode->setObjectName(QStringLiteral("edtCatElCode"));
  edtCatElName = new QLineEdit(this);
  edtCatElName->setObjectName(QStringLiteral("edtCatElName"));
  lblCatElType = new QLabel(QStringLiteral("Шаблон отчета"), this);
  cbCatElType = new QComboBox(this);
  cbCatElType->setObjectName(QStringLiteral("cbCatElType"));
  cbCatElType->addItems(ReportKindNames());
  lblCatElSubType = new QLabel(QStringLiteral("Для учреждений"), this);
  cbCatElSubType = new QComboBox(this);
  cbCatElSubType->setObjectName(QStringLiteral("cbCatElSubType"));
  cbCatElSubType->addItems(ReportInstitutionKindNames());
  form->addRow(lblCatElCode, edtCatElCode);
  form->addRow(new QLabel(QStringLiteral("Наименование"), this), edtCatElName);
  form->addRow(lblCatElType, cbCatElType);
  form->addRow(lblCatElSubType, cbCatElSubType);
  layout->addLayout(form);
  lblRefused = new QLabel(this);
  lblRefused->setObjectName(QStringLiteral("lblRefused"));
  lblRefused->setStyleSheet(QStringLiteral("color: #b00000"));
  lblRefused->setWordWrap(true);
  layout->addWidget(lblRefused);
  const TOkCancelButtons buttons = MakeOkCancelButtons(this);
  btnOK = buttons.OK;
  btnCancel = buttons.Cancel;
  layout->addLayout(OkCancelRow(buttons));
  connect(btnOK, &QPushButton::clicked, this, &TfrmReportConfigElementDialog::Accept);
  LimitLineEdit(edtCatElCode, TdmDB::kReportCodeLength, QStringLiteral("Код отчета"), lblRefused);
  LimitLineEdit(edtCatElName, kReportNameLength, QStringLiteral("Наименование"), lblRefused);
  for (QWidget* w : {static_cast<QWidget*>(edtCatElCode), static_cast<QWidget*>(edtCatElName),
                     static_cast<QWidget*>(cbCatElType), static_cast<QWidget*>(cbCatElSubType)})
    w->installEventFilter(this);
  resize(460, 200);
}

void TfrmReportConfigElementDialog::Setup(TKind kind) {
  kind_ = kind;
  const bool report = kind == TKind::Report;
  lblCatElCode->setVisible(report);
  edtCatElCode->setVisible(report);
  lblCatElType->setVisible(report);
  cbCatElType->setVisible(report);
  lblCatElSubType->setVisible(report);
  cbCatElSubType->setVisible(report);
  if (auto* v = qobject_cast<TRefusingTextValidator*>(const_cast<QValidator*>(edtCatElName->validator())))
    v->SetMaxLength(report ? kReportNameLength : kSetNameLength);
  lblRefused->clear();
}

void TfrmReportConfigElementDialog::MakeCreateDialog(TKind kind) {
  Setup(kind);
  setWindowTitle(QStringLiteral("Добавление элемента"));
  id_ = -1;
  setCode_ = QStringLiteral("$");
  edtCatElCode->clear();
  edtCatElName->clear();
  cbCatElType->setCurrentIndex(0);
  cbCatElSubType->setCurrentIndex(0);
  lblRefused->clear();
}

void TfrmReportConfigElementDialog::MakeModifyDialog(TKind kind, qint64 id, const QString& code, const QString& name,
                                                     int type, int subType) {
  Setup(kind);
  setWindowTitle(QStringLiteral("Редактирование элемента"));
  id_ = id;
  setCode_ = code;
  // setText bypasses the validator: a stored code stays whole, and OK checks it.
  edtCatElCode->setText(kind == TKind::Report ? code : QString());
  edtCatElName->setText(name);
  cbCatElType->setCurrentIndex(type);
  cbCatElSubType->setCurrentIndex(subType);
  lblRefused->clear();
}

void TfrmReportConfigElementDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (kind_ == TKind::Report)
    edtCatElCode->setFocus();
  else
    edtCatElName->setFocus();
}

bool TfrmReportConfigElementDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmReportConfigElementDialog::Accept() {
  const bool report = kind_ == TKind::Report;
  const QString code = report ? edtCatElCode->text() : setCode_;
  const QString name = edtCatElName->text();
  if (report) {
    const QString refused = TdmDB::ReportConfig_CheckCode(code);
    if (!refused.isEmpty()) {
      TUtils::ErrorDialog(refused);
      edtCatElCode->setFocus();
      return;
    }
  }
  if (name.trimmed().isEmpty()) {
    TUtils::ErrorDialog(QStringLiteral("Не указано наименование элемента справочника!"));
    edtCatElName->setFocus();
    return;
  }
  const int limit = report ? kReportNameLength : kSetNameLength;
  if (name.size() > limit) {
    TUtils::ErrorDialog(QStringLiteral("Наименование длиннее %1 символов: оно не принято.").arg(limit));
    return;
  }
  if (report && cbCatElType->currentIndex() < 0) {
    TUtils::ErrorDialog(QStringLiteral("Не указан шаблон отчета!"));
    return;
  }
  if (report && cbCatElSubType->currentIndex() < 0) {
    TUtils::ErrorDialog(QStringLiteral("Не указан для учреждений!"));
    return;
  }
  if (!dmDB) return;
  const QString table = report ? QStringLiteral("REPORTS") : QStringLiteral("REPORTSETS");
  const int type = report ? cbCatElType->currentIndex() : -1;
  const int subType = report ? cbCatElSubType->currentIndex() : -1;
  const qint64 res = id_ < 0 ? dmDB->Catalog_Add(table, code, name, QString(), type, subType)
                             : dmDB->Catalog_Mod(table, id_, code, name, QString(), type, subType);
  if (res < 0) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    return;
  }
  accept();
}
