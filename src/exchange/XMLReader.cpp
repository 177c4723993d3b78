// Reading an exchange document into the database. The file is streamed
// through libxml2's reader: each element is handled as it arrives and dropped,
// so memory does not grow with the document. Everything is written in one
// batch of the data module, committed only when the whole document was read.

#include "consolidation/Conversions.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/UpgradeRules.h"
#include "exchange/XMLManager.h"
#include "report/AttribCodec.h"
#include "report/FieldEntity.h"
#include "util/Amount.h"
#include "util/Utils.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Column sizes of the field definitions (FORMMETA).
constexpr int kMetaCodeMax = 100;
constexpr int kMetaNameMax = 255;
// How often a long report looks at the stop button and moves the progress bar.
constexpr qint64 kDataPerStep = 500;
// Fields not in a report's template that a file's warnings name one by one;
// the rest of them are counted.
constexpr int kNamedPerReport = 10;
// What to do with a file that holds nothing.
const QString kSendAgain =
    QStringLiteral("Возможно, файл не был записан или передан до конца — попросите учреждение выгрузить отчеты заново");

struct TAttr {
  QByteArray Name;
  QString Value;
};

// The attributes of a multi-row record by column name: the attributes that
// share the column, in enumeration order.
const QHash<QByteArray, QList<TFieldAttribEnum>>& RecordColumns() {
  static const QHash<QByteArray, QList<TFieldAttribEnum>> columns = [] {
    QHash<QByteArray, QList<TFieldAttribEnum>> c;
    for (int a = 0; a < kFieldAttribCount; ++a) {
      const QLatin1String name = FieldMRDescTable[size_t(a)].FldName;
      if (!name.isEmpty()) c[QByteArray(name.data(), name.size())].append(TFieldAttribEnum(a));
    }
    return c;
  }();
  return columns;
}

struct TReportInfo {
  qint64 Id = -1;
  bool MultiRow = false;
  int SubType = 0;
  TFieldAttribEnumArray SelectCols;
};

// The field definitions of a report as this database has them. A file reads
// its values by them and never changes them: another institution's file must
// not change how everybody's values of a field are read.
struct TReportFields {
  QHash<QString, TdmDB::TFormMetaDef> Defs;
  // The database knew fields of the report before the file came: a code it
  // does not know is not in the report's template.
  bool Known = false;
};

// The first error of the parser: its text and code.
struct TParserError {
  QString Text;
  int Code = 0;
};

// How a value type is named in messages.
QString ValTypeName(int valType) {
  switch (valType) {
    case 0: return QStringLiteral("текст");
    case 1: return QStringLiteral("целое число");
    default: return QStringLiteral("дробное число");
  }
}

class TDocumentReader {
 public:
  TDocumentReader(TdmDB& db, const TXmlReadOptions& options, const QDateTime& created, TXmlReadResult& result)
      : db_(db), options_(options), created_(created), result_(result) {}

  // Reads the document; false when it was refused, stopped, or the database failed (see result_).
  bool Run(const QString& path);

 private:
  bool Element();
  bool ElementEnd(int depth);
  bool BeginOrganization();
  bool EndOrganization();
  bool BeginReport();
  // The end of a report: single values the stored report held and the file
  // no longer does are removed.
  bool EndReport();
  bool Data();
  // A single value, stored under the field's definition: the file's value is
  // taken in the definition's type where that loses nothing (an integer for a
  // number, a whole number for an integer); text against a number refuses the
  // file. A field the database does not know is registered as the file has it.
  bool StoreValue(const QString& code, const QString& name, int valType, const QString& str, qint64 valueInt,
                  double valueFlt);
  bool StoreRecord(const QString& code, const QString& name, int valType);
  // The definitions of the current report (read on its first use in the file).
  TReportFields* Fields();
  // An amount of the file (see ParseExchangeAmount); false after refusing the
  // file with a message that names the field (and column) and the text.
  bool Amount(const QString& text, const QString& where, double* value);
  // The element id of a code in a column's catalog (cached for the document);
  // an unknown code gives -1 and a warning.
  qint64 CatalogId(TFieldAttribEnum attrib, const QString& code);
  bool Step();


