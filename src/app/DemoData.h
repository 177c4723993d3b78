#pragma once
// The demonstration configuration (see DemoData.cpp), written into the
// connected database of the data module.

#include <QString>

struct TDemoIds {
  qint64 Ministry = -1, Department = -1, School = -1, Kindergarten = -1;
  qint64 Report737 = -1, Report169 = -1, ReportSet = -1;
};

// False with the reason in *error; the database may then hold a part of it.
bool SeedDemoData(TDemoIds* ids, QString* error);
