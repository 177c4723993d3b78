// Writing the exchange document and loading a file for reading (the reading
// itself is in XMLReader.cpp).

#include "exchange/XMLManager.h"

#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "util/Archive.h"

#include <QFileInfo>
#include <QSaveFile>

#include <libxml/xmlwriter.h>

// The document being written: a text writer into a memory buffer, and how many
// elements are open (1 the root, 2 an institution, 3 a report).
struct TXMLManager::TWriter {
  xmlBufferPtr Buffer = nullptr;
  xmlTextWriterPtr Writer = nullptr;
  int Depth = 0;
  bool Finished = false;

  TWriter() {
    Buffer = xmlBufferCreate();
    Writer = Buffer ? xmlNewTextWriterMemory(Buffer, 0) : nullptr;
    if (Writer) {
      xmlTextWriterSetIndent(Writer, 1);
      xmlTextWriterSetIndentString(Writer, BAD_CAST " ");
      xmlTextWriterStartDocument(Writer, "1.0", "UTF-8", nullptr);
    }
  }
  ~TWriter() {
    if (Writer) xmlFreeTextWriter(Writer);
    if (Buffer) xmlBufferFree(Buffer);
  }
  bool Start(const char* name) {
    if (xmlTextWriterStartElement(Writer, BAD_CAST name) < 0) return false;
    ++Depth;
    return true;
  }
  bool End() {
    if (xmlTextWriterEndElement(Writer) < 0) return false;
    --Depth;
    return true;
  }
  // Closes elements until `depth` are open.
  bool CloseTo(int depth) {
    while (Depth > depth)
      if (!End()) return false;
    return true;
  }
  bool Attribute(const char* name, const QString& value) {
    return xmlTextWriterWriteAttribute(Writer, BAD_CAST name, BAD_CAST value.toUtf8().constData()) >= 0;
  }
};

TXMLManager::TXMLManager(TdmDB& db) : db_(db) {}
TXMLManager::~TXMLManager() = default;

bool TXMLManager::Fail(const QString& text) {
  FLastError = text;
  return false;
}

// ---------------------------------------------------------------------------
// Writing

void TXMLManager::CreateXMLDocument() { writer_ = std::make_unique<TWriter>(); }

namespace {

// The texts of one element, checked before anything of it is written.
bool SafeTexts(std::initializer_list<const QString*> texts, QString* bad) {
  for (const QString* t : texts)
    if (!IsXmlSafeText(*t)) {
      *bad = *t;
      return false;
    }
  return true;
}

QString UnsafeMessage(const QString& what, const QString& text) {
  return QStringLiteral("%1 содержит символы, которые нельзя записать в файл обмена: «%2»").arg(what, text.left(100));
}

}  // namespace

bool TXMLManager::AddRootTag(const QString& version) {
  if (!writer_ || !writer_->Writer || writer_->Depth != 0 || writer_->Finished)
    return Fail(QStringLiteral("Документ обмена не создан"));
  QString bad;
  if (!SafeTexts({&version}, &bad)) return Fail(UnsafeMessage(QStringLiteral("Версия программы"), bad));
  if (!writer_->Start("RDX") || !writer_->Attribute("VER", version)) return Fail(QStringLiteral("Ошибка записи документа обмена"));
  return true;
}

bool TXMLManager::AddOrganizationTag(const QString& code, const QString& name) {
  if (!writer_ || writer_->Depth < 1 || writer_->Finished) return Fail(QStringLiteral("Документ обмена не создан"));
  QString bad;
  if (!SafeTexts({&code, &name}, &bad)) return Fail(UnsafeMessage(QStringLiteral("Учреждение ") + code, bad));
  if (!writer_->CloseTo(1) || !writer_->Start("ORG") || !writer_->Attribute("CODE", code) ||
      !writer_->Attribute("NAME", name))
    return Fail(QStringLiteral("Ошибка записи документа обмена"));
  return true;
}

bool TXMLManager::AddReportTag(const QString& code, const QString& name, const QDate& period, const QString& fin,
                               const QString& orgType, const QString& ver, const QDate& today) {
  if (!writer_ || writer_->Depth < 2 || writer_->Finished) return Fail(QStringLiteral("В документе обмена нет учреждения"));
  QString bad;
  if (!SafeTexts({&code, &name, &fin, &orgType, &ver}, &bad))
    return Fail(UnsafeMessage(QStringLiteral("Отчет ") + code, bad));
  if (!writer_->CloseTo(2) || !writer_->Start("REPORT") || !writer_->Attribute("CODE", code) ||
      !writer_->Attribute("NAME", name) || !writer_->Attribute("PERIOD", ExchangeDateText(period)) ||
      !writer_->Attribute("FIN", fin) || !writer_->Attribute("ORGTYPE", orgType) || !writer_->Attribute("VER", ver) ||
      !writer_->Attribute("TODAY", ExchangeDateText(today)))
    return Fail(QStringLiteral("Ошибка записи документа обмена"));
  return true;
}

