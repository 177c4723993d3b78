#include "report/FieldRender.h"

#include "db/DBManager.h"
#include "util/Utils.h"

#include <cmath>

namespace {

QString Code(const char* catalog, const QVariant& id) {
  const qint64 n = FieldValueToInt64(id);
  return n > 0 ? dmDB->CatalogCodeCached(QLatin1String(catalog), n) : QString();
}

QString CatalogOf(TFieldAttribEnum a) { return QString(FieldMRDescTable[size_t(a)].Sprav); }

QString ElementField(TFieldAttribEnum a, const QVariant& id, const char* column) {
  const qint64 n = FieldValueToInt64(id);
  if (n <= 0) return QString();
  return dmDB->Catalog_GetFieldById(CatalogOf(a), n, QLatin1String(column)).toString();
}

QString ShowByType(const TReportModel& m, const QVariant& v, TValTypeEnum type) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (type) {
    case TValTypeEnum::INT: return QString::number(FieldValueToInt64(v));
    case TValTypeEnum::FLT: return m.FormatFloat(FieldValueToDouble(v));
    default: return FieldValueToText(v);
  }
}

// "KBK account" as the account cells show it; `kbk` empty leaves it out.
QString AccountText(const QString& kbk, const QString& account) {
  return kbk.isEmpty() ? account : kbk + QLatin1Char(' ') + account;
}

bool HasFormula(const TField& f) {
  const qsizetype eq = f.Code.indexOf(QLatin1Char('='));
  return eq >= 0 && eq < f.Code.size() - 1;
}


// The value ShowFieldMRCell computed for a field, into the record's attribute.
void KeepComputed(const TField& f, TFieldMR& r) {
  switch (f.ValType) {
    case TValTypeEnum::INT: r[f.Attrib] = MakeFieldValue(f.Attrib, f.ValueInt); break;
    case TValTypeEnum::FLT: r[f.Attrib] = f.ValueFlt; break;
    default: r[f.Attrib] = f.ValueStr; break;
  }
}

}  // namespace

void StoreComputedAttribs(TReportModel& m, int nGrp, TFieldMR& fieldMR) {
  TGrp* grp = m.Header.Grp(nGrp);
  if (!grp) return;
  for (TField& f : grp->AutoFieldList) {
    if (f.Attrib == FLD_STANDARD || !HasFormula(f)) continue;
    const QVariant v = EvalFormula(m, f, &fieldMR);
    if (!v.isValid()) continue;
    f.ValueInt = int(FieldValueToInt64(v));
    f.ValueFlt = FieldValueToDouble(v);
    f.ValueStr = FieldValueToText(v);
    KeepComputed(f, fieldMR);
  }
}

void ShiftPageBreaks(TGrid& grid, int fromRow, int delta) {
  if (delta == 0) return;
  std::vector<int> breaks;
  for (int b : grid.PageBreaks()) {
    const int moved = b >= fromRow ? b + delta : b;
    if (moved >= 0) breaks.push_back(moved);
  }
  grid.SetPageBreaks(breaks);
}

// ---------------------------------------------------------------------------
// Showing a record attribute

