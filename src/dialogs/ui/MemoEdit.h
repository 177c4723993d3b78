#pragma once
// "Редактирование текста": a plain text editor for a long text of a report
// cell, which can load its text from a TXT file or the clipboard. Closing always
// gives OK; the caller tells a change by the editor's modified flag.

#include <QDialog>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QPlainTextEdit;
class QToolButton;

class TfrmMemoEdit : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMemoEdit(QWidget* parent = nullptr);

  QToolButton* btnLoad;          // "Загрузить"
  QMenu* pmLoad;
  QAction* miLoadFromFile;       // "из файла TXT"
  QAction* miLoadFromClipboard;  // "из буфера обмена"
  QToolButton* btnClose;         // "Закрыть"
  QPlainTextEdit* Memo;

  // The editor's lines; setting them clears the modified flag.
  QStringList Lines() const;
  void SetLines(const QStringList& lines);
  bool Modified() const;
  void SetModified(bool modified);

  // Puts the caret at the start of line `lineNo` (from 0; kept inside the text)
  // and scrolls it into view.
  void MoveToLine(int lineNo);

  // "из файла TXT": asks for a file (ChooseFile), then, when the editor is not
  // empty, whether to replace its text. The file's lines replace the text and
  // the editor is marked modified. A file that is not UTF-8 is read as
  // windows-1251. False when nothing was loaded.
  bool LoadFromFile();
  bool LoadFromFile(const QString& fileName);
  // "из буфера обмена": the same question, then the clipboard's text replaces
  // the editor's text, marked modified.
  bool LoadFromClipboard();

  // The file choice of LoadFromFile(); empty text for none. Defaults to an
  // open-file dialog for "Обычный текст (TXT)"; tests replace it.
  std::function<QString()> ChooseFile;

 protected:
  void reject() override;  // Esc and the close box close with OK as well
};
