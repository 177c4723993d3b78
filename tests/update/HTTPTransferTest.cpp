// Downloads and uploads of the HTTP client against a fake server that serves
// files and can lie about them: sizes, digests, short transfers, slow streams,
// hostile names.

#include "HttpFakes.h"

#include "update/HTTPManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Bytes of every value, zeros and line ends included.
QByteArray Pattern(int size, int seed = 1) {
  QByteArray b(size, '\0');
  quint32 x = quint32(seed) * 2654435761u;
  for (int i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = char(x >> 24);
  }
  return b;
}

std::string UpperMd5(const QByteArray& b) {
  return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex().toUpper().toStdString();
}

const QDateTime kServerTime(QDate(2024, 3, 5), QTime(10, 20, 30), QTimeZone::utc());

// A file as the fake server presents it.
struct TServedFile {
  TServedFile(QByteArray content, std::string sizeAnswer = {}, std::string digestAnswer = {},
              std::optional<QByteArray> sent = {}, bool slow = false, int status = 200)
      : Content(std::move(content)), SizeAnswer(std::move(sizeAnswer)), DigestAnswer(std::move(digestAnswer)),
        Sent(std::move(sent)), Slow(slow), Status(status) {}
  QByteArray Content;        // the true file: its size and digest are announced
  std::string SizeAnswer;    // fileszdt page; empty: the true one
  std::string DigestAnswer;  // filemd page; empty: the true one
  std::optional<QByteArray> Sent;  // what GET actually sends; empty: Content
  bool Slow = false;         // streamed in 64 KB pieces with pauses
  int Status = 200;
};

void ServeFiles(TFakeServer& server, std::map<std::string, TServedFile> files) {
  auto shared = std::make_shared<std::map<std::string, TServedFile>>(std::move(files));
  const auto find = [shared](const std::string& name) -> const TServedFile* {
    const auto it = shared->find(name);
    return it == shared->end() ? nullptr : &it->second;
  };
  server.Http().Get("/fileszdt.php", [find](const httplib::Request& req, httplib::Response& res) {
    const TServedFile* f = find(req.get_param_value("filename"));
    if (!f) {
      res.status = 404;
      res.set_content(Page("vstr_error", "Нет файла"), "text/html");
      return;
    }
    res.set_content(!f->SizeAnswer.empty() ? f->SizeAnswer
                                           : Page("vstr_szdt", std::to_string(f->Content.size()) + "=05.03.2024 10:20:30"),
                    "text/html");
  });
  server.Http().Get("/filemd.php", [find](const httplib::Request& req, httplib::Response& res) {
    const TServedFile* f = find(req.get_param_value("filename"));
    if (!f) {
      res.status = 404;
      return;
    }
    res.set_content(!f->DigestAnswer.empty() ? f->DigestAnswer : Page("vstr_filemd", UpperMd5(f->Content)),
                    "text/html");
  });
  server.Http().Get(R"(/(.+))", [find](const httplib::Request& req, httplib::Response& res) {
    const TServedFile* f = find(req.matches[1]);
    if (!f) {
      res.status = 404;
      res.set_content(Page("vstr_error", "Нет файла"), "text/html");
      return;
    }
    res.status = f->Status;
    const QByteArray body = f->Sent ? *f->Sent : f->Content;
    if (f->Status != 200) {
      res.set_content(Page("vstr_error", "Нет файла"), "text/html");
    } else if (!f->Slow) {
      res.set_content(body.toStdString(), "application/octet-stream");
    } else {
      res.set_content_provider(size_t(body.size()), "application/octet-stream",
                               [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(20ms);
                                 const size_t n = std::min<size_t>(length, 65536);
                                 return sink.write(body.constData() + offset, n);
                               });
    }
  });
}

class HttpTransferTest : public THttpTest {};

// ---------------------------------------------------------------------------
// One file

