#include "report/FieldCatalogs.h"

namespace {
TFieldCatalogs* installedCatalogs = nullptr;
}  // namespace

TFieldCatalogs* FieldCatalogs() { return installedCatalogs; }
void SetFieldCatalogs(TFieldCatalogs* catalogs) { installedCatalogs = catalogs; }