  bool Damage(const QString& text) {
    result_.Damaged = true;
    result_.Error = text;
    return false;
  }
  bool DbFail() {
    const QString e = db_.GetLastError();
    result_.Error = e.isEmpty() ? QStringLiteral("Ошибка записи в базу данных") : e;
    return false;
  }
  QString Attr(const char* name, bool* present = nullptr) const {
    for (const TAttr& a : attrs_)
      if (a.Name == name) {
        if (present) *present = true;
        return a.Value;
      }
    if (present) *present = false;
    return QString();
  }
  void ReadAttributes();
  QString Where() const {
    return reportCode_.isEmpty() ? QString() : QStringLiteral(" (отчет %1)").arg(reportCode_);
  }

  TdmDB& db_;
  const TXmlReadOptions& options_;
  const QDateTime created_;
  TXmlReadResult& result_;
  xmlTextReaderPtr reader_ = nullptr;
  qint64 fileSize_ = 1;
  TParserError parserError_;
  QList<TAttr> attrs_;

  QString fileVersion_ = kExchangeOldestVersion;
  bool rootSeen_ = false;
  // The institution being read.
  qint64 orgId_ = -1;
  QString orgName_;
  int orgType_ = 0;
  bool union773_ = false, union723_ = false;
  QDate lastPeriod_;
  TGosuslUpgrade gosusl_;
  // The report being read (skipped_: not selected).
  bool inReport_ = false, skipped_ = false;
  QString reportCode_, reportVersion_;
  TReportInfo report_;
  qint64 headId_ = -1;
  QDate period_;
  // A stored report of single values is overwritten value by value and what
  // remains of it removed at its end (sweep_): rewriting a value in place keeps
  // its index entry, where removing all and inserting again would add one per
  // value on every re-import. A report met twice in a file is replaced whole.
  bool sweep_ = false;
  QSet<qint64> heads_;

  QHash<QString, TReportInfo> reports_;
  QHash<qint64, TReportFields> fields_;
  QSet<QString> notInTemplate_;           // report code and field code
  QMap<QString, int> notInTemplateCount_;  // by report code
  QHash<QString, qint64> catalogIds_;
  QSet<QString> unknown_;
  qint64 sinceStep_ = 0;
};

// libxml2 pulls the file through these.
int ReadFromFile(void* context, char* buffer, int len) {
  const qint64 n = static_cast<QFile*>(context)->read(buffer, len);
  return n < 0 ? -1 : int(n);
}
int CloseFile(void*) { return 0; }

void CollectError(void* arg, xmlErrorPtr error) {
  auto* first = static_cast<TParserError*>(arg);
  if (!first->Text.isEmpty() || !error) return;
  first->Text = QStringLiteral("%1 (строка %2)").arg(QString::fromUtf8(error->message ? error->message : "").trimmed()).arg(error->line);
  first->Code = error->code;
}

bool DocumentHasDoctype(int nodeType) { return nodeType == XML_READER_TYPE_DOCUMENT_TYPE; }

// The prolog of a document, up to its root element: a DOCTYPE there is found
// before a single one of its declarations is parsed (the reader would read
// ahead into the root's attributes, where its entities are used).
struct TPrologScan {
  bool Doctype = false;
  bool RootReached = false;
};

void PrologDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  static_cast<TPrologScan*>(ctxt->_private)->Doctype = true;
  xmlStopParser(ctxt);
}

void PrologRoot(void* context, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                const xmlChar**) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  static_cast<TPrologScan*>(ctxt->_private)->RootReached = true;
  xmlStopParser(ctxt);
}

