#include "app/ui/Application.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <QLibraryInfo>
#include <QTranslator>

#include <stdexcept>

namespace {
TApplication* theApplication = nullptr;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  theApplication = this;
  LoadQtTranslation();
  setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 64.0;
    // The sheet with a folded corner.
    QPainterPath sheet;
    sheet.moveTo(8 * s, 2 * s);
    sheet.lineTo(44 * s, 2 * s);
    sheet.lineTo(56 * s, 14 * s);
    sheet.lineTo(56 * s, 62 * s);
    sheet.lineTo(8 * s, 62 * s);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(20, 60, 130), qMax(1.0, 2 * s)));
    p.setBrush(QColor(235, 242, 252));
    p.drawPath(sheet);
    // The grid of a form.
    p.setPen(QPen(QColor(90, 130, 190), qMax(1.0, s)));
    for (int y = 30; y <= 54; y += 8) p.drawLine(QPointF(14 * s, y * s), QPointF(50 * s, y * s));
    p.drawLine(QPointF(26 * s, 30 * s), QPointF(26 * s, 54 * s));
    // The band with the program's name.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 85, 170));
    p.drawRect(QRectF(8 * s, 10 * s, 40 * s, 14 * s));
    if (size >= 24) {
      QFont font;
      font.setBold(true);
      font.setPixelSize(qMax(6, int(11 * s)));
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QRectF(8 * s, 10 * s, 40 * s, 14 * s), Qt::AlignCenter, QStringLiteral("RDX"));
    }
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

bool TApplication::LoadQtTranslation() {
  // Qt's own dialogs and context menus (file and colour dialogs, the edit menu
  // of a text box) speak the program's language, whatever the machine's locale.
  if (qtTranslator_) return true;
  auto* translator = new QTranslator(this);
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  installTranslator(translator);
  qtTranslator_ = translator;
  return true;
}

TApplication::~TApplication() {
  if (theApplication == this) theApplication = nullptr;
}

TApplication* TApplication::Instance() { return theApplication; }

bool TApplication::notify(QObject* receiver, QEvent* e) {
  std::exception_ptr error;
  try {
    return QApplication::notify(receiver, e);
  } catch (...) {
    if (!OnException) throw;
    error = std::current_exception();
  }
  // The handler shows windows (a nested event loop): it runs outside the catch.
  const auto handler = OnException;
  handler(error);
  return false;
}

QString ExceptionMessage(const std::exception_ptr& error) {
  QString text;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      text = QString::fromUtf8(e.what());
    } catch (...) {
    }
  }
  return text.isEmpty() ? QStringLiteral("Неизвестная ошибка в программе.") : text;
}

bool IsConversionOrRangeError(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::invalid_argument&) {
    return true;
  } catch (const std::out_of_range&) {
    return true;
  } catch (const std::overflow_error&) {
    return true;
  } catch (const std::underflow_error&) {
    return true;
  } catch (const std::range_error&) {
    return true;
  } catch (...) {
  }
  return false;
}