TEST_F(HttpTransferTest, DownloadIsWholeTimedAndReported) {
  const QByteArray content = Pattern(300000);
  TFakeServer server;
  ServeFiles(server, {{"update/full.zip", {content}}});
  server.Start();
  THTTPManager m;
  m.SetSettings(SettingsFor(server));

  // A longer file at the target is replaced, not overwritten in place.
  const QString target = WriteBytes(home_.File("down/full.zip"), Pattern(400000, 7));
  ASSERT_TRUE(m.GetFile("update/full.zip", target)) << m.GetLastError().toStdString();
  EXPECT_EQ(ReadBytes(target), content);
  EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), kServerTime);

  ASSERT_GE(progress_.Steps.size(), 4u);
  EXPECT_EQ(progress_.Texts(), (QStringList{"Начало загрузки", "Идет загрузка файла full.zip", "Отключение", ""}));
  EXPECT_EQ(progress_.Steps.front().Pos, 0);
  EXPECT_EQ(progress_.Steps.back().Pos, -1);
  int last = 0;
  for (const auto& step : progress_.Steps) {
    if (step.Text != "Идет загрузка файла full.zip") continue;
    EXPECT_GE(step.Pos, last);
    EXPECT_LE(step.Pos, 100);
    last = step.Pos;
  }
  EXPECT_EQ(last, 100);

  // As a step of a larger job: no window of its own, the bar runs over its share.
  progress_.Steps.clear();
  ASSERT_TRUE(m.GetFile("update/full.zip", target, 40, 50)) << m.GetLastError().toStdString();
  ASSERT_FALSE(progress_.Steps.empty());
  for (const auto& step : progress_.Steps) {
    EXPECT_EQ(step.Text, "Идет загрузка файла full.zip");
    EXPECT_GE(step.Pos, 50);
    EXPECT_LE(step.Pos, 90);
  }
  EXPECT_EQ(progress_.Steps.back().Pos, 90);
}

TEST_F(HttpTransferTest, DownloadFailuresNameTheirCause) {
  const QByteArray content = Pattern(50000);
  const QString lead = QStringLiteral("Ошибка загрузки файла r.zip");
  struct Case {
    const char* name;
    TServedFile file;
    QString error;
    qint64 leftBytes;  // what stays at the target; -1: no file
  } cases[] = {
      {"size 0", {content, Page("vstr_szdt", "0=05.03.2024 10:20:30")}, lead + " (размер)", -1},
      {"no size marker", {content, Page("vstr_other", "50000=05.03.2024 10:20:30")}, lead + " (размер)", -1},
      {"lower-case digest",
       {content, "", Page("vstr_filemd", QByteArray::fromStdString(UpperMd5(content)).toLower().toStdString())},
       lead + " (сумма md5)", -1},
      {"short digest", {content, "", Page("vstr_filemd", UpperMd5(content).substr(1))}, lead + " (сумма md5)", -1},
      {"short transfer", {content, "", "", content.left(20000)}, lead + " (повреждение)", 20000},
      {"wrong digest", {content, "", Page("vstr_filemd", UpperMd5(Pattern(50000, 2)))}, lead + " (повреждение)", 50000},
      {"file missing", {content, "", "", std::nullopt, false, 404}, lead + "\r\rНет файла", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeServer server;
    ServeFiles(server, {{"0101000000000000/202403/r.zip", c.file}});
    server.Start();
    THTTPManager m;
    m.SetSettings(SettingsFor(server));
    const QString target = home_.File(QStringLiteral("case/r.zip"));
    QFile::remove(target);
    QDir().mkpath(home_.File("case"));
    EXPECT_FALSE(m.GetFile("0101000000000000/202403/r.zip", target));
    EXPECT_EQ(m.GetLastError(), c.error);
    EXPECT_EQ(QFileInfo::exists(target) ? QFileInfo(target).size() : -1, c.leftBytes);
  }
}

// The stop button ends the transfer; what arrived stays at the target.
TEST_F(HttpTransferTest, StopLeavesThePartialFile) {
  const int size = 4 * 1024 * 1024;
  TServedFile big{Pattern(size)};
  big.Slow = true;
  TFakeServer server;
  ServeFiles(server, {{"update/big.zip", big}});
  server.Start();
  THTTPManager m;
  m.SetSettings(SettingsFor(server));
  progress_.StopWhen = [](const TProgressRecorder::TStep& s) {
    return s.Text == "Идет загрузка файла big.zip" && s.Pos > 0;
  };
  const QString target = home_.File("big.zip");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.GetFile("update/big.zip", target));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_EQ(m.GetLastError(), "Загрузка файла big.zip прервана");
  ASSERT_TRUE(QFileInfo::exists(target));
  EXPECT_GT(QFileInfo(target).size(), 0);
  EXPECT_LT(QFileInfo(target).size(), size);
  EXPECT_EQ(ReadBytes(target), big.Content.left(QFileInfo(target).size()));
  EXPECT_NE(QFileInfo(target).lastModified().toUTC(), kServerTime);
  EXPECT_EQ(progress_.Steps.back().Pos, -1);
}