// True when the document declares a DOCTYPE before its root element.
bool PrologHasDoctype(QFile& file) {
  xmlSAXHandler sax;
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.internalSubset = PrologDoctype;
  sax.startElementNs = PrologRoot;
  TPrologScan scan;
  char head[4];
  const qint64 n = file.read(head, sizeof head);
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, head, int(qMax<qint64>(n, 0)), nullptr);
  if (!ctxt) return false;
  ctxt->_private = &scan;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  char buffer[4096];
  while (!scan.Doctype && !scan.RootReached && ctxt->wellFormed && !ctxt->disableSAX) {
    const qint64 got = file.read(buffer, sizeof buffer);
    if (got <= 0) break;
    xmlParseChunk(ctxt, buffer, int(got), 0);
  }
  xmlFreeParserCtxt(ctxt);
  file.seek(0);
  return scan.Doctype;
}

bool IsBlank(const xmlChar* text) {
  for (const xmlChar* p = text; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

bool TDocumentReader::Run(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Damage(QStringLiteral("Не удалось открыть файл: ") + file.errorString());
  // An empty file (a copy or an upload that broke off) is named as such: the
  // parser would speak of "extra content at the end of the document".
  if (file.size() == 0) return Damage(QStringLiteral("Файл обмена пуст (0 байт): в нем нет отчетов. ") + kSendAgain);
  fileSize_ = qMax<qint64>(1, file.size());
  if (PrologHasDoctype(file)) return Damage(QStringLiteral("Файл содержит объявление DOCTYPE: такие файлы не принимаются"));
  // No network, no entity substitution, no DTD loading or validation.
  reader_ = xmlReaderForIO(ReadFromFile, CloseFile, &file, nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!reader_) return Damage(QStringLiteral("Не удалось начать чтение файла"));
  xmlTextReaderSetStructuredErrorHandler(reader_, CollectError, &parserError_);
  bool ok = true;
  int ret = 0;
  while (ok && (ret = xmlTextReaderRead(reader_)) == 1) {
    const int type = xmlTextReaderNodeType(reader_);
    if (DocumentHasDoctype(type)) {
      ok = Damage(QStringLiteral("Файл содержит объявление DOCTYPE: такие файлы не принимаются"));
    } else if (type == XML_READER_TYPE_ELEMENT) {
      ok = Element();
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      ok = ElementEnd(xmlTextReaderDepth(reader_));
    } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
      if (!IsBlank(xmlTextReaderConstValue(reader_))) ok = Damage(QStringLiteral("В файле обмена есть текст вне атрибутов"));
    } else if (type == XML_READER_TYPE_ENTITY_REFERENCE || type == XML_READER_TYPE_ENTITY) {
      ok = Damage(QStringLiteral("Файл содержит ссылки на сущности: такие файлы не принимаются"));
    }
  }
  xmlFreeTextReader(reader_);
  reader_ = nullptr;
  for (auto it = notInTemplateCount_.cbegin(); it != notInTemplateCount_.cend(); ++it)
    if (it.value() > kNamedPerReport)
      result_.Warnings << QStringLiteral("Других полей отчета %1, которых нет в шаблоне: %2").arg(it.key()).arg(it.value() - kNamedPerReport);
  if (!ok) return false;
  if (ret < 0 && !rootSeen_ && parserError_.Code == XML_ERR_DOCUMENT_END)
    return Damage(QStringLiteral("Файл обмена не содержит данных: в нем нет ни одного элемента XML (ожидался элемент RDX "
                                 "с отчетами). ") + kSendAgain);
  if (ret < 0)
    return Damage(QStringLiteral("Файл поврежден или не является документом XML: ") +
                  (parserError_.Text.isEmpty() ? QStringLiteral("ошибка разбора") : parserError_.Text));
  if (!rootSeen_) return Damage(QStringLiteral("Файл не является файлом обмена (нет элемента RDX)"));
  return true;
}

void TDocumentReader::ReadAttributes() {
  attrs_.clear();
  if (xmlTextReaderHasAttributes(reader_) != 1) return;
  while (xmlTextReaderMoveToNextAttribute(reader_) == 1) {
    const char* name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader_));
    const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader_));
    if (!name || qstrncmp(name, "xmlns", 5) == 0) continue;
    attrs_.append({QByteArray(name), QString::fromUtf8(value ? value : "")});
  }
  xmlTextReaderMoveToElement(reader_);
}

