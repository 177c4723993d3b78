// The choices of the data entry window: catalog values chosen for a cell in the
// selection dialogs as the engine's table of cell choices describes them, the
// source document, the memo lines, and the previous report to copy from.

#include "db/DBManager.h"
#include "dialogs/ui/KRDocDialog.h"
#include "dialogs/ui/MemoEdit.h"
#include "dialogs/ui/PrintDialogEx.h"
#include "dialogs/ui/Selection2Dialog.h"
#include "dialogs/ui/Selection3Dialog.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "report/CellChoices.h"
#include "report/FieldRender.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace {

// The data-module slots of the lists of one dialog.
const char* const kSlots[] = {"Main", "Alter1", "Alter2"};

// The current record of a list as the engine takes a chosen row; none when the list is empty.
TChosenRow CurrentRow(const TIBDataSet* ds) {
  if (!ds || !ds->Active() || ds->IsEmpty() || ds->RecNo() < 1) return std::nullopt;
  QVariantMap row;
  for (const QString& f : ds->Fields()) row.insert(f.toUpper(), ds->FieldValue(f));
  return row;
}

// Puts a list on the row a position names (the first row otherwise); true when found.
bool Stand(TSelectionGrid* grid, const TChoicePosition& position) {
  TIBDataSet* ds = grid->DataSet();
  if (!ds) return false;
  const int row = ChoicePositionRow(*ds, position);
  if (row >= 0) ds->SetRecNo(row + 1);
  else ds->First();
  return row >= 0;
}

// Applies the list's filter group with the extra condition of the list it follows.
void Narrow(const TChoice& choice, const QList<TSelectionGrid*>& grids, int i) {
  const TChoiceList& l = choice.Lists[i];
  const TChoiceFollow& follow = l.Follow;
  const TIBDataSet* leader = follow.Leader >= 0 && follow.Leader < i ? grids[follow.Leader]->DataSet() : nullptr;
  const int group = grids[i]->CheckedGroup() >= 0 ? grids[i]->CheckedGroup() : l.Selected;
  grids[i]->ApplyWhere(group, leader ? ChoiceFollowCondition(follow, *leader) : QString());
}

// Opens the selection dialog a choice describes and lets the user choose. The
// row of every list (none for an optional list the user left alone) once the
// dialog is accepted; nothing when it is cancelled.
std::optional<QList<TChosenRow>> RunChoice(const TChoice& choice) {
  const int n = int(choice.Lists.size());
  TSelectionDialogBase* dialog = nullptr;
  QList<TSelectionGrid*> grids;
  QList<TDataSource*> sources;
  for (int i = 0; i < n; ++i) {
    const TChoiceList& l = choice.Lists[i];
    dmDB->LinkData(QLatin1String(kSlots[i]));
    sources << dmDB->Choice_Browse(l.Browse, l.Catalog, l.Params);
  }
  if (n == 1) {
    TfrmSelectionDialog& d = SharedSelectionDialog();
    const TChoiceList& l = choice.Lists[0];
    d.InitSelection(sources[0], l.Fields, l.Titles, l.Conditions, l.Names, choice.Caption);
    d.IndexGroup = d.SelectionGrid()->ClampGroup(l.Selected);
    dialog = &d;
    grids << d.SelectionGrid();
  } else {
    TSelectionGridsDialog* d = n == 2 ? static_cast<TSelectionGridsDialog*>(&SharedSelection2Dialog())
                                      : static_cast<TSelectionGridsDialog*>(&SharedSelection3Dialog());
    d->setWindowTitle(choice.Caption);
    for (int i = 0; i < n; ++i) {
      const TChoiceList& l = choice.Lists[i];
      if (i == 0) d->InitSelection1(sources[i], l.Fields, l.Titles, l.Conditions, l.Names);
      if (i == 1) d->InitSelection2(sources[i], l.Fields, l.Titles, l.Conditions, l.Names);
      if (i == 2) static_cast<TfrmSelection3Dialog*>(d)->InitSelection3(sources[i], l.Fields, l.Titles, l.Conditions, l.Names);
      grids << d->SelectionGrid(i);
    }
    dialog = d;
  }
  // Every list on its first group, narrowed by its leader, standing on the cell's value.
  QVector<bool> taken(n, false);
  for (int i = 0; i < n; ++i) {
    grids[i]->CheckGroup(-1);
    Narrow(choice, grids, i);
    taken[i] = Stand(grids[i], choice.Lists[i].Position);
  }
  if (auto* d = qobject_cast<TSelectionGridsDialog*>(dialog)) d->EnterGrid(0);

  QObject links;  // the connections of this opening end with it
  for (int i = 0; i < n; ++i) {
    const TChoiceList& l = choice.Lists[i];
    // An optional list counts once the user goes into it or moves in it. The
    // focus that Qt hands on while the dialog is closing is not the user's.
    QObject::connect(grids[i], &TSelectionGrid::Entered, &links, [&taken, i, dialog] {
      if (dialog->isVisible()) taken[i] = true;
    });
    QObject::connect(grids[i]->View->selectionModel(), &QItemSelectionModel::currentRowChanged, &links,
                     [&taken, i] { taken[i] = true; });
    if (l.Follow.Leader < 0 || l.Follow.Leader >= i || l.Follow.Field.isEmpty()) continue;
    // A following list is narrowed again on every move in its leader; its row stays chosen while shown.
    QObject::connect(grids[l.Follow.Leader]->DataSet(), &TIBDataSet::CursorMoved, &links, [&choice, &grids, i] {
      const TChoiceList& list = choice.Lists[i];
      TChoicePosition keep = list.Position;
      const TChosenRow current = CurrentRow(grids[i]->DataSet());
      keep.Value.clear();
      keep.Prefix = false;
      if (current)
        for (const QString& f : keep.Fields) keep.Value += current->value(f.toUpper()).toString().trimmed();
      Narrow(choice, grids, i);
      Stand(grids[i], keep);
    });
  }
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  QList<TChosenRow> rows;
  for (int i = 0; i < n; ++i)
    rows << (choice.Lists[i].Optional && !taken[i] ? std::nullopt : CurrentRow(grids[i]->DataSet()));
  return rows;
}

}  // namespace

