#pragma once
// The common catalogs of the demo configuration (FIN is shipped with every
// database): KOSGU, KVR, the chart of accounts, DEALTYPES and a few hundred KBK
// codes of the demo's budget. Fillers draw their codes from here so that every
// code they use exists.

#include "app/demo/DemoForms.h"

#include <QStringList>

// Every common element (installed before the forms' own elements).
QList<TDemoElement> DemoCommonElements();

// KBK codes (20 characters) of one institution: its chief administrator's
// revenue (type 0), expenditure (type 1) or sources-of-financing (type 2) codes
// that the institution uses; the same institution always gets the same list.
QStringList DemoKbkCodes(const QString& orgCode, int type);
