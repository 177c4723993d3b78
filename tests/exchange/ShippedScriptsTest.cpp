// The export-settings scripts and XML skeletons shipped in TEMPLATES/: their
// encodings and line ends, the structure the script reader demands, and their
// agreement with the shipped forms, their templates and their stored columns.
// No database: the forms come from the demo configuration, the templates from
// the source tree.

#include "TestSupport.h"
#include "app/demo/DemoForms.h"
#include "db/FieldRecord.h"
#include "report/FieldEntity.h"
#include "report/FieldPlace.h"
#include "report/Template.h"
#include "xls/Grid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace {

QString TemplatesDir() { return qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates"); }

// The upper half of windows-1251 (0x98 is unassigned). A test-only table:
// the program's own converter is not needed to read our files back.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

std::optional<QString> DecodeCp1251(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.append(QChar(b));
    } else if (b >= 0xC0) {
      out.append(QChar(char16_t(0x0410 + (b - 0xC0))));
    } else {
      const char16_t u = kCp1251High[b - 0x80];
      if (u == 0) return std::nullopt;
      out.append(QChar(u));
    }
  }
  return out;
}

std::optional<QString> DecodeUtf8(const QByteArray& bytes) {
  QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = d.decode(bytes);
  if (d.hasError()) return std::nullopt;
  return s;
}

// The shipped files and the encoding their readers expect.
enum class TEnc { Cp1251, Utf8 };
struct TShipped {
  const char* name;
  TEnc enc;
};
const TShipped kShipped[] = {
    {"FK_EXPORT.TXT", TEnc::Cp1251},   {"FNS_EXPORT.TXT", TEnc::Cp1251}, {"GMU_EXPORT.TXT", TEnc::Cp1251},
    {"FNS_0503737.XML", TEnc::Cp1251}, {"GMU_0503737.XML", TEnc::Utf8},
};

QStringList LinesOf(const QString& name) {
  const QByteArray bytes = ReadBytes(TemplatesDir() + QLatin1Char('/') + name);
  std::optional<QString> text =
      name == QLatin1String("GMU_0503737.XML") ? DecodeUtf8(bytes) : DecodeCp1251(bytes);
  if (!text) return {};
  QStringList lines = text->split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// --- the script as its reader sees it ----------------------------------------

enum class TKind { Treasury, Tax, Portal };

struct TDirective {
  int Line = 0;  // 1-based line of the script
  QString Key;   // upper case, with "#"
  QString Value;
  QString Raw;
};

// A block: the #FK_FORM line and the directives up to the next one. Values of
// #REPORTID, #INPUT_RANGE, #INPUT_STRS and #INPUT_SUMS carry over from earlier
// blocks, as the reader keeps them.
struct TBlock {
  int Line = 0;
  QString Form, Section;
  QMap<QString, TDirective> Own;      // the last of each key inside the block
  QMap<QString, QString> Persisting;  // #REPORTID, #INPUT_* in force when the block runs
  QString Get(const char* key) const { return Own.value(QLatin1String(key)).Value; }
  bool Has(const char* key) const { return Own.contains(QLatin1String(key)); }
};

struct TScript {
  QStringList Errors;  // lines the reader would not take as we mean them
  QList<TBlock> Blocks;  // the last one is the closing #FK_FORM
};

const QStringList kCommonKeys = {"#FK_FORM",  "#REPORTID",  "#FINID",      "#FORMATTYPE",   "#EMPTY",
                                 "#INPUT_RANGE", "#INPUT_STRS", "#INPUT_SUMS", "#NUM_GROUP", "#FILTER",
                                 "#RESET_PREVALUES", "#OUTPUT_DATA", "#SORT", "#TOTALSONTOP", "#TOTALS_COUNT",
                                 "#TOTAL", "#COLS", "#HIDE", "#ALGORITHM", "#WRITEFKBEGIN"};

QStringList KnownKeys(TKind kind) {
  QStringList keys = kCommonKeys;
  switch (kind) {
    case TKind::Treasury:
      keys << "#OUTPUT_FILTER" << "#OUTPUT_HEAD";
      break;
    case TKind::Tax:
      keys << "#TEMPLATE" << "#PREFIXNAME" << "#DEMPTY" << "#FORPARAM" << "#STARTBLOCK" << "#ENDBLOCK"
           << "#OUTSINTSCHET" << "#NEWFORM769" << "#RAZDPART1" << "#RAZDPART2" << "#RAZDPART3" << "#RAZDPART4"
           << "#OUTHEAD" << "#OUTBODY" << "#STARTRAZDEL" << "#ALLITOG" << "#COUNTSUM" << "#COUNTPART" << "#OUTPRED"
           << "#TYPEVALUE";
      break;
    case TKind::Portal:
      keys << "#TEMPLATE" << "#PREFIXNAME" << "#FORPARAM" << "#STARTBLOCK" << "#OUTSINTSCHET" << "#OUTHEAD"
           << "#OUTBODY" << "#ENDBLOCK" << "#OUTPRED" << "#TYPEVALUE" << "#OUTHEADITOG";
      break;
  }
  return keys;
}

TScript ReadScript(const QString& name, TKind kind) {
  TScript s;
  const QStringList lines = LinesOf(name);
  if (lines.isEmpty()) {
    s.Errors << name + ": не прочитан";
    return s;
  }
  const QStringList known = KnownKeys(kind);
  QMap<QString, QString> persisting;
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1String("//"))) continue;
    const QString where = QStringLiteral("%1, строка %2: ").arg(name).arg(i + 1);
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
      s.Errors << where + "не директива: " + line;
      continue;
    }
    TDirective d{i + 1, line.left(eq).trimmed().toUpper(), line.mid(eq + 1), line};
    // A second "=" would end the value silently (and is refused by the checker).
    if (d.Value.contains(QLatin1Char('='))) s.Errors << where + "второй знак \"=\": " + line;
    if (!known.contains(d.Key)) s.Errors << where + "неизвестная директива " + d.Key;
    if (d.Key == QLatin1String("#FK_FORM")) {
      // The block opened before runs now with what is in force.
      if (!s.Blocks.isEmpty()) s.Blocks.last().Persisting = persisting;
      TBlock b;
      b.Line = d.Line;
      const QStringList parts = d.Value.split(QLatin1Char(','));
      b.Form = parts.value(0).trimmed();
      b.Section = parts.value(1).trimmed();
      if (!s.Blocks.isEmpty() && s.Blocks.last().Form + "," + s.Blocks.last().Section == b.Form + "," + b.Section)
        s.Errors << where + "повтор того же #FK_FORM сливает два блока";
      s.Blocks << b;
      continue;
    }
    if (s.Blocks.isEmpty()) {
      s.Errors << where + "директива до первой строки #FK_FORM";
      continue;
    }
    if (d.Key == QLatin1String("#REPORTID") || d.Key.startsWith(QLatin1String("#INPUT_")))
      persisting[d.Key] = d.Value;
    s.Blocks.last().Own[d.Key] = d;
  }
  return s;
}

