#pragma once
// Driving the data entry window and its modal dialogs offscreen, as a person does.

#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <memory>

// Lets the queued work of the window run.
inline void Flush() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// One key press and release, without modifiers.
inline void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Types into a cell of a grid view through its editor and ends the edit with Enter.
inline void TypeIntoCell(TGridView* g, int row, int col, const QString& text) {
  g->GoToCell(row, col);
  g->edit(g->model()->index(row, col));
  Flush();
  auto* editor = g->findChild<QLineEdit*>(QStringLiteral("cellEditor"));
  ASSERT_NE(editor, nullptr) << "no editor at " << row << "," << col;
  editor->setText(text);
  Key(editor, Qt::Key_Return);
  Flush();
}

// Acts on the modal dialog of type D once it is shown (a dialog that does not
// appear in time, or is left open, is rejected so that the test cannot hang).
// The watch ends with the returned object.
template <typename D>
[[nodiscard]] std::unique_ptr<QTimer> WhenModal(std::function<void(D&)> act) {
  auto timer = std::make_unique<QTimer>();
  QTimer* t = timer.get();
  auto tries = std::make_shared<int>(0);
  QObject::connect(t, &QTimer::timeout, [t, tries, act] {
    auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
    if (d) {
      t->stop();
      act(*d);
      if (d->isVisible()) d->reject();
    } else if (++*tries > 100) {
      t->stop();
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->reject();
    }
  });
  t->start(20);
  return timer;
}

// Clicks into a grid of a selection dialog and onto the row whose first column is `text`.
inline bool Choose(QTableView* view, const QString& text) {
  for (int r = 0; r < view->model()->rowCount(); ++r)
    if (view->model()->index(r, 0).data().toString().trimmed() == text) {
      view->setFocus();
      view->setCurrentIndex(view->model()->index(r, 0));
      return true;
    }
  return false;
}

// A dialog's fields and buttons by name, and typing as a person does.
namespace WindowTest {

inline QLineEdit* Edit(QWidget& d, const char* name) {
  auto* e = d.findChild<QLineEdit*>(QLatin1String(name));
  EXPECT_NE(e, nullptr) << name;
  return e;
}

inline void Click(QWidget& w, const char* name) {
  auto* b = w.findChild<QPushButton*>(QLatin1String(name));
  ASSERT_NE(b, nullptr) << name;
  QTest::mouseClick(b, Qt::LeftButton);
}

// Types `text` key by key, as a keyboard with a Russian layout does (QTest's own
// key clicks take Latin-1 only).
inline void Type(QWidget* w, const QString& text) {
  ASSERT_NE(w, nullptr);
  for (QChar c : text) {
    const int key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

}  // namespace WindowTest
