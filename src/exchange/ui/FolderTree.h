#pragma once
// The folder tree the export and import windows show for choosing their
// folder: made on first use, opened on the current folder, "Новая" makes a new
// folder in the selected one, "Выбор" stores the selection as the folder both
// windows offer ("LastExportFolder").

class QFileSystemModel;
class QObject;
class QString;
class QTreeView;
class QWidget;

struct TFolderTree {
  QTreeView* View = nullptr;
  QFileSystemModel* Model = nullptr;

  // Makes the tree as a child of `parent` named `name`; `keys` filters its key presses.
  void Create(QWidget* parent, const QString& name, QObject* keys);
  // Selects `folder` (the home folder when it is empty) and shows it.
  void Open(const QString& folder);
  // "Новая папка", or "Новая папка (N)" with the first free N, in the selected
  // folder, then selects it; the message "Невозможно создать папку!" on failure.
  void NewFolder();
  // Stores the selected folder (with a trailing separator) as "LastExportFolder".
  void StoreChoice();
};