// Splits at `sep` outside parentheses.
QStringList SplitTop(const QString& text, QChar sep) {
  QStringList out;
  int depth = 0;
  QString cur;
  for (const QChar c : text) {
    if (c == QLatin1Char('(')) ++depth;
    if (c == QLatin1Char(')')) --depth;
    if (c == sep && depth == 0) {
      out << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  out << cur;
  return out;
}

struct TItem {
  QString Keyword;  // the keyword, or the first argument of a function
  QString Func;     // upper case, empty for a plain keyword
  QStringList Args;
};

TItem ParseItem(const QString& text) {
  TItem it;
  const QString t = text.trimmed();
  const int open = t.indexOf(QLatin1Char('('));
  if (open > 0 && t.endsWith(QLatin1Char(')'))) {
    it.Func = t.left(open).trimmed().toUpper();
    it.Args = SplitTop(t.mid(open + 1, t.size() - open - 2), QLatin1Char(','));
    for (QString& a : it.Args) a = a.trimmed();
    it.Keyword = it.Args.value(0);
  } else {
    it.Keyword = t;
  }
  return it;
}

QList<TItem> OutputItems(const TBlock& b) {
  QList<TItem> out;
  for (const QString& t : SplitTop(b.Get("#OUTPUT_DATA"), QLatin1Char('|'))) out << ParseItem(t);
  return out;
}

QStringList KnownFunctions(TKind kind) {
  switch (kind) {
    case TKind::Treasury:
      return {"PADR", "PADL", "LAST", "SUBTOTAL", "SUM", "PERC", "ACCZ", "ACCS", "ACCDR", "NEISP"};
    case TKind::Tax:
      return {"PADR", "PADL", "LAST", "SUBTOTAL", "PERC", "ACCZ", "ACCDR", "ACCS"};
    case TKind::Portal:
      return {"PADR", "PADL", "LAST", "PERC", "ACCZ", "ACCS"};
  }
  return {};
}

const QRegularExpression kSumKeyword(QStringLiteral("^-?SUM(\\d\\d)#?$"));
const QRegularExpression kBareName(QStringLiteral("^[A-Za-z0-9_-]+$"));

// The attribute an output keyword of a multi-row report reads; nullopt for a
// keyword that reads none (line number, constants, line break).
std::optional<TFieldAttribEnum> AttribOfKeyword(const QString& kw) {
  static const QMap<QString, QString> special = {
      {"FIN", "FLD_FIN"},         {"CODE_STR", "FLD_CODESTR"}, {"ACCD", "FLD_ACCD"},  {"ACCC", "FLD_ACCC"},
      {"KRDOCDATE", "FLD_KRDOCDATE"}, {"BAC", "FLD_BACC"},     {"NUM_STR", "FLD_NUMSTR"},
  };
  const QString name = special.value(kw, QStringLiteral("FLD_") + kw);
  return AttribByName(name);
}

// --- the forms ----------------------------------------------------------------

QMap<qint64, TFormDef> ShippedForms() {
  QMap<qint64, TFormDef> out;
  for (const TDemoForm& f : InstitutionForms() + ManagerForms()) out.insert(f.Def.Id, f.Def);
  return out;
}

struct TReportRef {
  qint64 Id = -1;
  QString Version;  // empty: every version
};

TReportRef ParseReportId(const QString& value) {
  const QStringList parts = value.split(QLatin1Char(','));
  bool ok = false;
  TReportRef r;
  r.Id = parts.value(0).trimmed().toLongLong(&ok);
  if (!ok) r.Id = -1;
  r.Version = parts.value(1).trimmed();
  return r;
}

// The template files a block reads: one per version it is enabled for.
QStringList TemplatesOf(const TFormDef& def, const QString& version) {
  QStringList out;
  for (const TFormVersion& v : def.Versions)
    if (version.isEmpty() || v.Ver == version) out << def.Code + QLatin1Char('_') + v.Ver + QStringLiteral(".xls");
  return out;
}

// One line of a single-value template: the grid row and the line code it prints.
struct TTemplateLine {
  int Row = -1;
  QString Code;
};

struct TLoadedTemplate {
  bool Ok = false;
  QString Error;
  TGrid Grid;
  QList<TField> Fields;  // every field with a line code
  QList<TTemplateLine> Lines;  // in sheet order, each code once
};

TLoadedTemplate LoadTemplate(const QString& file, int sheet) {
  TLoadedTemplate t;
  TTemplateLoader loader;
  TGrid shadow;
  TFieldList fields;
  TRepHeader header;
  if (!loader.Load(TemplatesDir() + QLatin1Char('/') + file, sheet, t.Grid, shadow, fields, header)) {
    t.Error = loader.GetLastError();
    return t;
  }
  QList<TField> all;
  for (const TField& f : fields.UserFieldList()) all << f;
  for (const TField& f : fields.AutoFieldList()) all << f;
  for (const TGrp& g : header.GrpList()) {
    for (const TField& f : g.UserFieldList) all << f;
    for (const TField& f : g.AutoFieldList) all << f;
  }
  std::sort(all.begin(), all.end(), [](const TField& a, const TField& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
  });
  QSet<QString> seen;
  for (const TField& f : all) {
    if (f.Dynamics.Code_Str <= 0) continue;
    const QString code = PrintedLineCodeIn(t.Grid, f.Row, f.Dynamics.Code_Str);
    if (code.isEmpty()) continue;
    t.Fields << f;
    if (!seen.contains(code)) {
      seen.insert(code);
      t.Lines << TTemplateLine{f.Row, code};
    }
  }
  t.Ok = true;
  return t;
}

QList<int> Numbers(const QString& list) {
  QList<int> out;
  for (const QString& p : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) out << p.trimmed().toInt();
  return out;
}

struct TScriptCase {
  const char* file;
  TKind kind;
};
const TScriptCase kScripts[] = {
    {"FK_EXPORT.TXT", TKind::Treasury}, {"FNS_EXPORT.TXT", TKind::Tax}, {"GMU_EXPORT.TXT", TKind::Portal}};

// ============================================================================

TEST(ShippedScripts, FilesKeepTheirEncodingsAndCrLfEnds) {
  for (const TShipped& f : kShipped) {
    SCOPED_TRACE(f.name);
    const QByteArray bytes = ReadBytes(TemplatesDir() + QLatin1Char('/') + QLatin1String(f.name));
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "метка порядка байтов";
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r') {
        ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "одиночный CR, байт " << i;
      }
      if (bytes[i] == '\n') {
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "LF без CR, байт " << i;
      }
    }
    const std::optional<QString> utf8 = DecodeUtf8(bytes);
    if (f.enc == TEnc::Cp1251) {
      const std::optional<QString> text = DecodeCp1251(bytes);
      ASSERT_TRUE(text.has_value()) << "байт вне windows-1251";
      // Russian text in windows-1251 is never valid UTF-8: a file saved as UTF-8 is caught here.
      EXPECT_FALSE(utf8.has_value()) << "файл записан в UTF-8";
      EXPECT_TRUE(text->contains(QStringLiteral("Раздел")) || text->contains(QStringLiteral("Выгрузка")));
    } else {
      ASSERT_TRUE(utf8.has_value()) << "не UTF-8";
      EXPECT_TRUE(utf8->contains(QStringLiteral("Раздел=1")));
    }
  }
}

