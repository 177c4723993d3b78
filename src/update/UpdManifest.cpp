#include "update/UpdManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSettings>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <memory>

#ifndef RDX_UPDATE_PUBLIC_KEY
#define RDX_UPDATE_PUBLIC_KEY ""
#endif

namespace {

const QByteArray kHeader = "RDX-UPDATE-MANIFEST 1";

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

bool IsBareName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) &&
         !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

PkeyPtr ReadPrivateKey(const QString& file, QString* error) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    Fail(error, QStringLiteral("Не удалось прочитать закрытый ключ ") + file);
    return nullptr;
  }
  const QByteArray pem = f.readAll();
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
  PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    Fail(error, QStringLiteral("Файл ") + file + QStringLiteral(" не является закрытым ключом Ed25519"));
    return nullptr;
  }
  return key;
}

QString PublicKeyBase64(EVP_PKEY* key) {
  unsigned char raw[32];
  size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != sizeof raw) return QString();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(len)).toBase64());
}

// Root owns it and nobody else may write it.
bool OwnedByRootOnly(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QStringList SplitKeys(const QString& text) {
  static const QRegularExpression sep(QStringLiteral("[;\\s,]+"));
  return text.split(sep, Qt::SkipEmptyParts);
}

// The "UpdateKeys" line of the [General] section as written. Read by hand, not
// through QSettings: its INI reader ends a value at ";" (a comment), so the
// natural "UpdateKeys=KEY1;KEY2" would quietly lose every key after the first.
QString UpdateKeysLine(const QString& iniFile) {
  QFile f(iniFile);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  QString section;
  QString value;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      section = line;
      continue;
    }
    if (!section.isEmpty() && section != QLatin1String("[General]")) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || line.left(eq).trimmed() != QLatin1String("UpdateKeys")) continue;
    value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
  }
  return value;
}

}  // namespace

const TUpdFile* TUpdManifest::Find(const QString& name) const {
  for (const TUpdFile& f : Files)
    if (f.Name == name) return &f;
  return nullptr;
}

QByteArray FormatUpdManifest(const TUpdManifest& m) {
  QByteArray out = kHeader + '\n';
  out += "version " + m.Version.toUtf8() + '\n';
  for (const TUpdFile& f : m.Files)
    out += "file " + f.Sha256 + ' ' + QByteArray::number(f.Size) + ' ' + f.Name.toUtf8() + '\n';
  return out;
}