bool TDocumentReader::Element() {
  const int depth = xmlTextReaderDepth(reader_);
  const QByteArray name(reinterpret_cast<const char*>(xmlTextReaderConstName(reader_)));
  const bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
  static const char* const expected[] = {"RDX", "ORG", "REPORT", "DATA"};
  if (depth < 0 || depth > 3 || name != expected[depth])
    return Damage(QStringLiteral("Неожиданный элемент «%1» в файле обмена").arg(QString::fromUtf8(name.left(100))));
  ReadAttributes();
  switch (depth) {
    case 0: {
      rootSeen_ = true;
      bool present = false;
      const QString ver = Attr("VER", &present);
      if (present) fileVersion_ = ver.trimmed();
      return true;
    }
    case 1:
      if (!BeginOrganization()) return false;
      return empty ? EndOrganization() : true;
    case 2:
      if (!BeginReport()) return false;
      return empty ? EndReport() : true;
    default:
      return Data();
  }
}

bool TDocumentReader::ElementEnd(int depth) {
  if (depth == 1) return EndOrganization();
  if (depth == 2) return EndReport();
  return true;
}

bool TDocumentReader::BeginOrganization() {
  const QString code = Attr("CODE");
  if (!options_.OrgCode.isEmpty() && code != options_.OrgCode)
    return Damage(QStringLiteral("Файл учреждения %1 содержит отчеты учреждения «%2»: такой файл не принимается")
                      .arg(options_.OrgCode, code.left(40)));
  orgId_ = db_.Organizations_GetIdByCode(code);
  if (orgId_ <= 0) return Damage(QStringLiteral("Учреждение с кодом «%1» не найдено в справочнике учреждений").arg(code.left(40)));
  orgName_ = db_.Organizations_GetNameById(orgId_);
  const QVariant type = db_.Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), orgId_, QStringLiteral("ORGTYPE"));
  orgType_ = type.toInt();
  if (db_.BatchFailed()) return DbFail();
  union773_ = union723_ = false;
  gosusl_ = TGosuslUpgrade();
  lastPeriod_ = QDate();
  return true;
}

bool TDocumentReader::EndReport() {
  inReport_ = false;
  if (!sweep_) return true;
  sweep_ = false;
  return db_.FormData_RemNotWritten(headId_) == -1 ? DbFail() : true;
}

bool TDocumentReader::EndOrganization() {
  if (inReport_ && !EndReport()) return false;
  if (union773_ && !Union773(db_, orgId_, lastPeriod_)) return DbFail();
  if (union723_ && !Union723(db_, orgId_, lastPeriod_)) return DbFail();
  union773_ = union723_ = false;
  return true;
}

bool TDocumentReader::Step() {
  const int pos = int(std::lround(options_.PredProgress +
                                  options_.Progress * double(xmlTextReaderByteConsumed(reader_)) / double(fileSize_)));
  TUtils::Progress(qBound(0, pos, 100), QStringLiteral("Выполняется сохранение данных файла XML для организации ") + orgName_,
                   QString(), true);
  if (TUtils::ProgressStopped()) {
    result_.Stopped = true;
    result_.Error = QStringLiteral("Загрузка файла прервана");
    return false;
  }
  return true;
}

