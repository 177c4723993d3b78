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
    const quint64 hi = generator->generate();
    const quint64 lo = generator->generate();
    // A version 4, variant 1 identifier, as a random one would be.
    const auto w2 = ushort(((hi & 0xFFFF) & 0x0FFF) | 0x4000);
    const auto b1 = uchar(((lo >> 56) & 0x3F) | 0x80);
    return QUuid(uint(hi >> 32), ushort(hi >> 16), w2, b1, uchar(lo >> 48), uchar(lo >> 40), uchar(lo >> 32),
                 uchar(lo >> 24), uchar(lo >> 16), uchar(lo >> 8), uchar(lo))
        .toString(QUuid::WithoutBraces);
  };
}
