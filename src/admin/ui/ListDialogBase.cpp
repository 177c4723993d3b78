#include "admin/ui/ListDialogBase.h"
#include "admin/ui/GridKeys.h"

#include "db/DBManager.h"
#include "db/DataSet.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QApplication>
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

QPushButton* Button(QWidget* parent, const QString& text, const char* name) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TfrmListBase::TfrmListBase(const QString& caption, const QList<TColumn>& columns, QWidget* parent)
    : QDialog(parent), FColumns(columns) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* add = Button(this, QStringLiteral("Добавить"), "btnAdd");
  auto* del = Button(this, QStringLiteral("Удалить"), "btnDelete");
  auto* mod = Button(this, QStringLiteral("Изменить"), "btnModify");
  FSearch = new QLineEdit(this);
  FSearch->setObjectName(QStringLiteral("edtSearch"));
  FSearch->setMaxLength(255);
  auto* find = Button(this, QStringLiteral("Найти"), "btnFind");
  auto* close = Button(this, QStringLiteral("Закрыть"), "btnClose");
  for (QWidget* w : {static_cast<QWidget*>(add), static_cast<QWidget*>(del), static_cast<QWidget*>(mod)}) bar->addWidget(w);
  bar->addWidget(FSearch, 1);
  bar->addWidget(find);
  bar->addWidget(close);
  layout->addLayout(bar);

  FModel = new QStandardItemModel(this);
  FGrid = new QTableView(this);
  FGrid->setObjectName(QStringLiteral("Grid"));
  FGrid->setModel(FModel);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setAlternatingRowColors(true);
  FGrid->setWordWrap(true);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->installEventFilter(this);
  layout->addWidget(FGrid, 1);

  connect(add, &QPushButton::clicked, this, &TfrmListBase::Add);
  connect(del, &QPushButton::clicked, this, &TfrmListBase::Delete);
  connect(mod, &QPushButton::clicked, this, &TfrmListBase::Modify);
  connect(find, &QPushButton::clicked, this, &TfrmListBase::Find);
  connect(FSearch, &QLineEdit::returnPressed, this, &TfrmListBase::Find);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(FGrid, &QTableView::doubleClicked, this, [this] { Modify(); });
  resize(900, 500);
}

int TfrmListBase::Execute() {
  Reload();
  FLoaded = true;
  return exec();
}

void TfrmListBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FSearch->setPalette(QPalette());
  if (!FLoaded) {
    FLoaded = true;
    Reload();
  }
}

QVariant TfrmListBase::Value(int row, const QString& field) const { return FRows.Value(row, FRows.ColumnIndex(field)); }

int TfrmListBase::CurrentRow() const {
  if (FRows.Rows.isEmpty()) return -1;
  const QModelIndex i = FGrid->currentIndex();
  return i.isValid() ? i.row() : 0;
}

void TfrmListBase::Reload() {
  const int was = CurrentRow();
  const QVariant id = was >= 0 ? Value(was, QStringLiteral("ID")) : QVariant();
  const int column = FGrid->currentIndex().isValid() ? FGrid->currentIndex().column() : 0;
  TDataRows rows;
  if (!LoadRows(&rows)) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    return;
  }
  FRows = rows;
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
  for (int c = 0; c < FColumns.size(); ++c) FGrid->setColumnHidden(c, FColumns[c].Caption.isEmpty());
  if (current < 0 && was >= 0) current = qMin(was, int(FRows.Rows.size()) - 1);
  if (current < 0 && !FRows.Rows.isEmpty()) current = 0;
  if (current >= 0) FGrid->setCurrentIndex(FModel->index(current, column));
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
  if (FRows.Rows.isEmpty() || text.isEmpty()) return;
  const QModelIndex at = FGrid->currentIndex();
  const int column = at.isValid() ? at.column() : 0;
  const int from = at.isValid() ? at.row() : -1;
  const int n = FModel->rowCount();
  int found = -1;
  // The next row after the current one whose cell holds the text, then from the top.
  for (int k = 1; k <= n && found < 0; ++k) {
    const int r = (from + k) % n;
    if (FModel->item(r, column)->text().contains(text, Qt::CaseInsensitive)) found = r;
  }
  QPalette palette;
  if (found >= 0) {
    FGrid->setCurrentIndex(FModel->index(found, column));
  } else {
    palette.setColor(QPalette::Base, palette.color(QPalette::Highlight));
  }
  FSearch->setPalette(palette);
  FGrid->setFocus();
}

bool TfrmListBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FGrid && event->type() == QEvent::KeyPress) {
    if (const std::optional<TGridCommand> c = GridCommandOf(static_cast<const QKeyEvent*>(event))) {
      if (*c == TGridCommand::Modify) Modify();
      else if (*c == TGridCommand::Add) Add();
      else Delete();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

TfrmListElementDialog::TfrmListElementDialog(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  FForm = new QFormLayout;
  layout->addLayout(FForm);
  const TOkCancelButtons buttons = MakeOkCancelButtons(this);
  layout->addLayout(OkCancelRow(buttons));
  connect(buttons.OK, &QPushButton::clicked, this, [this] {
    if (Store()) accept();
  });
  SetCaption(true);
}

void TfrmListElementDialog::SetCaption(bool create) {
  setWindowTitle(create ? QStringLiteral("Добавление элемента") : QStringLiteral("Редактирование элемента"));
}

void TfrmListElementDialog::AddRow(const QString& label, QWidget* field) {
  FForm->addRow(label, field);
  field->installEventFilter(this);
}

QLineEdit* TfrmListElementDialog::AddLine(const QString& label, const QString& objectName, int length) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(objectName);
  // No maxLength: QLineEdit would cut a pasted or set text silently; the length
  // is checked on OK instead, where a longer text is refused.
  AddRow(label, edit);
  FLimited.append({edit, label, length});
  return edit;
}

bool TfrmListElementDialog::LengthsFit() {
  for (const TLimited& f : FLimited) {
    QString label = f.Label;
    if (label.endsWith(QLatin1Char(':'))) label.chop(1);
    if (f.Edit->text().contains(QLatin1Char('\n')) || f.Edit->text().contains(QLatin1Char('\r'))) {
      TUtils::ErrorDialog(QStringLiteral("Поле «%1» содержит перевод строки: введите значение одной строкой").arg(label));
      f.Edit->setFocus();
      return false;
    }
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

void TfrmListElementDialog::ShowStoreFailure() { TUtils::ErrorDialog(dmDB->GetLastError()); }

bool TfrmListElementDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter moves to the next field, as in every dialog of the system.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
