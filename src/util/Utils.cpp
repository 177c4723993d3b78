#include "util/Utils.h"

#include "core/OrgCode.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "util/Drives.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>

// ---------------------------------------------------------------------------
// Hooks

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

const char* const kMonthNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                     "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

inline bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
inline bool IsNumberChar(QChar c) {
  return IsDigit(c) || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('.');
}
inline bool IsHexChar(QChar c) { return IsDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')); }

template <typename Pred>
QString Keep(const QString& s, Pred pred) {
  QString out;
  out.reserve(s.size());
  for (QChar c : s)
    if (pred(c)) out.append(c);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dialogs

void TUtils::InformationDialog(const QString& text) {
  ShowDialog(TDialogKind::Information, text, QStringLiteral("Сообщение"), 1);
}

void TUtils::ErrorDialog(const QString& text, const QString& title) {
  ShowDialog(TDialogKind::Error, text, title, 1);
}

bool TUtils::ConfirmationDialog(const QString& text, int defButton) {
  return ShowDialog(TDialogKind::Confirmation, text, QStringLiteral("Вопрос"), defButton) == mrOk;
}

int TUtils::YesNoCancelDialog(const QString& text, int defButton) {
  return ShowDialog(TDialogKind::YesNoCancel, text, QStringLiteral("Вопрос"), defButton);
}

bool TUtils::YesNoDialog(const QString& text, int defButton) {
  return ShowDialog(TDialogKind::YesNo, text, QStringLiteral("Вопрос"), defButton) == mrYes;
}

// ---------------------------------------------------------------------------
// Periods

const QString& TUtils::PluralForm(qint64 n, const QString& one, const QString& few, const QString& many) {
  const qint64 a = n < 0 ? -n : n;
  const qint64 last2 = a % 100, last = a % 10;
  if (last2 >= 11 && last2 <= 14) return many;
  if (last == 1) return one;
  if (last >= 2 && last <= 4) return few;
  return many;
}

QString TUtils::CountText(qint64 n, const QString& one, const QString& few, const QString& many) {
  return QString::number(n) + QLatin1Char(' ') + PluralForm(n, one, few, many);
}

QString TUtils::GetMonthName(int monthNumber) {
  if (monthNumber < 1 || monthNumber > 12) return QString();
  return QString::fromUtf8(kMonthNames[monthNumber - 1]);
}

QDate TUtils::GeneratePeriod(const QString& month, const QString& year) { return MakePeriod(month, year); }

QDate TUtils::GeneratePeriod(int month, const QString& year) {
  return GeneratePeriod(QString::number(month), year);
}

QDate TUtils::IncDate(const QDate& date, int days, int months, int years) {
  if (!date.isValid()) return date;
  int y = date.year(), m = date.month(), d = date.day();
  m += months % 12;  // C++ division truncates toward zero
  y += years + months / 12;
  if (m <= 0) {
    m += 12;
    --y;
  } else if (m > 12) {
    m -= 12;
    ++y;
  }
  const int last = QDate(y, m, 1).daysInMonth();
  if (d > last) d = last;
  return QDate(y, m, d).addDays(days);
}

QDateTime TUtils::IncDate(const QDateTime& date, int days, int months, int years) {
  if (!date.isValid()) return date;
  return QDateTime(IncDate(date.date(), days, months, years), date.time());
}

// ---------------------------------------------------------------------------
// Institution codes

QString TUtils::GetOrganizationMask(const QString& code) {
  return QString::fromStdString(TOrgCode(code.toStdString()).LikeMask());
}

int TUtils::GetOrganizationLevel(const QString& code) { return TOrgCode(code.toStdString()).Level(); }

QString TUtils::MakeOrganizationHigherCode(const QString& code) {
  return QString::fromStdString(TOrgCode(code.toStdString()).HigherCode());
}

// ---------------------------------------------------------------------------
// Text filters and words

QString TUtils::InverseDecimalSeparator(const QString& s) {
  QString out = s;
  qsizetype i = out.indexOf(QLatin1Char('.'));
  if (i >= 0) {
    out[i] = QLatin1Char(',');
    return out;
  }
  i = out.indexOf(QLatin1Char(','));
  if (i >= 0) out[i] = QLatin1Char('.');
  return out;
}

QString TUtils::RemoveAllButNumbers(const QString& s) { return Keep(s, IsNumberChar); }

QString TUtils::ReplaceAllButNumbers(const QString& s, QChar ch) {
  QString out = s;
  for (QChar& c : out)
    if (!IsNumberChar(c)) c = ch;
  return out;
}

QString TUtils::RemoveAllButInts(const QString& s) { return Keep(s, IsDigit); }
QString TUtils::RemoveAllButHex(const QString& s) { return Keep(s, IsHexChar); }

QString TUtils::RemoveAllButSymbols(const QString& s, const QString& included) {
  return Keep(s, [&](QChar c) { return included.contains(c); });
}

QString TUtils::ExtractWord(const QString& s, const QString& delimiters, int number) {
  if (number < 1) return QString();
  int word = 1;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= s.size(); ++i) {
    if (i == s.size() || delimiters.contains(s[i])) {
      if (word == number) return s.mid(start, i - start);
      ++word;
      start = i + 1;
    }
  }
  return QString();
}

int TUtils::WordCount(const QString& s, const QString& delimiters) {
  int n = 1;
  for (QChar c : s)
    if (delimiters.contains(c)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Progress, processes, drives, shell

void TUtils::Progress(int pos, const QString& text, const QString& caption, bool canStop, bool modal) {
  if (TProgressSink* sink = UiHooks().ProgressSink) sink->Progress(pos, text, caption, canStop, modal);
}

bool TUtils::ProgressStopped() {
  if (QCoreApplication::closingDown()) return true;
  TProgressSink* sink = UiHooks().ProgressSink;
  return sink && sink->Stopped();
}

int TUtils::ExecCmd(const QString& commandLine, bool wait, int /*showCmd*/) {
  QStringList args = QProcess::splitCommand(commandLine);
  if (args.isEmpty()) return ENOENT;
  const QString program = args.takeFirst();
  // QProcess does not pass the system's reason on; find it the way exec would.
  const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
  if (found.isEmpty() || !QFileInfo::exists(found)) return ENOENT;
  if (!QFileInfo(found).isExecutable() || QFileInfo(found).isDir()) return EACCES;
  if (!wait) return QProcess::startDetached(found, args) ? 0 : EIO;
  QProcess process;
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(found, args);
  if (!process.waitForStarted(-1)) return EIO;
  while (!process.waitForFinished(50)) {
    if (process.state() == QProcess::NotRunning) break;
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  }
  return 0;
}

QStringList TUtils::GetRemovableDrives() {
  QStringList list;
  list << QStringLiteral("Сервер обмена");
  const QString last = RegReadCU(kRegKey, QStringLiteral("LastExportFolder"));
  list << (last.isEmpty() ? ExportFolder() : last);
  if (!(Session && Session->NoRemovableDrives)) list << RemovableMountPoints();
  return list;
}

bool TUtils::OpenFileWithShell(const QString& fileName) {
  if (UiHooks().OpenWithShell) return UiHooks().OpenWithShell(fileName);
  return QProcess::startDetached(QStringLiteral("xdg-open"), {fileName});
}

int TUtils::VisibleFormCount() { return UiHooks().VisibleFormCount ? UiHooks().VisibleFormCount() : 0; }

// ---------------------------------------------------------------------------
// Free helpers

namespace {

// Day.month.year with one- or two-digit day and month; a two-digit year is taken
// in the century window around today (as the program's date input always did).
QDate ParseShortDate(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})\\s*$"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return QDate();
  int y = m.captured(3).toInt();
  if (m.captured(3).size() == 2) {
    const int thisYear = QDate::currentDate().year();
    const int pivot = thisYear - 50;
    y += (pivot / 100) * 100;
    if (y < pivot) y += 100;
  }
  return QDate(y, m.captured(2).toInt(), m.captured(1).toInt());
}

}  // namespace

QDateTime StrToDateOrMonthEnd(const QString& text) {
  const QDate d = ParseShortDate(text);
  if (d.isValid()) return QDateTime(d, QTime(0, 0));
  if (text.contains(QLatin1Char('.'))) {
    const QDate first = ParseShortDate(QStringLiteral("01.") + text);
    if (first.isValid()) return QDateTime(QDate(first.year(), first.month(), first.daysInMonth()), QTime(23, 59, 59, 999));
  }
  return QDateTime();
}

QString MakeServerURL(const QString& host, bool useHttps) {
  QString rest = host;
  const qsizetype i = rest.indexOf(QStringLiteral("://"), 0, Qt::CaseInsensitive);
  if (i >= 0) rest = rest.mid(i + 3);
  return (useHttps ? QStringLiteral("https://") : QStringLiteral("http://")) + rest;
}

QString DateToGenitiveText(const QDate& date) {
  QString month = TUtils::GetMonthName(date.month()).toLower();
  if (date.month() == 3 || date.month() == 8)
    month += QStringLiteral("а");
  else
    month = month.left(month.size() - 1) + QStringLiteral("я");
  return QStringLiteral("\"%1\" %2 %3 года")
      .arg(date.day(), 2, 10, QLatin1Char('0'))
      .arg(month)
      .arg(date.year());
}

int IndexOfText(const QStringList& list, const QString& text) {
  return int(list.indexOf(text));
}

bool ForceDeleteFile(const QString& fileName) {
  const QFileInfo fi(fileName);
  if (fi.isSymLink()) return QFile::remove(fileName);  // the link, never what it points to
  if (!fi.exists()) return false;
  if (fi.isDir()) return false;
  QFile f(fileName);
  f.setPermissions(f.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
  return f.remove();
}

namespace {

// Spaces that people and programs put between digit groups.
bool IsGroupSpace(QChar c) {
  return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x2009) || c == QChar(0x202F) ||
         c == QChar(0x2007);
}

bool IsMinus(QChar c) { return c == QLatin1Char('-') || c == QChar(0x2212) || c == QChar(0x2013); }

}  // namespace

double StrToFloatTolerant(const QString& text) {
  QString s = text.trimmed();
  s.removeIf(IsGroupSpace);
  s.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = s.toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0.0;
}

bool ParseTypedNumber(const QString& text, TNumberKind kind, double* value, QString* error) {
  const QString shown = text.trimmed();
  const auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("«%1»: %2").arg(shown, why);
    return false;
  };
  const QString notNumber = kind == TNumberKind::Float
                                ? QStringLiteral("это не число. Сумму пишут цифрами, например: 1 234,50 или -200")
                                : QStringLiteral("это не целое число. Пишите цифрами, например: 1 234");
  QString s = shown;
  // A currency word after the amount.
  static const QRegularExpression currency(QStringLiteral("[\\s\\x{00A0}]*(руб\\.?|р\\.|₽|rub\\.?)$"),
                                           QRegularExpression::CaseInsensitiveOption);
  s.remove(currency);
  s = s.trimmed();
  while (!s.isEmpty() && IsGroupSpace(s.back())) s.chop(1);
  bool negative = false;
  if (s.size() >= 2 && s.front() == QLatin1Char('(') && s.back() == QLatin1Char(')')) {
    negative = true;
    s = s.mid(1, s.size() - 2).trimmed();
  }
  if (!s.isEmpty() && (IsMinus(s.front()) || s.front() == QLatin1Char('+'))) {
    if (negative) return fail(notNumber);  // "(-5)" means nothing certain
    negative = IsMinus(s.front());
    s = s.mid(1);
    while (!s.isEmpty() && IsGroupSpace(s.front())) s.remove(0, 1);
  }
  // Integer part with its groups, then the fraction.
  QString intDigits, fracDigits;
  QList<int> groups{0};
  qsizetype i = 0;
  bool lastWasSpace = false;
  for (; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      intDigits += c;
      ++groups.back();
      lastWasSpace = false;
    } else if (IsGroupSpace(c)) {
      if (lastWasSpace || groups.back() == 0) return fail(notNumber);
      groups.append(0);
      lastWasSpace = true;
    } else {
      break;
    }
  }
  if (lastWasSpace) return fail(notNumber);
  bool hasDecimal = false;
  if (i < s.size() && (s[i] == QLatin1Char(',') || s[i] == QLatin1Char('.'))) {
    hasDecimal = true;
    for (++i; i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'); ++i) fracDigits += s[i];
  }
  if (i != s.size() || (intDigits.isEmpty() && fracDigits.isEmpty())) {
    // Two decimal signs ("1.234,50", "1,234.50") or anything else is not read at all:
    // which of them a person meant cannot be told.
    return fail(notNumber);
  }
  if (hasDecimal && intDigits.isEmpty() && fracDigits.isEmpty()) return fail(notNumber);
  if (groups.size() > 1) {
    if (groups.front() < 1 || groups.front() > 3) return fail(notNumber);
    for (int g = 1; g < groups.size(); ++g)
      if (groups[g] != 3) return fail(notNumber);
  }
  while (fracDigits.endsWith(QLatin1Char('0'))) fracDigits.chop(1);
  if (kind != TNumberKind::Float && !fracDigits.isEmpty()) return fail(QStringLiteral("в этой ячейке допускаются только целые числа"));
  if (kind == TNumberKind::Float && fracDigits.size() > 2)
    return fail(QStringLiteral("в ячейке допускается не более двух знаков после запятой"));
  QString significant = intDigits + fracDigits;
  while (significant.startsWith(QLatin1Char('0'))) significant.remove(0, 1);
  if (significant.size() > 15) return fail(QStringLiteral("слишком длинное число (не более 15 значащих цифр)"));
  const QString plain = (intDigits.isEmpty() ? QStringLiteral("0") : intDigits) +
                        (fracDigits.isEmpty() ? QString() : QLatin1Char('.') + fracDigits);
  bool ok = false;
  double v = plain.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return fail(notNumber);
  if (negative) v = -v;
  if (v == 0) v = 0;  // no minus zero
  if (kind == TNumberKind::PositiveInteger && v < 0)
    return fail(QStringLiteral("в этой ячейке допускаются только положительные числа"));
  if (kind != TNumberKind::Float && (v > 2147483647.0 || v < -2147483648.0))
    return fail(QStringLiteral("слишком большое число для этой ячейки"));
  if (value) *value = v;
  return true;
}

