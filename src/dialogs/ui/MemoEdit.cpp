#include "dialogs/ui/MemoEdit.h"

#include "util/CodePage.h"
#include "util/Utils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

TfrmMemoEdit::TfrmMemoEdit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmMemoEdit"));
  setWindowTitle(QStringLiteral("Редактирование текста"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedWidth(651);
  setMaximumHeight(3000);
  resize(651, 420);

  auto* tools = new QHBoxLayout;
  btnLoad = new QToolButton(this);
  btnLoad->setObjectName(QStringLiteral("btnLoad"));
  btnLoad->setText(QStringLiteral("Загрузить"));
  btnLoad->setAutoRaise(true);
  btnLoad->setPopupMode(QToolButton::InstantPopup);
  pmLoad = new QMenu(this);
  pmLoad->setObjectName(QStringLiteral("pmLoad"));
  miLoadFromFile = pmLoad->addAction(QStringLiteral("из файла TXT"));
  miLoadFromFile->setObjectName(QStringLiteral("miLoadFromFile"));
  miLoadFromClipboard = pmLoad->addAction(QStringLiteral("из буфера обмена"));
  miLoadFromClipboard->setObjectName(QStringLiteral("miLoadFromClipboard"));
  btnLoad->setMenu(pmLoad);
  btnClose = new QToolButton(this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setText(QStringLiteral("Закрыть"));
  btnClose->setAutoRaise(true);
  tools->addWidget(btnLoad);
  tools->addWidget(btnClose);
  tools->addStretch(1);

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addWidget(Memo, 1);

  ChooseFile = [this] {
    QFileDialog dlg(this);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("Обычный текст (TXT) (*.txt)"));
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
  };
  connect(miLoadFromFile, &QAction::triggered, this, [this] { LoadFromFile(); });
  connect(miLoadFromClipboard, &QAction::triggered, this, &TfrmMemoEdit::LoadFromClipboard);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::accept);
}

QStringList TfrmMemoEdit::Lines() const {
  QStringList out;
  for (QTextBlock b = Memo->document()->begin(); b.isValid(); b = b.next()) out << b.text();
  // An empty editor has no lines, and a final line break adds none.
  if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

void TfrmMemoEdit::SetLines(const QStringList& lines) {
  Memo->setPlainText(lines.join(QLatin1Char('\n')));
  SetModified(false);
}

bool TfrmMemoEdit::Modified() const { return Memo->document()->isModified(); }
void TfrmMemoEdit::SetModified(bool modified) { Memo->document()->setModified(modified); }

void TfrmMemoEdit::MoveToLine(int lineNo) {
  QTextDocument* doc = Memo->document();
  const QTextBlock block = doc->findBlockByNumber(qBound(0, lineNo, doc->blockCount() - 1));
  QTextCursor c(block);
  Memo->setTextCursor(c);
  Memo->ensureCursorVisible();
}

bool TfrmMemoEdit::LoadFromFile() {
  const QString fileName = ChooseFile ? ChooseFile() : QString();
  return !fileName.isEmpty() && LoadFromFile(fileName);
}

bool TfrmMemoEdit::LoadFromFile(const QString& fileName) {
  if (!Memo->document()->isEmpty() &&
      !TUtils::ConfirmationDialog(
          QStringLiteral("Загружаемый текст из файла полностью \rзаменит текущее содержимое. Продолжить?"), 1))
    return false;
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    TUtils::ErrorDialog(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(fileName, f.errorString()));
    return false;
  }
  const QByteArray bytes = f.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) text = FromCp1251(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  Memo->setPlainText(text);
  SetModified(true);
  return true;
}

bool TfrmMemoEdit::LoadFromClipboard() {
  if (!Memo->document()->isEmpty() &&
      !TUtils::ConfirmationDialog(
          QStringLiteral("Загружаемый текст из буфера обмена полностью \rзаменит текущее содержимое. Продолжить?"), 1))
    return false;
  Memo->clear();
  Memo->insertPlainText(QApplication::clipboard()->text());
  SetModified(true);
  return true;
}

void TfrmMemoEdit::reject() { accept(); }
