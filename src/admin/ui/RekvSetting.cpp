#include "admin/ui/RekvSetting.h"

#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "report/ui/NoDropDownBox.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Accepts a text only as a whole: every character and the length are checked
// on each change, typed or pasted, so a paste is never cut to fit. The reason of
// the last refusal is kept for the window to show.
class TRekvValidator : public QValidator {
 public:
  TRekvValidator(const TRekvField& field, QObject* parent) : QValidator(parent), field_(field) {}
  State validate(QString& input, int&) const override {
    LastError = RekvFieldError(field_, input);
    return LastError.isEmpty() ? Acceptable : Invalid;
  }
  mutable QString LastError;

 private:
  const TRekvField& field_;
};

// The labels of the fields, in the order of RekvFields(): the heading of a group
// of fields (empty: none) and the field's own label.
struct TRekvLabel {
  const char* Group;
  const char* Label;
};
constexpr TRekvLabel kLabels[] = {
    {"", "ОКПО:"},
    {"", "ОКТМО:"},
    {"", "ИНН:"},
    {"", "КПП:"},
    {"", "Код налогового органа:"},
    {"", "ОКВЭД:"},
    {"", "Учредитель:"},
    {"", "Орган, исполняющий обязанности учредителя:"},
    {"", "ОКПО:"},
    {"", "Глава по БК:"},
    {"", "ИНН:"},
    {"Руководитель:", "должность"},
    {"Руководитель:", "ФИО (полное)"},
    {"Главный бухгалтер: ", "ФИО (полное)"},
    {"Исполнитель:", "должность"},
    {"Исполнитель:", "ФИО (полное)"},
    {"Исполнитель:", "телефон"},
    {"Руководитель финансово-экономической службы: ", "ФИО (полное)"},
};

QString PeriodText(const QDate& period) { return period.toString(QStringLiteral("MM.yyyy")); }

}  // namespace

TfrmRekvSetting::TfrmRekvSetting(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmRekvSetting"));
  setWindowTitle(QStringLiteral("Реквизиты учреждения"));
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Учреждение"), this));
  cbDefaultOrganization = new TNoDropDownBox(this);
  cbDefaultOrganization->setObjectName(QStringLiteral("cbDefaultOrganization"));
  cbDefaultOrganization->setEditable(false);
  cbDefaultOrganization->setMinimumWidth(420);
  top->addWidget(cbDefaultOrganization, 1);
  root->addLayout(top);

  auto* form = new QFormLayout;
  root->addLayout(form);
  const QList<TRekvField>& all = RekvFields();
  static_assert(std::size(kLabels) == 18);
  QString group;
  for (qsizetype i = 0; i < all.size(); ++i) {
    const TRekvField& f = all[i];
    const QString heading = QString::fromUtf8(kLabels[i].Group);
    if (!heading.isEmpty() && heading != group) {
      auto* h = new QLabel(heading, this);
      QFont bold = h->font();
      bold.setBold(true);
      h->setFont(bold);
      form->addRow(h);
    }
    group = heading;
    auto* edit = new QLineEdit(this);
    edit->setObjectName(f.Field);
    // No maxLength: Qt would cut a pasted or stored text to it without a word.
    // The validator refuses a text that is too long as a whole instead.
    auto* validator = new TRekvValidator(f, edit);
    edit->setValidator(validator);
    connect(edit, &QLineEdit::inputRejected, this, [this, validator] { Refused(validator->LastError); });
    connect(edit, &QLineEdit::textEdited, this, [this] { lblMessage->clear(); });
    form->addRow(QString::fromUtf8(kLabels[i].Label), edit);
    fields_.append({&f, edit});
  }

  lblMessage = new QLabel(this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setWordWrap(true);
  lblMessage->setStyleSheet(QStringLiteral("color: #b00000"));
  root->addWidget(lblMessage);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  btnApply = new QPushButton(QStringLiteral("Применить"), this);
  btnApply->setObjectName(QStringLiteral("btnApply"));
  btnApply->setAutoDefault(false);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnApply);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (SaveRekv()) accept();
  });
  connect(btnApply, &QPushButton::clicked, this, [this] { SaveRekv(); });
  connect(cbDefaultOrganization, &QComboBox::currentIndexChanged, this, &TfrmRekvSetting::OrganizationChanged);
  connect(cbDefaultOrganization, &TNoDropDownBox::DropDown, this, &TfrmRekvSetting::ChooseOrganization);

  ShowInstitutions();
}

