#pragma once
// What a consolidating institution sums for one report and period: the stored
// reports of the institutions below it, each figure counted once, read from
// the database once and split by financing type and institution type in
// memory. The grid, "save all", the cell breakdown, `rdxctl consolidate` and
// the checks' $meta all take their figures from here, so they agree.
//
// Counting each figure once. A stored report of an institution below the
// consolidating one counts, except:
// - a consolidation that institution saved (marked, ISSVOD): its figures come
//   from below; when nothing below it stores the same report, period,
//   financing type and institution type any more it is a stale consolidation;
// - an imported report (it has a load date) of an institution below which
//   something stores the same report, period, financing type and institution
//   type: a copy of that institution's consolidation (the mark does not travel
//   in exchange files).
// A report typed in at a middle body (no load date, no mark) always counts:
// those are its own figures. Every report left out is listed with its reason
// and can be compared, figure by figure, with the sum of what counts below it.

#include "db/FieldRecord.h"
#include "report/ReportModel.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

class TdmDB;

// The code prefix that selects an institution's subordinates (its used code
// segments); empty for an institution with every segment used, which has none.
QString SubordinatePrefix(const QString& orgCode);

// One stored header of the subtree.
struct TTotalHeader {
  qint64 Id = 0;
  QString OrgCode;
  qint64 FinId = 0;
  int OrgType = 0;
  bool Consolidated = false;  // saved by a consolidation of its institution
  bool Loaded = false;        // came by an import (DATELOAD set)
  bool Accepted = false;      // DATEACCEPT set
  QString OrgName;
  QString OrgSch;  // personal account
};

// Why a stored report is left out of the sums.
enum class TExclusion {
  Consolidation,       // a consolidation: its figures are counted from below
  StaleConsolidation,  // a consolidation with nothing below it any more
  ImportedCopy,        // an imported report over reports below: a copy of a consolidation
};
// The reason as users read it ("устаревший свод — не учтен", ...).
QString ExclusionText(TExclusion reason);

struct TExcludedHeader {
  qint64 Id = 0;
  TExclusion Reason = TExclusion::Consolidation;
};

// The headers left out by the counting rule (see above), in ascending order of id.
QList<TExcludedHeader> ExcludedHeaders(const QList<TTotalHeader>& headers);

// One figure of a report left out that differs from the sum below it.
struct TFigureDifference {
  QString Key;     // the field code, or the key of a record ("ID_ACCD=020511000, NUM_GROUP=1")
  QString Column;  // the summed column of a record; empty for a field
  double Value = 0;  // in the report left out
  double Below = 0;  // the sum of what counts below its institution
};

// A report left out, with the figures in which it differs from the sum below.
struct TExcludedReport {
  TTotalHeader Header;
  TExclusion Reason = TExclusion::Consolidation;
  QList<TFigureDifference> Differences;
};

// Differences of at most this much are rounding, not differences.
constexpr double kFigureTolerance = 0.005;

class TTotalData {
 public:
  // Reads through `db` (not owned), which must outlive it.
  TTotalData(TdmDB& db, qint64 organizationId, const QString& orgCode, qint64 reportId, const QDate& period);

  // Reads the headers of the subtree and decides which ones count. False with
  // GetLastError() on a database error.
  bool ReadHeaders();
  // Reads the summed single values (per financing and institution type).
  bool ReadValues();
  // Reads the aggregated multi-row records.
  bool ReadRecords(const TReportCols& cols);

  const QList<TTotalHeader>& Headers() const { return FHeaders; }
  // The ids of the headers left out, ascending, and the same with the reasons.
  const QList<qint64>& Excluded() const { return FExcluded; }
  const QList<TExcludedHeader>& ExcludedList() const { return FExcludedList; }
  // The header of that id; null when it is not one of Headers().
  const TTotalHeader* Header(qint64 id) const;
  // The (financing type id, institution type) pairs of the headers that count.
  QList<QPair<qint64, int>> CountedPairs() const;
  // True when the database has the consolidation mark (structure version 2);
  // known after ReadHeaders().
  bool HasMark() const { return FHasMark; }

  // The headers left out for a selection (finId, orgType 0: every one), each
  // compared with the sum of the headers that count below its institution for
  // its financing and institution type: single values by field code, records
  // by the grouping attributes and every summed column (`cols` of the report).
  // False with GetLastError() on a database error.
  bool CompareExcluded(qint64 finId, int orgType, const TReportCols* cols, QList<TExcludedReport>* out);
  const QString& Prefix() const { return FPrefix; }
  const QString& GetLastError() const { return FLastError; }

  // The (financing type id, institution type) pairs with summed data, ordered.
  QList<QPair<qint64, int>> Pairs() const;
  // The single values of a selection (finId, orgType 0: every one), with the
  // columns of TdmDB::TotalData_GetAll.
  TDataRows Values(qint64 finId, int orgType) const;
  // The consolidated records of a selection, with the columns of
  // TdmDB::TotalDataMR_GetAll, ordered by the grouping attributes.
  TDataRows Records(qint64 finId, int orgType) const;

 private:
  TdmDB& FDb;
  qint64 FOrganizationId;
  QString FPrefix;
  qint64 FReportId;
  QDate FPeriod;
  QList<TTotalHeader> FHeaders;
  QList<qint64> FExcluded;
  QList<TExcludedHeader> FExcludedList;
  bool FHasMark = true;
  TDataRows FValues;   // grouped single values
  TDataRows FRecords;  // grouped records
  TReportCols FCols;
  QString FLastError;
};