// ---------------------------------------------------------------------------
// A list of files

TEST_F(HttpTransferTest, ListDownloadsEveryFileAndChecksEach) {
  const QByteArray a = Pattern(120000, 3), b = Pattern(80000, 4);
  TFakeServer server;
  ServeFiles(server, {{"0101000000000000/202403/a.xml.zip", {a}}, {"0101000000000000/202403/b.xml.zip", {b}}});
  server.Start();
  THTTPManager m;
  m.SetSettings(SettingsFor(server));
  const QStringList list = {"0101000000000000/202403/a.xml.zip=01.03.2024 10:00:00=120000",
                            "0101000000000000/202403/b.xml.zip=01.03.2024 11:00:00=80000"};
  const QString folder = home_.File("in");
  QDir().mkpath(folder);

  QStringList handed;
  ASSERT_TRUE(m.GetFiles(list, folder, [&](const QString& f) {
    handed << f;
    return true;
  })) << m.GetLastError().toStdString();
  EXPECT_EQ(handed, (QStringList{folder + "/a.xml.zip", folder + "/b.xml.zip"}));
  EXPECT_EQ(ReadBytes(folder + "/a.xml.zip"), a);
  EXPECT_EQ(ReadBytes(folder + "/b.xml.zip"), b);
  int last = 0;
  for (const auto& step : progress_.Steps) {
    if (!step.Text.startsWith("Идет загрузка файла")) continue;
    EXPECT_GE(step.Pos, last) << step.Text.toStdString();
    last = step.Pos;
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(progress_.Steps.back().Pos, -1);

  // The check of a file refuses it: the rest is not fetched.
  QFile::remove(folder + "/a.xml.zip");
  QFile::remove(folder + "/b.xml.zip");
  const size_t before = server.Seen("/0101000000000000/202403/b.xml.zip").size();
  EXPECT_FALSE(m.GetFiles(list, folder, [](const QString&) { return false; }));
  EXPECT_EQ(m.GetLastError(), "Ошибка проверки файла a.xml.zip");
  EXPECT_EQ(server.Seen("/0101000000000000/202403/b.xml.zip").size(), before);
  EXPECT_FALSE(QFileInfo::exists(folder + "/b.xml.zip"));
}

TEST_F(HttpTransferTest, ListWithNothingToCountOrHostileNamesIsRefused) {
  TFakeServer server;
  ServeFiles(server, {{"0101000000000000/202403/a.xml.zip", {Pattern(1000)}}});
  server.Start();
  THTTPManager m;
  m.SetSettings(SettingsFor(server));
  const QString folder = home_.File("deep/in");
  QDir().mkpath(folder);
  struct Case {
    QStringList list;
    QString error;
  } cases[] = {
      {{"0101000000000000/202403/a.xml.zip=01.03.2024 10:00:00=0"}, "Ошибка загрузки файла a.xml.zip (размер)"},
      {{"0101000000000000/202403/a.xml.zip"}, "Ошибка загрузки файла a.xml.zip (размер)"},
      {{"0101000000000000/202403/..=t=1000"}, "Ошибка загрузки файла .."},
      {{"0101000000000000/202403/=t=1000"}, "Ошибка загрузки файла "},
      {{"0101000000000000/202403/a.xml.zip=t=1000", "0101000000000000/..\\..\\evil.zip=t=5"},
       "Ошибка загрузки файла ..\\..\\evil.zip"},
      {{"evil\\..\\..\\x.zip=t=5"}, "Ошибка загрузки файла evil\\..\\..\\x.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.join(", ").toStdString());
    EXPECT_FALSE(m.GetFiles(c.list, folder, [](const QString&) { return true; }));
    EXPECT_EQ(m.GetLastError(), c.error);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(home_.File("deep")).entryList(QDir::Files).isEmpty());
  }
  // Nothing was fetched for any of them.
  EXPECT_TRUE(server.Seen("/0101000000000000/202403/a.xml.zip").empty());
  EXPECT_TRUE(server.Seen("/filemd.php").empty());
}

// ---------------------------------------------------------------------------
// Upload

// The archive arrives byte for byte under its lower-case name, also when the
// server first asks for a login.
TEST_F(HttpTransferTest, UploadArrivesWhole) {
  struct TArrived {
    std::string name, filename, type, content;
  };
  std::vector<TArrived> arrived;
  std::mutex mutex;
  TFakeServer server;
  AddIdentity(server);
  server.Http().Post("/upload.php", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Cookie").find("rdx_session=good") == std::string::npos) {
      res.status = 401;
      return;
    }
    std::lock_guard lock(mutex);
    for (const auto& [key, f] : req.files) arrived.push_back({f.name, f.filename, f.content_type, f.content});
    res.set_content(Page("vstr_success", "OK"), "text/html");
  });
  server.Start();
  TPromptScript prompt({std::pair<QString, QString>{"0101000000000000", "secret"}});
  const QByteArray content = Pattern(700000, 9);
  const QString local = WriteBytes(home_.File("out/Report_0101000100000000_202403.XML.ZIP"), content);
  THTTPManager m;
  m.SetSettings(SettingsFor(server));
  ASSERT_TRUE(m.PutFile(local, "ignored")) << m.GetLastError().toStdString();
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].name, "userfile");
  EXPECT_EQ(arrived[0].filename, "report_0101000100000000_202403.xml.zip");
  EXPECT_EQ(arrived[0].type, "application/octet-stream");
  EXPECT_TRUE(QByteArray::fromStdString(arrived[0].content) == content);
  EXPECT_EQ(prompt.Asked.size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(local));
  EXPECT_EQ(progress_.Texts(),
            (QStringList{"Начало отправки", "Идет отправка файла Report_0101000100000000_202403.XML.ZIP", ""}));
  EXPECT_EQ(progress_.Steps.back().Pos, -1);

  // ThrowFile sends and then removes the local file.
  ASSERT_TRUE(m.ThrowFile(local, "ignored", 10, 0)) << m.GetLastError().toStdString();
  EXPECT_FALSE(QFileInfo::exists(local));
  EXPECT_EQ(arrived.size(), 2u);
  EXPECT_TRUE(QByteArray::fromStdString(arrived[1].content) == content);
}

