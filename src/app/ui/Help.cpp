#include "app/ui/Help.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>

namespace Help {

namespace {

const QString kGuideRoot = QStringLiteral(":/guide/");

QString PagePath(const QString& key) { return kGuideRoot + key + QStringLiteral(".md"); }

// Windows and their pages. A window without a row here (a message, a progress
// window, a confirmation of the import or export) shows the page of the window
// that opened it.
const struct {
  const char* window;
  const char* page;
} kWindowPages[] = {
    {"frmMain", "main-window"},
    {"frmAuth", "login"},
    {"frmMainSetting", "main-setting"},
    {"frmOthers", "others"},
    {"frmInputModeHigh", "acceptance"},
    {"frmInputModeLow", "input"},
    {"frmCheckModeResults", "checks"},
    {"frmCheckModeInfo", "checks"},
    {"frmCheckOrgType", "checks"},
    {"frmVidFO", "checks"},
    {"frmTotalParameters", "consolidation"},
    {"frmTotalMode", "consolidation"},
    {"frmTotalReplace", "consolidation"},
    {"frmTotalRas", "breakdown"},
    {"frmImportMode", "import"},
    {"frmImportSelectionDialog", "selection"},
    {"frmExportMode", "export"},
    {"frmSelectionDialog", "selection"},
    {"frmSelection2Dialog", "selection"},
    {"frmSelection3Dialog", "selection"},
    {"frmKRDocDialog", "selection"},
    {"frmMemoEdit", "selection"},
    {"frmFormHeaderMod", "report-header"},
    {"frmCatalog", "administration"},
    {"frmCatalogDialog", "administration"},
    {"frmOrganizations", "administration"},
    {"frmOrganizationsDialog", "administration"},
    {"frmCombinations", "administration"},
    {"frmCombinationsDialog", "administration"},
    {"frmReportConfig", "administration"},
    {"frmReportConfigElementDialog", "administration"},
    {"frmReportVersionDialog", "administration"},
    {"frmOtchManager", "administration"},
    {"frmRekvSetting", "administration"},
    {"frmUsers", "settings"},
    {"frmUsersDialog", "settings"},
    {"frmDBDialog", "settings"},
    {"frmServerLogin", "settings"},
    {"frmConfirmUpdate", "updates"},
    {"frmDBUpdate", "updates"},
};

// F1 anywhere in the application: the page of the window it was pressed in.
class THelpKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // A key goes to the platform window first, then to the focus widget: the widget decides.
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_F1 || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* w = static_cast<QWidget*>(watched);
    // In the help window itself F1 has nothing more to show.
    for (QWidget* p = w; p; p = p->parentWidget())
      if (dynamic_cast<TfrmHelp*>(p)) return true;
    TfrmHelp::ShowPage(PageForWidget(w));
    return true;
  }
};

}  // namespace

bool PageExists(const QString& key) { return !key.isEmpty() && QFile::exists(PagePath(key)); }

QString PageText(const QString& key) {
  if (!PageExists(key)) return QString();
  QFile f(PagePath(key));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

QString PageTitle(const QString& key) {
  const QString text = PageText(key);
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("# "))) return line.mid(2).trimmed();
  return QString();
}

QStringList Contents() {
  QStringList pages{kIndexPage};
  static const QRegularExpression link(QStringLiteral(R"(\]\(([A-Za-z0-9_-]+)\.md\))"));
  for (auto it = link.globalMatch(PageText(kIndexPage)); it.hasNext();) {
    const QString key = it.next().captured(1);
    if (!pages.contains(key) && PageExists(key)) pages << key;
  }
  return pages;
}

QString PageForWindow(const QString& objectName) {
  for (const auto& row : kWindowPages)
    if (objectName == QLatin1String(row.window)) return QString::fromLatin1(row.page);
  return QString();
}

QString PageForWidget(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    const QString page = PageForWindow(w->objectName());
    if (!page.isEmpty()) return page;
  }
  return kIndexPage;
}

