#include "report/FieldRender.h"

#include "report/AttribCodec.h"

namespace {

// The value ShowFieldMRCell computed for a field, into the record's attribute.
void KeepComputed(const TField& f, TFieldMR& r) {
  switch (f.ValType) {
    case TValTypeEnum::INT: r[f.Attrib] = MakeFieldValue(f.Attrib, f.ValueInt); break;
    case TValTypeEnum::FLT: r[f.Attrib] = f.ValueFlt; break;
    default: r[f.Attrib] = f.ValueStr; break;
  }
}

void SetCellTexts(TGrid& grid, int row, int col, const TCellTexts& t) {
  grid.SetText(row, col, t.Text);
  for (const auto& [offset, text] : t.Beside)
    if (col + offset >= 0) grid.SetText(row, col + offset, text);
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
  const TCodecContext ctx = CodecContext(m);
  if (HasFormula(field)) {
    const QVariant v = EvalFormula(m, field, &fieldMR);
    if (v.isValid()) {
      // The field keeps the computed value as it is (a record attribute takes it unrounded).
      switch (field.ValType) {
        case TValTypeEnum::INT: field.ValueInt = int(FieldValueToInt64(v)); break;
        case TValTypeEnum::FLT: field.ValueFlt = FieldValueToDouble(v); break;
        default: field.ValueStr = FieldValueToText(v); break;
      }
    }
    grid.SetText(aRow, aCol, v.isValid() ? FormatField(field, ctx) : QString());
    return;
  }
  SetCellTexts(grid, aRow, aCol, Format(fieldMR, field.Attrib, field.ValType, ctx));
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
  const TCodecContext ctx = CodecContext(m);
  for (const TField& f : m.Fields.UserFieldList()) grid.SetText(f.Row, f.Col, FormatField(f, ctx));
}

void ShowAllData(TReportModel& m, TGrid& grid, const TGrid& shadow) {
  if (m.Records && !m.Records->FieldMRList().isEmpty())
    for (int g = 0; g < m.Header.GrpList().size(); ++g) DrawGroup(m, g, grid, shadow, -1);
  if (m.Records && !m.Fields.UserFieldList().isEmpty()) {
    const TCodecContext ctx = CodecContext(m);
    const int staticGrp = m.Header.StaticGrp();
    for (const TFieldMR& r : m.Records->FieldMRList()) {
      if (FieldValueToInt64(r[FLD_NUMGROUP]) != staticGrp) continue;
      for (TField& f : m.Fields.UserFieldList()) {
        if (f.Dynamics.Code_Str != int(FieldValueToInt64(r[FLD_CODESTR]))) continue;
        // The record's attribute, never a formula; the field takes what the cell shows.
        const TCellTexts t = Format(r, f.Attrib, f.ValType, ctx);
        SetCellTexts(grid, f.Row, f.Col, t);
        m.Fields.UpdateUserFieldValue(f.Col, f.Row, t.Text);
      }
    }
  }
  ShowUserFields(m, grid);
}

void RecalcStaticAutoFields(TReportModel& model, TGrid& grid, QStringList* circular) {
  const TCodecContext ctx = CodecContext(model);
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
      // The field keeps its value as the cell shows it (an amount rounded to kopecks):
      // later formulas and saving take it from there.
      SetFieldValue(f, v);
      grid.SetText(f.Row, f.Col, FormatValue(v, f.ValType, ctx));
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
