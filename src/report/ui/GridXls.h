#pragma once
// What the report windows share: "Запись в XLS" (the shown form as a sheet of an
// .xls file, its amounts as numbers) and the choice of financing types made
// from a template's sheet names.

#include "xls/Grid.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QWidget;

// A copy of `grid` named `sheetName` in which every text that shows an amount
// as the grids show it ("1234,50", with digit groups for "%.2n") is a number
// again, formatted as it was shown.
TGrid GridAsXlsSheet(const TGrid& grid, const QString& sheetName, const QString& floatFormat);

// The sheet name of "Запись в XLS": the report's name, " (", the financing-type
// code (or "По всем видам ФО" for every type), the institution-type name and ")",
// cut to the 31 characters a sheet name may have.
QString ReportXlsSheetName(const QString& reportName, qint64 finId, const QString& finCode, const QString& orgTypeName);

// What an answer of No to "Добавить лист в существующий файл?" does.
enum class TXlsExisting { Replace, Cancel };

// "Запись в XLS": asks for a file when `fileName` is empty, asks whether to add
// a sheet to a file that exists, writes the grid as that sheet and opens the file
// with the desktop. The write error and the opening error are shown titled
// "Ошибка". True when the file was written.
bool WriteReportXls(QWidget* parent, const TGrid& grid, const QString& sheetName, const QString& floatFormat,
                    QString fileName, TXlsExisting onNo);

// The financing-type choices of a template's sheets: a name "code;caption" gives
// the caption, a bare code gives the code, two spaces and the short name from
// the catalog; more than one sheet adds "   по всем видам".
QStringList FinChoices(const QStringList& sheetNames);

// The parameter panel of the report windows ("pnlReportParams"): institution
// type, financing type and account filter, each a label and a list, in a row.
struct TReportParamsPanel {
  QWidget* Panel = nullptr;
  QLabel* LblOrgType = nullptr;
  QComboBox* OrgType = nullptr;
  QLabel* LblFin = nullptr;
  QComboBox* Fin = nullptr;
  QLabel* LblAccount = nullptr;
  QComboBox* Account = nullptr;
};
TReportParamsPanel CreateReportParamsPanel(QWidget* parent, const QStringList& accounts);
