#include "exchange/ui/FolderTree.h"

#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "util/Utils.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTreeView>

void TFolderTree::Create(QWidget* parent, const QString& name, QObject* keys) {
  Model = new QFileSystemModel(parent);
  Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Model->setRootPath(QStringLiteral("/"));
  View = new QTreeView(parent);
  View->setObjectName(name);
  View->setModel(Model);
  for (int c = 1; c < Model->columnCount(); ++c) View->hideColumn(c);
  View->setHeaderHidden(true);
  View->installEventFilter(keys);
}

void TFolderTree::Open(const QString& folder) {
  const QModelIndex index = Model->index(QDir(folder.isEmpty() ? QDir::homePath() : folder).absolutePath());
  View->setCurrentIndex(index);
  View->scrollTo(index);
  View->setFocus();
}

void TFolderTree::NewFolder() {
  if (!View) return;
  const QString parent = Model->filePath(View->currentIndex());
  QString name = QStringLiteral("Новая папка");
  for (int n = 2; QFileInfo::exists(JoinPath(parent, name)); ++n) name = QStringLiteral("Новая папка (%1)").arg(n);
  const QModelIndex made = parent.isEmpty() ? QModelIndex() : Model->mkdir(View->currentIndex(), name);
  if (!made.isValid()) {
    TUtils::ErrorDialog(QStringLiteral("Невозможно создать папку!"), QStringLiteral("Ошибка"));
    return;
  }
  View->setCurrentIndex(made);
}

void TFolderTree::StoreChoice() {
  if (!View) return;
  const QString folder = Model->filePath(View->currentIndex());
  if (!folder.isEmpty()) RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), IncludeTrailingPathDelimiter(folder));
}