bool TDocumentReader::BeginReport() {
  inReport_ = true;
  skipped_ = false;
  headId_ = -1;
  bool present = false;
  reportCode_ = Attr("CODE", &present).trimmed();
  if (!present || reportCode_.isEmpty()) return Damage(QStringLiteral("У отчета в файле нет кода"));
  if (VersionAtMost(fileVersion_, QStringLiteral("1.0.322"))) reportCode_ = db_.Recoding_GetCode(reportCode_);
  const QString finCode = Attr("FIN").trimmed();
  if (!options_.SelectedReports.isEmpty() && !ReportSelected(options_.SelectedReports, reportCode_, finCode)) {
    skipped_ = true;
    return true;
  }
  if (!Step()) return false;

  auto known = reports_.find(reportCode_);
  if (known == reports_.end()) {
    TReportInfo info;
    info.Id = db_.Catalog_GetIdByCode(QStringLiteral("REPORTS"), reportCode_);
    if (db_.BatchFailed()) return DbFail();
    if (info.Id <= 0)
      return Damage(QStringLiteral("Отчет с кодом «%1» не найден в справочнике отчетов: файл не принят").arg(reportCode_.left(50)));
    info.MultiRow = db_.Catalog_GetTypeByCode(QStringLiteral("REPORTS"), reportCode_) == 1;
    info.SubType = db_.Catalog_GetFieldById(QStringLiteral("REPORTS"), info.Id, QStringLiteral("CATELSUBTYPE")).toInt();
    const QString select = db_.Catalog_GetFieldById(QStringLiteral("REPORTS"), info.Id, QStringLiteral("SELECTCOLS")).toString();
    if (db_.BatchFailed()) return DbFail();
    QString error;
    if (info.MultiRow && (!ParseAttribList(select, &info.SelectCols, &error) || info.SelectCols.isEmpty()))
      return Damage(QStringLiteral("В описании отчета %1 не заданы хранимые графы: %2").arg(reportCode_, error));
    known = reports_.insert(reportCode_, info);
  }
  report_ = *known;

  const qint64 finId = db_.Catalog_GetIdByCode(QStringLiteral("FIN"), finCode);
  if (db_.BatchFailed()) return DbFail();
  if (finId < 0 || finCode.isEmpty())
    return Damage(QStringLiteral("Вид финансового обеспечения «%1» отчета %2 не найден в справочнике: файл не принят")
                      .arg(finCode.left(20), reportCode_));

  const QString periodText = Attr("PERIOD");
  if (!ParseExchangeDate(periodText, &period_) || !period_.isValid())
    return Damage(QStringLiteral("Неверный период «%1» отчета %2").arg(periodText.left(30), reportCode_));
  if (options_.Period.isValid() && period_ != options_.Period)
    return Damage(QStringLiteral("Отчет %1 относится к периоду %2, а файл назван периодом %3: файл не принят")
                      .arg(reportCode_, period_.toString(QStringLiteral("dd.MM.yyyy")),
                           options_.Period.toString(QStringLiteral("MM.yyyy"))));
  lastPeriod_ = period_;

  int orgType = 0;
  const QString orgTypeText = Attr("ORGTYPE", &present);
  if (present) {
    qint64 t = 0;
    if (!ParseExchangeInt(orgTypeText, 0, 3, &t))
      return Damage(QStringLiteral("Неверный тип учреждения «%1» отчета %2").arg(orgTypeText.left(20), reportCode_));
    orgType = int(t);
  } else {
    orgType = orgType_;
    if (orgType == 0) orgType = report_.SubType == 1 ? 1 : (report_.SubType >= 0 && report_.SubType <= 3 ? 2 : 0);
  }
  reportVersion_ = Attr("VER").trimmed();
  if (NeedsUnion773(report_.Id, fileVersion_)) union773_ = true;
  if (NeedsUnion723(report_.Id, fileVersion_)) union723_ = true;

  const bool stored = db_.FormHeaders_Exist(orgId_, report_.Id, period_, finId, orgType);
  if (stored) result_.Replaced = true;
  headId_ = db_.FormHeaders_Syn(orgId_, report_.Id, period_, finId, orgType);
  if (headId_ == -1 || db_.BatchFailed()) return DbFail();
  const bool again = heads_.contains(headId_);
  heads_.insert(headId_);
  sweep_ = !report_.MultiRow && stored && !again && options_.Store;
  if (!sweep_) {
    const qint64 removed = report_.MultiRow ? db_.FormDataMR_RemAll(headId_) : db_.FormData_RemAll(headId_);
    if (removed == -1) return DbFail();
  }
  if (db_.FormHeaders_SetDates(headId_, created_, QDateTime::currentDateTime(), QDateTime()) == -1) return DbFail();
  // The file's time is its listing time (a folder's modification time, or the
  // time the exchange server lists, which the download gives the file): the
  // already-imported rule compares the next listing with it.
  if (!db_.FormHeaders_SetDateList(headId_, created_)) return DbFail();
  ++result_.Reports;
  return true;
}

