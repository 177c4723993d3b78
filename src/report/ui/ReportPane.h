#pragma once
// The body the data entry window and the consolidation window share: the list
// of the work's reports on the left; on the right the choices of the open
// report (institution type, financing type, account), the message that stands
// instead of the grid when a report cannot be shown, and the grid.
//
// The window names the components after itself (gb<Name>ReportSelector,
// lb<Name>ReportSelector, gb<Name>, lbl<Name>GridError, lbl<Name>ReadOnly,
// asg<Name>ReportEditor;
// the choices are pnlReportParams, cbOrgType, cbFin, cbAccount and their
// labels) and reacts to the pane's signals. While the pane fills or sets its
// lists itself it emits nothing.

#include <QList>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class TGridView;

class TReportPane : public QWidget {
  Q_OBJECT
 public:
  // `accounts`: the account filter's choices, "все" first.
  TReportPane(const QString& name, const QStringList& accounts, QWidget* parent);

  QGroupBox* ReportSelectorBox;
  QListWidget* ReportSelector;
  QGroupBox* ReportBox;
  QWidget* Params;
  QLabel* LblOrgType;
  QComboBox* OrgType;
  QLabel* LblFin;
  QComboBox* Fin;
  QLabel* LblAccount;
  QComboBox* Account;
  QLabel* GridError;
  QLabel* ReadOnly;
  TGridView* Grid;

  // A form as the lists show it: its code first, then its name ("0503737 Отчет
  // об исполнении…"); the name alone when it has no code or already starts with it.
  static QString FormTitle(const QString& code, const QString& name);
  // Lists the reports (each with its whole text as its tooltip too, however
  // narrow the list) and stands on `current` (the first one when it is out of
  // the list); returns the row it stands on.
  int SetReports(const QStringList& names, int current);
  void SelectReport(int row);
  // The institution types offered (with "По всем типам" after two or more) and
  // the financing types of `sheetNames` (FinChoices), standing on `orgType`
  // (the first type when it is not offered) and on `sheet` (the first one when
  // it is out of the list).
  void SetChoices(QList<int> orgTypes, int orgType, const QStringList& sheetNames, int sheet);
  void SetAccount(int index);
  // Stands on `orgType` and `sheet` again where the lists have them.
  void ShowChoice(int orgType, int sheet);
  // The choices there are: financing types, institution types when more than
  // one, the account filter when the report asks for it; the row of choices
  // only when any is shown.
  void ShowParams(bool accountFilter);
  // The chosen institution type; `fallback` when none is offered.
  int ChosenOrgType(int fallback) const;
  // The message that stands instead of the grid.
  void ShowError(const QString& text);
  // The line above the grid that says why the report cannot be changed; empty hides it.
  void ShowReadOnly(const QString& text);
  // The grid shows its model again from its top left corner; it is shown only
  // when a report is open.
  void Redraw(bool opened);

 Q_SIGNALS:
  // The user chose another report, financing or institution type, or account.
  void ReportChosen(int index);
  void ChoiceChanged();
  void AccountChosen(int index);

 private:
  bool filling_ = false;
};