void ShowFieldMRCell(TReportModel& m, TGrid& grid, TField& field, const TFieldMR& fieldMR, int aRow, int aCol) {
  if (HasFormula(field)) {
    const QVariant v = EvalFormula(m, field, &fieldMR);
    QString text;
    if (v.isValid()) {
      switch (field.ValType) {
        case TValTypeEnum::INT:
          field.ValueInt = int(FieldValueToInt64(v));
          text = QString::number(field.ValueInt);
          break;
        case TValTypeEnum::FLT:
          field.ValueFlt = FieldValueToDouble(v);
          text = m.FormatFloat(field.ValueFlt);
          break;
        default:
          field.ValueStr = FieldValueToText(v);
          text = field.ValueStr;
          break;
      }
    }
    grid.SetText(aRow, aCol, text);
    return;
  }
  const TFieldMR& r = fieldMR;
  const TFieldAttribEnum a = field.Attrib;
  switch (a) {
    case FLD_SCH: {
      if (FieldValueIsEmpty(r[FLD_ACCD]) && FieldValueIsEmpty(r[FLD_KBKD])) {
        grid.SetText(aRow, aCol, QString());
        grid.SetText(aRow, aCol + 3, QString());
        break;
      }
      const QString kbk = FieldValueIsEmpty(r[FLD_KBKD]) ? QString()
                                                          : dmDB->Kbk_GetCodeForAccById(FieldValueToInt64(r[FLD_KBKD]), m.Year).trimmed();
      const QString acc = dmDB->GetAccWithFinById(FieldValueToInt64(r[FLD_ACCD]), FieldValueToInt64(r[FLD_FIN]), false);
      grid.SetText(aRow, aCol, AccountText(kbk, acc.left(6)));
      QString right = acc.mid(6, 3);
      if (!FieldValueIsEmpty(r[FLD_KOSGU])) {
        right = Code("KOSGU", r[FLD_KOSGU]);
        if (m.Year >= 2021 && acc.size() > 1 && (acc[1] == QLatin1Char('2') || acc[1] == QLatin1Char('3')))
          right = QStringLiteral("00") + right.mid(2, 1);
      }
      grid.SetText(aRow, aCol + 3, right);
      break;
    }
    case FLD_ACCD:
    case FLD_ACCC:
    case FLD_ACCDFIN: {
      const TFieldAttribEnum kbkAttr = a == FLD_ACCC ? FLD_KBKC : FLD_KBKD;
      if (FieldValueIsEmpty(r[a]) && FieldValueIsEmpty(r[kbkAttr])) {
        grid.SetText(aRow, aCol, QString());
        break;
      }
      const QString kbk = FieldValueIsEmpty(r[kbkAttr]) ? QString()
                                                         : dmDB->Kbk_GetCodeForAccById(FieldValueToInt64(r[kbkAttr]), m.Year).trimmed();
      const qint64 acc = FieldValueToInt64(r[a]);
      QString code;
      if (a == FLD_ACCDFIN)
        code = dmDB->GetAccWithFinById(acc, FieldValueToInt64(r[FLD_FIN1]), false);
      else if (m.Header.AccWoFin())
        code = Code("ACCOUNT", acc);
      else
        code = dmDB->GetAccWithFinById(acc, FieldValueToInt64(r[FLD_FIN]), false);
      grid.SetText(aRow, aCol, AccountText(kbk, code));
      break;
    }
    case FLD_KBK:
      grid.SetText(aRow, aCol,
                   FieldValueIsEmpty(r[FLD_KBK])
                       ? QString()
                       : dmDB->Catalog_GetKBKById(QStringLiteral("KBK"), FieldValueToInt64(r[FLD_KBK]),
                                                  FieldValueToInt64(r[FLD_KOSGU])));
      break;
    case FLD_DEALTYPE:
    case FLD_CTRLTYPE:
    case FLD_KRDOCTYPE: {
      QString text = ElementField(a, r[a], "CATELNAME");
      if (a == FLD_KRDOCTYPE && !text.isEmpty()) {
        if (FieldValueToInt64(r[FLD_KRDOCNUM]) > 0) text += QStringLiteral(" № ") + QString::number(FieldValueToInt64(r[FLD_KRDOCNUM]));
        const QDate d = FieldValueToDate(r[FLD_KRDOCDATE]);
        if (d.isValid()) text += QStringLiteral(" от ") + d.toString(QStringLiteral("dd.MM.yyyy"));
      }
      grid.SetText(aRow, aCol, text);
      break;
    }
    case FLD_KOSGU:
    case FLD_OKATO:
    case FLD_OKATO2:
    case FLD_KGBK:
    case FLD_KGBK2:
    case FLD_ELEMB:
    case FLD_RAZDB:
    case FLD_CREASON:
    case FLD_KVR:
    case FLD_BACC:
    case FLD_OKVED:
    case FLD_FIN1:
    case FLD_KBKD:
    case FLD_KBKC:
      grid.SetText(aRow, aCol, Code(CatalogOf(a).toLatin1().constData(), r[a]));
      break;
    case FLD_SUBSIDIC: {
      grid.SetText(aRow, aCol, Code("SUBSIDIC", r[a]));
      const QString sub = m.Header.ReportSubCode();
      if (sub == QLatin1String("762")) {
        grid.SetText(aRow, aCol + 1, ElementField(a, r[a], "CATELNAME"));
      } else if (sub != QLatin1String("766A")) {
        if (aCol > 0) grid.SetText(aRow, aCol - 1, ElementField(a, r[a], "CATELNAME"));
        grid.SetText(aRow, aCol + 1, ElementField(a, r[a], "CATELNAMESHORT"));
      }
      break;
    }
    case FLD_FINVL:
    case FLD_ITSTR:
      grid.SetText(aRow, aCol, Code(CatalogOf(a).toLatin1().constData(), r[a]));
      if (aCol > 0) grid.SetText(aRow, aCol - 1, ElementField(a, r[a], "CATELNAME"));
      break;
    case FLD_GOSUSL:
      grid.SetText(aRow, aCol, Code("GOSUSL", r[a]));
      grid.SetText(aRow, aCol + 1, ElementField(a, r[a], "CATELNAME"));
      grid.SetText(aRow, aCol + 2, ElementField(a, r[a], "CATELNAMESHORT"));
      break;
    case FLD_KRDOCDATE:
    case FLD_DATE1: {
      const QDate d = FieldValueToDate(r[a]);
      grid.SetText(aRow, aCol, d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString());
      break;
    }
    case FLD_YEAR: {
      const QDate d = FieldValueToDate(r[a]);
      grid.SetText(aRow, aCol, d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")).right(4) : QString());
      break;
    }
    default:
      grid.SetText(aRow, aCol, ShowByType(m, r[a], field.ValType));
      break;
  }
}

// ---------------------------------------------------------------------------
// Groups

void DrawGroup(TReportModel& m, int nGrp, TGrid& grid, const TGrid& shadow, int onlyIndex) {
  if (!m.Records) return;
  TGrp* grp = m.Header.Grp(nGrp);
  if (!grp) return;
  TFieldMRList& records = *m.Records;
  QList<TFieldMR>& list = records.FieldMRList();
  const auto recordRows = [&](const TFieldMR& r) {
    const int total = int(FieldValueToInt64(r[CACHE_NUMTOTAL]));
    if (total > 0) return total <= grp->Totals.size() ? grp->Totals[total - 1].RowsShown() : 0;
    return grp->BodyRows();
  };
  // 1. The rows the group needs.
  int need = 0;
  for (const TFieldMR& r : list) {
    if (FieldValueToInt64(r[FLD_NUMGROUP]) != nGrp + 1 || !records.EvalFilter(r)) continue;
    need += recordRows(r);
  }
  // 2. Rows added or removed at the group's first row.
  const int first = grp->R1 - 1;
  const int have = grp->R2 - grp->R1 + 1;
  const int diff = need - have;
  if (diff > 0) {
    grid.InsertRows(first, diff);
  } else if (diff < 0) {
    grid.DeleteRows(first, -diff);
  }
  // (the grid moves its page breaks with inserted and deleted rows)
  // 3. The records, from the group's first row.
  int row = first;
  const int bodyTop = grp->BodyR1 - 1;
  for (int i = 0; i < list.size(); ++i) {
    TFieldMR& r = list[i];
    if (FieldValueToInt64(r[FLD_NUMGROUP]) != nGrp + 1 || !records.EvalFilter(r)) continue;
    const int rows = recordRows(r);
    const int total = int(FieldValueToInt64(r[CACHE_NUMTOTAL]));
    if (total > 0) {
      if (rows > 0) {
        TTotal& t = grp->Totals[total - 1];
        if (onlyIndex == -1)
          for (int k = 0; k < rows; ++k) grid.CopyRowFrom(shadow, t.BodyR1 - 1 + k, row + k);
        for (TField& f : t.AutoFieldList) ShowFieldMRCell(m, grid, f, r, row + (f.Row - (t.BodyR1 - 1)), f.Col);
      }
    } else if (onlyIndex == -1 || onlyIndex == i) {
      for (int k = 0; k < rows; ++k) grid.CopyRowFrom(shadow, bodyTop + k, row + k);
      for (TField& f : grp->UserFieldList) ShowFieldMRCell(m, grid, f, r, row + (f.Row - bodyTop), f.Col);
      for (TField& f : grp->AutoFieldList) {
        ShowFieldMRCell(m, grid, f, r, row + (f.Row - bodyTop), f.Col);
        // A computed column that is also a record attribute keeps its value in the record.
        if (f.Attrib != FLD_STANDARD && HasFormula(f)) KeepComputed(f, r);
      }
    }
    row += rows;
  }
  // 4. The group's new extent; later groups and single-value fields move.
  const int oldLast = grp->R2 - 1;
  grp->R2 = grp->R1 - 1 + need;
  if (diff != 0) {
    for (int g = nGrp + 1; g < m.Header.GrpList().size(); ++g) {
      TGrp& later = m.Header.GrpList()[g];
      if (later.R1 - 1 > oldLast) {
        later.R1 += diff;
        later.R2 += diff;
      }
    }
    m.Fields.ReIndexFields(oldLast + 1, diff);
  }
}

void ShowUserFields(TReportModel& m, TGrid& grid) {
  for (const TField& f : m.Fields.UserFieldList()) {
    switch (f.ValType) {
      case TValTypeEnum::INT: grid.SetText(f.Row, f.Col, QString::number(f.ValueInt)); break;
      case TValTypeEnum::FLT: grid.SetText(f.Row, f.Col, m.FormatFloat(f.ValueFlt)); break;
      default: grid.SetText(f.Row, f.Col, f.ValueStr); break;
    }
  }
}

void ShowAllData(TReportModel& m, TGrid& grid, const TGrid& shadow) {
  if (m.Records && !m.Records->FieldMRList().isEmpty())
    for (int g = 0; g < m.Header.GrpList().size(); ++g) DrawGroup(m, g, grid, shadow, -1);
  if (m.Records && !m.Fields.UserFieldList().isEmpty()) {
    const int staticGrp = m.Header.StaticGrp();
    for (const TFieldMR& r : m.Records->FieldMRList()) {
      if (FieldValueToInt64(r[FLD_NUMGROUP]) != staticGrp) continue;
      for (TField& f : m.Fields.UserFieldList()) {
        if (f.Dynamics.Code_Str != int(FieldValueToInt64(r[FLD_CODESTR]))) continue;
        TField shown = f;
        shown.Code = f.Name;  // the record's attribute, never a formula
        ShowFieldMRCell(m, grid, shown, r, f.Row, f.Col);
        m.Fields.UpdateUserFieldValue(f.Col, f.Row, grid.Text(f.Row, f.Col));
      }
    }
  }
  ShowUserFields(m, grid);
}

// ---------------------------------------------------------------------------
// Reading a cell into a record

namespace {

qint64 IdByCode(const char* catalog, const QString& code) {
  if (code.isEmpty()) return 0;
  const qint64 id = dmDB->Catalog_GetIdByCode(QLatin1String(catalog), code);
  return id > 0 ? id : 0;
}

qint64 AccountId(const QString& code, int year) {
  if (code.isEmpty()) return 0;
  const qint64 id = dmDB->Account_GetIdByCodeAndYear(code, year);
  return id > 0 ? id : 0;
}

qint64 KbkId(const QString& code) {
  if (code.trimmed().isEmpty()) return 0;
  const qint64 id = dmDB->Kbk_GetIdByCodeLike(code.trimmed());
  return id > 0 ? id : 0;
}

// "before last space" / "after last space"
void SplitLast(const QString& text, QString* before, QString* after) {
  const QString t = text.trimmed();
  const qsizetype sp = t.lastIndexOf(QLatin1Char(' '));
  *before = sp < 0 ? QString() : t.left(sp).trimmed();
  *after = sp < 0 ? t : t.mid(sp + 1);
}

QVariant ParseDate(QString text) {
  text = text.trimmed();
  if (text.isEmpty() || text == QLatin1String("0")) return QVariant(QDateTime());
  const QStringList parts = text.split(QLatin1Char('.'));
  if (text.size() < 10 && parts.size() == 3) {
    text = parts[0] + QLatin1Char('.') + parts[1] + QStringLiteral(".20") + PadLeft(parts[2], QLatin1Char('0'), 2);
  }
  const QDateTime d = StrToDateOrMonthEnd(text);
  return QVariant(d.isValid() ? QDateTime(d.date(), QTime(0, 0)) : QDateTime());
}

}  // namespace

void CellToFieldMR(TReportModel& m, const TGrid& grid, int aCol, int aRow, bool rebuildKeys, TFieldMR& fieldMR,
                   const TField& field) {
  const QString text = grid.Text(aRow, aCol);
  TFieldMR& r = fieldMR;
  r[FLD_CODESTR] = double(field.Dynamics.Code_Str);
  const TFieldAttribEnum a = field.Attrib;
  switch (a) {
    case FLD_SCH:
    case FLD_ACCD: {
      QString kbk, acc;
      SplitLast(text, &kbk, &acc);
      if (acc.isEmpty()) {
        r[FLD_ACCD] = qint64(0);
        r[FLD_KBKD] = qint64(0);
        if (a == FLD_SCH) r[FLD_KOSGU] = qint64(0);
        break;
      }
      r[FLD_FIN] = IdByCode("FIN", acc.left(1));
      const QString account = QStringLiteral("0") + acc.mid(1) + (a == FLD_SCH ? QStringLiteral("000") : QString());
      r[FLD_ACCD] = AccountId(account, m.Year);
      r[FLD_KBKD] = KbkId(kbk);
      if (a == FLD_SCH) {
        QString kosgu = grid.Text(aRow, aCol + 3).trimmed();
        if (m.Year >= 2021 && kosgu != QLatin1String("000") && account.size() > 1) {
          if (account[1] == QLatin1Char('2')) kosgu = QStringLiteral("56") + kosgu.mid(2, 1);
          else if (account[1] == QLatin1Char('3')) kosgu = QStringLiteral("73") + kosgu.mid(2, 1);
        }
        r[FLD_KOSGU] = IdByCode("KOSGU", kosgu);
        r[FLD_DEALTYPE] = IdByCode("DEALTYPES", QStringLiteral("0"));
      }
      break;
    }
    case FLD_ACCC: {
      QString kbk, acc;
      SplitLast(text, &kbk, &acc);
      r[FLD_ACCC] = acc.isEmpty() ? qint64(0) : AccountId(QStringLiteral("0") + acc.mid(1), m.Year);
      r[FLD_KBKC] = KbkId(kbk);
      break;
    }
    case FLD_ACCDFIN: {
      QString kbk, acc;
      SplitLast(text, &kbk, &acc);
      if (acc.isEmpty()) {
        r[FLD_ACCDFIN] = qint64(0);
        r[FLD_FIN1] = qint64(0);
        r[FLD_KBKD] = qint64(0);
        break;
      }
      QString account;
      if (acc.contains(QLatin1Char('-')) || acc.size() == 2) {
        r[FLD_FIN1] = acc.contains(QLatin1Char('-')) ? IdByCode("FIN", acc.section(QLatin1Char('-'), 1)) : qint64(0);
        account = acc.section(QLatin1Char('-'), 0, 0);
      } else {
        r[FLD_FIN1] = IdByCode("FIN", acc.left(1));
        account = QStringLiteral("0") + acc.mid(1);
      }
      r[FLD_ACCDFIN] = AccountId(account, m.Year);
      r[FLD_KBKD] = KbkId(kbk);
      break;
    }
    case FLD_KBK: {
      const QString t = text.trimmed();
      const qsizetype sp = t.indexOf(QLatin1Char(' '));
      if (sp >= 0) {
        const qint64 kbk = IdByCode("KBK", t.left(sp));
        r[FLD_KBK] = kbk;
        r[FLD_KOSGU] = kbk > 0 ? IdByCode("KOSGU", t.mid(sp + 1).trimmed()) : qint64(0);
      } else {
        r[FLD_KBK] = IdByCode("KBK", t);
        r[FLD_KOSGU] = qint64(0);
      }
      break;
    }
    case FLD_DEALTYPE:
    case FLD_CTRLTYPE: {
      const qint64 id = text.isEmpty() ? 0 : dmDB->Catalog_GetIdByName(CatalogOf(a), text);
      r[a] = id > 0 ? id : qint64(0);
      break;
    }
    case FLD_KOSGU:
    case FLD_FINVL:
    case FLD_OKATO:
    case FLD_OKATO2:
    case FLD_KGBK:
    case FLD_KGBK2:
    case FLD_ELEMB:
    case FLD_RAZDB:
    case FLD_ITSTR:
    case FLD_KVR:
    case FLD_BACC:
    case FLD_OKVED:
    case FLD_FIN1:
    case FLD_KBKD:
    case FLD_KBKC:
      r[a] = IdByCode(CatalogOf(a).toLatin1().constData(), text.trimmed());
      break;
    case FLD_SUBSIDIC:
    case FLD_CREASON:
    case FLD_GOSUSL:
      if (text.trimmed().isEmpty()) r[a] = qint64(0);  // chosen in the editor otherwise
      break;
    case FLD_KRDOCTYPE:
      if (text.trimmed().isEmpty()) {
        r[FLD_KRDOCTYPE] = qint64(0);
        r[FLD_KRDOCNUM] = 0;
        r[FLD_KRDOCDATE] = QDateTime();
      }
      break;
    case FLD_KRDOCDATE:
    case FLD_DATE1:
      r[a] = ParseDate(text);
      if (a == FLD_KRDOCDATE) r[FLD_YEAR] = r[a];
      break;
    case FLD_YEAR: {
      QString t = text.trimmed();
      if (t.isEmpty() || t == QLatin1String("0")) {
        r[a] = QDateTime();
        break;
      }
      if (t.size() <= 2) t = QStringLiteral("20") + PadLeft(t, QLatin1Char('0'), 2);
      bool ok = false;
      int y = t.toInt(&ok);
      if (!ok || y < 1) y = 2012;
      r[a] = QDateTime(QDate(y, 1, 1), QTime(0, 0));
      break;
    }
    default:
      switch (field.ValType) {
        case TValTypeEnum::INT: {
          bool ok = false;
          const int n = text.trimmed().toInt(&ok);
          r[a] = MakeFieldValue(a, ok ? n : 0);
          break;
        }
        case TValTypeEnum::FLT: r[a] = StrToFloatTolerant(text); break;
        default: r[a] = text; break;
      }
      break;
  }
  if (rebuildKeys && m.Records) m.Records->BuildKeys(r);
}

// ---------------------------------------------------------------------------
// Storing the records

bool SaveFieldMRList(TReportModel& m, const TGrid& grid, qint64 formHeaderId, qint64 reportId) {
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
    if (dmDB->FormMetaDataMR_Syn(reportId, formHeaderId, first.Code, first.Name, int(first.ValType), r, cols.SelectCols) == -1)
      ok = false;
  }
  // The static cells of a multi-row report are stored as static records, one per row.
  if (!m.Fields.UserFieldList().isEmpty()) {
    const TFieldVector& fields = m.Fields.UserFieldList();
    TFieldMR record;
    for (int i = 0; i < fields.size(); ++i) {
      const TField& f = fields[i];
      CellToFieldMR(m, grid, f.Col, f.Row, false, record, f);
      record[FLD_NUMGROUP] = double(staticGrp);
      record[FLD_NUMSTR] = double(f.Row);
      const bool lastOfRow = i + 1 == fields.size() || fields[i + 1].Row != f.Row;
      if (!lastOfRow) continue;
      if (!TFieldMRList::IsEmpty(record) &&
          dmDB->FormMetaDataMR_Syn(reportId, formHeaderId, f.Code, f.Name, int(f.ValType), record, cols.SelectCols) == -1)
        ok = false;
      record = TFieldMR();
    }
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Formulas

namespace {

double NumberOf(const TField& f) {
  switch (f.ValType) {
    case TValTypeEnum::INT: return f.ValueInt;
    case TValTypeEnum::FLT: return f.ValueFlt;
    default: return 0;
  }
}

bool IsFieldRef(const QString& operand) {
  return operand.contains(QLatin1Char('A')) || operand.contains(QLatin1Char('U')) || operand.contains(QLatin1Char('C'));
}

QString Normalized(QString name) {
  if (!name.contains(QLatin1Char('_')) && !name.isEmpty()) name.insert(1, QStringLiteral("F_"));
  return name;
}

// The group number after the first "$" of the remaining formula (0 when none).
int DollarGroup(const QString& rest) {
  const qsizetype d = rest.indexOf(QLatin1Char('$'));
  if (d < 0) return 0;
  QString n;
  for (qsizetype i = d + 1; i < rest.size() && (rest[i].isDigit() || (n.isEmpty() && rest[i] == QLatin1Char('-'))); ++i) n += rest[i];
  return n.toInt();
}

struct TOperand {
  bool ok = true;       // false: a computed field not calculated yet
  double value = 0;
  TField field;         // the referenced field, Col -1 for a number
};

TOperand ResolveField(const TReportModel& m, const QString& name, const TField& owner, const TFieldMR* record,
                      int dollarGroup) {
  TOperand op;
  const int grpIndex = owner.Dynamics.GroupIndex - 1;
  if (record && grpIndex >= 0 && m.Records) {
    // Group context: inputs from the record, computed columns from their kept values.
    TField f = m.Records->GetUserFieldByGrpName(grpIndex, name, record);
    if (f.Col < 0) f = m.Records->GetAutoFieldByGrpName(grpIndex, name);
    op.field = f;
    op.value = f.Col < 0 ? 0 : NumberOf(f);
    return op;
  }
  const int n = dollarGroup;
  if (n != 0 && m.Records) {
    TField f = name.startsWith(QLatin1Char('U')) ? m.Records->GetUserFieldByGrpName(n - 1, name, nullptr)
                                                 : m.Records->GetAutoFieldByGrpName(n - 1, name);
    op.field = f;
    op.value = f.Col < 0 ? 0 : NumberOf(f);
    return op;
  }
  const int u = m.Fields.GetUserFieldIndexByCode(name);
  if (u >= 0) {
    op.field = m.Fields.UserFieldList()[u];
    op.value = NumberOf(op.field);
    return op;
  }
  for (const TField& f : m.Fields.AutoFieldList()) {
    if (f.Name != name) continue;
    op.field = f;
    if (!f.Calculated) op.ok = false;
    op.value = NumberOf(f);
    return op;
  }
  return op;
}

QString AccountCode(const TField& field, const TFieldMR* record) {
  if (!record) return QString();
  const TFieldAttribEnum a = field.Attrib == FLD_STANDARD ? FLD_ACCD : field.Attrib;
  return Code("ACCOUNT", (*record)[a]);
}

QVariant EvalFunction(const TReportModel& m, const TField& field, const TFieldMR* record, QString formula) {
  if (formula.endsWith(QLatin1Char(')'))) formula.chop(1);
  const QString name = formula.section(QLatin1Char('('), 0, 0).trimmed();
  const QString args = formula.section(QLatin1Char('('), 1);
  const QString prefix = record ? dmDB->GetFinById(FieldValueToInt64((*record)[FLD_FIN])) : QString();
  const QString acc = AccountCode(field, record);
  if (name == QLatin1String("IF")) {
    if (!record || !m.Records) return 0.0;
    return FieldValueToDouble(m.Records->GetTotalIf(*record, field.Attrib, args));
  }
  if (name == QLatin1String("ACC")) return prefix + acc.mid(1, 5) + QStringLiteral("000");
  if (name == QLatin1String("ACTPAS")) return acc.size() > 1 && acc[1] < QLatin1Char('3') ? QStringLiteral("актив") : QStringLiteral("пассив");
  if (name == QLatin1String("SACC")) return prefix + acc.mid(1, 3) + QStringLiteral("00");
  if (name == QLatin1String("ACCDR")) return prefix + acc.mid(1, 5);
  if (name == QLatin1String("NEISP")) {
    const QStringList xy = args.split(QLatin1Char(','));
    const TOperand x = ResolveField(m, Normalized(xy.value(0).trimmed()), field, record, 0);
    const TOperand y = ResolveField(m, Normalized(xy.value(1).trimmed()), field, record, 0);
    if (!x.ok || !y.ok || x.field.Col < 0 || y.field.Col < 0) return QVariant();
    if (x.value == 0 || x.value < y.value) return 0.0;
    return x.value - y.value;
  }
  if (name == QLatin1String("OSTZ")) {
    if (!record || !m.Records) return 0.0;
    const double v = m.Records->GetSumOstz(*record);
    return v == 0 ? 0.0 : v;
  }
  return 0.0;
}

}  // namespace

// A formula read into its steps: operands and the operators before them.
struct TParsedFormula {
  enum TKind { None, Pointed, Function, Steps } Kind = None;
  QString Text;  // the formula after "=", upper-cased (the query or the function call)
  struct TStep {
    QChar Op;              // the operator before this operand; null for the first
    QString Operand;       // as written
    bool IsRef = false;    // a field reference
    QString Name;          // the reference with "F_" inserted where it lacks "_"
    double Number = 0;     // a number operand
    int DollarGroup = 0;   // for a reference: the group after the next "$" of the rest
  };
  std::vector<TStep> StepList;
};

namespace {

std::shared_ptr<const TParsedFormula> ParseFormula(const QString& code) {
  auto p = std::make_shared<TParsedFormula>();
  const qsizetype eq = code.indexOf(QLatin1Char('='));
  if (eq < 0) return p;
  const QString formula = code.mid(eq + 1).toUpper();
  p->Text = formula;
  static const QString ops = QStringLiteral("+-*/$");
  const auto nextOp = [&](const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i)
      if (ops.contains(s[i])) return i;
    return qsizetype(-1);
  };
  if (nextOp(formula) < 0) {
    if (formula.contains(QLatin1Char('#'))) {
      p->Kind = TParsedFormula::Pointed;
      p->Text = formula.mid(formula.indexOf(QLatin1Char('#')) + 1);
      return p;
    }
    if (formula.contains(QLatin1Char('('))) {
      p->Kind = TParsedFormula::Function;
      return p;
    }
  }
  p->Kind = TParsedFormula::Steps;
  QString rest = formula;
  QChar pendingOp;
  for (;;) {
    const qsizetype at = nextOp(rest);
    TParsedFormula::TStep step;
    step.Op = pendingOp;
    step.Operand = (at < 0 ? rest : rest.left(at)).trimmed();
    const QChar op = at < 0 ? QChar() : rest[at];
    rest = at < 0 ? QString() : rest.mid(at + 1);
    step.IsRef = IsFieldRef(step.Operand);
    if (step.IsRef) {
      step.Name = Normalized(step.Operand);
      step.DollarGroup = op.isNull() ? 0 : DollarGroup(op + rest);
    } else {
      step.Number = step.Operand.isEmpty() ? 0 : StrToFloatTolerant(step.Operand);
    }
    p->StepList.push_back(step);
    if (op.isNull()) break;
    pendingOp = op;
  }
  return p;
}

}  // namespace

QVariant EvalFormula(const TReportModel& m, const TField& field, const TFieldMR* fieldMR) {
  auto cached = m.Formulas.constFind(field.Code);
  if (cached == m.Formulas.constEnd()) cached = m.Formulas.insert(field.Code, ParseFormula(field.Code));
  const TParsedFormula& f = **cached;
  switch (f.Kind) {
    case TParsedFormula::None: return QVariant();
    case TParsedFormula::Pointed: return StrToFloatTolerant(dmDB->GetPointedValue(f.Text));
    case TParsedFormula::Function: return EvalFunction(m, field, fieldMR, f.Text);
    case TParsedFormula::Steps: break;
  }
  double result = 0;
  bool first = true;
  TField lastField;
  for (const TParsedFormula::TStep& step : f.StepList) {
    const QChar pendingOp = step.Op;
    if (pendingOp == QLatin1Char('$')) {
      // The group total (n > 0) or the static sum (n <= 0) of the last field's column.
      const int n = step.Operand.toInt();
      if (n > 0) {
        const TGrp* grp = m.Header.Grp(n - 1);
        const TField col = m.Header.GetUserFieldByGrpCol(n - 1, lastField.Col);
        result = m.Records && grp && !grp->Totals.isEmpty() && col.Col >= 0
                     ? FieldValueToDouble(m.Records->GetTotal(n - 1, int(grp->Totals.size()) - 1, col.Attrib))
                     : 0;
      } else {
        double sum = 0;
        for (const TField& u : m.Fields.UserFieldList())
          if (u.Col == lastField.Col) sum += NumberOf(u);
        result = sum;
      }
    } else {
      double value = step.Number;
      if (step.IsRef) {
        const TOperand o = ResolveField(m, step.Name, field, fieldMR, step.DollarGroup);
        if (!o.ok) return QVariant();  // a computed field not calculated in this pass yet
        value = o.value;
        lastField = o.field;
      }
      if (first) {
        result = value;
      } else if (pendingOp == QLatin1Char('+')) {
        result += value;
      } else if (pendingOp == QLatin1Char('-')) {
        result -= value;
      } else if (pendingOp == QLatin1Char('*')) {
        result *= value;
      } else if (pendingOp == QLatin1Char('/')) {
        result = value == 0 ? 0 : result / value;
      }
      if (!std::isfinite(result)) result = 0;
    }
    first = false;
  }
  if (result == 0) result = 0;  // no minus zero
  return result;
}

void RecalcStaticAutoFields(TReportModel& model, TGrid& grid, QStringList* circular) {
  TFieldVector& autos = model.Fields.AutoFieldList();
  for (TField& f : autos) f.Calculated = false;
  bool progress = true;
  int open = int(autos.size());
  while (open > 0 && progress) {
    progress = false;
    for (TField& f : autos) {
      if (f.Calculated) continue;
      const QVariant v = EvalFormula(model, f, nullptr);
      if (!v.isValid()) continue;
      QString text;
      switch (f.ValType) {
        case TValTypeEnum::INT: text = QString::number(FieldValueToInt64(v)); break;
        case TValTypeEnum::FLT: text = model.FormatFloat(FieldValueToDouble(v)); break;
        default: text = FieldValueToText(v); break;
      }
      grid.SetText(f.Row, f.Col, text);
      model.Fields.UpdateAutoFieldValue(f.Col, f.Row, text);
      f.Calculated = true;
      --open;
      progress = true;
    }
  }
  if (circular) {
    circular->clear();
    for (const TField& f : autos)
      if (!f.Calculated) *circular << f.Name;
  }
}

void ParseCellByType(const QString& text, TValTypeEnum type, int* i, double* d) {
  *i = 0;
  *d = 0;
  if (type == TValTypeEnum::INT) *i = int(FieldValueToInt64(StrToFloatTolerant(text)));
  else if (type == TValTypeEnum::FLT) *d = StrToFloatTolerant(text);
}
