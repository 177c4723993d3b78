#pragma once
// The look for new reports on the exchange server that lights the "Импорт"
// button of a superior body: is there a file of a known institution for the
// month that the database does not hold yet (the already-imported rule)?

#include "exchange/ExchangeContext.h"

#include <QString>

class TdmDB;
class THTTPManager;

// True when the server lists, in the folder of context.OrganizationId for
// context.Period, a file of an institution the catalog knows that is not
// imported yet. The client is used as it is: a background caller gives one
// that never asks for credentials. *error tells why the server could not be
// asked (empty when it answered).
bool NewReportsOnServer(TdmDB& db, const TExchangeContext& context, THTTPManager& http, QString* error = nullptr);
