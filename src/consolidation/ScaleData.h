#pragma once
// A large synthetic configuration for trying and measuring the consolidation:
// a three-level tree of institutions under one ministry, each bottom
// institution with stored reports of both kinds for financing types 1 and 4, and
// as much again of unrelated data per unit of noise (a sibling tree in the
// same period, the same tree in earlier months). The reports get generated
// templates written by our .xls writer.
//
// The rows are made by the server (INSERT ... SELECT over generated numbers),
// one transaction per report, so a thousand institutions take seconds.

#include <QDate>
#include <QString>

struct TScaleOptions {
  int Institutions = 100;  // bottom institutions of the tree
  int Reports = 4;         // synthetic reports: odd ones single-value, even ones multi-row
  int Noise = 0;           // units of unrelated data, each as large as the tree's
  QDate Period = QDate(2024, 12, 1);
  QString TemplatesDir;    // where the generated templates go (absolute)
  int Values = 300;        // cells of a single-value report (a multiple of 5)
  int Records = 100;       // records of a multi-row report
};

struct TScaleResult {
  QString MinistryCode;  // the consolidating institution of the tree
  qint64 Ministry = -1;
  qint64 ReportSet = -1;
  int Institutions = 0;  // every institution made, noise trees included
  int Reports = 0;
  qint64 Headers = 0;    // stored report headers, noise included
  qint64 Values = 0;     // single values
  qint64 Records = 0;    // multi-row records
  double Seconds = 0;
};

// Builds it in the connected database of the data module (prepared as the
// demonstration database: catalogs of accounts and KOSGU, FIN). A second run
// on the same database is refused. False with the reason.
bool BuildScaleData(const TScaleOptions& options, TScaleResult* result, QString* error);

// The code of the first single-value and multi-row synthetic report.
inline QString ScaleReportCode(int n) { return QStringLiteral("SYN%1").arg(n, 3, 10, QLatin1Char('0')); }
