/*
 * Builds the tool bar and grid the admin lists share, a generic list window over rows a subclass
 * loads, and a base element dialog with a form, OK and Cancel, and length checks. AddListParts
 * wires the buttons, the search box's Enter and grid double clicks to the given commands, and
 * makes the owner the grid's event filter so it can route Enter, Insert and Delete through
 * RunGridCommand. TfrmListBase keeps the rows in FRows, rebuilds its model from FColumns on each
 * Reload, and reloads after AddElement, ModifyElement or DeleteElement returns true.
 * TfrmListElementDialog collects its fields in FFields and accepts only when Store succeeds;
 * TRefusingTextValidator, LimitLineEdit and LengthsFit refuse too long or multi-line input instead
 * of cutting it.
 */
#include "admin/ui/ListDialogBase.h"
#include "admin/ui/GridKeys.h"

#include "db/DBManager.h"
#include "db/DataSet.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A tool button that runs `run` on click.
QPushButton* ToolButton(QWidget* parent, const QString& text, const char* name, const std::function<void()>& run) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  // Not auto-default, so Enter in the dialog does not press a tool button.
  b->setAutoDefault(false);
  // The window is the connection's context, so the command is dropped together with the window.
  QObject::connect(b, &QPushButton::clicked, parent, run);
  return b;
}

}  // namespace

TListParts AddListParts(QDialog* owner, QBoxLayout* layout, const QString& gridName, QAbstractItemModel* model,
                        const TListCommands& commands) {
  auto* bar = new QHBoxLayout;
  bar->addWidget(ToolButton(owner, QStringLiteral("Добавить"), "btnAdd", commands.Add));
  bar->addWidget(ToolButton(owner, QStringLiteral("Удалить"), "btnDelete", commands.Remove));
  bar->addWidget(ToolButton(owner, QStringLiteral("Изменить"), "btnModify", commands.Modify));
  TListParts parts;
  parts.Search = new QLineEdit(owner);
  parts.Search->setObjectName(QStringLiteral("edtSearch"));
  // The search text is capped at 255 characters.
  parts.Search->setMaxLength(255);
  // The key itself goes on to the window, which has no default button to press.
  QObject::connect(parts.Search, &QLineEdit::returnPressed, owner, commands.Find);
  bar->addWidget(parts.Search, 1);
  bar->addWidget(ToolButton(owner, QStringLiteral("Найти"), "btnFind", commands.Find));
  bar->addWidget(ToolButton(owner, QStringLiteral("Закрыть"), "btnClose", commands.Close));
  layout->addLayout(bar);

  parts.Grid = new QTableView(owner);
  parts.Grid->setObjectName(gridName);
  parts.Grid->setModel(model);
  // Read-only grid with whole-row, single selection; changes go through the element dialogs.
  parts.Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  parts.Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  parts.Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  parts.Grid->setAlternatingRowColors(true);
  parts.Grid->setWordWrap(true);
  // The owner must handle the grid's keys in its eventFilter; both list windows in this code do so
  // through RunGridCommand.
  parts.Grid->installEventFilter(owner);
  // A double click anywhere in the grid runs the Modify command.
  QObject::connect(parts.Grid, &QTableView::doubleClicked, owner, [run = commands.Modify] { run(); });
  layout->addWidget(parts.Grid, 1);
  return parts;
}

TfrmListBase::TfrmListBase(const QString& caption, const QList<TColumn>& columns, QWidget* parent)
    : QDialog(parent), FColumns(columns) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  FModel = new QStandardItemModel(this);
  const TListParts parts = AddListParts(this, layout, QStringLiteral("Grid"), FModel,
                                        {[this] { Add(); }, [this] { Delete(); }, [this] { Modify(); },
                                         [this] { Find(); }, [this] { reject(); }});
  FSearch = parts.Search;
  FGrid = parts.Grid;
  FGrid->horizontalHeader()->setStretchLastSection(true);
  resize(900, 500);
}

int TfrmListBase::Execute() {
  // Rows are read before exec, and FLoaded stops showEvent from reading them a second time.
  Reload();
  FLoaded = true;
  return exec();
}

void TfrmListBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The search box's colour is reset to the default palette each time the window is shown.
  FSearch->setPalette(QPalette());
  // A window shown without Execute still loads its rows once.
  if (!FLoaded) {
    FLoaded = true;
    Reload();
  }
}

// A row's value looked up by field name.
QVariant TfrmListBase::Value(int row, const QString& field) const { return FRows.Value(row, FRows.ColumnIndex(field)); }

int TfrmListBase::CurrentRow() const {
  // Unlike the catalog window, this returns row 0 rather than -1 when rows exist but none is
  // current, so Modify and Delete then act on the first row.
  if (FRows.Rows.isEmpty()) return -1;
  const QModelIndex i = FGrid->currentIndex();
  return i.isValid() ? i.row() : 0;
}

void TfrmListBase::Reload() {
  const int was = CurrentRow();
  // The element's id is remembered so the same element can be found again after the reload.
  const QVariant id = was >= 0 ? Value(was, QStringLiteral("ID")) : QVariant();
  const int column = FGrid->currentIndex().isValid() ? FGrid->currentIndex().column() : 0;
  TDataRows rows;
  // When loading fails, the old rows and grid stay as they were.
  if (!LoadRows(&rows)) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    return;
  }
  FRows = rows;
  // clear() also drops the header and the column count, which are set again below.
  FModel->clear();
  QStringList headers;
  for (const TColumn& c : FColumns) headers << c.Caption;
  FModel->setColumnCount(FColumns.size());
  FModel->setHorizontalHeaderLabels(headers);
  int current = -1;
  for (int r = 0; r < FRows.Rows.size(); ++r) {
    QList<QStandardItem*> items;
    for (const TColumn& c : FColumns) items << new QStandardItem(TIBDataSet::DisplayText(Value(r, c.Field)));
    FModel->appendRow(items);
    if (id.isValid() && Value(r, QStringLiteral("ID")) == id) current = r;
  }
  // A column with an empty caption is hidden but can still be read through Value; TfrmCombinations
  // hides its ID column this way.
  for (int c = 0; c < FColumns.size(); ++c) FGrid->setColumnHidden(c, FColumns[c].Caption.isEmpty());
  // If the remembered element is gone, the old position is kept inside the new range, e.g. row 5
  // with 3 rows left gives row 2.
  if (current < 0 && was >= 0) current = qMin(was, int(FRows.Rows.size()) - 1);
  // With no earlier row, the first row becomes current.
  if (current < 0 && !FRows.Rows.isEmpty()) current = 0;
  if (current >= 0) FGrid->setCurrentIndex(FModel->index(current, column));
  FitColumns(FGrid);
}

void TfrmListBase::Add() {
  if (AddElement()) Reload();
}

void TfrmListBase::Modify() {
  const int row = CurrentRow();
  if (row < 0) return;
  if (ModifyElement(row)) Reload();
}

void TfrmListBase::Delete() {
  const int row = CurrentRow();
  if (row < 0) return;
  if (DeleteElement(row)) Reload();
}

void TfrmListBase::Find() {
  const QString text = FSearch->text();
  // Does nothing on an empty list or an empty search text.
  if (FRows.Rows.isEmpty() || text.isEmpty()) return;
  const QModelIndex at = FGrid->currentIndex();
  const int column = at.isValid() ? at.column() : 0;
  // The next row after the current one whose cell holds the text, then from the top.
  const int found = NextMatchingRow(FModel, column, text, at.isValid() ? at.row() + 1 : 0, FModel->rowCount());
  if (found >= 0) FGrid->setCurrentIndex(FModel->index(found, column));
  // The default Base colour marks a hit and the highlight colour marks a miss.
  MarkSearchBox(FSearch, found >= 0, QPalette(), QPalette::Base);
  FGrid->setFocus();
}

bool TfrmListBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FGrid && RunGridCommand(event, [this] { Add(); }, [this] { Modify(); }, [this] { Delete(); }))
    return true;
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