bool ParseUpdManifest(const QByteArray& text, TUpdManifest* out, QString* error) {
  static const QRegularExpression version(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
  static const QRegularExpression file(QStringLiteral("^file ([0-9a-f]{64}) (\\d{1,15}) (.+)$"));
  TUpdManifest m;
  const QList<QByteArray> lines = text.split('\n');
  if (lines.isEmpty() || lines.first() != kHeader) return Fail(error, QStringLiteral("Неизвестный формат описания обновления"));
  QSet<QString> names;
  for (int i = 1; i < lines.size(); ++i) {
    const QByteArray& raw = lines[i];
    if (raw.isEmpty()) {
      if (i == lines.size() - 1) break;  // the final line end
      return Fail(error, QStringLiteral("Пустая строка в описании обновления"));
    }
    const QString line = QString::fromUtf8(raw);
    if (line.startsWith(QLatin1String("version "))) {
      if (!m.Version.isEmpty()) return Fail(error, QStringLiteral("Версия указана в описании обновления дважды"));
      m.Version = line.mid(8);
      if (!version.match(m.Version).hasMatch())
        return Fail(error, QStringLiteral("Неверная версия в описании обновления: ") + m.Version);
      continue;
    }
    const QRegularExpressionMatch fm = file.match(line);
    if (!fm.hasMatch()) return Fail(error, QStringLiteral("Неверная строка описания обновления: ") + line);
    TUpdFile f;
    f.Sha256 = fm.captured(1).toLatin1();
    f.Size = fm.captured(2).toLongLong();
    f.Name = fm.captured(3);
    if (!IsBareName(f.Name)) return Fail(error, QStringLiteral("Недопустимое имя файла в описании обновления: ") + f.Name);
    if (names.contains(f.Name)) return Fail(error, QStringLiteral("Файл указан в описании обновления дважды: ") + f.Name);
    names.insert(f.Name);
    m.Files << f;
  }
  if (m.Version.isEmpty()) return Fail(error, QStringLiteral("В описании обновления нет версии программы"));
  *out = m;
  return true;
}

QByteArray FileSha256Hex(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return QByteArray();
  return h.result().toHex();
}

bool GenerateUpdKeyPair(const QString& privateKeyFile, QString* publicKeyBase64, QString* error) {
  if (QFileInfo::exists(privateKeyFile) || QFileInfo(privateKeyFile).isSymLink())
    return Fail(error, QStringLiteral("Файл ") + privateKeyFile + QStringLiteral(" уже существует: ключ не записан"));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return Fail(error, QStringLiteral("Не удалось создать ключ"));
  PkeyPtr key(raw);
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Fail(error, QStringLiteral("Не удалось записать ключ"));
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  QFile out(privateKeyFile);
  // O_EXCL through NewOnly: a file made meanwhile is not replaced either.
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return Fail(error, QStringLiteral("Не удалось создать файл ") + privateKeyFile);
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (out.write(data, len) != len || !out.flush()) {
    out.close();
    out.remove();
    return Fail(error, QStringLiteral("Не удалось записать файл ") + privateKeyFile);
  }
  *publicKeyBase64 = PublicKeyBase64(key.get());
  return true;
}

bool UpdPublicKeyOf(const QString& privateKeyFile, QString* publicKeyBase64, QString* error) {
  PkeyPtr key = ReadPrivateKey(privateKeyFile, error);
  if (!key) return false;
  *publicKeyBase64 = PublicKeyBase64(key.get());
  return !publicKeyBase64->isEmpty() || Fail(error, QStringLiteral("Не удалось получить открытый ключ"));
}

bool SignUpdManifest(const QByteArray& manifest, const QString& privateKeyFile, QByteArray* signatureBase64,
                     QString* error) {
  PkeyPtr key = ReadPrivateKey(privateKeyFile, error);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char sig[64];
  size_t len = sizeof sig;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(manifest.constData()),
                     size_t(manifest.size())) != 1)
    return Fail(error, QStringLiteral("Не удалось подписать описание обновления"));
  *signatureBase64 = QByteArray(reinterpret_cast<const char*>(sig), int(len)).toBase64();
  return true;
}

bool CheckUpdSignature(const QByteArray& manifest, const QByteArray& signatureBase64, const QStringList& keys,
                       QString* error) {
  if (keys.isEmpty())
    return Fail(error, QStringLiteral("Нет ни одного доверенного ключа издателя обновлений: обновление не может быть "
                                      "проверено и не устанавливается"));
  const QByteArray sig = QByteArray::fromBase64(signatureBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (sig.size() == 64) {
    for (const QString& k : keys) {
      const QByteArray raw = QByteArray::fromBase64(k.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (raw.size() != 32) continue;
      PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(raw.constData()), 32));
      std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
      if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) continue;
      if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
                           reinterpret_cast<const unsigned char*>(manifest.constData()), size_t(manifest.size())) == 1)
        return true;
    }
  }
  return Fail(error, QStringLiteral("Подпись обновления не принадлежит доверенному издателю: обновление отклонено"));
}

