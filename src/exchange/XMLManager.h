#pragma once
// The exchange document: writing one institution's reports of a month as XML,
// and reading such a document into the database.
//
// Writing is strictly nested (root, institution, its reports, each report's
// fields) and goes straight into a text buffer, so a document never exists as
// a tree in memory. Reading streams the file through libxml2's reader, with
// no network, no entity substitution and no DTD; a document with a DOCTYPE is
// refused. A document is stored in one transaction: everything or nothing.

#include "db/FieldRecord.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TdmDB;

// What reading one document did.
struct TXmlReadResult {
  // Stored (or, in a dry run, readable and storable). False: see Damaged,
  // Stopped, or a database failure (neither).
  bool Ok = false;
  // Refused for its own content (not an exchange document, malformed XML, a
  // DOCTYPE, an institution or period other than the file name's, an unknown
  // report or financing type, a value that is not what its attribute holds).
  bool Damaged = false;
  bool Stopped = false;  // the user stopped it; nothing was kept
  QString Error;         // why it is not Ok
  int Reports = 0;       // REPORT elements read (selected ones only)
  qint64 Values = 0;     // DATA elements read
  bool Replaced = false; // a stored report of the same institution, report,
                         // period, financing and institution type was replaced
  // Each once: codes unknown to the catalogs (stored as no element), and
  // fields of a report the database knows that are not in its template ("Поле
  // <код> отчета <код> нет в шаблоне"; stored, the field registered as the file has it).
  QStringList Warnings;
};

struct TXmlReadOptions {
  QString OrgCode;       // the institution every ORG must be (the file name's)
  QDate Period;          // the month every REPORT must be (the file name's)
  QStringList SelectedReports;  // "CODE" or "CODE;FIN" entries; empty: every report
  bool Store = true;     // false: a dry run, everything rolled back
  // Called when the whole document was read and stored, before the commit; a
  // false answer (with its reason) rolls everything back. The import puts its
  // backup in place here, so that a refused document leaves no backup behind.
  std::function<bool(QString* error)> BeforeCommit;
  double Progress = 0;   // share of the progress bar for this document
  double PredProgress = 0;  // progress position already reached
};

class TXMLManager {
 public:
  explicit TXMLManager(TdmDB& db);
  ~TXMLManager();
  TXMLManager(const TXMLManager&) = delete;
  TXMLManager& operator=(const TXMLManager&) = delete;

  QString GetLastError() const { return FLastError; }
  void ClearLastError() { FLastError.clear(); }

  // --- writing ---------------------------------------------------------------
  // Starts a new, empty document (the previous one is dropped).
  void CreateXMLDocument();
  // RDX with VER. Each Add* returns false (message in GetLastError) for a text
  // that no XML document may carry or when called out of order.
  bool AddRootTag(const QString& version);
  // ORG under the root; later reports go under it.
  bool AddOrganizationTag(const QString& code, const QString& name);
  // REPORT under the last ORG; dates as dd.MM.yyyy.
  bool AddReportTag(const QString& code, const QString& name, const QDate& period, const QString& fin,
                    const QString& orgType, const QString& ver, const QDate& today);
  // A single value under the last REPORT, unless it is a zero number (type 1
  // with 0, type 2 with 0.0) or of another type: 1 written, 0 left out, -1 error.
  int AddDataTag_Common(const QString& code, const QString& name, int valType, const QString& valueStr,
                        qint64 valueInt, double valueFlt);
  // A multi-row record under the last REPORT: its stored attributes in
  // enumeration order, a column shared by two attributes once; catalog
  // references as the element's code (none: left out); empty dates as the zero
  // date; other empty values left out. False when a catalog element is not found.
  bool AddDataTag_MR(const QString& code, const QString& name, int valType, const TFieldMR& fieldMR);
  // Writes the document into a file (replaced whole, or left as it was on failure).
  bool SaveXMLDocumentToFile(const QString& path);

  // --- reading ----------------------------------------------------------------
  // Takes the modification time of `path` as the creation date of what the
  // next import stores. An archive (".zip") must hold exactly one entry, named
  // like the archive without ".zip"; it is checked (name, link, size, CRC) and
  // unpacked next to the archive. False with the reason when the file is
  // missing or the archive is refused.
  bool LoadXMLDocumentFromFile(const QString& path);
  // The document read by the last load.
  QString LoadedFile() const { return FLoadedFile; }
  QDateTime FileDateTime() const { return fDateTime; }
  // Reads the loaded document into the database (see TXmlReadOptions and
  // TXmlReadResult). Everything happens in one transaction that is committed
  // only when the whole document was read and stored.
  TXmlReadResult ExecuteXMLDocumentToDB(const TXmlReadOptions& options);

  // The largest document an archive may unpack to.
  static constexpr qint64 kMaxDocumentBytes = qint64(256) * 1024 * 1024;
  qint64 MaxDocumentBytes = kMaxDocumentBytes;

 private:
  struct TWriter;
  bool Fail(const QString& text);

  TdmDB& db_;
  std::unique_ptr<TWriter> writer_;
  QString FLastError;
  QString FLoadedFile;
  QDateTime fDateTime;
};