// The stop button ends an upload; the local file stays and nothing is filed.
TEST_F(HttpTransferTest, StopDuringUploadKeepsTheFile) {
  std::atomic<int> uploads{0};
  TFakeServer server;
  server.Http().Post("/upload.php", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.has_file("userfile")) ++uploads;
    res.set_content(Page("vstr_success", "OK"), "text/html");
  });
  server.Start();
  progress_.StopWhen = [](const TProgressRecorder::TStep& s) { return s.Text == "Идет отправка файла a.zip"; };
  const QString local = WriteBytes(home_.File("a.zip"), Pattern(2000000));
  THTTPManager m;
  m.SetSettings(SettingsFor(server));
  EXPECT_FALSE(m.ThrowFile(local, "", 30, 20));
  EXPECT_EQ(m.GetLastError(), "Загрузка файла a.zip прервана");
  EXPECT_TRUE(QFileInfo::exists(local));
  EXPECT_EQ(uploads, 0);
  // Cancelling closes the window even inside a larger job.
  EXPECT_EQ(progress_.Steps.back().Pos, -1);
}

TEST_F(HttpTransferTest, UploadSucceedsOnlyWithTheServersWord) {
  struct Case {
    int status;
    std::string page;
    bool ok;
    QString error;
  } cases[] = {
      {200, Page("vstr_success", "OK"), true, ""},
      {200, Page("vstr_other", "OK"), false, "Ошибка отправки файла a.zip"},
      {422, Page("vstr_error", "Архив поврежден"), false, "Ошибка отправки файла a.zip\r\rАрхив поврежден"},
      {500, "", false, "Ошибка отправки файла a.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TFakeServer server;
    server.Http().Post("/upload.php", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.page, "text/html");
    });
    server.Start();
    THTTPManager m;
    m.SetSettings(SettingsFor(server));
    const QString local = WriteBytes(home_.File("a.zip"), Pattern(3000));
    EXPECT_EQ(m.ThrowFile(local, ""), c.ok);
    EXPECT_EQ(m.GetLastError(), c.error);
    // A file the server did not take stays.
    EXPECT_EQ(QFileInfo::exists(local), !c.ok);
  }
  THTTPManager m;
  EXPECT_FALSE(m.PutFile(home_.File("missing.zip"), ""));
  EXPECT_EQ(m.GetLastError(), "Ошибка отправки файла missing.zip");
}

}  // namespace