bool TDocumentReader::Data() {
  if (!inReport_) return Damage(QStringLiteral("Поле вне отчета"));
  if (skipped_) return true;
  bool present = false;
  const QString fullCode = Attr("CODE", &present);
  if (!present || fullCode.isEmpty()) return Damage(QStringLiteral("У поля нет кода") + Where());
  const QString code = UpgradeFieldCode(report_.Id, fileVersion_, fullCode.section(QLatin1Char('='), 0, 0));
  const QString name = Attr("NAME");
  qint64 valType = 0;
  if (!ParseExchangeInt(Attr("VALTYPE"), 0, 2, &valType))
    return Damage(QStringLiteral("Неверный тип значения поля %1%2").arg(code.left(100), Where()));
  if (TextLength(code) > kMetaCodeMax || TextLength(name) > kMetaNameMax)
    return Damage(QStringLiteral("Слишком длинный код или название поля %1%2").arg(code.left(100), Where()));
  if (report_.MultiRow) {
    if (!StoreRecord(code, name, int(valType))) return false;
  } else {
    const QString str = Attr("VALUESTR");
    qint64 valueInt = 0;
    double valueFlt = 0;
    if (TextLength(str) > kValueStrMaxLength)
      return Damage(QStringLiteral("Текст поля %1 длиннее %2 символов%3").arg(code).arg(kValueStrMaxLength).arg(Where()));
    const QString intText = Attr("VALUEINT", &present);
    if (present && !ParseExchangeInt(intText, INT_MIN, INT_MAX, &valueInt))
      return Damage(QStringLiteral("Поле %1: «%2» не является целым числом%3").arg(code, intText.left(40), Where()));
    const QString fltText = Attr("VALUEFLT", &present);
    if (present && !Amount(fltText, QStringLiteral("Поле ") + code, &valueFlt)) return false;
    if (!StoreValue(code, name, int(valType), str, valueInt, valueFlt)) return false;
  }
  ++result_.Values;
  if (++sinceStep_ >= kDataPerStep) {
    sinceStep_ = 0;
    if (!Step()) return false;
  }
  return true;
}

