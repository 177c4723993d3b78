#include "report/ui/GridXls.h"

#include "db/DBManager.h"
#include "util/Utils.h"
#include "xls/Writer.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QFileDialog>
#include <QRegularExpression>

TGrid GridAsXlsSheet(const TGrid& grid, const QString& sheetName, const QString& floatFormat) {
  TGrid sheet = grid;
  sheet.SheetName = sheetName;
  static const QRegularExpression amount(QStringLiteral("^-?[0-9][0-9 \\x{00A0}]*,[0-9]{2}$"));
  const QString format = floatFormat == QLatin1String("%.2n") ? QStringLiteral("#,##0.00") : QStringLiteral("0.00");
  for (int r = sheet.NextStoredRow(0); r < sheet.RowCount(); r = sheet.NextStoredRow(r + 1)) {
    for (int c = 0; c < sheet.StoredCols(r); ++c) {
      const QString text = sheet.Text(r, c);
      if (text.isEmpty() || sheet.HasNumber(r, c) || !amount.match(text).hasMatch()) continue;
      TCellStyle style = sheet.CellStyle(r, c);
      style.NumFormat = format;
      sheet.SetCellStyle(r, c, style);
      sheet.SetNumber(r, c, StrToFloatTolerant(text));
    }
  }
  return sheet;
}

QString ReportXlsSheetName(const QString& reportName, qint64 finId, const QString& finCode, const QString& orgTypeName) {
  const QString name = reportName + QStringLiteral(" (") + (finId == 0 ? QStringLiteral("По всем видам ФО") : finCode) +
                       QLatin1Char(' ') + orgTypeName + QLatin1Char(')');
  return name.left(31);
}

bool WriteReportXls(QWidget* parent, const TGrid& grid, const QString& sheetName, const QString& floatFormat,
                    QString fileName, TXlsExisting onNo) {
  if (fileName.isEmpty()) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("xls"));
    dialog.setNameFilter(QStringLiteral("Файл XLS (*.xls)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = dialog.selectedFiles().first();
  }
  bool addSheet = false;
  if (QFile::exists(fileName)) {
    const QString question = QStringLiteral("Файл с заданным именем уже существует. \r\rДобавить лист в существующий файл?");
    if (onNo == TXlsExisting::Cancel) {
      if (!TUtils::ConfirmationDialog(question)) return false;
      addSheet = true;
    } else {
      addSheet = TUtils::YesNoDialog(question);
    }
  }
  const TGrid sheet = GridAsXlsSheet(grid, sheetName, floatFormat);
  TXlsWriter writer;
  const bool ok = addSheet ? writer.AddSheet(fileName, sheet) : writer.Write(fileName, {&sheet}, 0);
  if (!ok) {
    // The writer's reason when it has one (a workbook it cannot add a sheet to, say).
    const QString reason = writer.GetLastError().isEmpty() ? QStringLiteral("Возможно этот файл открыт в другой программе!")
                                                        : writer.GetLastError();
    TUtils::ErrorDialog(QStringLiteral("Ошибка записи в файл ") + fileName + QStringLiteral("\r\r") + reason,
                        QStringLiteral("Ошибка"));
    return false;
  }
  if (!TUtils::OpenFileWithShell(fileName))
    TUtils::ErrorDialog(QStringLiteral("Ошибка открытия файла ") + fileName, QStringLiteral("Ошибка"));
  return true;
}

QStringList FinChoices(const QStringList& sheetNames) {
  QStringList out;
  for (const QString& sheet : sheetNames) {
    const int semicolon = sheet.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) {
      out << sheet.mid(semicolon + 1).section(QLatin1Char(';'), 0, 0);
    } else {
      const QString code = sheet.trimmed();
      out << code + QStringLiteral("  ") + dmDB->Catalog_GetNameShortByCode(QStringLiteral("FIN"), code);
    }
  }
  if (out.size() > 1) out << QStringLiteral("   по всем видам");
  return out;
}

TReportParamsPanel CreateReportParamsPanel(QWidget* parent, const QStringList& accounts) {
  TReportParamsPanel p;
  p.Panel = new QWidget(parent);
  p.Panel->setObjectName(QStringLiteral("pnlReportParams"));
  auto* row = new QHBoxLayout(p.Panel);
  row->setContentsMargins(0, 0, 0, 0);
  const auto label = [&](const char* name, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), p.Panel);
    l->setObjectName(QLatin1String(name));
    row->addWidget(l);
    return l;
  };
  const auto combo = [&](const char* name) {
    auto* c = new QComboBox(p.Panel);
    c->setObjectName(QLatin1String(name));
    row->addWidget(c);
    return c;
  };
  p.LblOrgType = label("lblOrgType", "Тип учреждения");
  p.OrgType = combo("cbOrgType");
  p.LblFin = label("lblFin", "Вид финан. обеспечения ");
  p.Fin = combo("cbFin");
  p.Fin->setMinimumContentsLength(30);
  p.LblAccount = label("lblAccount", "Код счета");
  p.Account = combo("cbAccount");
  p.Account->addItems(accounts);
  row->addStretch(1);
  return p;
}
