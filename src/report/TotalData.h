#pragma once
// What a consolidating institution sums for one report and period: the stored
// reports of the institutions below it, each figure counted once, read from
// the database once and split by financing type and institution type in
// memory. The grid, "save all", the cell breakdown and `rdxctl consolidate`
// all take their figures from here, so they agree.
//
// Counting each figure once: a report stored by an institution below the
// consolidating one counts unless some institution below THAT institution
// stores the same report, period, financing type and institution type (the
// figures are then counted from below, the freshest source). A middle body
// whose subordinates have nothing for that pair still counts.

#include "db/FieldRecord.h"
#include "report/ReportModel.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

// The code prefix that selects an institution's subordinates (its used code
// segments); empty for an institution with every segment used, which has none.
QString SubordinatePrefix(const QString& orgCode);

// One stored header of the subtree.
struct TTotalHeader {
  qint64 Id = 0;
  QString OrgCode;
  qint64 FinId = 0;
  int OrgType = 0;
};

// The headers left out by the counting rule (see above), in ascending order.
QList<qint64> ExcludedHeaders(const QList<TTotalHeader>& headers);

class TTotalData {
 public:
  TTotalData(qint64 organizationId, const QString& orgCode, qint64 reportId, const QDate& period);

  // Reads the headers of the subtree and decides which ones count. False with
  // LastError() on a database error.
  bool ReadHeaders();
  // Reads the summed single values (per financing and institution type).
  bool ReadValues();
  // Reads the aggregated multi-row records.
  bool ReadRecords(const TReportCols& cols);

  const QList<TTotalHeader>& Headers() const { return FHeaders; }
  const QList<qint64>& Excluded() const { return FExcluded; }
  const QString& Prefix() const { return FPrefix; }
  const QString& LastError() const { return FLastError; }

  // The (financing type id, institution type) pairs with summed data, ordered.
  QList<QPair<qint64, int>> Pairs() const;
  // The single values of a selection (finId, orgType 0: every one), with the
  // columns of TdmDB::TotalData_GetAll.
  TDataRows Values(qint64 finId, int orgType) const;
  // The consolidated records of a selection, with the columns of
  // TdmDB::TotalDataMR_GetAll, ordered by the grouping attributes.
  TDataRows Records(qint64 finId, int orgType) const;

 private:
  qint64 FOrganizationId;
  QString FPrefix;
  qint64 FReportId;
  QDate FPeriod;
  QList<TTotalHeader> FHeaders;
  QList<qint64> FExcluded;
  TDataRows FValues;   // grouped single values
  TDataRows FRecords;  // grouped records
  TReportCols FCols;
  QString FLastError;
};
