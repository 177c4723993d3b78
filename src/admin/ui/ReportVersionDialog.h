#pragma once
// A version of a report form: its validity dates and its code (up to three
// characters). A change that leaves stored reports without a template asks first.

#include "admin/ui/ListDialogBase.h"

class QDateEdit;
class QLabel;
class QLineEdit;

class TfrmReportVersionDialog : public TfrmListElementDialog {
  Q_OBJECT
 public:
  explicit TfrmReportVersionDialog(QWidget* parent = nullptr);

  // "Добавление версии": both dates today, empty version, for report `reportId`.
  void MakeCreateDialog(qint64 reportId);
  // "Редактирование версии" of a stored version.
  void MakeModifyDialog(qint64 reportVersionId, const QDate& dateFrom, const QDate& dateTo, const QString& ver);

  qint64 CurrentReportVersionId = -1;
  qint64 CurrentReportId = -1;

  QDateEdit* dtpDateFrom;
  QDateEdit* dtpDateTo;
  QLineEdit* edtVersion;
  QLabel* lblRefused;

 protected:
  bool Store() override;
};