bool TDocumentReader::StoreRecord(const QString& code, const QString& name, int valType) {
  const QHash<QByteArray, QList<TFieldAttribEnum>>& columns = RecordColumns();
  TFieldMR record;
  QString debitAccount;
  for (const TAttr& a : attrs_) {
    const auto it = columns.constFind(a.Name);
    if (it == columns.constEnd()) continue;  // CODE, NAME, VALTYPE, or a column this program does not store
    const TFieldAttribEnum attrib = it->first();
    const TFieldMRDesc& d = FieldMRDescTable[size_t(attrib)];
    const QString column = QString::fromLatin1(a.Name);
    QVariant value;
    if (!d.Sprav.isEmpty()) {
      if (attrib == FLD_ACCD) debitAccount = a.Value;
      const QString c = a.Value.trimmed();
      if (!c.isEmpty()) value = CatalogId(attrib, c);
      if (db_.BatchFailed()) return DbFail();
    } else if (d.FldType == kKindInt) {
      qint64 n = 0;
      if (!ParseExchangeInt(a.Value, INT_MIN, INT_MAX, &n))
        return Damage(QStringLiteral("Поле %1, графа %2: «%3» не является целым числом%4").arg(code, column, a.Value.left(40), Where()));
      value = int(n);
    } else if (d.FldType == kKindDouble) {
      double n = 0;
      if (!Amount(a.Value, QStringLiteral("Поле %1, графа %2").arg(code, column), &n)) return false;
      value = n;
    } else if (d.FldType == kKindDate) {
      QDate date;
      if (!ParseExchangeDate(a.Value, &date))
        return Damage(QStringLiteral("Поле %1, графа %2: «%3» не является датой%4").arg(code, column, a.Value.left(40), Where()));
      // The zero date is how an empty date travels: no date.
      if (date.isValid()) value = QDateTime(date, QTime(0, 0));
    } else {
      if (d.MaxLength > 0 && TextLength(a.Value) > d.MaxLength)
        return Damage(QStringLiteral("Поле %1, графа %2: текст длиннее %3 символов%4").arg(code, column).arg(d.MaxLength).arg(Where()));
      value = a.Value;
    }
    for (TFieldAttribEnum shared : *it) record[shared] = value;
  }
  ApplyRecordRules(report_.Id, reportVersion_, period_, debitAccount, record);
  // The records are stored under the definition the database has; the file's
  // name and type of it change nothing (the columns carry their own types).
  TReportFields* fields = Fields();
  if (!fields) return DbFail();
  const auto known = fields->Defs.constFind(code);
  const QString metaName = known != fields->Defs.constEnd() ? known->Name : name;
  const int metaType = known != fields->Defs.constEnd() ? known->ValType : valType;
  const qint64 metaId = db_.FormMetaDataMR_Syn(report_.Id, headId_, code, metaName, metaType, record, report_.SelectCols);
  if (metaId == -1) return DbFail();
  if (known == fields->Defs.constEnd()) fields->Defs.insert(code, TdmDB::TFormMetaDef{metaId, name, valType});
  return true;
}

TReportFields* TDocumentReader::Fields() {
  auto it = fields_.find(report_.Id);
  if (it == fields_.end()) {
    TReportFields f;
    if (!db_.FormMeta_GetByReport(report_.Id, &f.Defs)) return nullptr;
    f.Known = !f.Defs.isEmpty();
    it = fields_.insert(report_.Id, std::move(f));
  }
  return &*it;
}

bool TDocumentReader::Amount(const QString& text, const QString& where, double* value) {
  switch (ParseExchangeAmount(text, value)) {
    case TAmountParse::Ok: return true;
    case TAmountParse::TooLarge:
      return Damage(QStringLiteral("%1: число «%2» слишком велико — суммы хранятся по модулю меньше 10^15 (не более 15 цифр "
                                   "до запятой)%3")
                        .arg(where, text.left(40), Where()));
    case TAmountParse::NotNumber: break;
  }
  return Damage(QStringLiteral("%1: «%2» не является числом%3").arg(where, text.left(40), Where()));
}