int TXMLManager::AddDataTag_Common(const QString& code, const QString& name, int valType, const QString& valueStr,
                                   qint64 valueInt, double valueFlt) {
  if (!writer_ || writer_->Depth != 3 || writer_->Finished) {
    Fail(QStringLiteral("В документе обмена нет отчета"));
    return -1;
  }
  // Zero numbers travel as no field at all.
  if (!((valType == 0) || (valType == 1 && valueInt != 0) || (valType == 2 && valueFlt != 0))) return 0;
  QString bad;
  if (!SafeTexts({&code, &name, &valueStr}, &bad)) {
    Fail(UnsafeMessage(QStringLiteral("Поле ") + code, bad));
    return -1;
  }
  const QString flt = ExchangeNumberText(valueFlt);
  if (flt.isEmpty()) {
    Fail(QStringLiteral("Поле %1: значение не является числом").arg(code));
    return -1;
  }
  if (!writer_->Start("DATA") || !writer_->Attribute("CODE", code) || !writer_->Attribute("NAME", name) ||
      !writer_->Attribute("VALTYPE", QString::number(valType)) || !writer_->Attribute("VALUESTR", valueStr) ||
      !writer_->Attribute("VALUEINT", ExchangeIntText(valueInt)) || !writer_->Attribute("VALUEFLT", flt) ||
      !writer_->End()) {
    Fail(QStringLiteral("Ошибка записи документа обмена"));
    return -1;
  }
  return 1;
}

bool TXMLManager::AddDataTag_MR(const QString& code, const QString& name, int valType, const TFieldMR& fieldMR) {
  if (!writer_ || writer_->Depth != 3 || writer_->Finished) return Fail(QStringLiteral("В документе обмена нет отчета"));
  QString bad;
  if (!SafeTexts({&code, &name}, &bad)) return Fail(UnsafeMessage(QStringLiteral("Поле ") + code, bad));
  // Every attribute's text first, so that a failure leaves no half element.
  QList<QPair<QByteArray, QString>> attributes;
  QList<QLatin1String> written;
  for (int a = 0; a < kFieldAttribCount; ++a) {
    const TFieldMRDesc& d = FieldMRDescTable[size_t(a)];
    if (d.FldName.isEmpty() || written.contains(d.FldName)) continue;
    const QVariant& v = fieldMR[a];
    if (!v.isValid()) continue;  // not stored for this report
    QString text;
    if (!d.Sprav.isEmpty()) {
      const qint64 id = FieldValueToInt64(v);
      if (id <= 0) continue;  // no element
      text = db_.CatalogCodeCached(QString(d.Sprav), id);
      if (text.isEmpty())
        return Fail(QStringLiteral("В справочнике %1 нет элемента с идентификатором %2 (отчет, поле %3)")
                        .arg(QString(d.Sprav))
                        .arg(id)
                        .arg(code));
    } else if (d.FldType == kKindDate) {
      text = ExchangeDateText(FieldValueToDate(v));  // an empty date travels as the zero date
    } else if (v.isNull()) {
      continue;
    } else if (d.FldType == kKindInt) {
      text = ExchangeIntText(FieldValueToInt64(v));
    } else if (d.FldType == kKindDouble) {
      text = ExchangeNumberText(FieldValueToDouble(v));
      if (text.isEmpty()) return Fail(QStringLiteral("Поле %1, графа %2: значение не является числом").arg(code, QString(d.FldName)));
    } else {
      text = FieldValueToText(v);
      if (!IsXmlSafeText(text)) return Fail(UnsafeMessage(QStringLiteral("Поле %1, графа %2").arg(code, QString(d.FldName)), text));
    }
    written << d.FldName;
    attributes.append({QByteArray(d.FldName.data(), d.FldName.size()), text});
  }
  if (!writer_->Start("DATA") || !writer_->Attribute("CODE", code) || !writer_->Attribute("NAME", name) ||
      !writer_->Attribute("VALTYPE", QString::number(valType)))
    return Fail(QStringLiteral("Ошибка записи документа обмена"));
  for (const auto& [attr, text] : attributes)
    if (!writer_->Attribute(attr.constData(), text)) return Fail(QStringLiteral("Ошибка записи документа обмена"));
  if (!writer_->End()) return Fail(QStringLiteral("Ошибка записи документа обмена"));
  return true;
}

bool TXMLManager::SaveXMLDocumentToFile(const QString& path) {
  if (!writer_ || writer_->Depth < 1) return Fail(QStringLiteral("Документ обмена не создан"));
  if (!writer_->Finished) {
    if (xmlTextWriterEndDocument(writer_->Writer) < 0 || xmlTextWriterFlush(writer_->Writer) < 0)
      return Fail(QStringLiteral("Ошибка записи документа обмена"));
    writer_->Depth = 0;
    writer_->Finished = true;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(xmlBufferContent(writer_->Buffer)), xmlBufferLength(writer_->Buffer)) !=
          xmlBufferLength(writer_->Buffer) ||
      !file.commit())
    return Fail(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
  return true;
}

// ---------------------------------------------------------------------------
// Loading

bool TXMLManager::LoadXMLDocumentFromFile(const QString& path) {
  FLoadedFile.clear();
  const QFileInfo fi(path);
  if (!fi.isFile()) return Fail(QStringLiteral("Файл не найден: ") + path);
  fDateTime = fi.lastModified();
  if (fi.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0) {
    FLoadedFile = fi.absoluteFilePath();
    return true;
  }
  const QString entry = fi.fileName().chopped(4);
  const QString target = fi.absolutePath() + QLatin1Char('/') + entry;
  if (const TResult unzipped = UnzipEntry(fi.absoluteFilePath(), entry, target, MaxDocumentBytes); !unzipped)
    return Fail(QStringLiteral("Архив %1 не принят: %2").arg(fi.fileName(), unzipped.Error));
  FLoadedFile = target;
  return true;
}