QString NamePart(const QString& text) {
  const qsizetype i = text.indexOf(QLatin1Char('='));
  return i < 0 ? text : text.left(i);
}

QString ValuePart(const QString& text) {
  const qsizetype i = text.indexOf(QLatin1Char('='));
  return i < 0 ? QString() : text.mid(i + 1);
}

QString TrimRightUpTo(const QString& text, QChar ch) {
  qsizetype n = text.size();
  while (n > 0 && text[n - 1].unicode() <= ch.unicode()) --n;
  return text.left(n);
}

QVariant FieldToVariant(const QVariant& field, int varType) {
  switch (varType) {
    case varInteger: return field.isNull() ? 0 : field.toInt();
    case varDouble: return field.isNull() ? 0.0 : field.toDouble();
    case varInt64: return field.isNull() ? qlonglong(0) : field.toLongLong();
    case varString: return field.isNull() ? QString() : field.toString();
    case varDate: {
      if (field.typeId() == QMetaType::QDate) return QDateTime(field.toDate(), QTime(0, 0));
      if (field.typeId() == QMetaType::QDateTime) return field;
      QString text = field.toString().trimmed();
      if (text.size() == 8 && text[2] == QLatin1Char('.') && text[5] == QLatin1Char('.'))
        text = text.left(6) + QStringLiteral("20") + text.mid(6);
      const QDate d = ParseShortDate(text);
      return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    default: return field;
  }
}

bool VarIsEmptyOrZero(const QVariant& value, bool alsoMinusOne) {
  if (!value.isValid() || value.isNull()) return true;
  if (value.typeId() == QMetaType::QString) return value.toString().isEmpty();
  bool ok = false;
  const double d = value.toDouble(&ok);
  if (!ok) return false;
  return d == 0.0 || (alsoMinusOne && d == -1.0);
}

int LastTextPos(const QString& sub, const QString& text, int startPos) {
  if (sub.isEmpty() || text.isEmpty()) return 0;
  const qsizetype from = startPos < 0 ? text.size() - 1 : startPos - 1;
  if (from < 0) return 0;
  const qsizetype i = text.lastIndexOf(sub, from, Qt::CaseInsensitive);
  return i < 0 ? 0 : int(i + 1);
}

QDateTime GetFileDate(const QString& fileName) { return QFileInfo(fileName).lastModified(); }

QString PadLeft(const QString& text, QChar ch, int width) {
  if (text.size() >= width) return text.left(width);
  return QString(width - text.size(), ch) + text;
}

QString PadRight(const QString& text, QChar ch, int width) {
  if (text.size() >= width) return text.left(width);
  return text + QString(width - text.size(), ch);
}


// ---------------------------------------------------------------------------

void WalkFiles(const QString& root, const QString& subPath, const QString& mask,
               const std::function<void(const QString&)>& action, bool withFolders) {
  const QString pattern = (mask == QLatin1String("*.*") || mask.isEmpty()) ? QStringLiteral("*") : mask;
  QDir dir(JoinPath(root, subPath));
  const QFileInfoList entries =
      dir.entryInfoList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  for (const QFileInfo& e : entries) {
    // A link to a folder is reported like a file and never followed: no loops.
    if (e.isDir() && !e.isSymLink()) {
      const QString sub = subPath + e.fileName() + QLatin1Char('/');
      if (withFolders) action(sub);
      WalkFiles(root, sub, mask, action, withFolders);
    } else {
      action(subPath + e.fileName());
    }
  }
}
