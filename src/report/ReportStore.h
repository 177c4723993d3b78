#pragma once
// Storing an open report's values: its single values and its records, read from
// the model (never from the grid), written through the data module inside the
// caller's transaction. Shared by the editing and the consolidation engines.
//
// The stored texts are those the cells show (VALUESTR = the value formatted as
// the session shows amounts) and the stored amounts are rounded as shown:
// exchange files carry them to other parties as they are.

#include "report/ReportModel.h"

class TdmDB;

// Writes the records of the model under a header: the detail records of the
// groups (which ones by the report sub-code), then the static cells as static
// records, one per form line. False when any write failed.
bool SaveFieldMRList(TdmDB& db, TReportModel& model, qint64 formHeaderId, qint64 reportId);
// Writes the single values of the model under a header: every input field (a
// number only when it is not 0) and every computed field (always when
// `allComputed`, otherwise like an input); a computed field that could not be
// calculated is stored as empty. False when a write failed.
bool SaveFieldValues(TdmDB& db, const TReportModel& model, qint64 formHeaderId, qint64 reportId, bool allComputed);
