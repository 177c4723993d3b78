#pragma once
// The element dialog of the report configuration window: a report (code, name,
// report kind, institution kind) or a report set (name only; the code is kept
// as stored, "$" for a new set). Codes are checked whole: a text longer than the
// field's column is refused with a word, never cut.

#include "admin/ui/ListDialogBase.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TfrmReportConfigElementDialog : public TfrmListElementDialog {
  Q_OBJECT
 public:
  enum class TKind { Report, ReportSet };
  explicit TfrmReportConfigElementDialog(QWidget* parent = nullptr);

  // A new element of the kind; a set gets the code "$".
  void MakeCreateDialog(TKind kind);
  // An existing element; the code is kept as given (a set's stored code too).
  void MakeModifyDialog(TKind kind, qint64 id, const QString& code, const QString& name, int type, int subType);

  qint64 ElementId() const { return FId; }

  QLineEdit* edtCatElCode;
  QLineEdit* edtCatElName;
  QComboBox* cbCatElType;
  QComboBox* cbCatElSubType;
  QLabel* lblRefused;

 protected:
  bool Store() override;

 private:
  void Setup(TKind kind);

  TKind kind_ = TKind::Report;
  QString setCode_;  // a set's code, never shown
};

// Report kind and institution kind names, by index.
QStringList ReportKindNames();
QStringList ReportInstitutionKindNames();