QString TfrmRekvSetting::Condition() const {
  if (Session && !Session->NoLoginAsUchr && Session->User.size() == 16)
    return TdmDB::Organizations_WhereLevel(Session->User, true);
  return QStringLiteral("1=1");
}

void TfrmRekvSetting::SelectQuietly(int index) {
  const QSignalBlocker block(cbDefaultOrganization);
  cbDefaultOrganization->setCurrentIndex(index);
}

void TfrmRekvSetting::ShowInstitutions() {
  TDataRows orgs;
  const bool read = dmDB && dmDB->Organizations_GetAll(Condition(), false, &orgs);
  OrganizationsList.Load(orgs);
  {
    const QSignalBlocker block(cbDefaultOrganization);
    cbDefaultOrganization->clear();
    for (const TOrganizationEntity& o : OrganizationsList.List()) cbDefaultOrganization->addItem(o.OrgName);
  }
  int index = -1;
  QString reason;
  if (!read)
    reason = QStringLiteral("Не удалось прочитать список учреждений: %1").arg(dmDB ? dmDB->GetLastError() : QString());
  else if (OrganizationsList.List().isEmpty())
    reason = QStringLiteral("Нет ни одного учреждения, реквизиты которого можно изменить.");
  else if (!Session || Session->OrganizationId < 0)
    index = 0;
  else if ((index = int(OrganizationsList.GetItemIndexById(Session->OrganizationId))) < 0)
    reason = QStringLiteral("Учреждение сеанса не входит в список учреждений, реквизиты которых можно изменить. "
                            "Выберите учреждение.");
  SelectQuietly(index);
  FOrganizationId = index >= 0 ? OrganizationsList.List()[index].Id : -1;
  LoadRekv();
  if (FOrganizationId < 0) SetEditable(false, reason);
}

void TfrmRekvSetting::SetEditable(bool editable, const QString& reason) {
  for (const auto& [field, edit] : fields_) edit->setEnabled(editable);
  btnApply->setEnabled(editable);
  lblMessage->setText(reason);
}

void TfrmRekvSetting::LoadRekv() {
  FRekv = TRekvArray{};
  bool ok = true;
  if (FOrganizationId >= 0) ok = dmDB && dmDB->OrgRekv_GetRekv(FOrganizationId, FRekv);
  if (!ok) FRekv = TRekvArray{};
  for (const auto& [field, edit] : fields_) edit->setText(FRekv[size_t(field->Rekv)].toString());
  if (!ok) {
    // Storing over requisites that could not be read would replace them unseen.
    FOrganizationId = -1;
    SetEditable(false, QStringLiteral("Не удалось прочитать реквизиты учреждения: %1").arg(dmDB ? dmDB->GetLastError() : QString()));
  } else {
    SetEditable(FOrganizationId >= 0, QString());
  }
}

TRekvArray TfrmRekvSetting::FieldsToRekv() const {
  TRekvArray rekv = FRekv;
  for (const auto& [field, edit] : fields_) rekv[size_t(field->Rekv)] = edit->text();
  return rekv;
}

bool TfrmRekvSetting::Modified() const {
  if (FOrganizationId < 0) return false;
  for (const auto& [field, edit] : fields_)
    if (edit->text() != FRekv[size_t(field->Rekv)].toString()) return true;
  return false;
}

