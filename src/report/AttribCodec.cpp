#include "report/AttribCodec.h"

#include "db/DBManager.h"
#include "report/FieldEntity.h"
#include "report/ReportModel.h"
#include "util/Utils.h"

#include <charconv>
#include <cmath>

TCodecContext CodecContext(const TReportModel& m) {
  TCodecContext c;
  c.Db = m.Db;
  c.Grouped = m.FloatFormat == QLatin1String("%.2n");
  c.Year = m.Year;
  c.AccWoFin = m.Header.AccWoFin() != 0;
  c.SubCode = m.Header.ReportSubCode();
  c.PositiveIntegers = !m.Header.GrpList().isEmpty() && m.Header.NumbersPositive();
  return c;
}

// ---------------------------------------------------------------------------
// Single values

QString FormatValue(const QVariant& v, TValTypeEnum type, const TCodecContext& ctx) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (type) {
    case TValTypeEnum::INT: return QString::number(FieldValueToInt64(v));
    case TValTypeEnum::FLT: return FormatGridNumber(FieldValueToDouble(v), ctx.Grouped);
    default: return FieldValueToText(v);
  }
}

QString FormatField(const TField& f, const TCodecContext& ctx) {
  switch (f.ValType) {
    case TValTypeEnum::INT: return QString::number(f.ValueInt);
    case TValTypeEnum::FLT: return FormatGridNumber(f.ValueFlt, ctx.Grouped);
    default: return f.ValueStr;
  }
}

double RoundAsShown(double v) {
  if (!std::isfinite(v)) return 0;
  char digits[400];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), v, std::chars_format::fixed, 2);
  double rounded = 0;
  std::from_chars(digits, r.ptr, rounded);
  return rounded == 0 ? 0 : rounded;  // no minus zero
}

void SetFieldValue(TField& f, const QVariant& v) {
  switch (f.ValType) {
    case TValTypeEnum::INT: {
      const qint64 n = FieldValueToInt64(v);
      f.ValueInt = n >= INT_MIN && n <= INT_MAX ? int(n) : 0;
      break;
    }
    case TValTypeEnum::FLT: f.ValueFlt = RoundAsShown(FieldValueToDouble(v)); break;
    default: f.ValueStr = FieldValueToText(v); break;
  }
}

// ---------------------------------------------------------------------------
// Showing a record attribute

