// The Debian packages as they install: each one is unpacked into a scratch root
// (dpkg -x, its control files with dpkg -e) and checked there: the program folder
// in /opt/rdx, the menu entry and its icon, the launcher that prepares a user's
// working folder, the server's unit and maintainer scripts, and the Depends field.
// The packages come from `cpack -G DEB` in the build folder (./test.sh makes them);
// without them, or when they are older than the build, every test is skipped.

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

struct TRun {
  int Code = -1;
  QString Out;
  QString Err;
};

TRun RunProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
         int timeoutMs = 120000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  TRun r;
  if (!p.waitForStarted(10000)) {
    r.Err = QStringLiteral("не запускается: ") + program;
    return r;
  }
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "Не завершился вовремя: " << program.toStdString() << " " << args.join(' ').toStdString();
  }
  r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromUtf8(p.readAllStandardOutput());
  r.Err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QString Arch() { return RunProcess(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).Out.trimmed(); }

QString DebFile(const QString& package) {
  return QDir(qEnvironmentVariable("RDX_DEB_DIR"))
      .filePath(package + QLatin1Char('_') + qEnvironmentVariable("RDX_DEB_VERSION") + QLatin1Char('_') + Arch() + ".deb");
}

QByteArray Md5(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}

bool Executable(const QString& path) {
  const QFileInfo fi(path);
  return fi.isFile() && (fi.permissions() & QFile::ExeOther) && (fi.permissions() & QFile::ExeOwner);
}

// One package unpacked: its files under Root, its control files under Control.
struct TUnpacked {
  QTemporaryDir Dir;
  QString Root;
  QString Control;
  QString Error;
  QString File(const QString& path) const { return Root + QLatin1Char('/') + path; }
};

std::unique_ptr<TUnpacked> Unpack(const QString& deb) {
  auto u = std::make_unique<TUnpacked>();
  // Readable by the ordinary user the launcher tests run as.
  QFile::setPermissions(u->Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
  u->Root = u->Dir.filePath(QStringLiteral("root"));
  u->Control = u->Dir.filePath(QStringLiteral("DEBIAN"));
  const TRun x = RunProcess(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, u->Root});
  const TRun e = RunProcess(QStringLiteral("dpkg"), {QStringLiteral("-e"), deb, u->Control});
  if (x.Code != 0 || e.Code != 0) u->Error = x.Err + e.Err;
  return u;
}

QString Field(const QString& deb, const QString& field) {
  return RunProcess(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, field}).Out.simplified();
}

class PackagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = DebFile(QStringLiteral("rdx"));
    server_ = DebFile(QStringLiteral("rdx-server"));
    skip_.clear();
    for (const QString& deb : {program_, server_}) {
      if (!QFileInfo::exists(deb)) {
        skip_ = QStringLiteral("Пакет не собран: %1 (соберите: cd build && cpack -G DEB)").arg(deb);
        return;
      }
      // Older than any executable of the build: made from an earlier build.
      const QDir built(qEnvironmentVariable("RDX_PROGRAM_DIR"));
      QDateTime newest;
      for (const char* exe : {"rdx", "rdxctl", "rdx-restart", "rdx-server"})
        newest = std::max(newest, QFileInfo(built.filePath(QLatin1String(exe))).lastModified());
      if (QFileInfo(deb).lastModified() < newest) {
        skip_ = QStringLiteral("Пакет старше сборки: %1 (соберите заново: cd build && cpack -G DEB)").arg(deb);
        return;
      }
    }
    programRoot_ = Unpack(program_).release();
    serverRoot_ = Unpack(server_).release();
  }
  static void TearDownTestSuite() {
    delete programRoot_;
    delete serverRoot_;
    programRoot_ = serverRoot_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.isEmpty()) GTEST_SKIP() << skip_.toStdString();
    ASSERT_TRUE(programRoot_->Error.isEmpty()) << programRoot_->Error.toStdString();
    ASSERT_TRUE(serverRoot_->Error.isEmpty()) << serverRoot_->Error.toStdString();
  }

  static const TUnpacked& P() { return *programRoot_; }
  static const TUnpacked& S() { return *serverRoot_; }

  static inline QString program_, server_, skip_;
  static inline TUnpacked* programRoot_ = nullptr;
  static inline TUnpacked* serverRoot_ = nullptr;
};