bool SignUpdateFolder(const QString& folder, const QString& version, const QString& privateKeyFile,
                      TUpdManifest* written, QString* error) {
  TUpdManifest m;
  m.Version = version.trimmed();
  const QDir dir(folder);
  if (!dir.exists()) return Fail(error, QStringLiteral("Папка не найдена: ") + folder);
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& name : names) {
    if (name == kUpdManifest || name == kUpdManifestSig) continue;
    if (QFileInfo(dir.filePath(name)).isSymLink())
      return Fail(error, QStringLiteral("Ссылка в папке обновления не подписывается: ") + name);
    if (!IsBareName(name)) return Fail(error, QStringLiteral("Недопустимое имя файла: ") + name);
    TUpdFile f;
    f.Name = name;
    f.Size = QFileInfo(dir.filePath(name)).size();
    f.Sha256 = FileSha256Hex(dir.filePath(name));
    if (f.Sha256.isEmpty()) return Fail(error, QStringLiteral("Не удалось прочитать файл ") + dir.filePath(name));
    m.Files << f;
  }
  if (m.Files.isEmpty()) return Fail(error, QStringLiteral("В папке обновления нет файлов: ") + folder);
  const QByteArray text = FormatUpdManifest(m);
  TUpdManifest check;
  if (!ParseUpdManifest(text, &check, error)) return false;
  QByteArray sig;
  QString pub;
  if (!SignUpdManifest(text, privateKeyFile, &sig, error) || !UpdPublicKeyOf(privateKeyFile, &pub, error)) return false;
  if (!CheckUpdSignature(text, sig, {pub}, error)) return false;
  // The manifest first, then its signature: a client that reads the two while
  // they change sees a pair that does not fit and refuses it.
  for (const auto& [name, bytes] : {std::pair{kUpdManifest, text}, std::pair{kUpdManifestSig, sig + '\n'}}) {
    QSaveFile out(dir.filePath(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
      return Fail(error, QStringLiteral("Не удалось записать файл ") + dir.filePath(name));
  }
  if (written) *written = m;
  return true;
}

QStringList TrustedUpdateKeys(QStringList* notes) {
  QStringList keys = SplitKeys(QStringLiteral(RDX_UPDATE_PUBLIC_KEY));
  const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("RDX"), QStringLiteral("RDX"));
  const QString file = settings.fileName();
  if (QFileInfo::exists(file)) {
    if (OwnedByRootOnly(file) && OwnedByRootOnly(QFileInfo(file).absolutePath())) {
      keys += SplitKeys(UpdateKeysLine(file));
    } else if (notes) {
      *notes << QStringLiteral("Ключи издателя из файла ") + file +
                    QStringLiteral(" не приняты: файл или его папку может изменить не только администратор");
    }
  }
  keys.removeDuplicates();
  return keys;
}

bool VerifyUpdateFolder(const QString& folder, const QStringList& names, TUpdManifest* manifest, QString* error) {
  const QDir dir(folder);
  QFile mf(dir.filePath(kUpdManifest)), sf(dir.filePath(kUpdManifestSig));
  if (!mf.open(QIODevice::ReadOnly) || !sf.open(QIODevice::ReadOnly))
    return Fail(error, QStringLiteral("Нет подписанного описания обновления: обновление отклонено"));
  // Both are small; anything larger is not ours.
  const QByteArray text = mf.read(16 << 20), sig = sf.read(4096);
  QStringList notes;
  const QStringList keys = TrustedUpdateKeys(&notes);
  QString why;
  if (!CheckUpdSignature(text, sig, keys, &why)) {
    if (!notes.isEmpty()) why += QStringLiteral("\r\r") + notes.join(QStringLiteral("\r"));
    return Fail(error, why);
  }
  TUpdManifest m;
  if (!ParseUpdManifest(text, &m, error)) return false;
  if (manifest) *manifest = m;
  for (const QString& name : names)
    if (!CheckUpdFile(m, folder, name, error)) return false;
  return true;
}

bool CheckUpdFile(const TUpdManifest& manifest, const QString& folder, const QString& name, QString* error) {
  const TUpdFile* f = manifest.Find(name);
  if (!f) return Fail(error, QStringLiteral("Файл ") + name + QStringLiteral(" не указан в подписанном описании обновления: обновление отклонено"));
  const QFileInfo fi(QDir(folder).filePath(name));
  if (!fi.isFile() || fi.size() != f->Size || FileSha256Hex(fi.filePath()) != f->Sha256)
    return Fail(error, QStringLiteral("Файл ") + name + QStringLiteral(" не совпадает с подписанным описанием обновления (подмена или повреждение): обновление отклонено"));
  return true;
}
