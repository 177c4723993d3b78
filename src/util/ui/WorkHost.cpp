#include "util/ui/WorkHost.h"

TWorkCommand& ReportTotalCommand() {
  static TWorkCommand command;
  return command;
}
