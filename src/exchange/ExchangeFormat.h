#pragma once
// The texts of the exchange file: how values are written and read, the names of
// exchange, backup and archive files, and the folder layout on exchange media.
// Nothing here touches a database, a file or the XML library.
//
// Values are written the same way on every machine, whatever its locale: ","
// as the decimal sign, dates dd.MM.yyyy. Readers take what older writers and
// other regional settings produced (see the parsers).

#include <QDate>
#include <QString>
#include <QStringList>

// The date an empty date travels as (the zero of the date type peers use).
inline const QDate kExchangeZeroDate = QDate(1899, 12, 30);
// The version a document without VER on its root counts as.
inline const QString kExchangeOldestVersion = QStringLiteral("1.0.000");

// A number as the shortest decimal text of at most 15 significant digits, never
// in exponent form, with "," as the decimal sign ("-5", "1234567890123,45",
// "0,1"). Empty for a value that is not finite (no file may carry one).
QString ExchangeNumberText(double value);
// An integer in decimal, "-" in front when negative.
QString ExchangeIntText(qint64 value);
// dd.MM.yyyy; an invalid date (no date) is written as the zero date 30.12.1899.
QString ExchangeDateText(const QDate& date);

// A number read from a file: optional sign, digits (groups may be separated by
// spaces of any kind), "," or "." as the decimal sign, an optional exponent as
// older writers put for very large or small values; an empty text is 0. False
// for anything else and for values that are not finite.
bool ParseExchangeNumber(const QString& text, double* value);
// An amount read from a file: the text as ParseExchangeNumber takes it, rounded
// as RoundAmount does (15 significant digits, below 0.005 is 0; a magnitude too
// small for a double is 0 too). TooLarge for an amount of kAmountLimit (10^15)
// or more in magnitude, however it is written; NotNumber for a text that is no
// number. *value is set only on Ok.
enum class TAmountParse { Ok, NotNumber, TooLarge };
TAmountParse ParseExchangeAmount(const QString& text, double* value);
// A decimal integer within [minimum, maximum]; surrounding blanks are allowed.
bool ParseExchangeInt(const QString& text, qint64 minimum, qint64 maximum, qint64* value);
// A date read from a file: "d.m.yyyy" (or a two-digit year, taken as 20yy);
// with "-" year-month-day or day-month-year (a four-digit first part is the
// year); with "/" month/day/year or year/month/day; a plain number is a day
// count from 30.12.1899 (fractions are the time of day and are dropped). The
// zero date and an empty text give an invalid date (no date) and true. False for
// a text that is no date.
bool ParseExchangeDate(const QString& text, QDate* date);

// Exchange file of an institution and month: CODE_yyyyMM.xml.
QString ExchangeFileName(const QString& orgCode, const QDate& period);
// Backup file: CODE_yyyyMM_yyyyMMddhhmm.xml (the minute of the backup).
QString BackupFileName(const QString& orgCode, const QDate& period, const QDateTime& moment);

// What the name of an exchange file says. Only names of the form
// 16 digits, "_", six digits of year and month, ".xml", optionally ".zip"
// (letters in any case) are exchange file names: every other name, in
// particular any with a folder part, is refused.
struct TExchangeFileName {
  QString OrgCode;   // the 16 digits
  QDate Period;      // first day of the month
  bool Zipped = false;
  QString XmlName;   // the name without ".zip", as given
};
bool ParseExchangeFileName(const QString& fileName, TExchangeFileName* out);

// The code of the superior body that imports a file: the institution's code
// with its last non-zero group of four digits (13-16, 9-12, 5-8, 1-4 tested in
// that order) replaced by "0000"; a code of zeros stays.
QString ExchangeParentCode(const QString& orgCode);
// Where a file lies below the exchange folder: parent code, year and month,
// file name, separated by "/" (the same for folders and the exchange server).
QString MakeExchangePath(const QString& orgCode, const QDate& period, const QString& fileName);

// True when a selection list accepts a report: an entry "CODE" accepts the
// report CODE whatever its financing type, "CODE;FIN" only that financing type
// ("CODE;" any).
bool ReportSelected(const QStringList& list, const QString& reportCode, const QString& finCode);

// Version texts compare as plain text, as everywhere in the program.
inline bool VersionAtMost(const QString& version, const QString& limit) {
  return QString::compare(version, limit, Qt::CaseSensitive) <= 0;
}

// True when every character of the text may stand in an XML 1.0 document
// (tab, line feed and carriage return are allowed; other control characters,
// unpaired surrogates and U+FFFE/U+FFFF are not).
bool IsXmlSafeText(const QString& text);