TEST(ShippedScripts, ReadAsTheScriptReaderDoes) {
  const QMap<qint64, TFormDef> forms = ShippedForms();
  ASSERT_EQ(forms.keys(), (QList<qint64>{48, 50, 54, 55, 56, 57, 58}));
  for (const TScriptCase& c : kScripts) {
    SCOPED_TRACE(c.file);
    const TScript s = ReadScript(QLatin1String(c.file), c.kind);
    EXPECT_TRUE(s.Errors.isEmpty()) << s.Errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_GE(s.Blocks.size(), 2);
    // The closing #FK_FORM carries nothing: every block before it runs.
    EXPECT_TRUE(s.Blocks.last().Own.isEmpty()) << "строка " << s.Blocks.last().Line;
    QStringList formsSeen;
    for (int i = 0; i + 1 < s.Blocks.size(); ++i) {
      const TBlock& b = s.Blocks[i];
      const QString where = QStringLiteral("блок в строке %1").arg(b.Line);
      SCOPED_TRACE(where.toStdString());
      EXPECT_TRUE(kBareName.match(b.Form).hasMatch()) << b.Form.toStdString();
      EXPECT_FALSE(QString(b.Section).remove(QRegularExpression(QStringLiteral("\\D"))).isEmpty());
      // Blocks of one form follow each other: a form met again after another would re-create its file.
      if (formsSeen.isEmpty() || formsSeen.last() != b.Form) {
        EXPECT_FALSE(formsSeen.contains(b.Form)) << "форма " << b.Form.toStdString() << " встречается снова";
        formsSeen << b.Form;
      }
      ASSERT_TRUE(b.Has("#REPORTID"));
      const TReportRef ref = ParseReportId(b.Get("#REPORTID"));
      ASSERT_TRUE(forms.contains(ref.Id)) << b.Get("#REPORTID").toStdString();
      EXPECT_FALSE(TemplatesOf(forms[ref.Id], ref.Version).isEmpty()) << "нет редакции " << ref.Version.toStdString();
      ASSERT_TRUE(b.Has("#OUTPUT_DATA"));
      // The directives that need an enabled report come after #REPORTID.
      for (const char* key : {"#INPUT_STRS", "#OUTPUT_DATA", "#SORT"})
        if (b.Has(key)) {
          EXPECT_GT(b.Own[QLatin1String(key)].Line, b.Own[QStringLiteral("#REPORTID")].Line) << key;
        }
      if (c.kind == TKind::Treasury) {
        // The stale-file test reads the first three characters of the name as a number.
        EXPECT_GT(b.Form.left(3).toInt(), 0) << b.Form.toStdString();
      } else {
        const QString tmpl = b.Get("#TEMPLATE");
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+\\.[A-Za-z0-9]+$")).match(tmpl).hasMatch());
        EXPECT_TRUE(QFile::exists(TemplatesDir() + QLatin1Char('/') + tmpl)) << tmpl.toStdString();
        EXPECT_TRUE(kBareName.match(b.Get("#PREFIXNAME")).hasMatch());
      }
      if (b.Has("#FILTER")) {
        const QString kw = b.Get("#FILTER").section(QLatin1Char(','), 0, 0).trimmed();
        const QStringList rowFilters =
            c.kind == TKind::Portal ? QStringList{"ACTPAS", "TRUE", "FRM779", "KSBU"}
                                    : QStringList{"CODE_STR", "ACTPAS", "TRUE", "ONE", "KBKTRUE", "KBKDTYPE",
                                                  "ACCDTYPE", "ACCD", "FRM779", "KSBU"};
        EXPECT_TRUE(rowFilters.contains(kw)) << kw.toStdString();
      }
      for (const TItem& it : OutputItems(b)) {
        EXPECT_FALSE(it.Keyword.isEmpty());
        if (!it.Func.isEmpty()) {
          EXPECT_TRUE(KnownFunctions(c.kind).contains(it.Func)) << it.Func.toStdString();
        }
      }
    }
  }
}

