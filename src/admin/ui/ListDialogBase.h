#pragma once
// The administrator's list windows (institutions, combinations, users,
// catalogs...) and their element dialogs share one pattern: a tool bar with
// "Добавить", "Удалить", "Изменить", a search box, "Найти" and "Закрыть" over a
// read-only grid of rows the window owns; Enter, Insert and Delete in the grid
// and a double click act as the buttons. A window says which columns it shows,
// how it loads its rows and what adding, changing and deleting do.

#include "db/FieldRecord.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QValidator>

#include <functional>

class QAbstractItemModel;
class QBoxLayout;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

// What the tool bar and the grid of a list window do; each is the window's own.
struct TListCommands {
  std::function<void()> Add, Remove, Modify, Find, Close;
};

// The tool bar and, under it, the grid of whole rows showing `model`, both put
// into `layout`. Enter in the search box searches (and does not close the
// window), a double click in the grid modifies; the grid's key presses go
// through `owner`'s event filter, which reads them with RunGridCommand.
struct TListParts {
  QLineEdit* Search;
  QTableView* Grid;
};
TListParts AddListParts(QDialog* owner, QBoxLayout* layout, const QString& gridName, QAbstractItemModel* model,
                        const TListCommands& commands);

class TfrmListBase : public QDialog {
  Q_OBJECT
 public:
  struct TColumn {
    QString Field;    // column of the rows
    QString Caption;  // grid header; empty hides the column
  };
  TfrmListBase(const QString& caption, const QList<TColumn>& columns, QWidget* parent = nullptr);

  QTableView* Grid() const { return FGrid; }
  // The window as a modal dialog: loads the list, then runs.
  int Execute();
  // Loads the rows again, keeping the current row (by ID) where it still is.
  void Reload();
  // The current row's index in the rows, -1 on an empty list.
  int CurrentRow() const;
  const TDataRows& Rows() const { return FRows; }
  QVariant Value(int row, const QString& field) const;

 protected:
  virtual bool LoadRows(TDataRows* rows) = 0;
  // Each returns true when the list should be loaded again.
  virtual bool AddElement() = 0;
  virtual bool ModifyElement(int row) = 0;
  virtual bool DeleteElement(int row) = 0;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Add();
  void Modify();
  void Delete();
  void Find();
  QList<TColumn> FColumns;
  TDataRows FRows;
  QTableView* FGrid;
  QStandardItemModel* FModel;
  QLineEdit* FSearch;
  bool FLoaded = false;
};

// Accepts a text of at most `maxLength` characters without control characters.
// A longer or broken text, typed or pasted, is refused whole (the field keeps
// its text) and `Refused` says why, so that the window can show it.
class TRefusingTextValidator : public QValidator {
  Q_OBJECT
 public:
  TRefusingTextValidator(int maxLength, const QString& what, QObject* parent);
  State validate(QString& input, int& pos) const override;
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int maxLength) { maxLength_ = maxLength; }

 Q_SIGNALS:
  void Refused(const QString& message) const;

 private:
  int maxLength_;
  QString what_;
};

// Puts a refusing validator on `edit` and shows its refusals in `hint` (the
// hint is cleared by the next accepted change).
void LimitLineEdit(QLineEdit* edit, int maxLength, const QString& what, QLabel* hint);

// An element dialog of a list window: labelled fields in a column (lines,
// lists, dates), Enter moving on, "OK" and "Отмена", the first field shown
// taking the focus. A line added with its length is checked on OK: a longer
// text (typed, pasted or set) is refused with a message naming the field, never
// cut; a line limited as it is typed refuses such a text at once, saying why
// in the dialog's hint under the fields.
class TfrmListElementDialog : public QDialog {
  Q_OBJECT
 public:
  // `okDefault`: whether OK is the default button.
  explicit TfrmListElementDialog(QWidget* parent = nullptr, bool okDefault = true);
  qint64 Id() const { return FId; }
  // A new element: "Добавление элемента", the fields cleared.
  void MakeCreateDialog();

  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  // A labelled line field of at most `length` characters, checked on OK.
  QLineEdit* AddLine(const QString& label, const QString& objectName, int length);
  // A labelled line field the dialog checks itself.
  QLineEdit* AddLine(const QString& label, const QString& objectName);
  // A labelled line field refusing, as it is typed, a text longer than
  // `length` or with control characters; `what` names it in the hint.
  QLineEdit* AddLimitedLine(const QString& label, const QString& objectName, int length, const QString& what);
  QComboBox* AddCombo(const QString& label, const QString& objectName, const QStringList& items);
  QDateEdit* AddDate(const QString& label, const QString& objectName);
  // Puts `field` under the last one with its label (named `labelName` when
  // given); returns the label.
  QLabel* AddRow(const QString& label, QWidget* field, const QString& labelName = QString());
  // Shows or hides a field together with its label.
  void SetFieldVisible(QWidget* field, bool visible);
  // The line of several lines under the fields where refusals are said
  // ("lblRefused"), made on first use.
  QLabel* Hint();
  void SetCaption(bool create);
  // Empties every line and the hint, puts every list on its first item and
  // forgets the element (dates stay as they are).
  void ClearFields();
  // Checks and stores; true closes the dialog with OK.
  virtual bool Store() = 0;
  // Every field within its length; otherwise shows why and focuses the field.
  bool LengthsFit();
  // The data module's failure: its message; -2 (a row another user deleted) too.
  void ShowStoreFailure();
  // The data module's answer to storing: true when it stored (`result` >= 0);
  // otherwise its failure is shown, and for a row another user deleted (-2)
  // the dialog closes, nothing being left to edit.
  bool Stored(qint64 result);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  qint64 FId = -1;

 private:
  struct TLimited {
    QLineEdit* Edit;
    QString Label;
    int Length;
  };
  QList<TLimited> FLimited;
  QList<QWidget*> FFields;  // in the order shown
  QFormLayout* FForm;
  QBoxLayout* FLayout;
  QLabel* FHint = nullptr;
};

// A list window whose elements are added and changed in the element dialog
// `TDialog`, made anew for each use: "Добавить" opens it empty
// (MakeCreateDialog) and loads the list again after OK; "Изменить" opens it on
// the row (MakeModifyDialog(list, row)) and loads the list again after either
// button, so that a row another user changed or deleted shows as it is now.
template <class TDialog>
class TfrmDialogList : public TfrmListBase {
 public:
  using TfrmListBase::TfrmListBase;

 protected:
  bool AddElement() override {
    TDialog dialog(this);
    dialog.MakeCreateDialog();
    return dialog.exec() == QDialog::Accepted;
  }
  bool ModifyElement(int row) override {
    TDialog dialog(this);
    dialog.MakeModifyDialog(*this, row);
    dialog.exec();
    return true;
  }
};
