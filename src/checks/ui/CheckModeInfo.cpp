#include "checks/ui/CheckModeInfo.h"

#include "checks/CheckControl.h"
#include "checks/ui/CheckModeResults.h"
#include "report/ui/InputModeLow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

TfrmCheckModeInfo::TfrmCheckModeInfo(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCheckModeInfo"));
  setWindowTitle(QStringLiteral("Контроль"));
  auto* layout = new QVBoxLayout(this);
  lblCheckModeInfo = new QLabel(this);
  lblCheckModeInfo->setObjectName(QStringLiteral("lblCheckModeInfo"));
  lblCheckModeInfo->setAlignment(Qt::AlignCenter);
  lblCheckModeInfo->setMinimumWidth(320);
  layout->addWidget(lblCheckModeInfo);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnView = new QPushButton(QStringLiteral("Просмотреть"), this);
  btnView->setObjectName(QStringLiteral("btnView"));
  btnView->setDefault(true);
  btnExit = new QPushButton(QStringLiteral("Выйти"), this);
  btnExit->setObjectName(QStringLiteral("btnExit"));
  buttons->addWidget(btnView);
  buttons->addWidget(btnExit);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(btnView, &QPushButton::clicked, this, &TfrmCheckModeInfo::View);
  connect(btnExit, &QPushButton::clicked, this, &TfrmCheckModeInfo::reject);
  setFixedSize(sizeHint());
}

void TfrmCheckModeInfo::InitCheckMode(int warningsCount, int errorsCount, int skippedNoReport) {
  FWarningsCount = quint16(qBound(0, warningsCount, 65535));
  FErrorsCount = quint16(qBound(0, errorsCount, 65535));
  FSkippedNoReport = std::max(0, skippedNoReport);
}

void TfrmCheckModeInfo::showEvent(QShowEvent* e) {
  QString text = CheckFoundText(FWarningsCount, FErrorsCount);
  if (FSkippedNoReport > 0) text += QLatin1Char('\n') + CheckSkippedText(FSkippedNoReport);
  lblCheckModeInfo->setText(text);
  setFixedSize(sizeHint());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(e);
}

void TfrmCheckModeInfo::View() {
  if (Input) ShowCheckResultsWindow(*Input);
  accept();
}

TfrmCheckModeInfo& CheckModeInfoWindow() {
  static QPointer<TfrmCheckModeInfo> window;
  if (!window) window = new TfrmCheckModeInfo;  // one for the whole run, like the other shared dialogs
  return *window;
}