// Every keyword reads something the report has: for a multi-row report a
// column of its SELECTCOLS (SUMnn the n-th sum column, which must be FLD_SUMn
// as the documents say), for a single-value report a line column or one of
// the #INPUT_SUMS columns.
TEST(ShippedScripts, ItemsReadColumnsTheReportHas) {
  const QMap<qint64, TFormDef> forms = ShippedForms();
  for (const TScriptCase& c : kScripts) {
    const TScript s = ReadScript(QLatin1String(c.file), c.kind);
    for (int i = 0; i + 1 < s.Blocks.size(); ++i) {
      const TBlock& b = s.Blocks[i];
      SCOPED_TRACE(QStringLiteral("%1, блок в строке %2").arg(QLatin1String(c.file)).arg(b.Line).toStdString());
      const TFormDef def = forms.value(ParseReportId(b.Get("#REPORTID")).Id);
      ASSERT_GE(def.Id, 0);
      QList<TFieldAttribEnum> sumCols;
      TFieldAttribEnumArray select;
      if (def.Type == 1) {
        ASSERT_TRUE(ParseAttribList(def.SelectCols, &select));
        for (TFieldAttribEnum a : select)
          if (AttribName(a).contains(QLatin1String("SUM"))) sumCols << a;
        // The template columns mean nothing to a multi-row report.
        EXPECT_FALSE(b.Has("#INPUT_SUMS") || b.Has("#INPUT_STRS")) << "#INPUT_* в блоке многострочного отчета";
        for (const char* key : {"#SORT"})
          if (b.Has(key)) {
            TFieldAttribEnumArray sort;
            EXPECT_TRUE(ParseAttribList(b.Get(key), &sort)) << b.Get(key).toStdString();
            for (TFieldAttribEnum a : sort) {
              EXPECT_TRUE(select.contains(a)) << AttribName(a).toStdString();
            }
          }
      }
      const QList<int> inputCols = Numbers(b.Persisting.value(QStringLiteral("#INPUT_SUMS")));
      const int inputSums = inputCols.size();
      // A row holds fourteen sums (FLD_SUM1 ... FLD_SUM14), read from template columns.
      EXPECT_LE(inputSums, 14);
      for (int col : inputCols) {
        EXPECT_TRUE(col >= 1 && col <= 256) << col;
      }
      QStringList keywords;
      for (const TItem& it : OutputItems(b)) {
        if (it.Func == QLatin1String("SUM") || it.Func == QLatin1String("NEISP"))
          keywords << it.Args;
        else
          keywords << it.Keyword;
      }
      for (const QString& kw : keywords) {
        const QRegularExpressionMatch sum = kSumKeyword.match(kw);
        if (sum.hasMatch()) {
          const int n = sum.captured(1).toInt();
          EXPECT_TRUE(n >= 1 && n <= 14) << kw.toStdString();
          if (def.Type == 1) {
            ASSERT_LE(n, sumCols.size()) << kw.toStdString();
            EXPECT_EQ(AttribName(sumCols[n - 1]), QStringLiteral("FLD_SUM%1").arg(n)) << kw.toStdString();
          } else {
            EXPECT_LE(n, inputSums) << kw.toStdString();
          }
          continue;
        }
        if (def.Type == 1) {
          const std::optional<TFieldAttribEnum> a = AttribOfKeyword(kw);
          ASSERT_TRUE(a.has_value()) << kw.toStdString();
          if (*a != FLD_NUMSTR) {
            EXPECT_TRUE(select.contains(*a)) << kw.toStdString() << " нет в SELECTCOLS";
          }
        } else {
          EXPECT_TRUE(QStringList({"CODE_STR", "CODE_STR_DOP", "NAME_STR", "NUM_STR", "FIN"}).contains(kw))
              << kw.toStdString();
        }
      }
    }
  }
}