// Every file a package holds, relative to its root.
QStringList FilesUnder(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

TEST_F(PackagesTest, ProgramFolderHoldsTheProgramAndNothingElse) {
  for (const char* exe : {"opt/rdx/rdx", "opt/rdx/rdxctl", "opt/rdx/rdx-restart", "usr/bin/rdx"})
    EXPECT_TRUE(Executable(P().File(QLatin1String(exe)))) << exe << ": нет файла или права на выполнение";

  // The database scripts and the templates exactly as the build assembles them.
  const QString built = qEnvironmentVariable("RDX_PROGRAM_DIR");
  EXPECT_FALSE(Md5(P().File("opt/rdx/UPDATE/DBVERSION")).isEmpty());
  for (const char* script : {"DBVERSION", "DBO_Tables.SQL", "DBO_Procedures.SQL", "TBL_USERS.SQL", "LST_UPDTBL.LST"})
    EXPECT_EQ(Md5(P().File(QStringLiteral("opt/rdx/UPDATE/") + script)), Md5(built + "/UPDATE/" + script)) << script;
  // The report templates, the export-settings scripts and their skeletons.
  // Case-sensitive, as the build's list is: CMakeLists.txt is not a script.
  const QStringList templates = QDir(qEnvironmentVariable("RDX_SOURCE_DIR") + "/templates")
                                    .entryList({"*.xls", "*.TXT", "*.XML"}, QDir::Files | QDir::CaseSensitive);
  ASSERT_FALSE(templates.isEmpty());
  for (const QString& t : templates)
    EXPECT_EQ(Md5(P().File("opt/rdx/TEMPLATES/" + t)), Md5(qEnvironmentVariable("RDX_SOURCE_DIR") + "/templates/" + t))
        << t.toStdString();

  // Nothing but the program's parts: no tests, benchmarks, developer tools, the
  // server, or the marker that asks for a new database.
  const QRegularExpression allowed(QStringLiteral(
      "^(opt/rdx/(rdx|rdxctl|rdx-restart|UPDATE/[^/]+|TEMPLATES/[^/]+\\.(xls|TXT|XML))|usr/bin/rdx|usr/share/applications/rdx\\.desktop|"
      "usr/share/icons/hicolor/(256x256/apps/rdx\\.png|scalable/apps/rdx\\.svg))$"));
  for (const QString& f : FilesUnder(P().Root)) {
    EXPECT_TRUE(allowed.match(f).hasMatch()) << "лишний файл в пакете rdx: " << f.toStdString();
    EXPECT_FALSE(f.endsWith(QLatin1String("/DBINIT"), Qt::CaseInsensitive)) << f.toStdString();
  }
}

// Key=value lines of a desktop entry's main group.
QMap<QString, QString> DesktopEntry(const QString& path) {
  QMap<QString, QString> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  bool main = false;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1Char('['))) main = line.trimmed() == QLatin1String("[Desktop Entry]");
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (main && eq > 0) out.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return out;
}

// Width and height from a PNG's header; (0, 0) when it is not a PNG.
QPair<quint32, quint32> PngSize(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {0, 0};
  const QByteArray h = f.read(24);
  if (h.size() < 24 || !h.startsWith("\x89PNG\r\n\x1a\n") || h.mid(12, 4) != "IHDR") return {0, 0};
  auto be = [&](int at) {
    return (quint32(quint8(h[at])) << 24) | (quint32(quint8(h[at + 1])) << 16) | (quint32(quint8(h[at + 2])) << 8) | quint8(h[at + 3]);
  };
  return {be(16), be(20)};
}

