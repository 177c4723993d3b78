// rdxctl update ...: the publisher's side of signed program updates, run on
// the build machine (never on the server): a key pair, and the signed manifest
// of an update folder before it is copied to the server's update/.

#include "Commands.h"
#include "update/UpdManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)); }

int UpdateKeygen(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{QStringLiteral("--out")}, {}, {}, 0, 0}, &o)) return 2;
  if (!o.Has(QStringLiteral("--out"))) return UsageError(QStringLiteral("Не указан файл закрытого ключа (--out)"));
  const QString file = o.Value(QStringLiteral("--out"));
  QString pub, error;
  if (!GenerateUpdKeyPair(file, &pub, &error)) return Fail(error);
  QJsonObject out;
  out[QStringLiteral("privateKey")] = QFileInfo(file).absoluteFilePath();
  out[QStringLiteral("publicKey")] = pub;
  PrintJson(out);
  return 0;
}

int UpdateSign(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{QStringLiteral("--key"), QStringLiteral("--version")}, {}, {}, 1, 1}, &o)) return 2;
  if (!o.Has(QStringLiteral("--key"))) return UsageError(QStringLiteral("Не указан закрытый ключ издателя (--key)"));
  const QDir dir(o.Positional[0]);
  if (!dir.exists()) return Fail(QStringLiteral("Папка не найдена: ") + o.Positional[0]);
  // prgversion announces the version to every client; a manifest signing
  // another one would make the clients refuse the release (or never see it).
  QString announced;
  QFile pv(dir.filePath(QStringLiteral("prgversion")));
  if (pv.open(QIODevice::ReadOnly)) announced = QString::fromUtf8(pv.readLine()).trimmed();
  const QString version = o.Value(QStringLiteral("--version"), announced).trimmed();
  if (version.isEmpty())
    return Fail(QStringLiteral("Версия программы не указана: нет ни параметра --version, ни файла prgversion "
                               "с версией в первой строке в папке ") + dir.path());
  if (!announced.isEmpty() && version != announced)
    return Fail(QStringLiteral("Версия ") + version + QStringLiteral(" не совпадает с объявленной в prgversion (") +
                announced + QStringLiteral("): исправьте prgversion или параметр --version"));
  TUpdManifest m;
  QString error, pub;
  if (!SignUpdateFolder(dir.path(), version, o.Value(QStringLiteral("--key")), &m, &error)) return Fail(error);
  UpdPublicKeyOf(o.Value(QStringLiteral("--key")), &pub, &error);
  QJsonArray files;
  for (const TUpdFile& f : m.Files) {
    QJsonObject jf;
    jf[QStringLiteral("name")] = f.Name;
    jf[QStringLiteral("size")] = double(f.Size);
    jf[QStringLiteral("sha256")] = QString::fromLatin1(f.Sha256);
    files.append(jf);
  }
  QJsonObject out;
  out[QStringLiteral("version")] = m.Version;
  out[QStringLiteral("files")] = files;
  out[QStringLiteral("manifest")] = QFileInfo(dir.filePath(kUpdManifest)).absoluteFilePath();
  out[QStringLiteral("signature")] = QFileInfo(dir.filePath(kUpdManifestSig)).absoluteFilePath();
  out[QStringLiteral("publicKey")] = pub;
  PrintJson(out);
  return 0;
}

const TCommandRegistration keygen({"update", "keygen"}, "--out KEY",
                                  "новый ключ издателя обновлений: закрытый в файл KEY (существующий файл не "
                                  "заменяется), открытый в JSON",
                                  UpdateKeygen);
const TCommandRegistration sign({"update", "sign"}, "--key KEY [--version V] DIR",
                                "подписать папку обновления DIR (manifest и manifest.sig); версия из --version, "
                                "иначе из первой строки DIR/prgversion",
                                UpdateSign);

}  // namespace
