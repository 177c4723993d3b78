#pragma once
// Shared helpers of the whole program: message dialogs, reporting periods, the
// hierarchical institution code, text and number helpers, the progress protocol,
// process start, removable drives, file and archive helpers.
//
// This unit links QtCore only. Everything that needs a window (message boxes, the
// progress window, counting visible windows) goes through replaceable hooks that
// the user interface installs at start (util/ui/UiHooks) and tests replace with
// recorders.

#include "core/Hooks.h"
#include "core/Version.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// ---------------------------------------------------------------------------
// Number and date formats of the program. They are fixed to the Russian
// conventions whatever the machine locale is: "," decimal separator, no-break
// space as thousands separator, dates dd.MM.yyyy.
struct TFormatSettings {
  QChar DecimalSeparator = QLatin1Char(',');
  QChar ThousandSeparator = QChar(0x00A0);
  QString ShortDateFormat = QStringLiteral("dd.MM.yyyy");
};
TFormatSettings& FormatSettings();

// ---------------------------------------------------------------------------

class TUtils {
 public:
  // Message boxes over the active window.
  static void InformationDialog(const QString& text);  // title "Сообщение"
  static void ErrorDialog(const QString& text, const QString& title = QStringLiteral("Ошибка"));
  // OK/Cancel, title "Вопрос"; defButton 1 makes OK the default. True when OK.
  static bool ConfirmationDialog(const QString& text, int defButton = 1);
  // Yes/No/Cancel, title "Вопрос"; returns mrYes, mrNo or mrCancel.
  static int YesNoCancelDialog(const QString& text, int defButton = 1);
  // Yes/No, title "Вопрос"; true for Yes.
  static bool YesNoDialog(const QString& text, int defButton = 1);

  // A count with its noun in the Russian plural form it takes: (1, "ошибка",
  // "ошибки", "ошибок") -> "1 ошибка", 2 -> "2 ошибки", 5, 11, 112 -> "... ошибок".
  static QString CountText(qint64 n, const QString& one, const QString& few, const QString& many);
  // Only the noun's form for the count.
  static const QString& PluralForm(qint64 n, const QString& one, const QString& few, const QString& many);

  // Nominative Russian month name for 1..12, empty otherwise.
  static QString GetMonthName(int monthNumber);
  // First day of the month. A month or year that is not a number counts as 1 or
  // 2012; a number outside the calendar throws std::invalid_argument.
  static QDate GeneratePeriod(const QString& month, const QString& year);
  static QDate GeneratePeriod(int month, const QString& year);
  // Adds days, months and years; the day is limited to the length of the month.
  static QDateTime IncDate(const QDateTime& date, int days, int months, int years);
  static QDate IncDate(const QDate& date, int days, int months, int years);

  // Institution codes: 16 digits in four groups of four; "0000" is an empty group.
  static QString GetOrganizationMask(const QString& code);  // LIKE pattern of a subtree
  static int GetOrganizationLevel(const QString& code);     // 4 top .. 1 lowest
  static QString MakeOrganizationHigherCode(const QString& code);

  static QString InverseDecimalSeparator(const QString& s);
  static QString RemoveAllButNumbers(const QString& s);
  static QString ReplaceAllButNumbers(const QString& s, QChar ch);
  static QString RemoveAllButInts(const QString& s);
  static QString RemoveAllButHex(const QString& s);
  static QString RemoveAllButSymbols(const QString& s, const QString& included);

  // Words are separated by single delimiter characters (any character of
  // `delimiters`); empty words count. Word numbers start at 1.
  static QString ExtractWord(const QString& s, const QString& delimiters, int number);
  static QString ExtractWord(const QString& s, QChar delimiter, int number) {
    return ExtractWord(s, QString(delimiter), number);
  }
  static int WordCount(const QString& s, const QString& delimiters);
  static int WordCount(const QString& s, QChar delimiter) { return WordCount(s, QString(delimiter)); }

