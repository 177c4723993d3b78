#pragma once
// The user's guide and its window. The guide is Markdown compiled into the
// program as a Qt resource (":/guide/<page>.md"), so it is there wherever the
// program runs; a page is named by its key, the file name without ".md".
// F1 in any window opens the page of that window (InstallHelpKey).

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;
class QTextBrowser;
class QUrl;

namespace Help {

// The guide's start page (its contents) and the release notes.
inline const QString kIndexPage = QStringLiteral("index");
inline const QString kWhatsNewPage = QStringLiteral("whatsnew");

// True when the guide has a page of that key.
bool PageExists(const QString& key);
// The Markdown text of a page; empty when there is no such page.
QString PageText(const QString& key);
// The title of a page: the text of its first "# " heading; empty when there is no such page.
QString PageTitle(const QString& key);
// The pages in the order of the contents: the start page, then every page it
// links to, in the order of its links.
QStringList Contents();

// The page that explains the window of that object name; empty when no page does.
QString PageForWindow(const QString& objectName);
// The page of the window a widget belongs to: the nearest widget, from `w` up
// through its parents, that has a page of its own; the start page when none has.
QString PageForWidget(const QWidget* w);

// True when the stored version is lower than the current one, part by part as
// numbers ("24.3.001" < "24.10.001"); false when the stored one is empty.
bool ProgramVersionGrew(const QString& stored, const QString& current);

// Makes F1 open the page of the window it is pressed in, in every window of the
// application. Idempotent.
void InstallHelpKey();

}  // namespace Help

// The help window: the contents on the left, the page on the right; links
// between pages work. One window serves the run; while a modal window is open,
// a help window of its own opens above it (a modal window blocks every other).
class TfrmHelp : public QWidget {
 public:
  explicit TfrmHelp(QWidget* parent = nullptr);

  // Opens the help window at that page (the start page when the key names none)
  // and brings it to the front. Returns the window shown.
  static TfrmHelp* ShowPage(const QString& key);

  // Shows that page here (the start page when the key names none).
  void OpenPage(const QString& key);
  // The key of the page shown.
  QString CurrentPage() const { return page_; }

  QListWidget* lstHelpContents = nullptr;
  QTextBrowser* txtHelp = nullptr;

 private:
  void SourceChanged(const QUrl& url);
  QString page_;
  static QPointer<TfrmHelp> shared_;
};