// The single-value blocks read their lines and sums from the template columns
// that hold them (all of them, over the blocks of a report), and their
// #FILTER=CODE_STR ranges give every line of the form (multi-row forms too) to
// exactly one section of each layout of the line.
TEST(ShippedScripts, TemplateColumnsAndSectionsMatchTheForms) {
  const QMap<qint64, TFormDef> forms = ShippedForms();
  for (const TScriptCase& c : kScripts) {
    const TScript s = ReadScript(QLatin1String(c.file), c.kind);
    // Form code and financing id -> (code ranges, the templates they read).
    QMap<QString, QList<QPair<QString, QString>>> ranges;
    QMap<QString, QStringList> rangeTemplates;
    // Template file -> the amount columns holding fields, and those the blocks read.
    QMap<QString, QSet<int>> fieldColsOf, readColsOf;
    for (int i = 0; i + 1 < s.Blocks.size(); ++i) {
      const TBlock& b = s.Blocks[i];
      SCOPED_TRACE(QStringLiteral("%1, блок в строке %2").arg(QLatin1String(c.file)).arg(b.Line).toStdString());
      const TReportRef ref = ParseReportId(b.Get("#REPORTID"));
      const TFormDef def = forms.value(ref.Id);
      const QStringList files = TemplatesOf(def, ref.Version);
      if (b.Get("#FILTER").startsWith(QLatin1String("CODE_STR"))) {
        const QStringList f = b.Get("#FILTER").split(QLatin1Char(','));
        const QString key = b.Form + QLatin1Char('/') + b.Get("#FINID") + QLatin1Char('/') +
                            b.Persisting.value(QStringLiteral("#INPUT_SUMS"));
        ranges[key] << qMakePair(f.value(1).trimmed(), f.value(2).trimmed());
        rangeTemplates[key] = files;
      }
      if (def.Type == 1) continue;
      const QList<int> range = Numbers(b.Persisting.value(QStringLiteral("#INPUT_RANGE")));
      const QList<int> strs = Numbers(b.Persisting.value(QStringLiteral("#INPUT_STRS")));
      const QList<int> sums = Numbers(b.Persisting.value(QStringLiteral("#INPUT_SUMS")));
      ASSERT_FALSE(range.isEmpty());
      ASSERT_GE(strs.size(), 2);
      ASSERT_FALSE(sums.isEmpty());
      QSet<int> sumCols;
      for (int n : sums) sumCols.insert(std::abs(n));
      for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const TLoadedTemplate t = LoadTemplate(file, range[0] - 1);
        ASSERT_TRUE(t.Ok) << t.Error.toStdString();
        ASSERT_FALSE(t.Lines.isEmpty());
        QSet<int> fieldCols;
        for (const TField& f : t.Fields) {
          fieldCols.insert(f.Col + 1);
          // The code column holds the line's code on every row with a field.
          EXPECT_EQ(t.Grid.Text(f.Row, strs[0] - 1).trimmed(),
                    PrintedLineCodeIn(t.Grid, f.Row, f.Dynamics.Code_Str))
              << "строка " << f.Row + 1;
        }
        EXPECT_TRUE(fieldCols.contains(sumCols)) << "столбец сумм без полей шаблона";
        fieldColsOf[file] = fieldCols;
        readColsOf[file] += sumCols;
        for (const TTemplateLine& l : t.Lines) {
          EXPECT_FALSE(t.Grid.Text(l.Row, strs[1] - 1).trimmed().isEmpty())
              << "нет наименования строки " << l.Code.toStdString();
          if (strs.size() > 2) {
            EXPECT_FALSE(t.Grid.Text(l.Row, strs[2] - 1).trimmed().isEmpty()) << l.Code.toStdString();
          }
        }
      }
    }
    for (auto it = fieldColsOf.cbegin(); it != fieldColsOf.cend(); ++it)
      EXPECT_EQ(readColsOf[it.key()], it.value())
          << c.file << ": " << it.key().toStdString() << ": не все графы читаются";
    for (auto it = ranges.cbegin(); it != ranges.cend(); ++it) {
      SCOPED_TRACE(it.key().toStdString());
      for (const QString& file : rangeTemplates[it.key()]) {
        const TLoadedTemplate t = LoadTemplate(file, 0);
        ASSERT_TRUE(t.Ok) << t.Error.toStdString();
        for (const TTemplateLine& l : t.Lines) {
          int hits = 0;
          for (const auto& r : it.value())
            if (r.first <= l.Code && l.Code <= r.second && r.first.size() == l.Code.size()) ++hits;
          EXPECT_EQ(hits, 1) << file.toStdString() << ": строка " << l.Code.toStdString();
        }
      }
    }
  }
}