void TfrmInputModeLow::EllipsClick(int row, int col) {
  if (!engine_ || !engine_->ReportOpened()) return;
  TReportModel& model = engine_->Model();
  if (model.Header.GrpList().isEmpty() && model.Fields.UserFieldList().isEmpty()) return;
  const TField f = engine_->InputFieldAt(row, col);
  if (f.Col < 0) return;
  asgInputModeLowReportEditor->CommitEdit();
  engine_->SetCursor(row, col);

  if (f.Attrib == FLD_KRDOCTYPE) {
    const std::optional<TFieldMR> r = engine_->RecordAt(row);
    if (!r) return;
    TfrmKRDocDialog d(this);
    const qint64 type = FieldValueToInt64((*r)[FLD_KRDOCTYPE]);
    const int num = int(FieldValueToInt64((*r)[FLD_KRDOCNUM]));
    const QDate date = FieldValueToDate((*r)[FLD_KRDOCDATE]);
    d.SetValues(type, num, date.isValid() ? date : TfrmKRDocDialog::EmptyDate(), type <= 0 && num <= 0 && !date.isValid());
    if (d.exec() != QDialog::Accepted) return;
    qint64 newType = 0;
    int newNum = 0;
    QDate newDate;
    bool empty = false;
    d.GetValues(newType, newNum, newDate, empty);
    if (empty)
      engine_->SetRecordValues(row, {{FLD_KRDOCTYPE, qint64(0)}, {FLD_KRDOCNUM, 0}, {FLD_KRDOCDATE, QDateTime()}});
    else
      engine_->SetRecordValues(row, {{FLD_KRDOCTYPE, newType},
                                     {FLD_KRDOCNUM, newNum},
                                     {FLD_KRDOCDATE, QDateTime(newDate.isValid() ? newDate : QDate(), QTime(0, 0))}});
    Redraw();
    return;
  }
  if (f.Attrib == FLD_STRMEMO) {
    if (!model.Records) return;
    TfrmMemoEdit d(this);
    d.SetLines(model.Records->GetMemo());
    d.SetModified(false);
    const int index = model.Records->GetIndexByRow(-1, row);
    d.MoveToLine(std::max(index, 0));
    d.exec();
    if (!d.Modified()) return;
    model.Records->PutMemo(d.Lines());
    engine_->RedrawAll();
    engine_->SetReportChanged(true);
    Redraw();
    return;
  }

  // A catalog value: the engine describes the dialog and writes what was chosen.
  const TChoice choice = CellChoice(ChoiceContextAt(*engine_, row, col));
  if (choice.Lists.isEmpty()) return;
  const std::optional<QList<TChosenRow>> rows = RunChoice(choice);
  if (!rows) return;
  const int rowsBefore = grid_->RowCount();
  engine_->ClearLastError();
  if (!ApplyChoiceResult(*engine_, row, col, ChoiceResult(choice, *rows)) && !engine_->GetLastError().isEmpty()) {
    asgInputModeLowReportEditor->RefreshCells();
    TUtils::ErrorDialog(engine_->GetLastError(), QStringLiteral("Ошибка"));
    return;
  }
  if (grid_->RowCount() != rowsBefore) Redraw();
  else asgInputModeLowReportEditor->RefreshCells();
  FollowCursor();
}

void TfrmInputModeLow::Print() {
  if (!engine_ || !engine_->ReportOpened()) return;
  if (engine_->ReportChanged()) {
    if (!TUtils::YesNoDialog(QStringLiteral("Сохранить отчет и продолжить?"))) return;
    if (!Save()) return;
  }
  PrintReportGrid(this, *grid_);
}

void TfrmInputModeLow::CopyPrev() {
  if (!engine_ || !engine_->IsEditable()) return;
  TfrmSelectionDialog& d = SharedSelectionDialog();
  dmDB->LinkData(QStringLiteral("Main"));
  TDataSource* source = dmDB->FormHeaders_GetEarlier(engine_->OrganizationId(), {engine_->ReportId()},
                                                     engine_->Context().Period, false, engine_->FinId(), engine_->OrgType());
  d.InitSelection(source,
                  {QStringLiteral("PERIODSTR"), QStringLiteral("FINCODE"), QStringLiteral("ORGTYPESTR"),
                   QStringLiteral("DATECREATESTR")},
                  {QStringLiteral("Период"), QStringLiteral("Вид фин.обесп."), QStringLiteral("Тип учреждения"),
                   QStringLiteral("Дата изменения")},
                  {dmDB->Choice_Condition(TdmDB::TChoiceFilter::SameFinAndOrgType),
                   dmDB->Choice_Condition(TdmDB::TChoiceFilter::All)},
                  {QStringLiteral("С текущим видом фин.обесп./типом учр."), QStringLiteral("Все")},
                  QStringLiteral("Выбор предыдущего отчета"));
  d.IndexGroup = 0;
  d.ApplyWhere(0, QString());
  if (d.exec() != QDialog::Accepted) return;
  const qint64 head = d.SelectedValue(QStringLiteral("HEADID")).toLongLong();
  if (head <= 0) return;
  if (engine_->CopyFromReport(head)) Redraw();
  else TUtils::ErrorDialog(engine_->GetLastError(), QStringLiteral("Ошибка"));
}
