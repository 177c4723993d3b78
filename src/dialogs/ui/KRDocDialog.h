#pragma once
// "Документ-основание": type, number and date of the source document of a
// report line. Created by the data entry window for each use.

#include "db/DBEntity.h"

#include <QDate>
#include <QDateEdit>
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmKRDocDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the elements of catalog KRDOCTYPE once, through the data set the data
  // module has linked at the time, into KRDocTypeList and the type list.
  explicit TfrmKRDocDialog(QWidget* parent = nullptr);

  QComboBox* cbDocType;        // "Тип": the KRDOCTYPE names, in the order of KRDocTypeList
  QLineEdit* edtDocNum;        // "Номер": digits only, at most 9
  QDateEdit* dtpDocDate;       // "Дата": may be empty
  QPushButton* btnOK;          // "OK"
  QPushButton* btnCancel;      // "Отмена"
  QPushButton* btnClear;       // "Очистка"
  TCatalogEntityList KRDocTypeList;

  // "Очистка": no type, empty number, empty date.
  void Clear();
  // With `empty` as Clear; otherwise the type with id `docType` (none when not
  // in the list), the number as decimal text, and `docDate` when it is a valid
  // date after 30.12.1899 (else an empty date).
  void SetValues(qint64 docType, int docNum, const QDate& docDate, bool empty);
  // With no type chosen: `empty` := true and the other arguments stay as they
  // were. Otherwise `empty` := false, `docType` := the type's id, `docNum` := the
  // trimmed number as an integer (0 when it is none), `docDate` := the date, or
  // an invalid date when it is empty.
  void GetValues(qint64& docType, int& docNum, QDate& docDate, bool& empty) const;

  // The empty date: shown as a blank field.
  static QDate EmptyDate() { return QDate(1899, 12, 30); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};
