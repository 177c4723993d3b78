#pragma once
// The choice of financing type or report of one side of a compound check
// ("Выберите вид ФО или отчет:"): the side's financing types and reports with
// their partial sums; the choice opens that sheet in the data entry window with
// the side's cells painted.

#include <QDialog>
#include <QList>
#include <QPointer>

class QPushButton;
class QTableView;
class TfrmInputModeLow;
class TIBDataSet;

// One member of a compound check: one side's report, financing type and expression.
struct TCheckMember {
  qint64 Id = -1;
  qint64 ReportId = -1;
  qint64 FinId = 0;
  QString Expr;
};
// The members of compound check `numGroup`, their left sides with `left`, else
// their right sides; empty when they cannot be read.
QList<TCheckMember> CheckGroupMembers(qint64 numGroup, bool left);

class TfrmVidFO : public QDialog {
  Q_OBJECT
 public:
  TfrmVidFO(TfrmInputModeLow* input, QWidget* parent);

  // Computes the partial result of every member of the side (the check
  // engine's CheckForVidFo) and lists them by financing type and report. False,
  // with an error dialog, when they cannot be computed or read.
  bool LoadVidFO(qint64 numGroup, bool flag, const QString& exprL);
  // "Выбрать" (also a double click): the chosen sheet opens in the data entry
  // window with the cells of the side's members on it painted; closes with OK.
  void Select();

  QTableView* dbgVidFO;
  QPushButton* btnSelect;
  QPushButton* btnCancel;

 private:
  TIBDataSet* DataSet() const;

  QPointer<TfrmInputModeLow> input_;
  QString Expr;
  QList<TCheckMember> members_;
  TIBDataSet* vidFO_ = nullptr;  // the list of the groups' members, the dialog's own
};
