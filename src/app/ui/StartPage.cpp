#include "app/ui/StartPage.h"

#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "report/ui/InputModeHigh.h"
#include "util/Utils.h"

#include <QCommandLinkButton>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QVBoxLayout>

QString StartFormStateText(const TStartFormState& s) {
  if (s.Sheets <= 0) return QStringLiteral("не заполнен");
  if (s.Accepted.isValid()) return QStringLiteral("принят ") + s.Accepted.date().toString(QStringLiteral("dd.MM.yyyy"));
  // A file or a run counts only when it came after the last change.
  const auto after = [&](const QDateTime& t) { return t.isValid() && (!s.Changed.isValid() || t >= s.Changed); };
  if (after(s.Exported)) return QStringLiteral("экспортирован ") + s.Exported.date().toString(QStringLiteral("dd.MM.yyyy"));
  // A run checks the whole report set and keeps only its totals: the count is the set's, and says so.
  if (after(s.CheckRun))
    return s.CheckErrors <= 0 ? QStringLiteral("проверен: ошибок нет")
                              : QStringLiteral("проверен: ") +
                                    TUtils::CountText(s.CheckErrors, QStringLiteral("ошибка"), QStringLiteral("ошибки"),
                                                      QStringLiteral("ошибок")) +
                                    QStringLiteral(" по набору");
  return QStringLiteral("сохранен");
}

namespace {

// A body's counts, in the order of TfrmInputModeHigh::TState.
struct TCountLink {
  const char* name;
  const char* caption;
  const char* description;
};
const TCountLink kCountLinks[] = {
    {"btnStartNotSent", "Не представлен", "Учреждения, которые еще не представили отчеты за период"},
    {"btnStartSent", "Представлен", "Отчеты получены и ждут принятия"},
    {"btnStartChecked", "С ошибками контроля", "Контроль отчетов нашел ошибки или предупреждения"},
    {"btnStartAccepted", "Принят", "Отчеты приняты и защищены от повторного импорта"},
};

QString PeriodText(const QDate& period) {
  return TUtils::GetMonthName(period.month()).toLower() + QLatin1Char(' ') + QString::number(period.year());
}

// The time of the institution's exchange file for the period in the folder the
// program exports to (plain or packed, the newer); invalid when there is none.
QDateTime ExportedAt(const QString& orgCode, const QDate& period) {
  QString folder = RegReadCU(kRegKey, QStringLiteral("LastExportFolder"));
  if (folder.isEmpty()) folder = ExportFolder();
  const QString name = QDir(folder).filePath(ExchangeFileName(orgCode.trimmed(), period));
  QDateTime latest;
  for (const QString& file : {name, name + QStringLiteral(".zip")}) {
    const QFileInfo info(file);
    if (info.isFile() && (!latest.isValid() || info.lastModified() > latest)) latest = info.lastModified();
  }
  return latest;
}

}  // namespace

TStartPage::TStartPage(QMdiArea* area) : QWidget(area->viewport()), area_(area) {
  setObjectName(QStringLiteral("StartPage"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(250, 250, 246));
  setPalette(pal);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(32, 24, 32, 24);
  root->setSpacing(6);
  lblStartTitle = new QLabel(this);
  lblStartTitle->setObjectName(QStringLiteral("lblStartTitle"));
  QFont big = lblStartTitle->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  lblStartTitle->setFont(big);
  lblStartTitle->setWordWrap(true);
  lblStartInfo = new QLabel(this);
  lblStartInfo->setObjectName(QStringLiteral("lblStartInfo"));
  lblStartInfo->setWordWrap(true);
  links_ = new QWidget(this);
  links_->setMaximumWidth(900);
  linksLayout_ = new QVBoxLayout(links_);
  linksLayout_->setContentsMargins(0, 8, 0, 0);
  linksLayout_->setSpacing(2);
  root->addWidget(lblStartTitle);
  root->addWidget(lblStartInfo);
  root->addWidget(links_);
  root->addStretch(1);
  area->viewport()->installEventFilter(this);
  setGeometry(area->viewport()->rect());
  lower();  // behind every sub-window
}

bool TStartPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == area_->viewport() && e->type() == QEvent::Resize) setGeometry(area_->viewport()->rect());
  return QWidget::eventFilter(watched, e);
}