TRefusingTextValidator::TRefusingTextValidator(int maxLength, const QString& what, QObject* parent)
    : QValidator(parent), maxLength_(maxLength), what_(what) {}

QValidator::State TRefusingTextValidator::validate(QString& input, int& /*pos*/) const {
  // Any control character, such as a line break, makes the text Invalid, so QLineEdit keeps its
  // previous text and Refused explains why.
  for (const QChar c : input)
    if (c.category() == QChar::Other_Control) {
      Q_EMIT Refused(QStringLiteral("%1: переводы строк и другие управляющие символы не принимаются.").arg(what_));
      return Invalid;
    }
  // Text longer than maxLength_ is refused whole and the message gives both counts, so a paste is
  // never cut silently.
  if (input.size() > maxLength_) {
    Q_EMIT Refused(QStringLiteral("%1: не более %2, текст из %3 не принят.")
                     .arg(what_)
                     .arg(TUtils::CountText(maxLength_, QStringLiteral("символа"), QStringLiteral("символов"),
                                            QStringLiteral("символов")))
                     .arg(TUtils::CountText(input.size(), QStringLiteral("символа"), QStringLiteral("символов"),
                                            QStringLiteral("символов"))));
    return Invalid;
  }
  // Any other text is accepted, including empty text.
  return Acceptable;
}

void LimitLineEdit(QLineEdit* edit, int maxLength, const QString& what, QLabel* hint) {
  // No maxLength of the field itself: Qt would cut a pasted or set text silently.
  edit->setMaxLength(32767);
  // The validator is a child of the edit and goes with it; hint must not be null, because it
  // becomes the receiver of both connections below.
  auto* validator = new TRefusingTextValidator(maxLength, what, edit);
  edit->setValidator(validator);
  QObject::connect(validator, &TRefusingTextValidator::Refused, hint, [hint](const QString& message) {
    hint->setText(message);
    hint->show();
  });
  // Any accepted change clears the refusal message.
  QObject::connect(edit, &QLineEdit::textChanged, hint, [hint] { hint->clear(); });
}

// ---------------------------------------------------------------------------

TfrmListElementDialog::TfrmListElementDialog(QWidget* parent, bool okDefault) : QDialog(parent) {
  FLayout = new QVBoxLayout(this);
  FForm = new QFormLayout;
  FLayout->addLayout(FForm);
  const TOkCancelButtons buttons = MakeOkCancelButtons(this, okDefault);
  btnOK = buttons.OK;
  btnCancel = buttons.Cancel;
  FLayout->addLayout(OkCancelRow(buttons));
  // OK closes the dialog only when Store returns true; on false it stays open with its fields as
  // typed.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (Store()) accept();
  });
  SetCaption(true);
}

void TfrmListElementDialog::SetCaption(bool create) {
  setWindowTitle(create ? QStringLiteral("Добавление элемента") : QStringLiteral("Редактирование элемента"));
}

void TfrmListElementDialog::MakeCreateDialog() {
  SetCaption(true);
  ClearFields();
}

void TfrmListElementDialog::ClearFields() {
  for (QWidget* field : FFields) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->clear();
    // Line fields are emptied and combos go back to their first item.
    if (auto* combo = qobject_cast<QComboBox*>(field)) combo->setCurrentIndex(0);
  }
  if (FHint) FHint->clear();
  // -1 marks create mode, so Store adds an element.
  FId = -1;
}

// Adds a labelled form row; the label is the field's buddy, and the field gets the Enter handling
// and joins FFields for ClearFields and the initial focus.
QLabel* TfrmListElementDialog::AddRow(const QString& label, QWidget* field, const QString& labelName) {
  auto* caption = new QLabel(label, this);
  if (!labelName.isEmpty()) caption->setObjectName(labelName);
  caption->setBuddy(field);
  FForm->addRow(caption, field);
  field->installEventFilter(this);
  FFields.append(field);
  return caption;
}

QLineEdit* TfrmListElementDialog::AddLine(const QString& label, const QString& objectName) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(objectName);
  AddRow(label, edit);
  return edit;
}

