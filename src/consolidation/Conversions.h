#pragma once
// Bulk conversions of stored reports: when a statutory form changed between
// reporting years, reports stored in the old structure are rewritten into the
// new one. Reports are addressed by their identifiers in the shipped reports
// catalog.
//
// A conversion runs in the caller's transaction when a batch is open (the
// exchange reader calls them inside the batch of one file), otherwise each
// storage call commits on its own. It reads the headers on the data set
// "Alter1" and their values on "Alter2" in the execute transaction, so that it
// sees its own writes, and relinks the data set that was linked before.

#include <QDate>

class TdmDB;

// Financing types merged in the single-value report 67 and the multi-row report
// 94 before 2015: every header of the scope with a period before 2015 and a
// financing type other than 2, 3 and 5 is copied into the header of financing
// code "5" (from type 6) or "2" (from the others) of the same institution,
// institution type and period (values of 67 stored over, records of 94 merged
// by GROUPBYCOLS) and then removed. Scope: the institution's headers of
// `period`, or with organizationId 0 every header of the two reports.
// True when every storage call succeeded (the message of a failure in
// TdmDB::GetLastError; the conversion goes on after it, as far as it can).
bool Union773(TdmDB& db, qint64 organizationId, const QDate& period);

// Financing types merged in the single-value report 124 (any year): every
// header of the scope with a financing type other than 1 is copied into the
// header of financing code "1" and removed. Scope and result as Union773.
bool Union723(TdmDB& db, qint64 organizationId, const QDate& period);
