#pragma once
// A browsable data set: the rows of one query held in memory, a cursor over the
// rows that the record filter accepts, bookmarks, and a Qt table model for the
// windows that show it.

#include "db/fb/Fb.h"
#include "db/FieldRecord.h"

#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// One condition of the client-side record filter.
struct TFilterOption {
  QString FilterField;
  QString FilterOperator;  // "=", "<>", ">", "<", ">=", "<=", "#" (always accepts)
  QString FilterString;
};
using TFilterOptions = QList<TFilterOption>;

// A saved position: the record's index among all fetched rows; -1 when empty.
using TBookmark = int;
inline constexpr TBookmark kNoBookmark = -1;

class TIBDataSet : public QObject {
  Q_OBJECT
 public:
  explicit TIBDataSet(const QString& name, QObject* parent = nullptr);

  QString Name() const { return objectName(); }  // "IBDataSetMain", "IBDataSetAlter1", ...
  QString SelectSQL;
  // The parameters SelectSQL last ran with (the data module sets both), so that
  // the same query, or a narrowed form of it, can run again.
  fb::TParams Params;

  bool Active() const { return active_; }
  // Takes the fetched rows and puts the cursor on the first visible record.
  void Open(fb::TRowSet&& rows);
  // Takes caller-owned rows of a data-module operation (a window's own list);
  // the column types are those the rows carry (unknown for rows made otherwise).
  void Open(const TDataRows& rows);
  void Close();
  // Adds rows of the same columns after the last one (a long list read in
  // parts). The cursor stays where it is; models see the rows inserted, not a reset.
  void Append(const TDataRows& rows);

  const QStringList& Fields() const { return fields_; }
  int FieldIndex(const QString& name) const;  // case-insensitive, -1 when absent
  // The declared type of column `col`; Unknown when out of range or not reported.
  fb::TFieldType FieldType(int col) const;

  // The record filter of this data set (its own list) and whether it applies.
  void SetFilterOptions(const TFilterOptions& options);
  const TFilterOptions& FilterOptions() const { return filter_; }
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool on);

  // The cursor moves over the visible records (all, or those the filter accepts).
  int RecordCount() const { return int(visible_.size()); }
  bool IsEmpty() const { return visible_.isEmpty(); }
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  int RecNo() const { return pos_ + 1; }  // 1-based; 0 when empty
  void SetRecNo(int recNo);

  // Values of the current record (null when there is none or no such field).
  QVariant FieldValue(const QString& field) const;
  QString FieldText(const QString& field) const;
  QVariant Value(int visibleRow, int column) const;
  // Every value of a visible record, in column order (shared, not copied); empty
  // when out of range.
  QVector<QVariant> RowValues(int visibleRow) const;
  QString Text(int visibleRow, int column) const;
  // Moves to the first visible record whose field equals `value` (as text, ignoring case when asked).
  bool Locate(const QString& field, const QVariant& value, bool caseInsensitive = false);

  TBookmark GetBookmark() const;
  bool BookmarkValid(TBookmark bm) const;
  bool GotoBookmark(TBookmark bm);

  // The text a value shows: dates dd.MM.yyyy, numbers without trailing zeros
  // with the program's decimal separator, null as empty text.
  static QString DisplayText(const QVariant& v);

 Q_SIGNALS:
  void Reset();                  // rows, columns or the filter changed
  void CursorMoved(int recNo);   // 1-based; 0 when empty
  void AboutToAppend(int first, int last);  // visible rows first..last are being added
  void Appended();

 private:
  bool Accepts(int row) const;
  void Rebuild();
  void MoveTo(int pos);

  bool active_ = false;
  QStringList fields_;
  QVector<fb::TFieldType> types_;
  QVector<QVector<QVariant>> rows_;
  QVector<int> visible_;  // indices into rows_
  int pos_ = -1;          // index into visible_
  bool eof_ = true;
  bool bof_ = true;
  TFilterOptions filter_;
  bool filtered_ = false;
};

// The data source of a data set, as the browsing operations hand it out.
struct TDataSource {
  TIBDataSet* DataSet = nullptr;
  QString Name;  // "DataSourceMain", ...
};

// A read-only table model over a data set, for the grids of the windows.
// Columns are the data set's fields in their order, or the fields chosen with
// SetColumns in the order given. Column titles are the field names unless set.
class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDataSetModel(TIBDataSet* dataSet, QObject* parent = nullptr);
  void SetTitles(const QStringList& titles) { titles_ = titles; }
  // Shows these fields (matched by name, ignoring case; a name the data set
  // lacks gives an empty column); an empty list shows every field again.
  void SetColumns(const QStringList& fields);
  // The field shown in `column`; empty when out of range.
  QString ColumnField(int column) const;
  // The model column that shows `field`, -1 when none.
  int ColumnOf(const QString& field) const;
  TIBDataSet* DataSet() const { return dataSet_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  int SourceColumn(int column) const;
  void MapColumns();

  TIBDataSet* dataSet_;
  QStringList titles_;
  QStringList columns_;       // chosen fields; empty: all
  QVector<int> sourceOf_;     // data set column of each chosen field, -1 when absent
};
