#pragma once
// Brings the shipped forms of a database made by an earlier installation up to
// date: the forms' own configuration rows (the columns of the multi-row forms,
// the template versions, the report sets and their control ratios) get what the
// shipped configuration has and the database lacks. Stored reports are never
// touched: a new template version starts after the last period whose reports
// are stored, so that every stored report keeps the version it was made with.
// Everything goes in one transaction.

#include "app/demo/DemoForms.h"

#include <QDate>
#include <QStringList>

class TdmDB;

struct TFormsUpdateResult {
  int ReportsAdded = 0;     // shipped forms the database did not have
  int ReportsChanged = 0;   // forms whose SELECTCOLS or GROUPBYCOLS changed
  int VersionsAdded = 0;
  int SetsAdded = 0;        // report sets made (with their check sets)
  int MembersAdded = 0;     // forms included into existing sets
  int ChecksAdded = 0;      // ratios added to existing check sets
  int ChecksChanged = 0;    // ratios of the same expressions whose condition, texts or kind changed
  // "0503127 002 с 01.10.2026": versions whose start was moved past stored reports.
  QStringList VersionsMoved;
};

// False with the reason in *error and the database unchanged when a shipped
// form's identifier belongs to another code in the database, when the
// database has none of the shipped forms (nothing to update: install them),
// or when a statement fails.
bool UpdateForms(TdmDB& db, const QList<TDemoForm>& forms, TFormsUpdateResult* result, QString* error);
