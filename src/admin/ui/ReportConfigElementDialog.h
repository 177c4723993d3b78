#pragma once
// The element dialog of the report configuration window: a report (code, name,
// report kind, institution kind) or a report set (name only; the code is kept
// as stored, "$" for a new set). Codes are checked whole: a text longer than the
// field's column is refused with a word, never cut.

#include <QDialog>
#include <QValidator>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Accepts a text of at most `maxLength` characters without control characters.
// A longer or broken text, typed or pasted, is refused whole (the field keeps
// its text) and `Refused` says why, so that the window can show it.
class TRefusingTextValidator : public QValidator {
  Q_OBJECT
 public:
  TRefusingTextValidator(int maxLength, const QString& what, QObject* parent);
  State validate(QString& input, int& pos) const override;
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int maxLength) { maxLength_ = maxLength; }

 Q_SIGNALS:
  void Refused(const QString& message) const;

 private:
  int maxLength_;
  QString what_;
};

// Puts a refusing validator on `edit` and shows its refusals in `hint` (the
// hint is cleared by the next accepted change).
void LimitLineEdit(QLineEdit* edit, int maxLength, const QString& what, QLabel* hint);

class TfrmReportConfigElementDialog : public QDialog {
  Q_OBJECT
 public:
  enum class TKind { Report, ReportSet };
  explicit TfrmReportConfigElementDialog(QWidget* parent = nullptr);

  // A new element of the kind; a set gets the code "$".
  void MakeCreateDialog(TKind kind);
  // An existing element; the code is kept as given (a set's stored code too).
  void MakeModifyDialog(TKind kind, qint64 id, const QString& code, const QString& name, int type, int subType);

  qint64 ElementId() const { return id_; }

  QLineEdit* edtCatElCode;
  QLineEdit* edtCatElName;
  QComboBox* cbCatElType;
  QComboBox* cbCatElSubType;
  QLabel* lblCatElCode;
  QLabel* lblCatElType;
  QLabel* lblCatElSubType;
  QLabel* lblRefused;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Setup(TKind kind);
  void Accept();

  TKind kind_ = TKind::Report;
  qint64 id_ = -1;
  QString setCode_;  // a set's code, never shown
};

// Report kind and institution kind names, by index.
QStringList ReportKindNames();
QStringList ReportInstitutionKindNames();