// --- skeletons -----------------------------------------------------------------

struct TSkeletonLine {
  int Line = 0;
  QString Prefix, Body;
  QString Section;  // the "Раздел" the line stands in
};

struct TSkeleton {
  QList<TSkeletonLine> Head, Body;
  QStringList Errors;
};

TSkeleton ReadSkeleton(const QString& name) {
  TSkeleton s;
  const QStringList lines = LinesOf(name);
  bool head = true;
  QString section;
  for (int i = 0; i < lines.size(); ++i) {
    const QString& l = lines[i];
    if (l.size() < 12) {
      s.Errors << QStringLiteral("строка %1 короче префикса").arg(i + 1);
      continue;
    }
    TSkeletonLine sl{i + 1, l.left(12), l.mid(12), QString()};
    if (head) {
      if (l.contains(QLatin1String("/HEAD"))) {
        head = false;
        continue;
      }
      if (l.contains(QLatin1String("HEAD")))
        s.Errors << QStringLiteral("строка %1 заголовка будет пропущена").arg(i + 1);
      s.Head << sl;
      continue;
    }
    if (l.contains(QStringLiteral("Раздел"))) section = l.section(QLatin1Char('='), 1).section(QLatin1Char(' '), 0, 0);
    sl.Section = section;
    s.Body << sl;
  }
  if (head) s.Errors << "нет строки /HEAD";
  return s;
}

bool IsDataLine(const TSkeletonLine& l) { return l.Prefix.startsWith(QLatin1String("CODESTR=")); }

// The line and analytic codes a data line states, read as the exporter reads
// them: the tax file after "КодАналит" (three characters, eleven after the
// marker's start), the portal inside lineCode and analyticCode.
QPair<QString, QString> StatedCodes(const TSkeletonLine& l, TKind kind) {
  if (kind == TKind::Tax) {
    const int at = l.Body.indexOf(QStringLiteral("КодАналит"));
    return {l.Prefix.mid(8, 3), at < 0 ? QString() : l.Body.mid(at + 11, 3)};
  }
  auto inner = [&](const QString& tag) {
    const int from = l.Body.indexOf(QLatin1Char('<') + tag + QLatin1Char('>'));
    const int to = l.Body.indexOf(QStringLiteral("</") + tag);
    return from < 0 || to < 0 ? QString() : l.Body.mid(from + tag.size() + 2, to - from - tag.size() - 2);
  };
  return {inner(QStringLiteral("lineCode")), inner(QStringLiteral("analyticCode"))};
}

struct TSkeletonCase {
  const char* script;
  TKind kind;
};
const TSkeletonCase kSkeletonScripts[] = {{"FNS_EXPORT.TXT", TKind::Tax}, {"GMU_EXPORT.TXT", TKind::Portal}};

// Each block's section of the skeleton holds one data line per line of the
// form (template 002, the layout in force), in the form's order, stating the
// line's code and analytic code as the exporter matches them.
TEST(ShippedSkeletons, DataLinesAreTheFormsLinesInOrder) {
  const QMap<qint64, TFormDef> forms = ShippedForms();
  for (const TSkeletonCase& c : kSkeletonScripts) {
    const TScript s = ReadScript(QLatin1String(c.script), c.kind);
    ASSERT_TRUE(s.Errors.isEmpty());
    for (int i = 0; i + 1 < s.Blocks.size(); ++i) {
      const TBlock& b = s.Blocks[i];
      SCOPED_TRACE(QStringLiteral("%1, блок в строке %2").arg(QLatin1String(c.script)).arg(b.Line).toStdString());
      const TSkeleton sk = ReadSkeleton(b.Get("#TEMPLATE"));
      EXPECT_TRUE(sk.Errors.isEmpty()) << sk.Errors.join(QLatin1Char('\n')).toStdString();
      const TFormDef def = forms.value(ParseReportId(b.Get("#REPORTID")).Id);
      const TLoadedTemplate t = LoadTemplate(def.Code + QStringLiteral("_002.xls"), 0);
      ASSERT_TRUE(t.Ok) << t.Error.toStdString();
      const QList<int> strs = Numbers(b.Persisting.value(QStringLiteral("#INPUT_STRS")));
      ASSERT_GE(strs.size(), 3);
      QStringList expected, stated;
      for (const TTemplateLine& l : t.Lines) {
        const QString analytic = t.Grid.Text(l.Row, strs[2] - 1).trimmed();
        // A line without an analytic code ("x") matches by its line code alone in the tax file.
        const bool bare = c.kind == TKind::Tax && analytic == QLatin1String("x");
        expected << l.Code + QLatin1Char('/') + (bare ? QString() : analytic);
      }
      for (const TSkeletonLine& l : sk.Body) {
        if (!IsDataLine(l) || l.Section != b.Section) continue;
        const QPair<QString, QString> codes = StatedCodes(l, c.kind);
        EXPECT_EQ(l.Prefix, QStringLiteral("CODESTR=%1=").arg(codes.first)) << "строка " << l.Line;
        if (c.kind == TKind::Tax) {
          EXPECT_TRUE(l.Body.contains(QStringLiteral("КодСтр=\"%1\"").arg(codes.first)));
        }
        stated << codes.first + QLatin1Char('/') + codes.second;
      }
      EXPECT_EQ(stated, expected);
    }
  }
}

