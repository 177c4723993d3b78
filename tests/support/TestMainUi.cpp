// Test entry for window tests: the program's application object (offscreen), then GoogleTest.
#include "app/ui/Application.h"
#include "util/ui/UiHooks.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  TApplication app(argc, argv);
  InstallUiHooks();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
