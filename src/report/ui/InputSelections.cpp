// The choices of the data entry window: catalog values chosen for a cell with
// the selection dialogs, the source document, the memo lines, and the previous
// report to copy from.

#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/KRDocDialog.h"
#include "dialogs/ui/MemoEdit.h"
#include "dialogs/ui/PrintDialogEx.h"
#include "dialogs/ui/Selection2Dialog.h"
#include "dialogs/ui/Selection3Dialog.h"
#include "dialogs/ui/SelectionDialog.h"
#include "report/FieldRender.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>

namespace {

// The selection dialogs live as long as the program.
TfrmSelectionDialog& Selection1() {
  static auto* d = new TfrmSelectionDialog;
  return *d;
}
TfrmSelection2Dialog& Selection2() {
  static auto* d = new TfrmSelection2Dialog;
  return *d;
}
TfrmSelection3Dialog& Selection3() {
  static auto* d = new TfrmSelection3Dialog;
  return *d;
}

int Year() { return Session ? Session->GetPeriod().year() : QDate::currentDate().year(); }

// The year conditions of the catalogs that change from year to year.
QString YearA() {
  return QStringLiteral("(YEARZ=%1").arg(Year()) + (Year() > 2016 ? QStringLiteral(" or YEARZ>=2016") : QString()) +
         QStringLiteral(" or (YEARZ IS NULL))");
}
QString YearB() {
  if (Year() >= 2019) return QStringLiteral("(YEARZ>=2019)");
  if (Year() == 2018) return QStringLiteral("(YEARZ=2018)");
  return QStringLiteral("(YEARZ<2018 or (YEARZ IS NULL))");
}
QString YearC() { return QStringLiteral("(YEARZ=%1 or (YEARZ IS NULL))").arg(Year()); }
QString YearD() {
  return Year() > 2016 ? QStringLiteral("(YEARZ=%1 or (YEARZ IS NULL) or YEARZ=%2)").arg(Year()).arg(Year() - 1) : YearC();
}
QStringList WithYear(const QStringList& conditions, const QString& year) {
  QStringList out;
  for (const QString& c : conditions) out << QStringLiteral("(%1) and %2").arg(c, year);
  return out;
}

// "нижнего уровня": the first two characters and the third are not "0" (a third
// "0" is allowed when the code of the first two and "1" does not exist).
QString LowerLevel(const QString& table) {
  return QStringLiteral("(SUBSTRING(CATELCODE FROM 1 FOR 1) <> '0' and SUBSTRING(CATELCODE FROM 2 FOR 1) <> '0' and "
                        "(SUBSTRING(CATELCODE FROM 3 FOR 1) <> '0' or NOT EXISTS (SELECT 1 FROM %1 X WHERE X.CATELCODE = "
                        "SUBSTRING(%1.CATELCODE FROM 1 FOR 2) || '1')))")
      .arg(table);
}

// A catalog browse on slot "Main" whose conditions the dialogs insert.
TDataSource* Browse(const QString& table, const QString& where = QStringLiteral("1=1")) {
  dmDB->LinkData(QStringLiteral("Main"));
  return dmDB->Browse(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + where +
                      QStringLiteral("/*FILTER*/ ORDER BY CATELCODE"));
}

// Puts the grid of a dialog on the row whose `field` equals `value` (the first row otherwise).
void Position(QTableView* view, TDataSource* source, const QString& field, const QString& value) {
  if (!source || !source->DataSet) return;
  TIBDataSet& ds = *source->DataSet;
  int row = 0;
  if (!value.isEmpty())
    for (int i = 0; i < ds.RecordCount(); ++i)
      if (ds.Value(i, ds.Fields().indexOf(field)).toString().trimmed() == value) {
        row = i;
        break;
      }
  if (view && view->model() && view->model()->rowCount() > row) view->setCurrentIndex(view->model()->index(row, 0));
}

QString SelectedText(const TSelectionDialogBase& d, const char* field) {
  return d.SelectedValue(QLatin1String(field)).toString().trimmed();
}

// The KBK of an account cell in its display form.
QString KbkDisplay(const QString& code) {
  if (code.size() < 18) return code;
  return Year() >= 2016 ? code.mid(3, 17) : code.left(17);
}

struct TOneList {
  const char* table;
  const char* caption;
  QStringList conditions;
  QStringList names;
  int selected = 0;
};

}  // namespace

