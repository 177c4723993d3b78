#pragma once
// Stores the figures of a filler as one report of an institution, through the
// report editing engine: the template is opened as the data entry window opens
// it, the values go in as typed values and records, computed cells and totals
// are recalculated, and the report is saved. So the stored report is exactly
// what a person would have stored.

#include "app/demo/DemoForms.h"
#include "report/WorkContext.h"

class TDemoWriter {
 public:
  // `context` names the templates folder and the report set; its organization
  // and period are replaced per report.
  explicit TDemoWriter(const TWorkContext& context);
  ~TDemoWriter();

  // Writes one sheet (fill.SheetIndex) of the form for the institution and
  // period of `fill`. False, with the reason in GetLastError(), when the report
  // cannot be opened, a value is refused (a wrong field code, a value the cell
  // does not take, an unknown catalog code) or the save fails; nothing of that
  // sheet is then stored.
  bool Write(const TDemoForm& form, qint64 organizationId, const TDemoFillContext& fill, const TDemoValues& values);
  // The sheets of the form's template (sheet names; one "-1" sheet for forms
  // without per-type sheets), read once per form.
  QStringList Sheets(const TDemoForm& form, qint64 organizationId, const QDate& period);

  const QString& GetLastError() const { return FLastError; }

 private:
  struct TImpl;
  TImpl* FImpl;
  QString FLastError;
};
