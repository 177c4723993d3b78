#include "app/ui/Application.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <stdexcept>

namespace {
TApplication* theApplication = nullptr;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  theApplication = this;
  LoadQtTranslation();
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