bool TfrmRekvSetting::SaveRekv() {
  // Nothing is ever stored without an institution (no list, or none chosen).
  if (FOrganizationId < 0 || !Modified() || !dmDB) return true;
  // A stored text is never refused as it stands; what was changed is checked.
  for (const auto& [field, edit] : fields_) {
    if (edit->text() == FRekv[size_t(field->Rekv)].toString()) continue;
    const QString error = RekvFieldError(*field, edit->text());
    if (!error.isEmpty()) {
      edit->setFocus();
      TUtils::ErrorDialog(error);
      return false;
    }
  }
  const TRekvArray rekv = FieldsToRekv();
  if (!dmDB->OrgRekv_Syn(FOrganizationId, rekv)) {
    TUtils::ErrorDialog(QStringLiteral("Реквизиты учреждения не сохранены: %1").arg(dmDB->GetLastError()));
    return false;
  }
  FRekv = rekv;
  if (!TUtils::ConfirmationDialog(QStringLiteral("Обновить реквизиты внутри всех отчетов текущего периода?"), 1))
    return true;
  const QDate period = Session ? Session->PeriodOrInvalid() : QDate();
  if (!period.isValid()) {
    TUtils::ErrorDialog(QStringLiteral("Реквизиты учреждения сохранены, но отчеты не обновлены: не задан отчетный период."));
    return true;
  }
  qint64 updated = 0, kept = 0;
  if (!dmDB->FormHeaders_SetRekvUnaccepted(FOrganizationId, period, rekv, &updated, &kept)) {
    TUtils::ErrorDialog(QStringLiteral("Реквизиты учреждения сохранены, но в отчетах за %1 не обновлены: %2")
                            .arg(PeriodText(period), dmDB->GetLastError()));
    return true;
  }
  TUtils::InformationDialog(QStringLiteral("Реквизиты обновлены в отчетах за %1: %2. Принятые отчеты оставлены без изменений: %3.")
                                .arg(PeriodText(period))
                                .arg(updated)
                                .arg(kept));
  return true;
}

void TfrmRekvSetting::OrganizationChanged(int index) {
  const int previous = int(OrganizationsList.GetItemIndexById(FOrganizationId));
  if (index == previous && FOrganizationId >= 0) return;
  if (Modified()) {
    // The question is asked over the institution the edit belongs to.
    SelectQuietly(previous);
    if (TUtils::ConfirmationDialog(QStringLiteral("Реквизиты учреждения не сохранены. Сохранить?"), 1) && !SaveRekv())
      return;  // not stored: the edit stays, and so does the institution
    SelectQuietly(index);
  }
  FOrganizationId = index >= 0 && index < OrganizationsList.List().size() ? OrganizationsList.List()[index].Id : -1;
  LoadRekv();
}

void TfrmRekvSetting::ChooseOrganization() {
  if (cbDefaultOrganization->count() <= 1 || !dmDB) return;
  dmDB->LinkData(QStringLiteral("Alter1"));
  TDataSource* source = dmDB->Organizations_GetAll(Condition() + kFilterPlaceholder);
  TfrmSelectionDialog& d = SharedSelectionDialog();
  d.InitSelection(source, {QStringLiteral("ID"), QStringLiteral("ORGCODE"), QStringLiteral("ORGNAME"), QStringLiteral("ORGINN")},
                  {QString(), QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("ИНН")}, {}, {},
                  QStringLiteral("Выбор организации"));
  d.ApplyWhere(0, QString());
  d.SelectionGrid()->View->setColumnWidth(1, 90);
  d.SelectionGrid()->View->setColumnWidth(3, 90);
  if (FOrganizationId < 0 || !source->DataSet->Locate(QStringLiteral("ID"), FOrganizationId)) source->DataSet->First();
  const bool chosen = d.exec() == QDialog::Accepted;
  const qint64 id = chosen ? d.SelectedValue(QStringLiteral("ID")).toLongLong() : -1;
  dmDB->LinkData(QStringLiteral("Main"));
  if (!chosen) return;
  const int index = int(OrganizationsList.GetItemIndexById(id));
  if (index < 0) return;
  if (index == cbDefaultOrganization->currentIndex())
    OrganizationChanged(index);  // no change signal, but a chosen institution outside the session's is loaded
  else
    cbDefaultOrganization->setCurrentIndex(index);
}

void TfrmRekvSetting::Refused(const QString& text) {
  QApplication::beep();
  lblMessage->setText(text);
}

void TfrmRekvSetting::keyPressEvent(QKeyEvent* e) {
  // Enter moves to the next control; on a button it presses it.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    QWidget* focus = focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QComboBox*>(focus)) {
      focusNextChild();
      return;
    }
  }
  QDialog::keyPressEvent(e);
}