bool ProgramVersionGrew(const QString& stored, const QString& current) {
  if (stored.isEmpty()) return false;
  const QStringList a = stored.split(QLatin1Char('.'));
  const QStringList b = current.split(QLatin1Char('.'));
  for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
    bool okA = true, okB = true;
    const qlonglong x = i < a.size() ? a[i].toLongLong(&okA) : 0;
    const qlonglong y = i < b.size() ? b[i].toLongLong(&okB) : 0;
    // A part that is no number is compared as text, as versions always were.
    if (!okA || !okB) return QString::compare(stored, current, Qt::CaseSensitive) < 0;
    if (x != y) return x < y;
  }
  return false;
}

void InstallHelpKey() {
  static QPointer<THelpKeyFilter> filter;
  if (filter || !qApp) return;
  filter = new THelpKeyFilter(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace Help

QPointer<TfrmHelp> TfrmHelp::shared_;

TfrmHelp::TfrmHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmHelp"));
  setWindowTitle(QStringLiteral("Помощь"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* split = new QSplitter(this);
  lstHelpContents = new QListWidget(split);
  lstHelpContents->setObjectName(QStringLiteral("lstHelpContents"));
  txtHelp = new QTextBrowser(split);
  txtHelp->setObjectName(QStringLiteral("txtHelp"));
  txtHelp->setOpenExternalLinks(true);
  split->addWidget(lstHelpContents);
  split->addWidget(txtHelp);
  split->setStretchFactor(1, 1);
  split->setSizes({260, 640});
  layout->addWidget(split);
  for (const QString& key : Help::Contents()) {
    auto* item = new QListWidgetItem(Help::PageTitle(key), lstHelpContents);
    item->setData(Qt::UserRole, key);
  }
  connect(lstHelpContents, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OpenPage(item->data(Qt::UserRole).toString()); });
  connect(lstHelpContents, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { OpenPage(item->data(Qt::UserRole).toString()); });
  connect(txtHelp, &QTextBrowser::sourceChanged, this, &TfrmHelp::SourceChanged);
  resize(960, 640);
}

void TfrmHelp::OpenPage(const QString& key) {
  const QString page = Help::PageExists(key) ? key : Help::kIndexPage;
  const QUrl url(QStringLiteral("qrc:/guide/") + page + QStringLiteral(".md"));
  txtHelp->setSource(url, QTextDocument::MarkdownResource);
  SourceChanged(url);  // the same page again changes no source
}

void TfrmHelp::SourceChanged(const QUrl& url) {
  // A followed link changes the page: the title and the contents follow it. (The
  // browser's source() is the new one only after this signal.)
  const QString file = url.fileName();
  page_ = file.endsWith(QLatin1String(".md")) ? file.chopped(3) : file;
  setWindowTitle(QStringLiteral("Помощь — ") + Help::PageTitle(page_));
  for (int i = 0; i < lstHelpContents->count(); ++i)
    if (lstHelpContents->item(i)->data(Qt::UserRole).toString() == page_) {
      const QSignalBlocker block(lstHelpContents);
      lstHelpContents->setCurrentRow(i);
    }
}

TfrmHelp* TfrmHelp::ShowPage(const QString& key) {
  TfrmHelp* w = nullptr;
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // Only a window of the modal one's own takes input while it is open.
    for (QObject* child : modal->children())
      if (auto* own = dynamic_cast<TfrmHelp*>(child)) w = own;
    if (!w) {
      w = new TfrmHelp(modal);
      w->setAttribute(Qt::WA_DeleteOnClose);
    }
  } else {
    if (!shared_) {
      QWidget* main = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) && top->objectName() == QLatin1String("frmMain")) main = top;
      shared_ = new TfrmHelp(main);
      shared_->setAttribute(Qt::WA_DeleteOnClose);
    }
    w = shared_;
  }
  w->OpenPage(key);
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}
