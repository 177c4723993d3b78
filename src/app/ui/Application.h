#pragma once
// The application object of the program's windows. Qt does not let an exception
// travel through its event loop: one that escapes an event handler would end the
// process and lose whatever the open windows hold. This object catches it where
// the event is delivered and hands it to the installed handler (the main window's
// AppException), after which the loop goes on.

#include <QApplication>

#include <exception>
#include <functional>

class QIcon;
class QTranslator;

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The running application object; nullptr when there is none or it is a
  // plain QApplication.
  static TApplication* Instance();

  // Receives an exception that escaped an event handler; called after the
  // delivery has been unwound, with no exception in flight. Without a handler
  // the exception goes on and ends the process as before.
  std::function<void(std::exception_ptr)> OnException;

  bool notify(QObject* receiver, QEvent* e) override;

  // Installs Qt's Russian translation ("qtbase_ru" from Qt's translations
  // folder, Debian's qt6-translations-l10n); done at creation. False when it is
  // not installed: Qt's own texts then stay English.
  bool LoadQtTranslation();

 private:
  QTranslator* qtTranslator_ = nullptr;
};

// The program's own icon (a blue report sheet with a grid and the letters
// "RDX"), drawn here so that no picture file can go missing; set on the
// application at creation and on the main window.
QIcon ProgramIcon();

// The exception's text for the user: what() as UTF-8, or a general text for an
// object that is not a std::exception.
QString ExceptionMessage(const std::exception_ptr& error);
// Conversion, overflow and range errors (a text that is no number, a number
// beyond its type, an index outside a grid or list): shown, but the program is
// not offered to close. In C++ terms std::invalid_argument, std::out_of_range,
// std::overflow_error, std::underflow_error and std::range_error.
bool IsConversionOrRangeError(const std::exception_ptr& error);
