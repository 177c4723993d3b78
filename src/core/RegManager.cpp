#include "core/RegManager.h"

#include "core/Hooks.h"

#include <QSettings>
#include <QStringList>

namespace {

const QString kNoRights = QStringLiteral("Недостаточно прав доступа для записи в реестр Windows!");

// "\SOFTWARE\RDX\History_Logon" -> "History_Logon"; the product key itself -> "".
QString GroupOf(const QString& key) {
  QStringList parts = QString(key).replace(QLatin1Char('/'), QLatin1Char('\\')).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  if (parts.size() >= 2 && parts[0].compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0 &&
      parts[1].compare(QLatin1String("RDX"), Qt::CaseInsensitive) == 0)
    parts = parts.mid(2);
  return parts.join(QLatin1Char('/'));
}

QString Read(QSettings::Scope scope, const QString& key, const QString& name) {
  QSettings s(QSettings::IniFormat, scope, QStringLiteral("RDX"), QStringLiteral("RDX"));
  s.setFallbacksEnabled(false);
  const QString group = GroupOf(key);
  if (!group.isEmpty()) s.beginGroup(group);
  const QVariant v = s.value(name);
  // A value that is not text (a list written by hand) counts as missing.
  if (!v.isValid() || v.typeId() == QMetaType::QStringList) return QString();
  return v.toString();
}

bool Change(QSettings::Scope scope, const QString& key, const QString& name, const QString* value,
            bool* existed) {
  QSettings s(QSettings::IniFormat, scope, QStringLiteral("RDX"), QStringLiteral("RDX"));
  s.setFallbacksEnabled(false);
  if (!s.isWritable()) {
    ShowDialog(TDialogKind::Error, kNoRights, QStringLiteral("Ошибка"));
    return false;
  }
  const QString group = GroupOf(key);
  if (!group.isEmpty()) s.beginGroup(group);
  if (existed) *existed = s.contains(name);
  if (value)
    s.setValue(name, *value);
  else
    s.remove(name);
  s.sync();
  if (s.status() != QSettings::NoError) {
    ShowDialog(TDialogKind::Error, kNoRights, QStringLiteral("Ошибка"));
    return false;
  }
  return true;
}

}  // namespace

QString RegReadLM(const QString& key, const QString& name) { return Read(QSettings::SystemScope, key, name); }
QString RegReadCU(const QString& key, const QString& name) { return Read(QSettings::UserScope, key, name); }

bool RegWriteLM(const QString& key, const QString& name, const QString& value) {
  return Change(QSettings::SystemScope, key, name, &value, nullptr);
}
bool RegWriteCU(const QString& key, const QString& name, const QString& value) {
  return Change(QSettings::UserScope, key, name, &value, nullptr);
}

bool RegDeleteLM(const QString& key, const QString& name) {
  bool existed = false;
  return Change(QSettings::SystemScope, key, name, nullptr, &existed) && existed;
}
bool RegDeleteCU(const QString& key, const QString& name) {
  bool existed = false;
  return Change(QSettings::UserScope, key, name, nullptr, &existed) && existed;
}

bool RegReadBoolCU(const QString& name, bool def) {
  const QString v = RegReadCU(kRegKey, name);
  if (v.isEmpty()) return def;
  return v == QLatin1String("1");
}

qint64 RegReadIntCU(const QString& name, qint64 def) {
  bool ok = false;
  const qint64 v = RegReadCU(kRegKey, name).trimmed().toLongLong(&ok);
  return ok ? v : def;
}
