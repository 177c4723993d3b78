#pragma once
// The small sample configuration the engine tests and benchmarks are built on
// (see SampleData.cpp), written into the connected database of the data module.
// Its two reports use the test templates of tests/fixtures/templates, not the
// shipped forms, so that a change of a shipped form never moves their ground.

#include <QString>

struct TSampleIds {
  qint64 Ministry = -1, Department = -1, School = -1, Kindergarten = -1;
  qint64 Report737 = -1, Report169 = -1, ReportSet = -1;
};

// False with the reason in *error; the database may then hold a part of it.
bool SeedSampleData(TSampleIds* ids, QString* error);
// The control ratios of the sample report set (a check set for every
// period from 2020): ratios within 0503169 and 0503737 and a compound check over
// two financing types. False with the data module's message on failure.
bool SeedSampleChecks(qint64 reportSetId, qint64 report737, qint64 report169);
