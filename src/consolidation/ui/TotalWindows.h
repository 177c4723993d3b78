#pragma once
// The consolidation windows' entry points: "Сводный отчет" of the main window.

#include <QDate>

class TWorkHost;
class TfrmTotalMode;

// Installs the main window's "Сводный отчет" command. Called once at start
// (and by window tests).
void InstallTotalWindows();

// "Сводный отчет": brings an open consolidation window to the front (there is
// one at a time); otherwise asks the parameters and opens the window.
void ReportTotalCommandOf(TWorkHost& host);

// Opens the consolidation window in the host's work area for the
// institution (-1: the session's) and period. Null when the institution
// cannot consolidate (its message was shown and no window stays open).
TfrmTotalMode* OpenTotalMode(TWorkHost& host, qint64 organizationId, const QDate& period);