TEST_F(PackagesTest, MenuEntryStartsTheLauncherWithTheProgramsIcon) {
  const QString desktop = P().File("usr/share/applications/rdx.desktop");
  ASSERT_TRUE(QFileInfo::exists(desktop));
  if (QFileInfo::exists(QStringLiteral("/usr/bin/desktop-file-validate"))) {
    const TRun v = RunProcess(QStringLiteral("/usr/bin/desktop-file-validate"), {desktop});
    EXPECT_EQ(v.Code, 0) << v.Out.toStdString() << v.Err.toStdString();
    EXPECT_TRUE(v.Out.trimmed().isEmpty()) << "замечания: " << v.Out.toStdString();
  } else {
    ADD_FAILURE() << "нет desktop-file-validate (пакет desktop-file-utils, tools/install-deps.sh)";
  }

  const QMap<QString, QString> e = DesktopEntry(desktop);
  EXPECT_EQ(e.value("Type"), "Application");
  const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
  EXPECT_TRUE(cyrillic.match(e.value("Name")).hasMatch()) << e.value("Name").toStdString();
  EXPECT_TRUE(cyrillic.match(e.value("Comment")).hasMatch()) << e.value("Comment").toStdString();
  const QStringList categories = e.value("Categories").split(QLatin1Char(';'), Qt::SkipEmptyParts);
  EXPECT_TRUE(categories.contains("Office") && categories.contains("Finance")) << e.value("Categories").toStdString();

  // Exec names the installed launcher.
  const QString exec = e.value("Exec").section(QLatin1Char(' '), 0, 0);
  ASSERT_TRUE(exec.startsWith(QLatin1Char('/'))) << exec.toStdString();
  EXPECT_TRUE(Executable(P().Root + exec)) << exec.toStdString();

  // Icon is a theme name the package installs in hicolor: the scalable drawing
  // and a 256x256 PNG.
  const QString icon = e.value("Icon");
  ASSERT_FALSE(icon.isEmpty());
  ASSERT_FALSE(icon.contains(QLatin1Char('/')));
  const QString svg = P().File("usr/share/icons/hicolor/scalable/apps/" + icon + ".svg");
  const QString png = P().File("usr/share/icons/hicolor/256x256/apps/" + icon + ".png");
  QFile svgFile(svg);
  ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly)) << svg.toStdString();
  QXmlStreamReader xml(&svgFile);
  while (!xml.atEnd() && !xml.isStartElement()) xml.readNext();
  EXPECT_EQ(xml.name().toString(), "svg");
  while (!xml.atEnd()) xml.readNext();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(PngSize(png), qMakePair(quint32(256), quint32(256))) << png.toStdString();
}

TEST_F(PackagesTest, DependsNameWhatTheProgramsLoad) {
  // Explicit: loaded at run time. From dpkg-shlibdeps: linked libraries.
  const struct {
    QString Deb;
    QStringList Packages;
  } cases[] = {
      {program_,
       {"firebird3.0-server-core", "libfbclient2", "firebird3.0-common", "qt6-qpa-plugins", "qt6-translations-l10n",
        "fonts-dejavu-core", "libqt6widgets6", "libqt6printsupport6", "libzip4", "libxml2", "libcurl4"}},
      {server_, {"adduser", "libssl3", "libzip4"}},
  };
  for (const auto& c : cases) {
    const QString depends = Field(c.Deb, QStringLiteral("Depends"));
    QStringList names;
    for (const QString& d : depends.split(QLatin1Char(','))) names << d.trimmed().section(QLatin1Char(' '), 0, 0);
    for (const QString& p : c.Packages)
      EXPECT_TRUE(names.contains(p)) << QFileInfo(c.Deb).fileName().toStdString() << ": нет " << p.toStdString()
                                     << " в Depends: " << depends.toStdString();
  }
}

TEST_F(PackagesTest, RdxctlRunsOnTheSystemsLibraries) {
  QProcessEnvironment env;
  env.insert("PATH", "/usr/bin:/bin");
  const TRun r = RunProcess(P().File("opt/rdx/rdxctl"), {QStringLiteral("--help")}, env);
  EXPECT_FALSE(r.Err.contains("error while loading shared libraries")) << r.Err.toStdString();
  EXPECT_TRUE(r.Code == 0 || r.Code == 2) << r.Code << r.Err.toStdString();
  EXPECT_TRUE((r.Out + r.Err).contains("rdxctl demo create")) << r.Out.toStdString() << r.Err.toStdString();
}

