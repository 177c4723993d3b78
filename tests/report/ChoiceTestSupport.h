#pragma once
// Catalog elements and two small multi-row forms for the tests of the catalog
// choices of the data entry window, on a database seeded with the
// demonstration configuration.
//
// Form 98 ("0503098"): group 1 FLD_ACCDFIN, FLD_FIN1, FLD_DK, FLD_SUM1 in
// columns 0-3; group 2 FLD_KBKD, FLD_KBKC, FLD_SUM1 in columns 0-2.
// Form 128 ("0503128"): group 1 FLD_ACCD, FLD_ACCC, FLD_KBK, FLD_SUM1; group 2
// FLD_ACCD, FLD_SUM1. Both have a single sheet "-1" (financing type "1").

#include <QString>

class TdmDB;

constexpr qint64 kForm98 = 98, kForm128 = 128;

// Adds the elements the choice tests look for (accounts with off-balance ones and
// other years, KBK of every type and several years, KOSGU of the debt
// accounts, combinations, subsidies, services, reasons, sections, lines...).
// False with the reason.
bool SeedChoiceCatalogs(TdmDB& db, QString* error);
// The id of the element of `catalog` with that code (the latest year); -1.
qint64 ElementId(TdmDB& db, const char* catalog, const QString& code);
// Writes the two forms as templates into `folder` and registers them, with
// those REPORTS ids, in the report set. False with the reason.
bool AddChoiceForms(TdmDB& db, qint64 reportSet, const QString& folder, QString* error);
