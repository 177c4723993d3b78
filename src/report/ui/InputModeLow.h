#pragma once
// The data entry window ("Ввод"): the list of reports, the financing-type,
// institution-type and account selectors, and the editing grid of the open
// report, driven by the report editing engine.

#include "consolidation/TotalControl.h"  // OrgTypeName: the names of institution types by code
#include "report/InputControl.h"
#include "report/ui/ReportWindow.h"
#include "xls/Grid.h"
#include "xls/ui/GridView.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QToolButton;
class TCheckControl;
class TfrmInputModeLow;


// The check windows' part of the "Контроль" command, installed by them at start:
// runs the checks of the window's institution and shows what they found, or
// brings back and refreshes a results window that is open. Without it the
// command is not offered.
using TInputCheckCommand = std::function<void(TfrmInputModeLow&)>;
TInputCheckCommand& InputCheckCommand();

class TfrmInputModeLow : public TReportWindow {
  Q_OBJECT
 public:
  explicit TfrmInputModeLow(QWidget* parent = nullptr);
  ~TfrmInputModeLow() override;

  // Starts the window for an institution (-1: the session's, preparation mode;
  // another id: acceptance mode). False when no report could be opened (the
  // window then closes itself).
  bool StartInputController(qint64 orgId);
  TInputControl* Engine() const { return engine_.get(); }
  // Opens the report with this list name (nothing when there is none).
  void KSDownload(const QString& reportName);

  // --- checks (InputChecks.cpp) ---------------------------------------------
  // The check engine for the window's institution, the session's period and
  // report set; it lives and dies with the window.
  TCheckControl* CheckEngine() const { return checks_.get(); }
  // Watches the check engine's life: nothing but the window holds it, so it
  // goes when the window goes.
  std::weak_ptr<const TCheckControl> CheckEngineLifetime() const { return checks_; }
  // "Контроль": a changed report is saved first (SaveToContinue), then InputCheckCommand().
  void Control();
  // A changed report (an open cell editor counts) is saved after "Сохранить
  // отчет и продолжить?". False when the user said no or the save failed: the
  // command that asked does not go on.
  bool SaveToContinue();
  // Opens the report with this id like a click on its list entry; false when
  // the list has no such report or it could not be opened.
  bool SelectReportById(qint64 reportId);
  // Shows the sheet of financing-type code `finCode` (the first sheet named
  // with it; the first sheet when none is) for institution type `orgType`
  // (0 keeps the current one), asking to save a changed report first. False
  // when the report stays as it was.
  bool SelectSheetByFin(const QString& finCode, int orgType);
  // The operands of a check expression, read as the check engine reads them:
  // field codes upper-cased, other operands as written. Kept in My_Array.
  QStringList ExecuteExpression(const QString& expression);
  QStringList My_Array;
  // Paints the cells of the single-value fields among the operands of a check
  // expression with the session's control colours, moves the cursor to the
  // first of them and focuses the grid. Returns how many cells were painted.
  int ShowCellKS(const QString& name);
  // Opens the report again, without the painting of ShowCellKS; a changed
  // report is offered for saving first ("Сохранить отчет?"). False when the
  // save failed or the report could not be read (then it stays as it is).
  bool RemoveCheckPainting();

  // --- opened from the consolidation's breakdown (InputSvod.cpp) --------------
  // Opens the report with this id on the sheet of financing type `fin` (a
  // sheet name, or the code its name starts with) for institution type
  // `orgType` (0 keeps the current one), and marks the window as opened from
  // the consolidation (FlagSvod). False when the report or sheet could not be opened.
  bool SettingsSvod(qint64 reportId, const QString& fin, int orgType);
  // Paints the cell (0-based) as ShowCellKS paints, moves there and focuses the
  // grid. With a record of a repeated group the row is the one showing the
  // record equal to it in the attributes `groupByCols`. False when there is no such cell.
  bool ShowCellSvod(int col, int row, const std::optional<TFieldMR>& fieldMR, const TFieldAttribEnumArray& groupByCols);

  // Components, by their names.
  QToolBar* tbInputModeLow;
  QAction* tlbtnInputModeLowStrAdd;
  QAction* tlbtnInputModeLowStrRem;
  QAction* tlbtnSeparator1;
  QAction* tlbtnInputModeLowPrint;
  QAction* tlbtnInputModeLowSave;
  QAction* tlbtnInputModeLowUpdate;
  QAction* tlbtnInputModeLowControl;
  QAction* tlbtnInputModeLowExport;
  QAction* tlbtnInputModeLowOther;
  QAction* tlbtnInputModeLowClose;
  QGroupBox* gbInputModeLowReportSelector;
  QListWidget* lbInputModeLowReportSelector;
  QGroupBox* gbInputModeLow;
  QLabel* lblInputModeLowGridError;
  TGridView* asgInputModeLowReportEditor;
  TGrid asgShadow;
  QMenu* pmOther;
  QAction* pmiFill769g1214;
  QAction* pmiCopyPrev;
  QAction* pmiCopy737;
  QAction* pmiCopy127;
  QAction* pmiCopy730from830;
  QAction* pmiCopy130from230;
  QAction* pmiCopy773from730;
  QAction* pmiCopy173from130;
  QAction* pmiCopy387;
  QAction* pmiClear;
  QAction* pmiExportXLS;

  // Moves the cursor to the cell and scrolls so that it shows with as much of
  // the form on its left as fits, the line names first.
  void GoToCellWithLineName(int row, int col);

  // Commands (also reachable from tests).
  void StrAdd();
  void StrRem();
  bool Save();
  void Update();
  void Print();
  void CopyPrev();
  void Clear();
  // "Экспорт": saves a changed report when asked, checks the user's password,
  // opens the export window for the engine's institution and month.
  void Export();
  // Writes the form into an .xls file; `fileName` empty asks for one.
  bool ExportXLS(const QString& fileName = QString());
  // The text of the list entry; selects and opens it like a click.
  void SelectReportIndex(int index);

  // Set when the window is opened from the consolidation window.
  bool FlagSvod = false;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void CreateComponents();
  // The institution types the open report may be entered for (without "По всем типам").
  QList<int> OrgTypes() const;
  void UpdateCommands();
  void ShowParams();
  void ReportListClicked(int index) override;
  void ParamsChanged() override;
  // "Сохранить отчет?" when the report has changes; true unless the save failed
  // (then the report stays open with its edits and the caller does not go on).
  bool AskSave(const QString& question);
  // The combos show the engine's sheet and institution type again.
  void SyncParams();
  // Applies the cells of a paste; refused ones are named in one message.
  void PasteCells(const QList<TPastedCell>& cells);
  TReportEngine* ReportEngine() const override { return engine_.get(); }
  void Redraw() override;
  // The columns on the left that hold the form's line names and stay in view
  // when the grid scrolls sideways: column 0 when no cell of it takes or
  // computes a value, else none.
  int NameColumns() const;
  void FollowCursor();
  TCellEditor EditorFor(int row, int col) const;
  void CellSelected(int row, int col);
  void EditDone(int row, int col, const QString& text);
  void RowChanging(int fromRow, int toRow, bool* allow);
  void EllipsClick(int row, int col);

  std::unique_ptr<TGrid> grid_;
  std::unique_ptr<TInputControl> engine_;
  std::shared_ptr<TCheckControl> checks_;
  int FLastIndex = -1;
  bool FInRowChanging = false;
  TField activeField_;
  mutable QHash<QString, QStringList> listItems_;  // names of the list-chosen catalogs
};