// --- the launcher

const QStringList kAsNobody{"--reuid=65534", "--regid=65534", "--clear-groups"};

// An ordinary user's home for the launcher. Run as root, the launcher runs as the
// user nobody, as a desktop user would (the system's Firebird lock folder is then
// not writable), when nobody can reach the scratch folders.
class TUserHome {
 public:
  explicit TUserHome(const QString& root) {
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QDir().mkpath(Home());
    if (geteuid() == 0 && QFileInfo::exists(QStringLiteral("/usr/bin/setpriv"))) {
      RunProcess(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534"), Home()});
      asNobody_ = RunProcess(QStringLiteral("/usr/bin/setpriv"),
                             kAsNobody + QStringList{"/bin/sh", "-c", "test -x \"$0\" && test -w \"$1\"",
                                                     root + "/opt/rdx/rdxctl", Home()})
                      .Code == 0;
    }
  }
  QString Home() const { return dir_.filePath(QStringLiteral("home")); }
  QString Work() const { return Home() + QStringLiteral("/.local/share/rdx"); }
  QString Settings() const { return Home() + QStringLiteral("/.config/RDX/RDX.ini"); }

  // The launcher's program and arguments, with a clean environment.
  void Prepare(const QString& root, const QStringList& args, QString* program, QStringList* argv, QProcessEnvironment* env) const {
    env->clear();
    env->insert("PATH", "/usr/bin:/bin");
    env->insert("HOME", Home());
    env->insert("LANG", "C.UTF-8");
    env->insert("QT_QPA_PLATFORM", "offscreen");
    env->insert("RDX_PROGRAM_FILES", root + "/opt/rdx");
    *program = root + "/usr/bin/rdx";
    *argv = args;
    if (asNobody_) {
      *argv = kAsNobody + QStringList{*program} + args;
      *program = QStringLiteral("/usr/bin/setpriv");
    }
  }
  TRun Launch(const QString& root, const QStringList& args) const {
    QString program;
    QStringList argv;
    QProcessEnvironment env;
    Prepare(root, args, &program, &argv, &env);
    return RunProcess(program, argv, env);
  }
  // Writes a file as the user.
  void Write(const QString& path, const QByteArray& data) const {
    WriteBytes(path, data);
    if (asNobody_) RunProcess(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534"), Home()});
  }

 private:
  QTemporaryDir dir_;
  bool asNobody_ = false;
};

QJsonObject ReadJson(const QString& path) { return QJsonDocument::fromJson(ReadBytes(path)).object(); }

TEST_F(PackagesTest, LauncherMakesTheDemoInTheUsersFolderOnce) {
  // First start: without settings they are set to the demo; with settings of the
  // user's own they stay as they were.
  const struct {
    const char* Name;
    QByteArray SettingsBefore;
    QString SettingsJson;
  } cases[] = {
      {"без настроек", {}, "set"},
      {"свои настройки", "[General]\nDefaultUser=77\nDefaultMonth=03\n", "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TUserHome user(P().Root);
    if (!c.SettingsBefore.isEmpty()) user.Write(user.Settings(), c.SettingsBefore);

    const TRun first = user.Launch(P().Root, {QStringLiteral("--prepare")});
    ASSERT_EQ(first.Code, 0) << first.Err.toStdString();
    EXPECT_EQ(first.Out.trimmed(), user.Work());
    const QString db = user.Work() + "/rdx.fdb";
    ASSERT_TRUE(QFileInfo(db).isFile()) << first.Err.toStdString();
    const QJsonObject demo = ReadJson(user.Work() + "/demo.json");
    EXPECT_EQ(demo.value("database").toString(), db);
    EXPECT_EQ(demo.value("settings").toString(), c.SettingsJson);
    if (!c.SettingsBefore.isEmpty()) {
      EXPECT_EQ(ReadBytes(user.Settings()), c.SettingsBefore);
    } else {
      QSettings s(user.Settings(), QSettings::IniFormat);
      EXPECT_FALSE(s.value("DefaultUser").toString().isEmpty());
    }

    // The read-only parts are links to the installed program; the writable ones
    // are the user's, and the demo's exchange file waits in its Export/.
    for (const char* name : {"UPDATE", "TEMPLATES"})
      EXPECT_EQ(QFileInfo(user.Work() + "/" + name).symLinkTarget(), P().File(QStringLiteral("opt/rdx/") + name)) << name;
    for (const char* name : {"Export", "BACKUP"}) {
      const QFileInfo fi(user.Work() + "/" + name);
      EXPECT_TRUE(fi.isDir() && !fi.isSymLink()) << name;
    }
    EXPECT_FALSE(QDir(user.Work() + "/Export").entryList({"*.xml", "*.xml.zip"}, QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(P().File("opt/rdx/Export")));

    // A second start never makes the database again.
    const QByteArray dbBefore = Md5(db), jsonBefore = Md5(user.Work() + "/demo.json");
    const TRun second = user.Launch(P().Root, {QStringLiteral("--prepare")});
    EXPECT_EQ(second.Code, 0) << second.Err.toStdString();
    EXPECT_EQ(Md5(db), dbBefore);
    EXPECT_EQ(Md5(user.Work() + "/demo.json"), jsonBefore);
    EXPECT_FALSE(second.Err.contains(QStringLiteral("Первый запуск"))) << second.Err.toStdString();
  }
}

// Links of the open files of a process.
QStringList OpenFiles(qint64 pid) {
  QStringList out;
  const QString fd = QStringLiteral("/proc/%1/fd").arg(pid);
  for (const QString& n : QDir(fd).entryList(QDir::Files | QDir::System)) out << QFile::symLinkTarget(fd + "/" + n);
  return out;
}

TEST_F(PackagesTest, LauncherStartsTheInstalledExecutableOnTheUsersDatabase) {
  TUserHome user(P().Root);
  QString program;
  QStringList argv;
  QProcessEnvironment env;
  user.Prepare(P().Root, {}, &program, &argv, &env);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, argv);
  ASSERT_TRUE(p.waitForStarted(10000));
  const qint64 pid = p.processId();
  const QString exe = P().File("opt/rdx/rdx");
  const QString db = user.Work() + "/rdx.fdb";

  // The launcher execs the program in its own process: that process becomes
  // /opt/rdx/rdx (not a copy) and opens the demo database of the user's folder.
  QElapsedTimer t;
  t.start();
  bool running = false;
  while (t.elapsed() < 60000 && p.state() == QProcess::Running) {
    if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == exe && OpenFiles(pid).contains(db)) {
      running = true;
      break;
    }
    QThread::msleep(200);
  }
  QByteArray environ;
  if (running) {
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    if (f.open(QIODevice::ReadOnly)) environ = f.readAll();
  }
  p.kill();
  p.waitForFinished(10000);
  ASSERT_TRUE(running) << "программа не открыла " << db.toStdString() << "\n"
                       << p.readAllStandardError().toStdString();
  const QList<QByteArray> vars = environ.split('\0');
  EXPECT_TRUE(vars.contains("RDX_HOME=" + user.Work().toUtf8()));
  EXPECT_TRUE(QFileInfo(user.Work() + "/demo.json").isFile());
}

// --- the server package

// A command that enables or (re)starts the service; try-restart restarts only a
// running one.
QRegularExpression StartsService() { return QRegularExpression(QStringLiteral("(?<![-\\w])(enable|start|restart|reload-or-restart)\\b")); }

QString ReadText(const QString& path) { return QString::fromUtf8(ReadBytes(path)); }

TEST_F(PackagesTest, ServerUnitAndItsUserAndStorageRoot) {
  EXPECT_TRUE(Executable(S().File("opt/rdx/rdx-server")));
  const QString unit = ReadText(S().File("lib/systemd/system/rdx-server.service"));
  ASSERT_FALSE(unit.isEmpty());
  const QRegularExpression execStart(QStringLiteral("^ExecStart=(\\S+)"), QRegularExpression::MultilineOption);
  const QString server = execStart.match(unit).captured(1);
  EXPECT_EQ(server, "/opt/rdx/rdx-server");
  EXPECT_TRUE(Executable(S().Root + server));
  EXPECT_TRUE(unit.contains(QRegularExpression("^User=rdx-server$", QRegularExpression::MultilineOption)));
  EXPECT_TRUE(unit.contains(QRegularExpression("^ReadWritePaths=/srv/rdx-exchange$", QRegularExpression::MultilineOption)));
  // Only the server's files.
  EXPECT_EQ(FilesUnder(S().Root), (QStringList{"lib/systemd/system/rdx-server.service", "opt/rdx/rdx-server"}));

  for (const char* script : {"postinst", "prerm", "postrm"})
    EXPECT_TRUE(Executable(S().Control + "/" + script)) << script;
  // A fresh install neither enables nor starts the service; an upgrade only
  // restarts one that runs.
  const QString postinst = ReadText(S().Control + "/postinst");
  for (const QString& line : postinst.split(QLatin1Char('\n'))) {
    if (line.trimmed().startsWith(QLatin1Char('#'))) continue;
    EXPECT_FALSE(line.contains(StartsService())) << line.toStdString();
  }
}

// Runs a maintainer script with every command it may call replaced by a stub
// that records its arguments; the recorded lines.
QStringList RunMaintainerScript(const QString& script, const QStringList& args) {
  QTemporaryDir stubs;
  const QString log = stubs.filePath("calls.log");
  for (const char* cmd : {"adduser", "useradd", "addgroup", "groupadd", "install", "chown", "chmod", "mkdir", "rm", "rmdir",
                          "systemctl", "deb-systemd-helper", "deb-systemd-invoke", "userdel", "deluser", "find", "mv"}) {
    const QString path = stubs.filePath(QLatin1String(cmd));
    WriteBytes(path, QByteArray("#!/bin/sh\necho \"") + cmd + " $*\" >> '" + log.toUtf8() + "'\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // No such user yet.
  WriteBytes(stubs.filePath("getent"), "#!/bin/sh\nexit 2\n");
  QFile::setPermissions(stubs.filePath("getent"), QFile::ReadOwner | QFile::ExeOwner);
  QProcessEnvironment env;
  env.insert("PATH", stubs.path() + ":/usr/bin:/bin");
  const TRun r = RunProcess(QStringLiteral("/bin/sh"), QStringList{script} + args, env);
  EXPECT_EQ(r.Code, 0) << script.toStdString() << " " << args.join(' ').toStdString() << ": " << r.Err.toStdString();
  return QString::fromUtf8(ReadBytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST_F(PackagesTest, MaintainerScriptsMakeTheUserAndNeverTouchTheStorageRoot) {
  const QStringList install = RunMaintainerScript(S().Control + "/postinst", {"configure", ""});
  const QString calls = install.join('\n');
  EXPECT_TRUE(calls.contains(QRegularExpression("^(adduser|useradd) .*--system.* rdx-server$", QRegularExpression::MultilineOption)))
      << calls.toStdString();
  if (!QFileInfo::exists("/srv/rdx-exchange")) {
    EXPECT_TRUE(calls.contains("install -d -m 0750 /srv/rdx-exchange\n")) << calls.toStdString();
    EXPECT_TRUE(calls.contains("chown rdx-server:rdx-server /srv/rdx-exchange")) << calls.toStdString();
  }
  for (const QString& c : install) EXPECT_FALSE(c.contains(StartsService())) << c.toStdString();

  // Removal and purge: the service goes, the users' data stays.
  const struct {
    const char* Script;
    QStringList Args;
  } removal[] = {{"prerm", {"remove"}}, {"postrm", {"remove"}}, {"postrm", {"purge"}}};
  for (const auto& c : removal)
    for (const QString& call : RunMaintainerScript(S().Control + "/" + c.Script, c.Args)) {
      EXPECT_FALSE(call.contains("/srv/rdx-exchange")) << c.Script << ": " << call.toStdString();
      EXPECT_FALSE(call.startsWith("userdel") || call.startsWith("deluser")) << c.Script << ": " << call.toStdString();
    }
}

}  // namespace
