#include "report/ReportStore.h"

#include "db/DBManager.h"
#include "report/AttribCodec.h"

bool SaveFieldMRList(TdmDB& db, TReportModel& m, qint64 formHeaderId, qint64 reportId) {
  if (!m.Records) return true;
  QList<TFieldMR>& list = m.Records->FieldMRList();
  const TReportCols& cols = m.Cols;
  const QString sub = m.Header.ReportSubCode();
  const int staticGrp = m.Header.StaticGrp();
  // With sub-code "Z" the records up to the last one with a memo line.
  int lastMemo = -1;
  if (sub == QLatin1String("Z"))
    for (int i = 0; i < list.size(); ++i)
      if (!FieldValueIsEmpty(list[i][FLD_STRMEMO])) lastMemo = i;
  bool ok = true;
  for (int i = 0; i < list.size(); ++i) {
    TFieldMR& r = list[i];
    r[FLD_NUMSTR] = double(i + 1);
    if (FieldValueToInt64(r[CACHE_NUMTOTAL]) > 0) continue;
    const int numGroup = int(FieldValueToInt64(r[FLD_NUMGROUP]));
    if (numGroup == staticGrp) continue;
    const TGrp* grp = m.Header.Grp(numGroup - 1);
    if (!grp || grp->UserFieldList.isEmpty()) continue;
    bool write;
    if (sub == QLatin1String("177"))
      write = !TFieldMRList::IsEmpty(r, cols.SelectCols, cols.GroupByCols);
    else if (sub == QLatin1String("Z"))
      write = i <= lastMemo;
    else {
      write = !TFieldMRList::IsEmpty(r);
      if (write && (sub == QLatin1String("D") || sub == QLatin1String("K")) && numGroup == 2 && TFieldMRList::IsEmptySum(r))
        write = false;
    }
    if (!write) continue;
    const TField& first = grp->UserFieldList.first();
    if (db.FormMetaDataMR_Syn(reportId, formHeaderId, first.Code, first.Name, int(first.ValType), r, cols.SelectCols) == -1)
      ok = false;
  }
  // The static cells of a multi-row report are stored as static records, one per row.
  if (!m.Fields.UserFieldList().isEmpty()) {
    const TCodecContext ctx = CodecContext(m);
    const TFieldVector& fields = m.Fields.UserFieldList();
    TFieldMR record;
    for (int i = 0; i < fields.size(); ++i) {
      const TField& f = fields[i];
      FieldToRecord(f, ctx, record);
      record[FLD_NUMGROUP] = double(staticGrp);
      record[FLD_NUMSTR] = double(f.Row);
      const bool lastOfRow = i + 1 == fields.size() || fields[i + 1].Row != f.Row;
      if (!lastOfRow) continue;
      if (!TFieldMRList::IsEmpty(record) &&
          db.FormMetaDataMR_Syn(reportId, formHeaderId, f.Code, f.Name, int(f.ValType), record, cols.SelectCols) == -1)
        ok = false;
      record = TFieldMR();
    }
  }
  return ok;
}

bool SaveFieldValues(TdmDB& db, const TReportModel& m, qint64 formHeaderId, qint64 reportId, bool allComputed) {
  const TCodecContext ctx = CodecContext(m);
  const auto store = [&](const TField& f, const QString& code, bool always, bool shown) {
    // What the cell shows and the numbers it stands for; a computed cell that
    // was never calculated shows nothing.
    const QString text = shown ? FormatField(f, ctx) : QString();
    const int i = shown && f.ValType == TValTypeEnum::INT ? f.ValueInt : 0;
    const double d = shown && f.ValType == TValTypeEnum::FLT ? RoundAsShown(f.ValueFlt) : 0;
    if (!always && ((f.ValType == TValTypeEnum::INT && i == 0) || (f.ValType == TValTypeEnum::FLT && d == 0))) return true;
    return db.FormMetaData_Syn(reportId, formHeaderId, code, f.Name, int(f.ValType), text, i, d) != -1;
  };
  for (const TField& f : m.Fields.UserFieldList())
    if (!store(f, f.Code, false, true)) return false;
  for (const TField& f : m.Fields.AutoFieldList())
    if (!store(f, f.Code.section(QLatin1Char('='), 0, 0), allComputed, f.Calculated)) return false;
  return true;
}
