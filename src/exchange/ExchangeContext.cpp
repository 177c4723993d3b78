#include "exchange/ExchangeContext.h"

#include "core/ProgramPaths.h"
#include "core/Session.h"

#include <QDir>
#include <QRandomGenerator64>
#include <QUuid>

#include <memory>


TExchangeContext TExchangeContext::FromSession(const TSession& session) {
  TExchangeContext c;
  c.Period = session.PeriodOrInvalid();
  c.OrganizationId = session.OrganizationId;
  c.ReportSetId = session.ReportSetId;
  c.TempDir = QDir::tempPath();
  c.BackupDir = BackupFolder();
  c.PrgVersion = session.PrgVersion;
  c.SubdirsOnImport = session.SubdirsOnImport;
  c.BackupOnImport = session.BackupOnImport;
  c.TemplatesDir = session.TemplatesDir;
  c.ReportSetName = session.ReportSet;
  c.ExportFK_0503769_1214_otd = session.ExportFK_0503769_1214_otd;
  return c;
}

QString TExchangeContext::Guid() const {
  const QString g = NewGuid ? NewGuid() : QUuid::createUuid().toString(QUuid::WithoutBraces);
  return g.toLower();
}

std::function<QString()> TExchangeContext::SeededGuids(quint64 seed) {
  auto generator = std::make_shared<QRandomGenerator64>(seed);
  return [generator] {
    QUuid::Id128Bytes bytes;
    for (int i = 0; i < 16; ++i) bytes.data[i] = quint8(generator->generate());
    // A version 4, variant 1 identifier, as a random one would be.
    bytes.data[6] = quint8((bytes.data[6] & 0x0F) | 0x40);
    bytes.data[8] = quint8((bytes.data[8] & 0x3F) | 0x80);
    return QUuid(bytes).toString(QUuid::WithoutBraces);
  };
}
