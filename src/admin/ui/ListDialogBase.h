#pragma once
// The administrator's list windows (institutions, combinations, users...) and
// their element dialogs share one pattern: a tool bar with "Добавить",
// "Удалить", "Изменить", a search box, "Найти" and "Закрыть" over a read-only
// grid of rows the window owns; Enter, Insert and Delete in the grid and a
// double click act as the buttons. A window says which columns it shows, how
// it loads its rows and what adding, changing and deleting do.

#include "db/FieldRecord.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QFormLayout;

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

// An element dialog of a list window: labelled fields in a column, Enter
// moving on, "OK" and "Отмена". Every field has the length of its column; a
// longer text (typed, pasted or set) is refused on OK with a message naming the
// field, never cut.
class TfrmListElementDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmListElementDialog(QWidget* parent = nullptr);
  qint64 Id() const { return FId; }

 protected:
  // A labelled line field of at most `length` characters.
  QLineEdit* AddLine(const QString& label, const QString& objectName, int length);
  void AddRow(const QString& label, QWidget* field);
  void SetCaption(bool create);
  // Checks and stores; true closes the dialog with OK.
  virtual bool Store() = 0;
  // Every field within its length; otherwise shows why and focuses the field.
  bool LengthsFit();
  // The data module's failure: its message; -2 (a row another user deleted) too.
  void ShowStoreFailure();
  bool eventFilter(QObject* watched, QEvent* event) override;
  qint64 FId = -1;

 private:
  struct TLimited {
    QLineEdit* Edit;
    QString Label;
    int Length;
  };
  QList<TLimited> FLimited;
  QFormLayout* FForm;
};
