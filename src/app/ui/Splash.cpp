#include "app/ui/Splash.h"

#include "core/Session.h"
#include "update/ThdTimer.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSite = QStringLiteral("rdx.example");
const QString kMail = QStringLiteral("support@rdx.example");

QPixmap Logo() {
  QPixmap pm(96, 96);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1F, 0x4E, 0x79));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(4, 4, 88, 88), 14, 14);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(30);
  p.setFont(f);
  p.drawText(QRectF(4, 4, 88, 88), Qt::AlignCenter, QStringLiteral("RDX"));
  return pm;
}

QLabel* LinkLabel(QWidget* parent, const QString& name, const QString& caption, const QString& scheme) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setText(QStringLiteral("<a href=\"%1%2\">%2</a>").arg(scheme, caption.toHtmlEscaped()));
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  QObject::connect(l, &QLabel::linkActivated, l, [](const QString& url) { TUtils::OpenFileWithShell(url); });
  return l;
}

}  // namespace

TfrmSplash::TfrmSplash(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(QStringLiteral("О программе"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setPixmap(Logo());
  lblProduct = new QLabel(QStringLiteral("RDX"), this);
  QFont big = lblProduct->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  lblProduct->setFont(big);
  auto* lblPurpose = new QLabel(QStringLiteral("Бюджетная отчетность учреждений и их вышестоящих органов"), this);
  lblPurpose->setWordWrap(true);

  QString version;
  QString prg, need;
  if (ReadPrgVersionFile(ProgramDir() + kPrgVersionFile, &prg, &need))
    version = prg;
  else
    version = FormatVersion(OwnFileVersion());
  lblVersion = new QLabel(QStringLiteral("версия программы ") + version, this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblDBVersion = new QLabel(QStringLiteral("версия базы данных"), this);
  lblDBVersion->setObjectName(QStringLiteral("lblDBVersion"));
  if (Session && Session->DBConnected && DatabaseVersionText)
    lblDBVersion->setText(lblDBVersion->text() + QLatin1Char(' ') + DatabaseVersionText());

  lblSiteAddr = LinkLabel(this, QStringLiteral("lblSiteAddr"), kSite, QStringLiteral("http://"));
  lblMailAddr = LinkLabel(this, QStringLiteral("lblMailAddr"), kMail, QStringLiteral("mailto://"));

  imgGreeting = new QLabel(this);
  imgGreeting->setObjectName(QStringLiteral("imgGreeting"));
  imgGreeting->setAlignment(Qt::AlignCenter);
  imgGreeting->hide();

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  connect(btnOK, &QPushButton::clicked, this, &QDialog::reject);

  Timer = new TThreadedTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  const QString greeting = ProgramDir() + QStringLiteral("rdx_greeting.png");
  QPixmap picture;
  if (QFile::exists(greeting) && picture.load(greeting)) {
    imgGreeting->setPixmap(picture.scaled(420, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Timer->SetInterval(5000);
  } else {
    Timer->SetInterval(1000);
  }
  Timer->OnTimer = [this] {
    Timer->SetEnabled(false);
    close();
  };

  auto* text = new QVBoxLayout;
  text->addWidget(lblProduct);
  text->addWidget(lblPurpose);
  text->addSpacing(8);
  text->addWidget(lblVersion);
  text->addWidget(lblDBVersion);
  text->addSpacing(8);
  text->addWidget(lblSiteAddr);
  text->addWidget(lblMailAddr);
  auto* top = new QHBoxLayout;
  top->addWidget(imgLogo, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(imgGreeting);
  layout->addWidget(btnOK, 0, Qt::AlignRight);
  setFixedWidth(460);
}

void TfrmSplash::Splash() {
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  btnOK->hide();
  lblDBVersion->hide();
  if (imgGreeting->pixmap().isNull() == false) imgGreeting->show();
  Timer->SetEnabled(true);
  show();
  QCoreApplication::processEvents();
}