namespace {

QString CatalogOf(TFieldAttribEnum a) { return QString(FieldMRDescTable[size_t(a)].Sprav); }

QString Code(const TCodecContext& c, const QString& catalog, const QVariant& id) {
  const qint64 n = FieldValueToInt64(id);
  return n > 0 && c.Db ? c.Db->CatalogCodeCached(catalog, n) : QString();
}

QString ElementField(const TCodecContext& c, TFieldAttribEnum a, const QVariant& id, const char* column) {
  const qint64 n = FieldValueToInt64(id);
  if (n <= 0 || !c.Db) return QString();
  return c.Db->Catalog_GetFieldById(CatalogOf(a), n, QLatin1String(column)).toString();
}

QString KbkForAccounts(const TCodecContext& c, const QVariant& id) {
  if (FieldValueIsEmpty(id) || !c.Db) return QString();
  return c.Db->Kbk_GetCodeForAccById(FieldValueToInt64(id), c.Year).trimmed();
}

QString AccountWithFin(const TCodecContext& c, const QVariant& acc, const QVariant& fin) {
  return c.Db ? c.Db->GetAccWithFinById(FieldValueToInt64(acc), FieldValueToInt64(fin), false) : QString();
}

// "KBK account" as the account cells show it; `kbk` empty leaves it out.
QString AccountText(const QString& kbk, const QString& account) {
  return kbk.isEmpty() ? account : kbk + QLatin1Char(' ') + account;
}

QString DateText(const QVariant& v) {
  const QDate d = FieldValueToDate(v);
  return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

}  // namespace

TCellTexts Format(const TFieldMR& r, TFieldAttribEnum a, TValTypeEnum type, const TCodecContext& c) {
  TCellTexts out;
  switch (FieldMRDescTable[size_t(a)].Show) {
    case SHOW_SCH: {
      if (FieldValueIsEmpty(r[FLD_ACCD]) && FieldValueIsEmpty(r[FLD_KBKD])) {
        out.Beside = {{3, QString()}};
        break;
      }
      const QString acc = AccountWithFin(c, r[FLD_ACCD], r[FLD_FIN]);
      out.Text = AccountText(KbkForAccounts(c, r[FLD_KBKD]), acc.left(6));
      QString right = acc.mid(6, 3);
      if (!FieldValueIsEmpty(r[FLD_KOSGU]))
        right = KosguShownForm(Code(c, QStringLiteral("KOSGU"), r[FLD_KOSGU]), acc.size() > 1 ? acc[1] : QChar(), c.Year);
      out.Beside = {{3, right}};
      break;
    }
    case SHOW_ACCOUNT: {
      const TFieldAttribEnum kbkAttr = a == FLD_ACCC ? FLD_KBKC : FLD_KBKD;
      if (FieldValueIsEmpty(r[a]) && FieldValueIsEmpty(r[kbkAttr])) break;
      QString code;
      if (a == FLD_ACCDFIN)
        code = AccountWithFin(c, r[a], r[FLD_FIN1]);
      else if (c.AccWoFin)
        code = Code(c, QStringLiteral("ACCOUNT"), r[a]);
      else
        code = AccountWithFin(c, r[a], r[FLD_FIN]);
      out.Text = AccountText(KbkForAccounts(c, r[kbkAttr]), code);
      break;
    }
    case SHOW_KBK:
      if (!FieldValueIsEmpty(r[a]) && c.Db)
        out.Text = c.Db->Catalog_GetKBKById(QStringLiteral("KBK"), FieldValueToInt64(r[a]), FieldValueToInt64(r[FLD_KOSGU]));
      break;
    case SHOW_NAME: out.Text = ElementField(c, a, r[a], "CATELNAME"); break;
    case SHOW_DOCUMENT: {
      out.Text = ElementField(c, a, r[a], "CATELNAME");
      if (out.Text.isEmpty()) break;
      if (FieldValueToInt64(r[FLD_KRDOCNUM]) > 0)
        out.Text += QStringLiteral(" № ") + QString::number(FieldValueToInt64(r[FLD_KRDOCNUM]));
      const QString date = DateText(r[FLD_KRDOCDATE]);
      if (!date.isEmpty()) out.Text += QStringLiteral(" от ") + date;
      break;
    }
    case SHOW_CODE:
    case SHOW_REASON: out.Text = Code(c, CatalogOf(a), r[a]); break;
    case SHOW_CODE_NAME:
      out.Text = Code(c, CatalogOf(a), r[a]);
      out.Beside = {{-1, ElementField(c, a, r[a], "CATELNAME")}};
      break;
    case SHOW_SUBSIDY:
      out.Text = Code(c, CatalogOf(a), r[a]);
      if (c.SubCode == QLatin1String("762")) {
        out.Beside = {{1, ElementField(c, a, r[a], "CATELNAME")}};
      } else if (c.SubCode != QLatin1String("766A")) {
        out.Beside = {{-1, ElementField(c, a, r[a], "CATELNAME")}, {1, ElementField(c, a, r[a], "CATELNAMESHORT")}};
      }
      break;
    case SHOW_SERVICE:
      out.Text = Code(c, CatalogOf(a), r[a]);
      out.Beside = {{1, ElementField(c, a, r[a], "CATELNAME")}, {2, ElementField(c, a, r[a], "CATELNAMESHORT")}};
      break;
    case SHOW_DATE: out.Text = DateText(r[a]); break;
    case SHOW_YEAR: out.Text = DateText(r[a]).right(4); break;
    case SHOW_VALUE: out.Text = FormatValue(r[a], type, c); break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reading a text into a record

namespace {

qint64 IdByCode(const TCodecContext& c, const QString& catalog, const QString& code) {
  if (code.isEmpty() || !c.Db) return 0;
  const qint64 id = c.Db->Catalog_GetIdByCode(catalog, code);
  return id > 0 ? id : 0;
}

qint64 AccountId(const TCodecContext& c, const QString& code) {
  if (code.isEmpty() || !c.Db) return 0;
  const qint64 id = c.Db->Account_GetIdByCodeAndYear(code, c.Year);
  return id > 0 ? id : 0;
}

qint64 KbkId(const TCodecContext& c, const QString& code) {
  if (code.trimmed().isEmpty() || !c.Db) return 0;
  const qint64 id = c.Db->Kbk_GetIdByCodeLike(code.trimmed());
  return id > 0 ? id : 0;
}

// "before last space" / "after last space"
void SplitLast(const QString& text, QString* before, QString* after) {
  const QString t = text.trimmed();
  const qsizetype sp = t.lastIndexOf(QLatin1Char(' '));
  *before = sp < 0 ? QString() : t.left(sp).trimmed();
  *after = sp < 0 ? t : t.mid(sp + 1);
}

QVariant ReadDate(QString text) {
  text = text.trimmed();
  if (text.isEmpty() || text == QLatin1String("0")) return QVariant(QDateTime());
  const QStringList parts = text.split(QLatin1Char('.'));
  if (text.size() < 10 && parts.size() == 3) {
    text = parts[0] + QLatin1Char('.') + parts[1] + QStringLiteral(".20") + PadLeft(parts[2], QLatin1Char('0'), 2);
  }
  const QDateTime d = StrToDateOrMonthEnd(text);
  return QVariant(d.isValid() ? QDateTime(d.date(), QTime(0, 0)) : QDateTime());
}

// An account cell: "KBK account" with the financing-type digit first.
void ReadAccount(const QString& text, TFieldAttribEnum a, const TCodecContext& c, const QString& kosguText, TFieldMR& r) {
  QString kbk, acc;
  SplitLast(text, &kbk, &acc);
  switch (a) {
    case FLD_SCH:
    case FLD_ACCD: {
      if (acc.isEmpty()) {
        r[FLD_ACCD] = qint64(0);
        r[FLD_KBKD] = qint64(0);
        if (a == FLD_SCH) r[FLD_KOSGU] = qint64(0);
        return;
      }
      r[FLD_FIN] = IdByCode(c, QStringLiteral("FIN"), acc.left(1));
      const QString account = QStringLiteral("0") + acc.mid(1) + (a == FLD_SCH ? QStringLiteral("000") : QString());
      r[FLD_ACCD] = AccountId(c, account);
      r[FLD_KBKD] = KbkId(c, kbk);
      if (a == FLD_SCH) {
        const QString kosgu =
            KosguCatalogForm(kosguText.trimmed(), account.size() > 1 ? account[1] : QChar(), c.Year);
        r[FLD_KOSGU] = IdByCode(c, QStringLiteral("KOSGU"), kosgu);
        r[FLD_DEALTYPE] = IdByCode(c, QStringLiteral("DEALTYPES"), QStringLiteral("0"));
      }
      return;
    }
    case FLD_ACCC:
      r[FLD_ACCC] = acc.isEmpty() ? qint64(0) : AccountId(c, QStringLiteral("0") + acc.mid(1));
      r[FLD_KBKC] = KbkId(c, kbk);
      return;
    default: {  // FLD_ACCDFIN
      if (acc.isEmpty()) {
        r[FLD_ACCDFIN] = qint64(0);
        r[FLD_FIN1] = qint64(0);
        r[FLD_KBKD] = qint64(0);
        return;
      }
      QString account;
      if (acc.contains(QLatin1Char('-')) || acc.size() == 2) {
        r[FLD_FIN1] = acc.contains(QLatin1Char('-')) ? IdByCode(c, QStringLiteral("FIN"), acc.section(QLatin1Char('-'), 1))
                                                     : qint64(0);
        account = acc.section(QLatin1Char('-'), 0, 0);
      } else {
        r[FLD_FIN1] = IdByCode(c, QStringLiteral("FIN"), acc.left(1));
        account = QStringLiteral("0") + acc.mid(1);
      }
      r[FLD_ACCDFIN] = AccountId(c, account);
      r[FLD_KBKD] = KbkId(c, kbk);
      return;
    }
  }
}

}  // namespace

void Read(const QString& text, TFieldAttribEnum a, TValTypeEnum type, const TCodecContext& c, const QString& kosguText,
          int codeStr, TFieldMR& r) {
  r[FLD_CODESTR] = double(codeStr);
  switch (FieldMRDescTable[size_t(a)].Show) {
    case SHOW_SCH:
    case SHOW_ACCOUNT: ReadAccount(text, a, c, kosguText, r); break;
    case SHOW_KBK: {
      const QString t = text.trimmed();
      const qsizetype sp = t.indexOf(QLatin1Char(' '));
      if (sp >= 0) {
        const qint64 kbk = IdByCode(c, QStringLiteral("KBK"), t.left(sp));
        r[FLD_KBK] = kbk;
        r[FLD_KOSGU] = kbk > 0 ? IdByCode(c, QStringLiteral("KOSGU"), t.mid(sp + 1).trimmed()) : qint64(0);
      } else {
        r[FLD_KBK] = IdByCode(c, QStringLiteral("KBK"), t);
        r[FLD_KOSGU] = qint64(0);
      }
      break;
    }
    case SHOW_NAME: {
      const qint64 id = text.isEmpty() || !c.Db ? 0 : c.Db->Catalog_GetIdByName(CatalogOf(a), text);
      r[a] = id > 0 ? id : qint64(0);
      break;
    }
    case SHOW_CODE:
    case SHOW_CODE_NAME: r[a] = IdByCode(c, CatalogOf(a), text.trimmed()); break;
    case SHOW_SUBSIDY:
    case SHOW_SERVICE:
    case SHOW_REASON:
      if (text.trimmed().isEmpty()) r[a] = qint64(0);  // chosen in the editor otherwise
      break;
    case SHOW_DOCUMENT:
      if (text.trimmed().isEmpty()) {
        r[FLD_KRDOCTYPE] = qint64(0);
        r[FLD_KRDOCNUM] = 0;
        r[FLD_KRDOCDATE] = QDateTime();
      }
      break;
    case SHOW_DATE:
      r[a] = ReadDate(text);
      if (a == FLD_KRDOCDATE) r[FLD_YEAR] = r[a];
      break;
    case SHOW_YEAR: {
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
    case SHOW_VALUE:
      switch (type) {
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
}

// ---------------------------------------------------------------------------
// Typed texts

namespace {

// A typed date: dd.MM.yyyy or dd.MM.yy.
bool IsTypedDate(const QString& text) {
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 3) return false;
  QString year = parts[2];
  if (year.size() <= 2) year = QStringLiteral("20") + PadLeft(year, QLatin1Char('0'), 2);
  bool d = false, mo = false, y = false;
  const QDate date(year.toInt(&y), parts[1].toInt(&mo), parts[0].toInt(&d));
  return d && mo && y && date.isValid();
}

// A typed catalog code that the record did not resolve to an element: such a
// code is refused, never read as "none". Elements chosen by name or in their
// own dialogs are not typed as codes.
bool UnknownTypedCode(TFieldAttribEnum attrib, const QString& shown, const TFieldMR& r) {
  const TFieldAttribEnum chosen = attrib == FLD_SCH ? FLD_ACCD : attrib;
  const bool typedCode = !FieldMRDescTable[size_t(chosen)].Sprav.isEmpty() && !ChosenInDialog(chosen);
  return typedCode && !shown.trimmed().isEmpty() && FieldValueIsEmpty(r[chosen]);
}

}  // namespace

bool ChosenInDialog(TFieldAttribEnum attrib) {
  switch (FieldMRDescTable[size_t(attrib)].Show) {
    case SHOW_SUBSIDY:
    case SHOW_SERVICE:
    case SHOW_REASON:
    case SHOW_DOCUMENT: return true;
    default: return false;
  }
}

bool CheckTyped(const QString& text, TFieldAttribEnum attrib, TValTypeEnum type, bool inGroup, const TCodecContext& ctx,
                QString* shown, QString* error, double* number) {
  const QString t = text.trimmed();
  if (number) *number = 0;
  const TFieldMRDesc& desc = FieldMRDescTable[size_t(attrib)];
  switch (desc.Show) {
    case SHOW_DATE:
      if (!t.isEmpty() && t != QLatin1String("0") && !IsTypedDate(t)) {
        *error = QStringLiteral("«%1»: это не дата. Пишите дату так: 31.12.2024").arg(t);
        return false;
      }
      *shown = t;
      return true;
    case SHOW_YEAR: {
      bool ok = false;
      const int y = t.toInt(&ok);
      if (!t.isEmpty() && t != QLatin1String("0") && (!ok || y < 0 || (t.size() != 4 && t.size() > 2))) {
        *error = QStringLiteral("«%1»: это не год. Пишите год четырьмя цифрами, например: 2024").arg(t);
        return false;
      }
      *shown = t;
      return true;
    }
    default: break;
  }
  // Catalog cells and memo lines are chosen in dialogs, which give their texts as they are.
  if (inGroup && (!desc.Sprav.isEmpty() || attrib == FLD_STRMEMO)) {
    *shown = text;
    return true;
  }
  switch (type) {
    case TValTypeEnum::FLT: {
      if (t.isEmpty()) {
        shown->clear();
        return true;
      }
      double v = 0;
      if (!ParseTypedNumber(t, TNumberKind::Float, &v, error)) return false;
      if (number) *number = v;
      *shown = FormatGridNumber(v, ctx.Grouped);
      return true;
    }
    case TValTypeEnum::INT: {
      if (t.isEmpty()) {
        shown->clear();
        return true;
      }
      double v = 0;
      if (!ParseTypedNumber(t, ctx.PositiveIntegers ? TNumberKind::PositiveInteger : TNumberKind::Integer, &v, error))
        return false;
      if (number) *number = v;
      *shown = QString::number(qint64(v));
      return true;
    }
    default: {
      const int max = inGroup ? desc.MaxLength : kValueStrMaxLength;
      if (max > 0 && TextLength(text) > max) {
        *error = QStringLiteral("Текст длиннее %1 знаков не помещается в эту графу (в нем %2 знаков).")
                     .arg(max)
                     .arg(TextLength(text));
        return false;
      }
      *shown = text;
      return true;
    }
  }
}

bool Parse(const QString& text, TFieldAttribEnum attrib, TValTypeEnum type, const TCodecContext& ctx,
           const QString& kosguText, int codeStr, TFieldMR& record, QString* shown, QString* error) {
  if (!CheckTyped(text, attrib, type, true, ctx, shown, error)) return false;
  TFieldMR read = record;
  Read(*shown, attrib, type, ctx, kosguText, codeStr, read);
  if (UnknownTypedCode(attrib, *shown, read)) {
    *error = QStringLiteral("«%1»: такого кода нет в справочнике").arg(shown->trimmed());
    return false;
  }
  record.Values = read.Values;
  return true;
}

bool ParseField(const QString& text, TField& field, const TCodecContext& ctx, QString* shown, QString* error) {
  double number = 0;
  if (!CheckTyped(text, field.Attrib, field.ValType, false, ctx, shown, error, &number)) return false;
  switch (field.ValType) {
    case TValTypeEnum::INT: field.ValueInt = int(number); break;
    case TValTypeEnum::FLT: field.ValueFlt = RoundAsShown(number); break;
    default: field.ValueStr = *shown; break;
  }
  return true;
}

void FieldToRecord(const TField& f, const TCodecContext& ctx, TFieldMR& r) {
  if (FieldMRDescTable[size_t(f.Attrib)].Show == SHOW_VALUE && f.ValType != TValTypeEnum::STR) {
    r[FLD_CODESTR] = double(f.Dynamics.Code_Str);
    r[f.Attrib] = f.ValType == TValTypeEnum::FLT ? QVariant(RoundAsShown(f.ValueFlt)) : MakeFieldValue(f.Attrib, f.ValueInt);
    return;
  }
  Read(FormatField(f, ctx), f.Attrib, f.ValType, ctx, QString(), f.Dynamics.Code_Str, r);
}

// ---------------------------------------------------------------------------
// Catalog lookup

qint64 LookupId(TdmDB& db, TFieldAttribEnum attrib, const QString& code, int year, qint64 reportId) {
  const TFieldMRDesc& d = FieldMRDescTable[size_t(attrib)];
  const QString catalog = QString(d.Sprav);
  qint64 id = -1;
  switch (d.Lookup) {
    case LOOKUP_NONE: return -1;
    case LOOKUP_CODE: id = db.Catalog_GetIdByCode(catalog, code); break;
    case LOOKUP_CODE_YEAR: id = db.Catalog_GetIdByCodeAndYear(catalog, code, year); break;
    case LOOKUP_REASON: id = db.CReason_GetIdByCodeAndYear(reportId, code, year); break;
    case LOOKUP_ACCOUNT: id = db.Account_GetIdByCodeAndYear(code, year); break;
  }
  return id > 0 ? id : -1;
}

bool LookupByYear(TFieldAttribEnum attrib) {
  const TLookupKind k = FieldMRDescTable[size_t(attrib)].Lookup;
  return k == LOOKUP_CODE_YEAR || k == LOOKUP_REASON || k == LOOKUP_ACCOUNT;
}
