#pragma once
// The report selection of a selective import ("Выбор отчетов"): the reports of
// the session's report set for the month and the institutions' type, one row
// each, or with the setting "ImportSelectionVidFO" = "1" one row per
// financing type for the reports divided by financing type.

#include <QDate>
#include <QDialog>
#include <QStringList>

class QAction;
class QMenu;
class QToolBar;
class QTreeWidget;
class TdmDB;

class TfrmImportSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  TfrmImportSelectionDialog(TdmDB& db, qint64 reportSetId, const QDate& period, int orgType, QWidget* parent = nullptr);

  // After "OK": "CODE" per checked report, "CODE;FIN" per checked financing row.
  QStringList SelectedReports;
  bool Selected = false;
  // False when the report list could not be read (the error was shown).
  bool Loaded() const { return loaded_; }

  QToolBar* tbSelection;
  QAction* tlbtnChoice;
  QAction* tlbtnShow;
  QAction* tlbtnCancel;
  QMenu* pmShowVidFO;
  QAction* miShowWoFO;
  QAction* miShowWithFO;
  QTreeWidget* lvImportSelectionDialog;

  void Choice();

 private:
  void Load(TdmDB& db, qint64 reportSetId, const QDate& period, int orgType);
  void ShowVidFOChanged(bool withFO);
  bool loaded_ = false;
};