void TStartPage::Clear() {
  while (QLayoutItem* item = linksLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of the page at once (a look-up by name finds only the new links); deleted once its events are done.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  forms_.clear();
  for (int& c : counts_) c = 0;
  lblStartTitle->clear();
  lblStartInfo->clear();
}

QCommandLinkButton* TStartPage::AddLink(const QString& name, const QString& text, const QString& description) {
  auto* b = new QCommandLinkButton(text, description, links_);
  b->setObjectName(name);
  linksLayout_->addWidget(b);
  return b;
}

void TStartPage::Refresh() {
  Clear();
  if (!Session || !dmDB || Session->Mode > 2 || Session->OrganizationId <= 0) return;
  forBody_ = Session->Mode != 1;
  if (forBody_) ShowBody();
  else ShowInstitution();
}

void TStartPage::ShowBody() {
  const QDate period = Session->GetPeriod();
  lblStartTitle->setText(QStringLiteral("Прием отчетов за ") + PeriodText(period));
  // The acceptance list's own rows, so the counts are those of its summary line.
  TDataRows rows;
  if (!dmDB->FormHeaders_GetAcceptList(period, dmDB->Organizations_GetCodeById(Session->OrganizationId),
                                       Session->Mode == 0, &rows)) {
    lblStartInfo->setText(QStringLiteral("Список учреждений не прочитан: ") + dmDB->GetLastError());
    return;
  }
  const int col = rows.ColumnIndex(QStringLiteral("STATE"));
  for (int r = 0; r < rows.Rows.size(); ++r) {
    const int s = rows.Value(r, col).toInt();
    if (s >= 0 && s < 4) ++counts_[s];
  }
  lblStartInfo->setText(Session->Organization.trimmed() + QStringLiteral("\nУчреждений: ") +
                        QString::number(rows.Rows.size()));
  for (int s = 0; s < 4; ++s) {
    QCommandLinkButton* b = AddLink(QLatin1String(kCountLinks[s].name),
                                    QString::fromUtf8(kCountLinks[s].caption) + QStringLiteral(": ") +
                                        QString::number(counts_[s]),
                                    QString::fromUtf8(kCountLinks[s].description));
    connect(b, &QCommandLinkButton::clicked, this, [this, s] { Q_EMIT AcceptanceRequested(s); });
  }
}

void TStartPage::ShowInstitution() {
  const QDate period = Session->GetPeriod();
  const qint64 org = Session->OrganizationId;
  lblStartTitle->setText(QStringLiteral("Отчеты за ") + PeriodText(period));
  lblStartInfo->setText(Session->Organization.trimmed() + QStringLiteral("\nНабор отчетов: ") + Session->ReportSet.trimmed());
  // The forms in the order the data entry window lists them.
  const int orgType = dmDB->Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), org, QStringLiteral("ORGTYPE")).toInt();
  TDataRows reports, stored, runs;
  if (!dmDB->Reports_GetFromSetByPeriod(Session->ReportSetId, period, orgType, false, &reports) ||
      !dmDB->FormHeaders_GetStartStates(org, period, &stored) || !dmDB->CheckRuns_LatestOfPeriod(org, period, &runs)) {
    lblStartInfo->setText(QStringLiteral("Отчеты не прочитаны: ") + dmDB->GetLastError());
    return;
  }
  TStartFormState common;
  if (!runs.Rows.isEmpty()) {
    common.CheckRun = runs.Value(0, runs.ColumnIndex(QStringLiteral("RUNTIME"))).toDateTime();
    common.CheckErrors = runs.Value(0, runs.ColumnIndex(QStringLiteral("ERRORS"))).toInt();
  }
  common.Exported = ExportedAt(dmDB->Organizations_GetCodeById(org), period);
  const int storedReport = stored.ColumnIndex(QStringLiteral("ID_REPORT"));
  for (int r = 0; r < reports.Rows.size(); ++r) {
    TForm form;
    form.ReportId = reports.Value(r, reports.ColumnIndex(QStringLiteral("ID"))).toLongLong();
    form.Code = reports.Value(r, reports.ColumnIndex(QStringLiteral("CATELCODE"))).toString().trimmed();
    form.Name = reports.Value(r, reports.ColumnIndex(QStringLiteral("CATELNAME"))).toString().trimmed();
    TStartFormState state = common;
    state.Sheets = 0;
    for (int h = 0; h < stored.Rows.size(); ++h) {
      if (stored.Value(h, storedReport).toLongLong() != form.ReportId) continue;
      state.Sheets = stored.Value(h, stored.ColumnIndex(QStringLiteral("SHEETS"))).toInt();
      state.Changed = stored.Value(h, stored.ColumnIndex(QStringLiteral("DATECHANGED"))).toDateTime();
      state.Accepted = stored.Value(h, stored.ColumnIndex(QStringLiteral("DATEACCEPT"))).toDateTime();
    }
    form.State = StartFormStateText(state);
    forms_ << form;
    const qint64 id = form.ReportId;
    // Code first; a long name is cut with an ellipsis to fit a 1024-pixel screen, whole in the tip.
    const QString full = form.Code + QLatin1Char(' ') + form.Name;
    QFont bold = font();
    bold.setBold(true);
    QCommandLinkButton* b = AddLink(QStringLiteral("btnStartForm_") + form.Code,
                                    QFontMetrics(bold).elidedText(full, Qt::ElideRight, 820), form.State);
    b->setToolTip(full);
    connect(b, &QCommandLinkButton::clicked, this, [this, id] { Q_EMIT FormRequested(id); });
  }
  if (forms_.isEmpty()) lblStartInfo->setText(lblStartInfo->text() + QStringLiteral("\nВ наборе нет отчетов за этот период."));
}
