#include "XlsTestUtil.h"

#include "xls/Cfb.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

QString CorpusDir() {
  const QString dir = QDir(qEnvironmentVariable("RDX_SOURCE_DIR")).absoluteFilePath(QStringLiteral("../shared/xls-corpus"));
  return QDir(dir).exists() ? QDir::cleanPath(dir) : QString();
}

QString EncryptedCorpusFile() {
  return CorpusDir() + QStringLiteral("/ExcelDataReader__Test_git_issue_242_std_rc4_pwd_password.xls");
}

QString Biff5CorpusFile() { return CorpusDir() + QStringLiteral("/ExcelDataReader__Test_git_issue_224_simple_95.xls"); }

QStringList ReadableCorpusFiles() {
  QStringList files;
  const QString dir = CorpusDir();
  if (dir.isEmpty()) return files;
  for (const QString& f : QDir(dir).entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name)) {
    const QString path = dir + QLatin1Char('/') + f;
    if (path != EncryptedCorpusFile()) files << path;
  }
  return files;
}

QByteArray RunPython(const QString& script, const QStringList& args, QString* error) {
  QProcess p;
  const QString path = QDir(qEnvironmentVariable("RDX_SOURCE_DIR")).filePath(QStringLiteral("tests/xls/") + script);
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{path} + args);
  if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error) *error = QString::fromUtf8(p.readAllStandardError()) + p.errorString();
    return QByteArray();
  }
  return p.readAllStandardOutput();
}

QJsonObject XlrdView(const QString& path, QString* error) {
  return QJsonDocument::fromJson(RunPython(QStringLiteral("xlrd_view.py"), {path}, error)).object();
}

QString XlwtFixture(const QString& name) {
  static std::unique_ptr<QTemporaryDir> dir;
  if (!dir) {
    dir = std::make_unique<QTemporaryDir>();
    QString error;
    RunPython(QStringLiteral("make_fixtures.py"), {dir->path()}, &error);
    if (!error.isEmpty()) qWarning("make_fixtures.py: %s", qPrintable(error));
  }
  return dir->filePath(name);
}

namespace {

bool SameValue(const QJsonValue& a, const QJsonValue& b) {
  if (a.isDouble() && b.isDouble()) return std::fabs(a.toDouble() - b.toDouble()) <= 1e-9 * std::max(1.0, std::fabs(a.toDouble()));
  return a == b;
}

QJsonObject DefaultCell() {
  return QJsonObject{{"value", QJsonValue()}, {"fg", "#000000"}, {"bold", false}, {"italic", false},
                     {"indent", 0},           {"halign", "general"}};
}

QString Short(const QJsonValue& v) {
  QString s = v.isString() ? v.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
  return s.left(200);
}

}  // namespace

QStringList CompareViews(const QJsonObject& expected, const QJsonObject& actual, const QStringList& sheetKeys,
                         const QStringList& fields) {
  QStringList diffs;
  const QJsonArray es = expected[QStringLiteral("sheets")].toArray(), as = actual[QStringLiteral("sheets")].toArray();
  if (es.size() != as.size()) diffs << QStringLiteral("sheet count %1 vs %2").arg(es.size()).arg(as.size());
  for (int i = 0; i < std::min(es.size(), as.size()); ++i) {
    const QJsonObject e = es[i].toObject(), a = as[i].toObject();
    for (const QString& k : sheetKeys) {
      QJsonValue ev = e[k], av = a[k];
      if (k == QLatin1String("merges")) {  // order is free
        QStringList el, al;
        for (const QJsonValue& m : ev.toArray()) el << Short(m);
        for (const QJsonValue& m : av.toArray()) al << Short(m);
        el.sort();
        al.sort();
        if (el != al) diffs << QStringLiteral("sheet %1 merges: %2 vs %3").arg(i).arg(el.join(' ').left(300), al.join(' ').left(300));
      } else if (ev != av) {
        diffs << QStringLiteral("sheet %1 %2: %3 vs %4").arg(i).arg(k, Short(ev), Short(av));
      }
    }
    QHash<QPair<int, int>, QJsonObject> ac, ec;
    for (const QJsonValue& c : a[QStringLiteral("cells")].toArray())
      ac.insert({c[QStringLiteral("r")].toInt(), c[QStringLiteral("c")].toInt()}, c.toObject());
    for (const QJsonValue& c : e[QStringLiteral("cells")].toArray())
      ec.insert({c[QStringLiteral("r")].toInt(), c[QStringLiteral("c")].toInt()}, c.toObject());
    QSet<QPair<int, int>> keys;
    for (auto it = ec.begin(); it != ec.end(); ++it) keys.insert(it.key());
    for (auto it = ac.begin(); it != ac.end(); ++it) keys.insert(it.key());
    int shown = 0;
    for (const auto& key : keys) {
      const QJsonObject ecell = ec.value(key, DefaultCell()), acell = ac.value(key, DefaultCell());
      for (const QString& f : fields) {
        if (SameValue(ecell[f], acell[f])) continue;
        if (++shown <= 20)
          diffs << QStringLiteral("sheet %1 cell (%2,%3) %4: %5 vs %6")
                       .arg(i).arg(key.first).arg(key.second).arg(f, Short(ecell[f]), Short(acell[f]));
      }
    }
  }
  return diffs;
}

QByteArray TBiffBook::BuildStream() const {
  using namespace biff;
  const quint16 ver = quint16(Version);
  auto bof = [&](quint16 type) {
    TRecordBuilder b;
    b.U16(ver).U16(type).U16(0x0DBB).U16(0x07CC);
    if (ver == 0x0600) b.U32(0).U32(6);
    return b.data;
  };
  QByteArray glob;
  AppendRecord(glob, rBof, bof(0x0005));
  for (const TRec& r : Globals) AppendRecord(glob, r.Id, r.Data);
  QList<qsizetype> patch;
  for (const auto& s : Sheets) {
    patch << glob.size() + 4;
    TRecordBuilder b;
    b.U32(0).U8(0).U8(0);
    if (ver == 0x0600) b.UnicodeString(s.first, true);
    else b.U8(quint8(s.first.size())).Bytes(s.first.toLatin1());
    AppendRecord(glob, rBoundSheet, b.data);
  }
  AppendRecord(glob, rEof, QByteArray());
  for (int i = 0; i < Sheets.size(); ++i) {
    qToLittleEndian<quint32>(quint32(glob.size()), glob.data() + patch[i]);
    AppendRecord(glob, rBof, bof(0x0010));
    for (const TRec& r : Sheets[i].second) AppendRecord(glob, r.Id, r.Data);
    AppendRecord(glob, rEof, QByteArray());
  }
  return glob;
}

QByteArray TBiffBook::Build() const { return BuildCfb({{Stream, BuildStream()}}); }
