#pragma once
// Helpers of the spreadsheet tests: the independent oracle (python3-xlrd and
// python3-xlwt through /usr/bin/python3), the corpus of real Excel files, and
// a builder of hand-made BIFF workbooks for the cases no writer produces.

#include "util/Result.h"
#include "xls/BiffRecords.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The folder of real Excel files (shared/xls-corpus beside the source tree);
// empty when it is not there.
QString CorpusDir();
// Corpus files that are expected to open (all but the encrypted one).
QStringList ReadableCorpusFiles();
QString EncryptedCorpusFile();
QString Biff5CorpusFile();

// Runs /usr/bin/python3 with a script of tests/xls; stdout, or an empty array
// with `error` set when it fails.
QByteArray RunPython(const QString& script, const QStringList& args, QString* error = nullptr);
// xlrd's view of a file in the shape of DumpWorkbook.
QJsonObject XlrdView(const QString& path, QString* error = nullptr);
// The folder with the xlwt fixtures (made once per test run).
QString XlwtFixture(const QString& name);

// Differences between two views ("sheet 0 merges: ..."), empty when they agree.
// Cells are compared on `fields` ("value", "bg", "fg", "bold", "italic",
// "indent", "halign"); a cell missing on one side counts as an unformatted
// empty cell. Sheet-level keys in `sheetKeys` must be equal.
QStringList CompareViews(const QJsonObject& expected, const QJsonObject& actual, const QStringList& sheetKeys,
                         const QStringList& fields);

// A hand-made workbook: globals (after BOF, before BOUNDSHEET) and sheets as
// record lists; Build() returns the file image, with the stream named `stream`.
struct TBiffBook {
  struct TRec {
    quint16 Id;
    QByteArray Data;
  };
  int Version = 0x0600;
  QList<TRec> Globals;
  QList<QPair<QString, QList<TRec>>> Sheets;
  QString Stream = QStringLiteral("Workbook");
  QByteArray BuildStream() const;
  QByteArray Build() const;
};

// A result as an assertion, with its reason when it failed.
inline ::testing::AssertionResult Succeeded(const TResult& r) {
  if (r) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.Error.toStdString();
}