QLineEdit* TfrmListElementDialog::AddLine(const QString& label, const QString& objectName, int length) {
  // No maxLength: QLineEdit would cut a pasted or set text silently; the length
  // is checked on OK instead, where a longer text is refused.
  QLineEdit* edit = AddLine(label, objectName);
  // The label and length are recorded so that LengthsFit can name the field when refusing its
  // text.
  FLimited.append({edit, label, length});
  return edit;
}

QLineEdit* TfrmListElementDialog::AddLimitedLine(const QString& label, const QString& objectName, int length,
                                                 const QString& what) {
  QLineEdit* edit = AddLine(label, objectName);
  // Hint() creates the shared message label the first time it is needed.
  LimitLineEdit(edit, length, what, Hint());
  return edit;
}

QComboBox* TfrmListElementDialog::AddCombo(const QString& label, const QString& objectName, const QStringList& items) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(objectName);
  combo->addItems(items);
  AddRow(label, combo);
  return combo;
}

QDateEdit* TfrmListElementDialog::AddDate(const QString& label, const QString& objectName) {
  auto* edit = new QDateEdit(this);
  edit->setObjectName(objectName);
  edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  edit->setCalendarPopup(true);
  AddRow(label, edit);
  return edit;
}

// Hides or shows a form row together with its label.
void TfrmListElementDialog::SetFieldVisible(QWidget* field, bool visible) {
  if (QWidget* label = FForm->labelForField(field)) label->setVisible(visible);
  field->setVisible(visible);
}

QLabel* TfrmListElementDialog::Hint() {
  if (!FHint) {
    FHint = new QLabel(this);
    FHint->setObjectName(QStringLiteral("lblRefused"));
    // The refusal text is shown in red and wraps.
    FHint->setStyleSheet(QStringLiteral("color: #b00000"));
    FHint->setWordWrap(true);
    // Under the fields, over the buttons.
    FLayout->insertWidget(FLayout->indexOf(FForm) + 1, FHint);
  }
  return FHint;
}

bool TfrmListElementDialog::LengthsFit() {
  for (const TLimited& f : FLimited) {
    QString label = f.Label;
    // A trailing colon is dropped so the label reads well inside the quotes of the message.
    if (label.endsWith(QLatin1Char(':'))) label.chop(1);
    // Line breaks are checked before the length; the first failing field gets the focus and stops
    // the check.
    if (f.Edit->text().contains(QLatin1Char('\n')) || f.Edit->text().contains(QLatin1Char('\r'))) {
      TUtils::ErrorDialog(QStringLiteral("Поле «%1» содержит перевод строки: введите значение одной строкой").arg(label));
      f.Edit->setFocus();
      return false;
    }
    // Counts QString characters: a 4-character text in a field of length 3 is refused.
    if (f.Edit->text().size() > f.Length) {
      TUtils::ErrorDialog(QStringLiteral("Поле «%1» длиннее %2: введено %3. Сократите значение.")
                              .arg(label,
                                   TUtils::CountText(f.Length, QStringLiteral("знака"), QStringLiteral("знаков"),
                                                     QStringLiteral("знаков")))
                              .arg(f.Edit->text().size()));
      f.Edit->setFocus();
      return false;
    }
  }
  return true;
}

// Shows the database's last error.
void TfrmListElementDialog::ShowStoreFailure() { TUtils::ErrorDialog(dmDB->GetLastError()); }

// Non-negative results are success; -2 also closes the dialog, while any other negative keeps it
// open.
bool TfrmListElementDialog::Stored(qint64 result) {
  if (result >= 0) return true;
  ShowStoreFailure();
  if (result == -2) reject();
  return false;
}

void TfrmListElementDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus goes to the first field not hidden, so a catalog without short names starts on its first
  // shown field.
  for (QWidget* field : FFields)
    if (!field->isHidden()) {
      field->setFocus();
      break;
    }
}

bool TfrmListElementDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter moves to the next field, as in every dialog of the system.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only a plain Enter moves to the next field; with Shift, Ctrl or Alt the key goes on to the
    // field.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