  // Progress protocol: begin with pos 0 and a caption, raise pos up to 100, poll
  // ProgressStopped between steps, end with pos -1 and the same modal value.
  static void Progress(int pos, const QString& text = QString(), const QString& caption = QString(),
                       bool canStop = false, bool modal = false);
  static bool ProgressStopped();

  // Starts a command line as a new process. Returns the system error code when it
  // cannot start, otherwise 0 (after the process ended when `wait` is set; window
  // messages keep being processed meanwhile). `showCmd` has no meaning here.
  static int ExecCmd(const QString& commandLine, bool wait, int showCmd = 1);

  // "Сервер обмена", the last export folder (or Export/ beside the program), then
  // the mount points of removable and USB/IEEE 1394 disks unless the session
  // says NoRemovableDrives. The caller owns the list.
  static QStringList GetRemovableDrives();
  static bool OpenFileWithShell(const QString& fileName);
  static int VisibleFormCount();
};

// ---------------------------------------------------------------------------
// Free helpers

// Date in the program's short format; failing that, "01." + text read as a date
// gives the end of that month (23:59:59.999). A null QDateTime ("0") when both fail.
QDateTime StrToDateOrMonthEnd(const QString& text);
QString MakeServerURL(const QString& host, bool useHttps);
// "05" марта 2024 года: day with two digits in straight double quotes, month in
// the genitive, year, the word "года".
QString DateToGenitiveText(const QDate& date);
int IndexOfText(const QStringList& list, const QString& text);
// Makes the file writable, deletes it; a symbolic link to a folder is removed as
// the link. True when something was deleted.
bool ForceDeleteFile(const QString& fileName);
// A number from a file or a stored text: digit groups separated by spaces
// (plain, no-break or thin) are joined, "," and "." are both decimal signs; 0
// for text that is not a number.
double StrToFloatTolerant(const QString& text);

// What a number cell takes.
enum class TNumberKind { Float, Integer, PositiveInteger };
// Reads a number as a person types or pastes it into a cell, exactly or not at
// all: an optional sign ("-", "+", the minus sign, an en dash, or the amount in
// parentheses), digits in groups of three separated by spaces (plain, no-break,
// thin), "," or "." as the decimal sign, and an optional currency word at the
// end ("руб.", "р.", "₽", "RUB"). Floats keep at most two decimals and integers
// none (zeros after the decimal sign are allowed); at most 15 significant digits;
// integers fit 32 bits. False, with a Russian explanation naming the text in
// *error, for anything else: the text is then not a number of that cell. The
// text must not be empty (an empty cell is no number at all).
bool ParseTypedNumber(const QString& text, TNumberKind kind, double* value, QString* error);
QString NamePart(const QString& text);
QString ValuePart(const QString& text);
// Removes trailing characters whose code is not greater than `ch`.
QString TrimRightUpTo(const QString& text, QChar ch);

// Variant type codes understood by FieldToVariant.
enum TVarTypeCode : int { varInteger = 3, varDouble = 5, varDate = 7, varInt64 = 20, varString = 256 };
// Converts a data-set field value to the requested type (dates with a two-digit
// year dd.mm.yy are read as 20yy). Other codes return the value untouched.
QVariant FieldToVariant(const QVariant& field, int varType);
bool VarIsEmptyOrZero(const QVariant& value, bool alsoMinusOne = false);
// 1-based position of the last case-insensitive occurrence of `sub` starting at
// or before `startPos` (< 0: the end); 0 when none.
int LastTextPos(const QString& sub, const QString& text, int startPos = -1);
QDateTime GetFileDate(const QString& fileName);
QString PadLeft(const QString& text, QChar ch, int width);
QString PadRight(const QString& text, QChar ch, int width);


// Calls `action` for every entry of root + subPath whose name matches `mask`
// (wildcards; "*.*" matches every name, as it always did for our callers), with
// the path relative to root. Matching folders are reported with a trailing "/"
// when `withFolders`, and descended into.
void WalkFiles(const QString& root, const QString& subPath, const QString& mask,
               const std::function<void(const QString&)>& action, bool withFolders);