void TfrmInputModeLow::EllipsClick(int row, int col) {
  if (!engine_ || !engine_->ReportOpened()) return;
  TReportModel& model = engine_->Model();
  if (model.Header.GrpList().isEmpty() && model.Fields.UserFieldList().isEmpty()) return;
  const TField f = engine_->InputFieldAt(row, col);
  if (f.Col < 0) return;
  asgInputModeLowReportEditor->CommitEdit();
  const QString current = grid_->Text(row, col).trimmed();
  const QString finCode = dmDB->GetFinById(engine_->FinId());
  const auto typed = [&](const QString& text) {
    EditDone(row, col, text);
    QApplication::processEvents();
  };
  const auto withPrefix = [&](const QString& account) {
    return account.isEmpty() ? account : (model.Header.AccWoFin() ? QStringLiteral("0") : finCode) + account.mid(1);
  };

  switch (f.Attrib) {
    case FLD_ACCD:
    case FLD_ACCC: {
      // Accounts and KBK side by side.
      TfrmSelection2Dialog& d = Selection2();
      d.setWindowTitle(QStringLiteral("Выбор счета и КБК"));
      TDataSource* acc = Browse(QStringLiteral("ACCOUNT"), QStringLiteral("CATELSUBTYPE = 0"));
      d.InitSelection1(acc, {QStringLiteral("CATELCODE"), QStringLiteral("CATELNAME")},
                       {QStringLiteral("Счет"), QStringLiteral("Наименование")},
                       WithYear({QStringLiteral("1=1"), QStringLiteral("SUBSTRING(CATELCODE FROM 7 FOR 3) = '000'")}, YearB()),
                       {QStringLiteral("Все"), QStringLiteral("Основные")});
      dmDB->LinkData(QStringLiteral("Alter1"));
      TDataSource* kbk = dmDB->Browse(QStringLiteral("SELECT * FROM KBK WHERE 1=1/*FILTER*/ ORDER BY CATELCODE"));
      d.InitSelection2(kbk, {QStringLiteral("CATELCODE"), QStringLiteral("CATELNAME"), QStringLiteral("YEARZ")},
                       {QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Год")},
                       WithYear({QStringLiteral("1=1"), QStringLiteral("CATELTYPE = 0"), QStringLiteral("CATELTYPE = 1"),
                                 QStringLiteral("CATELTYPE = 2"), QStringLiteral("CATELTYPE = 3")},
                                YearA()),
                       {QStringLiteral("Все"), QStringLiteral("Доходы"), QStringLiteral("Расходы"), QStringLiteral("Ист.фин."),
                        QStringLiteral("Прочие")});
      d.ApplyWhere1(1, QString());
      const QString account = current.section(QLatin1Char(' '), -1);
      Position(d.Grid1(), acc, QStringLiteral("CATELCODE"), account.isEmpty() ? QString() : QStringLiteral("0") + account.mid(1));
      // A KBK is taken when the user went into its list.
      bool kbkChosen = false;
      const QMetaObject::Connection entered =
          QObject::connect(d.SelectionGrid(1), &TSelectionGrid::Entered, &d, [&kbkChosen] { kbkChosen = true; });
      const int result = d.exec();
      QObject::disconnect(entered);
      if (result != QDialog::Accepted) return;
      const QString code = withPrefix(d.SelectionGrid(0)->DataSet() ? d.SelectionGrid(0)->DataSet()->FieldText(QStringLiteral("CATELCODE")).trimmed() : QString());
      const QString kbkCode = d.SelectionGrid(1)->DataSet() && kbkChosen
                                  ? KbkDisplay(d.SelectionGrid(1)->DataSet()->FieldText(QStringLiteral("CATELCODE")).trimmed())
                                  : QString();
      typed(kbkCode.isEmpty() ? code : kbkCode + QLatin1Char(' ') + code);
      return;
    }
    case FLD_SCH: {
      // Combination of synthetic account and analytic group, its KOSGU, and the KBK.
      const bool credit = model.Header.ReportSubCode().contains(QLatin1Char('K'));
      const bool group2 = f.Dynamics.GroupIndex == 2;
      const int dk = group2 ? (credit ? 3 : 2) : (credit ? 1 : 0);
      dmDB->LinkData(QStringLiteral("Main"));
      TDataSource* comb = dmDB->Browse(
          QStringLiteral("SELECT * FROM COMBINATIONS WHERE DK = %1/*FILTER*/ ORDER BY SCH_DK1, SCH_DK2, SCH_DK3").arg(dk));
      const QStringList combFields = {QStringLiteral("SCH_DK1"), QStringLiteral("SCH_DK2"), QStringLiteral("SCH_DK3"),
                                      QStringLiteral("COMBNAME")};
      const QStringList combTitles = {QStringLiteral("Синт.счет"), QStringLiteral("Гр. счета"), QString(),
                                      QStringLiteral("Наименование")};
      dmDB->LinkData(QStringLiteral("Alter1"));
      TDataSource* kbk = dmDB->Browse(QStringLiteral("SELECT * FROM KBK WHERE 1=1/*FILTER*/ ORDER BY CATELCODE"));
      const QStringList kbkConds = WithYear({QStringLiteral("1=1"), QStringLiteral("CATELTYPE = 0"),
                                             QStringLiteral("CATELTYPE = 1"), QStringLiteral("CATELTYPE = 2"),
                                             QStringLiteral("CATELTYPE = 3")},
                                            YearA());
      const QStringList kbkNames = {QStringLiteral("Все"), QStringLiteral("Доходы"), QStringLiteral("Расходы"),
                                    QStringLiteral("Ист.фин."), QStringLiteral("Прочие")};
      const QStringList kbkFields = {QStringLiteral("CATELCODE"), QStringLiteral("CATELNAME"), QStringLiteral("YEARZ")};
      const QStringList kbkTitles = {QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Год")};
      QString account, kosgu, kbkCode;
      bool kbkChosen = false;
      if (group2) {
        TfrmSelection2Dialog& d = Selection2();
        d.setWindowTitle(QStringLiteral("Выбор счета и КОСГУ"));
        d.InitSelection1(comb, combFields, combTitles, {YearB()}, {QStringLiteral("Все")});
        d.InitSelection2(kbk, kbkFields, kbkTitles, kbkConds, kbkNames);
        const QMetaObject::Connection entered =
            QObject::connect(d.SelectionGrid(1), &TSelectionGrid::Entered, &d, [&kbkChosen] { kbkChosen = true; });
        const int result = d.exec();
        QObject::disconnect(entered);
        if (result != QDialog::Accepted) return;
        TIBDataSet* c = d.SelectionGrid(0)->DataSet();
        account = QStringLiteral("0") + c->FieldText(QStringLiteral("SCH_DK1")).trimmed() + c->FieldText(QStringLiteral("SCH_DK2")).trimmed();
        kosgu = c->FieldText(QStringLiteral("SCH_DK3")).trimmed();
        if (kbkChosen) kbkCode = KbkDisplay(d.SelectionGrid(1)->DataSet()->FieldText(QStringLiteral("CATELCODE")).trimmed());
      } else {
        TfrmSelection3Dialog& d = Selection3();
        d.setWindowTitle(QStringLiteral("Выбор счета и КОСГУ"));
        d.InitSelection1(comb, combFields, combTitles, {YearB()}, {QStringLiteral("Все")});
        dmDB->LinkData(QStringLiteral("Alter2"));
        TDataSource* kos = dmDB->Browse(QStringLiteral("SELECT * FROM KOSGU WHERE 1=1/*FILTER*/ ORDER BY CATELCODE"));
        d.InitSelection2(kos, {QStringLiteral("CATELCODE"), QStringLiteral("CATELNAME")},
                         {Year() >= 2021 ? QStringLiteral("КОСГУ изм.") : QStringLiteral("КОСГУ"), QStringLiteral("Наименование")},
                         {QStringLiteral("1=1")}, {QStringLiteral("Все")});
        d.InitSelection3(kbk, kbkFields, kbkTitles, kbkConds, kbkNames);
        // The KOSGU list follows the synthetic account chosen in list 1.
        const auto followAccount = [&d] {
          TIBDataSet* c = d.SelectionGrid(0)->DataSet();
          const QString first = c ? c->FieldText(QStringLiteral("SCH_DK1")).left(1) : QString();
          QString cond;
          if (Year() >= 2021)
            cond = first == QLatin1String("2") ? QStringLiteral(" and (CATELCODE = '000' or (CATELCODE STARTING WITH '56' and CATELCODE > '560'))")
                                               : QStringLiteral(" and (CATELCODE = '000' or (CATELCODE STARTING WITH '73' and CATELCODE > '730'))");
          else
            cond = first == QLatin1String("2") ? QStringLiteral(" and (CATELCODE = '000' or CATELCODE STARTING WITH '56' or CATELCODE STARTING WITH '66')")
                                               : QStringLiteral(" and (CATELCODE = '000' or CATELCODE STARTING WITH '73' or CATELCODE STARTING WITH '83')");
          d.ApplyWhere2(0, cond);
        };
        followAccount();
        const QMetaObject::Connection follow =
            QObject::connect(d.Grid1()->selectionModel(), &QItemSelectionModel::currentRowChanged, &d, followAccount);
        const QMetaObject::Connection entered =
            QObject::connect(d.SelectionGrid(2), &TSelectionGrid::Entered, &d, [&kbkChosen] { kbkChosen = true; });
        const int result = d.exec();
        QObject::disconnect(follow);
        QObject::disconnect(entered);
        if (result != QDialog::Accepted) return;
        TIBDataSet* c = d.SelectionGrid(0)->DataSet();
        account = QStringLiteral("0") + c->FieldText(QStringLiteral("SCH_DK1")).trimmed() + c->FieldText(QStringLiteral("SCH_DK2")).trimmed();
        kosgu = d.SelectionGrid(1)->DataSet() ? d.SelectionGrid(1)->DataSet()->FieldText(QStringLiteral("CATELCODE")).trimmed() : QString();
        if (kbkChosen) kbkCode = KbkDisplay(d.SelectionGrid(2)->DataSet()->FieldText(QStringLiteral("CATELCODE")).trimmed());
      }
      grid_->SetText(row, col + 3, kosgu);
      const QString shown = finCode + account.mid(1);
      typed(kbkCode.isEmpty() ? shown : kbkCode + QLatin1Char(' ') + shown);
      return;
    }
    case FLD_KRDOCTYPE: {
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
    case FLD_STRMEMO: {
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
    default: break;
  }

  // One list of a catalog; the code goes into the cell (and the record).
  TOneList one;
  QString table = QString(FieldMRDescTable[size_t(f.Attrib)].Sprav);
  QStringList extraFields, extraTitles;
  switch (f.Attrib) {
    case FLD_KOSGU:
      one = {"KOSGU", "Выбор КОСГУ",
             {QStringLiteral("1=1"), QStringLiteral("CATELTYPE = 0"), QStringLiteral("CATELTYPE = 1"), LowerLevel(table),
              QStringLiteral("CATELTYPE = 0 and ") + LowerLevel(table), QStringLiteral("CATELTYPE = 1 and ") + LowerLevel(table)},
             {QStringLiteral("Все"), QStringLiteral("Доходы"), QStringLiteral("Расходы"), QStringLiteral("Все нижнего уровня"),
              QStringLiteral("Доходы нижнего уровня"), QStringLiteral("Расходы нижнего уровня")}};
      break;
    case FLD_KVR:
      one = {"KVR", "Выбор КВР", {QStringLiteral("1=1"), LowerLevel(table)},
             {QStringLiteral("Все"), QStringLiteral("Все нижнего уровня")}, 1};
      break;
    case FLD_KBK:
      one = {"KBK", "Выбор КБК",
             WithYear({QStringLiteral("1=1"), QStringLiteral("CATELTYPE = 0"), QStringLiteral("CATELTYPE = 1"),
                       QStringLiteral("CATELTYPE = 2"), QStringLiteral("CATELTYPE = 3")},
                      YearA()),
             {QStringLiteral("Все"), QStringLiteral("Доходы"), QStringLiteral("Расходы"), QStringLiteral("Ист.фин."),
              QStringLiteral("Прочие")},
             1};
      break;
    case FLD_RAZDB:
      one = {"RAZDB", "Разделы/подразделы бюджета",
             {QStringLiteral("1=1"), QStringLiteral("SUBSTRING(CATELCODE FROM 3 FOR 2) = '00'"),
              QStringLiteral("SUBSTRING(CATELCODE FROM 3 FOR 2) <> '00'")},
             {QStringLiteral("Все"), QStringLiteral("Разделы"), QStringLiteral("Разделы/подразделы")},
             2};
      break;
    case FLD_ITSTR:
      one = {"ITSTR", "Строки для ввода",
             {QStringLiteral("CATELCODE STARTING WITH '%1'").arg(f.Dynamics.GroupIndex, 2, 10, QLatin1Char('0'))},
             {QStringLiteral("Все")}};
      break;
    case FLD_SUBSIDIC:
      one = {"SUBSIDIC", "Выбор субсидии на иные цели",
             WithYear({QStringLiteral("CATELTYPE = 0")}, YearC()), {QStringLiteral("Все")}};
      extraFields = {QStringLiteral("CATELNAMESHORT")};
      extraTitles = {QStringLiteral("Мероприятие")};
      break;
    case FLD_CREASON:
      one = {"CREASON", "Выбор причины", WithYear({QStringLiteral("CATELTYPE = 0")}, YearD()), {QStringLiteral("Все")}};
      break;
    case FLD_GOSUSL:
      one = {"GOSUSL", "Выбор показателя", WithYear({QStringLiteral("CATELTYPE = 1")}, YearC()), {QStringLiteral("Все")}};
      extraFields = {QStringLiteral("CATELNAMESHORT")};
      extraTitles = {QStringLiteral("Ед.изм.")};
      break;
    case FLD_FINVL: one = {"FINVL", "Выбор вида финансового вложения", {QStringLiteral("1=1")}, {QStringLiteral("Все")}}; break;
    case FLD_OKATO:
    case FLD_OKATO2: one = {"OKATO", "Выбор ОКТМО/ОКАТО", {QStringLiteral("1=1")}, {QStringLiteral("Все")}}; break;
    case FLD_KGBK:
    case FLD_KGBK2: one = {"KGBK", "Выбор кода главы по БК", {QStringLiteral("1=1")}, {QStringLiteral("Все")}}; break;
    case FLD_ELEMB: one = {"ELEMB", "Выбор кода элемента бюджета", {QStringLiteral("1=1")}, {QStringLiteral("Все")}}; break;
    case FLD_BACC: one = {"BACC", "Выбор банковского счета", {QStringLiteral("1=1")}, {QStringLiteral("Все")}}; break;
    case FLD_OKVED: one = {"OKVED", "Выбор ОКВЭД", {QStringLiteral("1=1")}, {QStringLiteral("Все")}}; break;
    default: return;
  }
  TfrmSelectionDialog& d = Selection1();
  TDataSource* source = Browse(QLatin1String(one.table));
  d.InitSelection(source, QStringList{QStringLiteral("CATELCODE"), QStringLiteral("CATELNAME")} + extraFields,
                  QStringList{QStringLiteral("Код"), QStringLiteral("Наименование")} + extraTitles, one.conditions, one.names,
                  QString::fromUtf8(one.caption));
  if (one.conditions.size() > 1) {
    d.IndexGroup = one.selected;
    d.ApplyWhere(one.selected, QString());
  }
  Position(d.Grid(), source, QStringLiteral("CATELCODE"), current.section(QLatin1Char(' '), 0, 0));
  if (d.exec() != QDialog::Accepted) return;
  const QString code = SelectedText(d, "CATELCODE");
  const qint64 id = d.SelectedValue(QStringLiteral("ID")).toLongLong();
  if (f.Attrib == FLD_SUBSIDIC || f.Attrib == FLD_CREASON || f.Attrib == FLD_GOSUSL) {
    // These are chosen, never typed: the record takes the element itself.
    QList<QPair<TFieldAttribEnum, QVariant>> values{{f.Attrib, id}};
    if (f.Attrib == FLD_CREASON) values.append({FLD_REASON, SelectedText(d, "CATELNAME")});
    if (!engine_->SetRecordValues(row, values)) grid_->SetText(row, col, code);
    Redraw();
    return;
  }
  typed(code);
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
  TfrmSelectionDialog& d = Selection1();
  dmDB->LinkData(QStringLiteral("Main"));
  const QString period = Session->GetPeriod().toString(QStringLiteral("yyyy-MM-dd"));
  TDataSource* source = dmDB->FormHeaders_GetByOrg(engine_->OrganizationId(), {engine_->ReportId()},
                                                   QStringLiteral("H.PERIOD < '%1'/*FILTER*/").arg(period));
  d.InitSelection(source,
                  {QStringLiteral("PERIOD"), QStringLiteral("FINCODE"), QStringLiteral("ORGTYPESTR"), QStringLiteral("DATECREATE")},
                  {QStringLiteral("Период"), QStringLiteral("Вид фин.обесп."), QStringLiteral("Тип учреждения"),
                   QStringLiteral("Дата изменения")},
                  {QStringLiteral("H.ID_FIN = %1 and H.ORGTYPE = %2").arg(engine_->FinId()).arg(engine_->OrgType()),
                   QStringLiteral("1=1")},
                  {QStringLiteral("С текущим видом фин.обесп./типом учр."), QStringLiteral("Все")},
                  QStringLiteral("Выбор предыдущего отчета"));
  if (d.exec() != QDialog::Accepted) return;
  const qint64 head = d.SelectedValue(QStringLiteral("HEADID")).toLongLong();
  if (head <= 0) return;
  engine_->CopyFromReport(head);
  Redraw();
}