// Placeholders stand only where a value goes: the value placeholders once in
// every data line and nowhere else, the header's inside attribute values or
// element text, never inside a name.
TEST(ShippedSkeletons, PlaceholdersStandWhereValuesGo) {
  const struct {
    const char* skeleton;
    TKind kind;
    QStringList head;
  } cases[] = {
      {"FNS_0503737.XML", TKind::Tax,
       {"IDNAME", "DATA", "YEAR", "DATESOZD", "ORGNAME", "INN", "KPP", "OKVED", "OKPO", "OKTMO", "FAM", "IMY",
        "OTCH"}},
      {"GMU_0503737.XML", TKind::Portal,
       {"ID", "POSIT", "DATA", "CHANGEDATE", "INN", "OKPO", "OKTMO", "FOUNDERNAME", "FOUAUTOKP", "DATE", "FORPERIOD",
        "PERIODICITY", "FIN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skeleton);
    const TSkeleton sk = ReadSkeleton(QLatin1String(c.skeleton));
    ASSERT_FALSE(sk.Body.isEmpty());
    QStringList values;
    for (const TScriptCase& sc : kScripts)
      if (sc.kind == c.kind)
        for (const TBlock& b : ReadScript(QLatin1String(sc.file), sc.kind).Blocks)
          for (const TItem& it : OutputItems(b)) {
            if (!it.Keyword.isEmpty()) values << it.Keyword;
          }
    values.removeDuplicates();
    ASSERT_FALSE(values.isEmpty());
    int dataLines = 0;
    for (const TSkeletonLine& l : sk.Body) {
      if (IsDataLine(l)) {
        ++dataLines;
        for (const QString& v : values) {
          EXPECT_EQ(l.Body.count(v, Qt::CaseInsensitive), 1) << v.toStdString() << ", строка " << l.Line;
        }
      } else {
        EXPECT_FALSE(l.Body.contains(QLatin1String("SUM"), Qt::CaseInsensitive)) << "строка " << l.Line;
        EXPECT_FALSE(l.Body.contains(QLatin1String("PRE"), Qt::CaseInsensitive)) << "строка " << l.Line;
      }
    }
    EXPECT_GT(dataLines, 0);
    // Longest first, so that "DATE" inside "CHANGEDATE" is not counted on its own.
    QStringList head = c.head;
    std::sort(head.begin(), head.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QRegularExpression any(QStringLiteral("(") + head.join(QLatin1Char('|')) + QStringLiteral(")"));
    QSet<QString> found;
    for (const TSkeletonLine& l : sk.Head) {
      EXPECT_FALSE(l.Body.contains(QLatin1String("SUM"), Qt::CaseInsensitive)) << "строка " << l.Line;
      for (QRegularExpressionMatchIterator m = any.globalMatch(l.Body); m.hasNext();) {
        const QRegularExpressionMatch x = m.next();
        found.insert(x.captured(1));
        const QChar before = x.capturedStart() > 0 ? l.Body.at(x.capturedStart() - 1) : QChar();
        const QChar after = x.capturedEnd() < l.Body.size() ? l.Body.at(x.capturedEnd()) : QChar();
        EXPECT_TRUE(QStringLiteral("\">{").contains(before) && QStringLiteral("\"<}").contains(after))
            << x.captured(1).toStdString() << " внутри имени, строка " << l.Line;
      }
    }
    EXPECT_EQ(found, QSet<QString>(c.head.begin(), c.head.end()));
  }
}

// The skeleton filled as an export fills it (requisites set, or the optional
// ones left out) is a well-formed document with the elements of the published
// layout in their order.
TEST(ShippedSkeletons, FilledSkeletonIsWellFormedXml) {
  const struct {
    const char* skeleton;
    QMap<QString, QString> head;
    QStringList order;  // children of the repeated report element, in order
    const char* report;
  } cases[] = {
      {"FNS_0503737.XML",
       {{"IDNAME", "NO_OTCHPFHD_7701_7701_7701234567770101001_20260210_1"}, {"DATA", "10.02.2026"}, {"YEAR", "2026"},
        {"DATESOZD", "09.02.2026"}, {"ORGNAME", "ГБУ &quot;Школа&quot; &amp; сад"}, {"INN", "7701234567"},
        {"KPP", "770101001"}, {"OKVED", "85.14"}, {"OKPO", "12345678"}, {"OKTMO", "45000000"}, {"FAM", "Иванов"},
        {"IMY", "Иван"}, {"OTCH", "Иванович"}},
       {"Доход", "Расход", "РезИсполн", "ИстФинанс", "СвВозврПрЛет"},
       "ОтчетПланФХД"},
      {"GMU_0503737.XML",
       {{"ID", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"POSIT", "7c9e6679-7425-40de-944b-e07fc1f90ae7"},
        {"DATA", "2026-02-10T12:00:00"}, {"CHANGEDATE", "2026-02-10T12:00:00"}, {"INN", "7701234567"},
        {"OKPO", "12345678"}, {"OKTMO", "45000000"}, {"FOUNDERNAME", "ГБУ &quot;Школа&quot;"},
        {"FOUAUTOKP", "12345678"},
        {"DATE", "2026-02-01"}, {"FORPERIOD", "2026"}, {"PERIODICITY", "annual"}, {"FIN", "4"}},
       {"positionId", "changeDateTime", "placer", "founder", "reportDate", "reportYear", "periodicity",
        "financialSupport", "incomes", "expenses", "result", "sources", "returns"},
       "position"},
  };
  for (const auto& c : cases) {
    for (const bool optionalSet : {true, false}) {
      SCOPED_TRACE(QStringLiteral("%1, необязательные реквизиты %2")
                       .arg(QLatin1String(c.skeleton), optionalSet ? "заданы" : "пусты")
                       .toStdString());
      const TSkeleton sk = ReadSkeleton(QLatin1String(c.skeleton));
      QStringList keys = c.head.keys();
      std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
      const QRegularExpression any(QStringLiteral("(") + keys.join(QLatin1Char('|')) + QStringLiteral(")"));
      const QRegularExpression optional(QStringLiteral(" ?&([^&]*)&"));
      QString doc;
      for (const TSkeletonLine& l : sk.Head) {
        QString body = l.Body;
        body.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        if (!optionalSet) {
          // OKVED, OKPO, OKTMO (tax) and FOUAUTOKP (portal) are the optional ones.
          body.replace(optional, QString());
        } else {
          body.replace(optional, QStringLiteral(" \\1"));
        }
        QString filled;
        int last = 0;
        for (QRegularExpressionMatchIterator m = any.globalMatch(body); m.hasNext();) {
          const QRegularExpressionMatch x = m.next();
          filled += body.mid(last, x.capturedStart() - last) + c.head.value(x.captured(1));
          last = x.capturedEnd();
        }
        filled += body.mid(last);
        doc += filled + QLatin1Char('\n');
      }
      for (const TSkeletonLine& l : sk.Body) {
        QString body = l.Body;
        if (IsDataLine(l)) body.replace(QRegularExpression(QStringLiteral("SUM\\d\\d")), QStringLiteral("1234.50"));
        doc += body + QLatin1Char('\n');
      }
      const QString report = QString::fromUtf8(c.report);
      QXmlStreamReader xml(doc);
      QStringList path, children;
      int reports = 0, lines = 0;
      while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
          if (path.size() >= 1 && path.last() == report) children << xml.name().toString();
          if (xml.name() == report) ++reports;
          if (xml.attributes().hasAttribute(QStringLiteral("КодСтр")) || xml.name() == QLatin1String("lineCode")) {
            ++lines;
          }
          path << xml.name().toString();
        } else if (xml.isEndElement()) {
          path.removeLast();
        }
      }
      ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " в строке " << xml.lineNumber();
      ASSERT_GT(reports, 0);
      // Each report element holds the sections in the published order, once each.
      QStringList expected;
      for (int i = 0; i < reports; ++i) expected << c.order;
      EXPECT_EQ(children, expected);
      EXPECT_EQ(lines, reports * 54);  // the lines of 0503737 in the layout in force
      if (!optionalSet) {
        EXPECT_FALSE(doc.contains(QLatin1Char('&') + QStringLiteral("ОКПО")));
      }
    }
  }
}

// The shipped files are what the generator makes of the sources: an edit of
// one without the other shows here.
TEST(ShippedScripts, GeneratedFilesMatchTheirSources) {
  const QString python = QStringLiteral("/usr/bin/python3");
  if (!QFile::exists(python)) GTEST_SKIP() << "нет python3";
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QProcess p;
  p.start(python, {TemplatesDir() + QStringLiteral("/src/make_scripts.py"), out.path()});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QStringList made = QDir(out.path()).entryList(QDir::Files);
  QStringList expected;
  for (const TShipped& f : kShipped) expected << QLatin1String(f.name);
  expected.sort();
  EXPECT_EQ(made, expected);
  for (const QString& name : made)
    EXPECT_EQ(ReadBytes(out.path() + QLatin1Char('/') + name), ReadBytes(TemplatesDir() + QLatin1Char('/') + name))
        << name.toStdString();
}

}  // namespace