bool TDocumentReader::StoreValue(const QString& code, const QString& name, int valType, const QString& str,
                                 qint64 valueInt, double valueFlt) {
  TReportFields* fields = Fields();
  if (!fields) return DbFail();
  const auto known = fields->Defs.constFind(code);
  if (known == fields->Defs.constEnd()) {
    const QString key = reportCode_ + QLatin1Char('\x1f') + code;
    if (fields->Known && !notInTemplate_.contains(key)) {
      notInTemplate_.insert(key);
      if (++notInTemplateCount_[reportCode_] <= kNamedPerReport)
        result_.Warnings << QStringLiteral("Поле %1 отчета %2 нет в шаблоне").arg(code, reportCode_);
    }
    const qint64 metaId = db_.FormMetaData_Syn(report_.Id, headId_, code, name, valType, str, int(valueInt), valueFlt);
    if (metaId == -1) return DbFail();
    fields->Defs.insert(code, TdmDB::TFormMetaDef{metaId, name, valType});
    return true;
  }
  const int stored = known->ValType;
  if (stored != valType) {
    if (stored == 0 || valType == 0)
      return Damage(QStringLiteral("Поле %1 отчета %2: в файле это %3, а в шаблоне — %4. Файл не принят")
                        .arg(code, reportCode_, ValTypeName(valType), ValTypeName(stored)));
    if (stored == 2) {  // an integer of the file is the same number
      valueFlt = double(valueInt);
      valueInt = 0;
    } else {  // a number of the file fits an integer field only when it is whole
      if (valueFlt != std::floor(valueFlt) || valueFlt < double(INT_MIN) || valueFlt > double(INT_MAX))
        return Damage(QStringLiteral("Поле %1 отчета %2: в шаблоне это целое число, а в файле — %3. Файл не принят")
                          .arg(code, reportCode_, ExchangeNumberText(valueFlt)));
      valueInt = qint64(valueFlt);
      valueFlt = 0;
    }
  }
  if (db_.FormData_Syn(headId_, known->Id, str, int(valueInt), valueFlt) == -1) return DbFail();
  return true;
}

qint64 TDocumentReader::CatalogId(TFieldAttribEnum attrib, const QString& codeIn) {
  const QString catalog = QString(FieldMRDescTable[size_t(attrib)].Sprav);
  const int year = period_.year();
  QString code = codeIn;
  if (attrib == FLD_GOSUSL) code = gosusl_.Apply(fileVersion_, code);
  if (attrib == FLD_KBK || attrib == FLD_KBKD || attrib == FLD_KBKC) code = UpgradeKbkCode(fileVersion_, code);
  const bool byYear = LookupByYear(attrib);
  const bool reason = FieldMRDescTable[size_t(attrib)].Lookup == LOOKUP_REASON;
  const QString key = catalog + QLatin1Char('\x1f') + (byYear ? QString::number(year) : QString()) +
                      (reason ? QString::number(report_.Id) : QString()) + QLatin1Char('\x1f') + code;
  const auto cached = catalogIds_.constFind(key);
  if (cached != catalogIds_.constEnd()) return *cached;
  qint64 id = LookupId(db_, attrib, code, year, report_.Id);
  if (id <= 0) {
    id = -1;
    const QString what = catalog + QLatin1Char(' ') + code;
    if (!unknown_.contains(what)) {
      unknown_.insert(what);
      result_.Warnings << QStringLiteral("Код «%1» не найден в справочнике %2 (отчет %3): графа сохранена пустой")
                              .arg(code.left(60), catalog, reportCode_);
    }
  }
  catalogIds_.insert(key, id);
  return id;
}

}  // namespace

TXmlReadResult TXMLManager::ExecuteXMLDocumentToDB(const TXmlReadOptions& options) {
  TXmlReadResult result;
  if (FLoadedFile.isEmpty()) {
    result.Error = FLastError.isEmpty() ? QStringLiteral("Файл обмена не загружен") : FLastError;
    return result;
  }
  if (!db_.BeginBatch()) {
    result.Error = db_.GetLastError();
    return result;
  }
  TDocumentReader reader(db_, options, fDateTime, result);
  bool read = reader.Run(FLoadedFile);
  if (read && options.Store && options.BeforeCommit && !db_.BatchFailed() && !options.BeforeCommit(&result.Error)) read = false;
  const bool committed = db_.EndBatch(read && options.Store);
  if (read && options.Store && !committed) {
    result.Error = db_.GetLastError().isEmpty() ? QStringLiteral("Ошибка записи в базу данных") : db_.GetLastError();
    return result;
  }
  result.Ok = read;
  if (!read) {
    // Nothing of the document is kept: what it counted does not stand.
    result.Reports = 0;
    result.Values = 0;
    result.Replaced = false;
  }
  FLastError = result.Error;
  return result;
}
