#pragma once
// The data module: the only owner of the database connection and of every SQL
// statement of the program.
//
// Contract of every operation: it never throws. On failure it returns its
// documented default and leaves the reason in GetLastError(); GetLastError() is
// not cleared by successful operations. Where a declaration says no more, the
// default follows from the result type:
//   qint64 id / count     -1 (a getter by code or name: also -1 when there is none)
//   bool                  false
//   QString               empty text (also when there is no such row)
//   double sum            0 (ErrorsRecorded() tells a failure from a real 0)
//   TDataSource*          the linked slot's data source, its data set closed;
//                         valid until that slot is browsed again (the
//                         selection dialogs' lists only)
//   bool f(..., TDataRows* rows)  false and `rows` empty; the rows are the
//                         caller's and stay as they are whatever runs next
// Add/Mod/Rem operations return the id of the row they wrote or removed.
//
// Two patterns:
//  - execute: the operation starts and commits its own transaction, unless a
//    batch is open (BeginBatch/EndBatch): then the batch holds the transaction;
//  - browse: the operation runs a query (in the execute transaction, so a batch
//    sees what it wrote) and hands out its rows as caller-owned rows
//    (TDataRows: the caller keeps them as long as it likes; a window opens them
//    in a data set of its own). Only the lists of the selection dialogs are
//    still filled into the linked data set (LinkData), whose data source stays
//    valid until that slot is browsed again.
//
// The connection, the transactions, the statement runner and the six data sets
// are private: nothing outside the data module writes SQL. Seeding code (demo,
// sample and scale data) and test fixtures have their own narrow door in
// db/DBSeeding.h, which no engine includes.

#include "db/DataSet.h"
#include "db/fb/Fb.h"
#include "db/FieldRecord.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// The database connection of the data module.
struct TIBDatabase {
  QString DatabaseName;  // as configured; made absolute when local
  fb::TConnection Connection;
  bool Connected() const { return Connection.Attached(); }
};

// --- institution requisites: the requisites window and `rdxctl rekv` ------------
// One edit field of the requisites window: the requisite it shows, the field's
// name ("edt" and the requisite's column), the caption the messages name it by,
// the longest text it takes (the column's length where no shorter one is set)
// and whether it takes digits only.
struct TRekvField {
  TRekvAttribEnum Rekv;
  QString Field;
  QString Caption;
  int MaxLength;
  bool DigitsOnly;
};
// The 18 fields, in the window's tab order.
const QList<TRekvField>& RekvFields();
// The field of a requisite, found by its column ("INN") or field name ("edtINN"),
// without regard to case; nullptr when there is none.
const TRekvField* RekvFieldByName(const QString& name);
// Why `text` cannot be stored in the field (a non-digit in a digits-only field,
// a text longer than the field takes); empty when it can. The window and the
// command check with it alike.
QString RekvFieldError(const TRekvField& field, const QString& text);

// What an institution's deletion or recoding would reach (administrator's windows
// and `rdxctl org`): institutions below it, its requisites and check outcomes
// (deleted with it), its stored reports and a user whose login is its code.
struct TOrgDependents {
  QString Code;
  qint64 Subordinates = 0, Requisites = 0, CheckRuns = 0, Headers = 0, Users = 0;
  // "реквизиты учреждения, результаты проверок (N записей)"; empty when nothing goes with it.
  QString DeletionTakes() const;
  // Subordinates, stored reports and the user a code change touches; empty when none.
  QString RecodingTouches() const;
};

// --- the administrator's catalogs ------------------------------------------
// One catalog as the catalog window and `rdxctl catalog` edit it: its table,
// caption, code length, which extras it has and how its grid looks. Every
// catalog of the menus is one row of AdminCatalogs().
struct TCatalogConfig {
  QString Table;            // table name, upper case
  QString Caption;          // after "Справочник :: "
  int CodeLength = 0;       // the longest code accepted
  int NameLength = 255;     // the longest name accepted
  bool ShortNames = false;  // has a short name (an empty one is stored as " ")
  QStringList Types;        // type names (index = CATELTYPE); empty: no types
  QString TypesName;        // caption of the type column and label
  QStringList SubTypes;     // subtype names; empty: no subtypes
  QString SubTypesName;
  QString OrderField = QStringLiteral("CatElCode");
  int RowHeight = 0;        // 0: the grid's default
  int CodeColumnWidth = 0;  // 0: the grid's default
};

// The catalogs of the menus, in menu order.
const QList<TCatalogConfig>& AdminCatalogs();
// The catalog of that table (any case); nullptr when it is none of them.
const TCatalogConfig* FindAdminCatalog(const QString& table);

// The catalog `rdxctl catalog` addresses by that table: one of
// AdminCatalogs(), or REPORTS (report kinds as types, institution kinds as
// subtypes) or REPORTSETS (names up to 100 characters); codes of both up to
// their column's 50 characters. nullptr for any other table.
const TCatalogConfig* FindCommandCatalog(const QString& table);

// Longest short name an element may have.
inline constexpr int kCatalogShortNameLength = 30;

// What is about to be stored for a catalog element.
struct TCatalogElementInput {
  QString Code;
  QString Name;
  QString NameShort;
  int Type = -1;     // index into the type names; -1 none chosen
  int SubType = -1;  // index into the subtype names
};

// Checks an element the way the catalog dialog and `rdxctl catalog add|mod`
// both do; the first fault as the text shown to the user, empty when it may
// be stored. A text longer than its field is refused, never cut. On success
// `e` holds what is to be stored: the short name " " for an empty one where
// short names are kept and empty where they are not, type and subtype -1
// where the catalog has none.
QString CheckCatalogElement(const TCatalogConfig& config, TCatalogElementInput* e);

class TdmDB {
 public:
  TdmDB();
  ~TdmDB();
  TdmDB(const TdmDB&) = delete;
  TdmDB& operator=(const TdmDB&) = delete;

  // --- connection ---------------------------------------------------------
  // The database ConnectDB opens, as configured (see NormalizeDatabaseName).
  void SetDatabaseName(const QString& name) { IBDatabaseMain.DatabaseName = name; }
  QString DatabaseName() const { return IBDatabaseMain.DatabaseName; }
  // True while the data module is attached to its database.
  bool Connected() const { return IBDatabaseMain.Connected(); }
  // A database name as the data module uses it: a local path made absolute, a
  // server's name ("host:/path", "host/port:/path") unchanged.
  static QString NormalizeDatabaseName(const QString& name);
  static bool IsRemoteDatabaseName(const QString& name);
  // The server part (empty for a local database) and the path of a name.
  static void SplitDatabaseName(const QString& database, QString* server, QString* path);
  // Opens DatabaseName() with the parameters of ConnectParams(); false with the message.
  bool ConnectDB();
  // Closes the data sets, then the connection.
  bool DisconnectDB();
  // User, password and character set of the connection: the per-user settings
  // "DBUser" and "DBPassword", else the environment's ISC_USER and ISC_PASSWORD,
  // else the server's administrator with its factory password. The embedded
  // engine ignores the password.
  fb::TConnectParams ConnectParams() const;
  // Forced writes for the next creation or connection (fb::TConnectParams):
  // -1 leaves the database's setting alone.
  int ForcedWrites = -1;
  QString GetLastError() const { return FLastError; }
  // Records a message (an operation's named failure result, or an engine's
  // clearing of the last one before a run).
  void SetLastError(const QString& text) { FLastError = text; }
  // How many errors RecordError has recorded so far: an operation whose default
  // result is also a valid answer (a sum of 0) failed when the count moved.
  qint64 ErrorsRecorded() const { return FErrorsRecorded; }

  // --- the linked slot of the selection dialogs' browses, search ------------
  // The selection dialogs still work on a data source of the data module: the
  // browses that hand one out fill the slot linked here ("Main", "Alter1" ...
  // "Alter5"; an unknown name links "Main"). Everything else takes its rows as
  // caller-owned rows (TDataRows) and keeps its own data set.
  void LinkData(const QString& dataComponentName);
  void UnlinkData() { FLastDataLinked.clear(); }
  // Case-insensitive search for `text` inside `field` of `dataSet` (any data
  // set, the caller's own too), continuing after the last match kept in
  // `bookmark`; see the .cpp for the order. Moves the cursor to the match.
  static bool FindNext(TBookmark& bookmark, TIBDataSet* dataSet, const QString& field, const QString& text);
  // Runs a query; the text of its column "RES" in the first row (empty when none or on failure).
  QString GetPointedValue(const QString& queryText);

  // --- system parameters and versions -------------------------------------
  // Returns the stored value (empty when absent); stores `paramValue` when it is not empty.
  QString SetSysParam(const QString& paramName, const QString& paramValue = QString());
  // Stores a new structure version when given one; returns the database's
  // version, "00000" when the call fails.
  QString SetDBVersion(const QString& newVer = QString());
  // True when the connection is the embedded engine's; false for a server (and on failure).
  bool IsFBEmbedded();
  // Attachments of the database that are running a statement (1 on failure).
  int ConnectionsCount();

  // --- users (stored passwords are compared in their stored form) ---------
  // Every user: ID, USERNAME, USERPASSWORD, MODE, MODESTR (the mode in words).
  bool Users_GetAll(TDataRows* rows);
  // The user's mode, or -1 ("Неверное имя пользователя или пароль!"). Its
  // transaction is committed even on an error.
  int Users_CheckPassword(const QString& userName, const QString& userPassword);
  // A change of the users table through the program renews the table's image
  // kept with the database (see Check_UsersMD5) in the same transaction: both
  // are made or neither. When the table no longer matches its image (changed
  // behind the program's back), nothing is changed: -1 with "Обнаружена
  // модификация таблицы пользователей. ...". The new user's id, or -1 ("Пользователь
  // с заданным именем уже существует!").
  qint64 Users_Add(const QString& userName, const QString& userPassword, int mode);
  // The id; -1 ("Невозможно удалить пользователя!") for the default user or a user that is not there.
  qint64 Users_Rem(qint64 id);
  // The id; -1 for a name that another user has, -2 for a new name of the
  // default user. With `keepPassword` the stored password stays and
  // `userPassword` is not used.
  qint64 Users_Mod(qint64 id, const QString& userName, const QString& userPassword, int mode, bool keepPassword = false);
  QString Users_GetNameById(qint64 id);
  QString Users_GetIdByName(const QString& userName);  // decimal text, empty on failure
  int Users_GetModeById(qint64 id);
  // True when the users table is as the program left it. The reference is the
  // image kept with the database (a keyed digest in SYSPARAMS "USERSIMAGE",
  // renewed by Users_Add, Users_Mod and Users_Rem), so every workstation of a
  // shared database agrees and a change made with plain SQL is found. A database
  // without an image is compared with the reference file `fileName` (the
  // update folder's TBL_USERS.SQL: its first line, scrambled); when they match,
  // the image is stored. False for any difference, a missing or unreadable file
  // (with a message), or a database error. The file is remembered: a change
  // through the program on a database whose image is gone must match it first.
  bool Check_UsersMD5(const QString& fileName);

  // --- generic catalogs (catalog name = table name; a name that is not a plain
  //     identifier fails with "Недопустимое имя справочника: ..."). Browses
  //     take a `where` the program itself writes, never text from outside ------
  bool Catalog_GetAll(const QString& catalogName, const QString& orderFieldName,
                      const QString& where, TDataRows* rows);
  bool Catalog_GetAllWithTypesParsing(const QString& catalogName, const QStringList& typeNames,
                                      const QStringList& subTypeNames, const QString& orderFieldName, TDataRows* rows);
  // Optional parts are passed when present: a non-empty short name, a type or
  // subtype >= 0, a year >= 0.
  qint64 Catalog_Add(const QString& catalogName, const QString& code, const QString& name,
                     const QString& nameShort = QString(), int type = -1, int subType = -1, int year = -1);
  qint64 Catalog_Mod(const QString& catalogName, qint64 id, const QString& code, const QString& name,
                     const QString& nameShort = QString(), int type = -1, int subType = -1);
  qint64 Catalog_Rem(const QString& catalogName, qint64 id);
  // Every element of a catalog as ID, CATELCODE, by code (caller-owned). False
  // (and `rows` empty) for a catalog name that is not a plain identifier or a
  // failing query, with the message.
  bool Catalog_GetCodes(const QString& catalogName, TDataRows* rows);
  QString Catalog_GetNameById(const QString& catalogName, qint64 id);
  QString Catalog_GetCodeById(const QString& catalogName, qint64 id);
  QString Catalog_GetNameByCode(const QString& catalogName, const QString& code);
  QString Catalog_GetNameShortByCode(const QString& catalogName, const QString& code);
  qint64 Catalog_GetIdByCode(const QString& catalogName, const QString& code);
  int Catalog_GetTypeByCode(const QString& catalogName, const QString& code);
  qint64 Catalog_GetIdByName(const QString& catalogName, const QString& name);
  QString Catalog_GetKBKById(const QString& catalogName, qint64 kbkId, qint64 kosguId);
  qint64 Catalog_GetIdByCodeLike(const QString& catalogName, const QString& code);
  // The column's value; an invalid QVariant when there is no row, or for NULL
  // unless `notConvertNulls` (then a null QVariant of the column's type).
  QVariant Catalog_GetFieldById(const QString& catalogName, qint64 id, const QString& fldName,
                                bool notConvertNulls = false);
  qint64 Catalog_GetIdByCodeAndYear(const QString& catalogName, const QString& code, int year);
  qint64 CReason_GetIdByCodeAndYear(qint64 reportId, const QString& code, int year);
  qint64 Account_GetIdByCodeAndYear(const QString& code, int year);
  // The rows of a catalog window: every element of the catalog by its sort
  // column, with CATELTYPESTR / CATELSUBTYPESTR where it has types.
  bool Catalog_GetWindowRows(const TCatalogConfig& config, TDataRows* rows);
  bool Fin_GetAll(const QString& where, bool all, TDataRows* rows);
  bool Kosgu_GetAll(const QString& where, bool all, TDataRows* rows);
  bool Kosgu_GetIzm(const QString& where, bool all, TDataRows* rows);
  bool Account_GetAll(const QString& where, bool all, TDataRows* rows);
  qint64 Kbk_GetIdByCodeLike(const QString& code);
  QString Kbk_GetCodeForAccById(qint64 id);
  // The same for the reports of `year` (an engine's own period rather than the session's).
  QString Kbk_GetCodeForAccById(qint64 id, int year);
  QString GetFinById(qint64 finId);
  QString GetAccWithFinById(qint64 accId, qint64 finId, bool zFinFirst);

  // --- institutions, combinations, recoding (defaults by result type) --------
  // Every institution meeting `where` (with `all`, the row "Все учреждения" too):
  // ID, ORGCODE, ORGNAME, ORGFULLNAME, ORGINN, ORGTYPE, ORGSCH, ORGEMAIL, ORGTYPESTR, by code.
  bool Organizations_GetAll(const QString& where, bool all, TDataRows* rows);
  // The same into the linked slot, for the selection dialog (its `where` holds "/*FILTER*/").
  TDataSource* Organizations_GetAll(const QString& where = QStringLiteral("1=1"), bool all = false);
  qint64 Organizations_Add(const QString& orgCode, const QString& orgName, const QString& orgFullName,
                           const QString& orgInn, int orgType, const QString& orgSch, const QString& orgEMail);
  qint64 Organizations_Rem(qint64 id);
  qint64 Organizations_Mod(qint64 id, const QString& orgCode, const QString& orgName, const QString& orgFullName,
                           const QString& orgInn, int orgType, const QString& orgSch, const QString& orgEMail);
  QString Organizations_GetNameById(qint64 id);
  QString Organizations_GetCodeById(qint64 id);
  QString Organizations_GetInnById(qint64 id);
  QString Organizations_GetNameByCode(const QString& orgCode);
  qint64 Organizations_GetIdByCode(const QString& orgCode);
  // Why a new institution may not take `orgCode`: not 16 digits, its groups of
  // four not used from left to right (an empty group "0000" before a used one,
  // or an empty first group), no institution above it (its code with the last
  // used group set to "0000"; a code of one used group has none), or the code
  // is taken. Empty when the code is acceptable.
  QString Organizations_CheckNewCode(const QString& orgCode);
  // A condition on ORGCODE selecting the direct subordinates of a code (and the
  // code itself with `selfInclude`).
  static QString Organizations_WhereLevel(const QString& parentOrgCode, bool selfInclude);
  qint64 Organizations_GetIdByInn(const QString& orgInn, const QString& parentOrgCode = QString());
  // --- administrator's institutions and combinations (DBManagerAdminOrgs.cpp) --
  // Why institution `selfId` (-1 for a new one) may not take `orgCode`: the
  // rules of Organizations_CheckNewCode, the code being taken by another one.
  // Shared by the institution dialog and `rdxctl org add|mod`.
  QString Organizations_CheckCode(const QString& orgCode, qint64 selfId);
  // Why `orgInn` is no institution's INN: it is empty or 10 digits.
  static QString Organizations_CheckInn(const QString& orgInn);
  // What deleting or recoding institution `id` reaches; false with the message.
  bool Organizations_GetDependents(qint64 id, TOrgDependents* out);
  // Every combination: ID, SCH_DK1, SCH_DK2, SCH_DK3, COMBNAME, DK, by the three accounts.
  bool Combinations_GetAll(TDataRows* rows);
  // Why a combination may not be stored, checked in the dialog's order: an
  // empty field, a text longer than its column (never cut), a debit/credit
  // flag that is no number. Empty when it may; `*field` is the index of the
  // field at fault (0 SCH_DK1, 1 SCH_DK2, 2 SCH_DK3, 3 COMBNAME, 4 DK) and
  // `*dk` the flag read. Shared by the dialog and `rdxctl combination`.
  static QString Combinations_Check(const QString& dk1, const QString& dk2, const QString& dk3,
                                    const QString& combName, const QString& dkText, int* dk, int* field);
  qint64 Combinations_Add(const QString& dk1, const QString& dk2, const QString& dk3, const QString& combName, int dk);
  qint64 Combinations_Rem(qint64 id);
  qint64 Combinations_Mod(qint64 id, const QString& dk1, const QString& dk2, const QString& dk3,
                          const QString& combName, int dk);
  qint64 Combinations_GetIdByCode(const QString& dk1, const QString& dk2, const QString& dk3);
  QString Combinations_GetCodeById(qint64 id);
  QString Combinations_GetNameById(qint64 id);
  // The current code of a report received under its former code; the code itself when none.
  QString Recoding_GetCode(const QString& catelCode);

  // --- reports, sets, versions (defaults by result type; Reports_Include and
  //     Reports_Exclude give the procedure's result; -1 on failure, for a
  //     report already in the set ("Отчет уже включен в данный набор!") and for
  //     one that cannot leave it ("Невозможно исключить отчет!")) --------------
  bool Reports_GetFromSet(qint64 reportSetId, int orgType, bool forSvod, TDataRows* rows);
  bool Reports_GetFromSetByPeriod(qint64 reportSetId, const QDate& period, int orgType, bool forSvod, TDataRows* rows);
  bool Reports_GetVersionsByReportId(qint64 reportId, TDataRows* rows);
  QString Reports_GetVersionByReportIdAndPeriod(qint64 reportId, const QDate& period);
  bool Reports_VersionsEqual(qint64 reportId, const QString& verFrom, const QString& verTo);
  qint64 ReportVersions_Add(qint64 reportId, const QDate& dateFrom, const QDate& dateTo, const QString& ver);
  qint64 ReportVersions_Mod(qint64 id, const QDate& dateFrom, const QDate& dateTo, const QString& ver);
  qint64 ReportVersions_Rem(qint64 id);
  QString ReportVersions_GetVerByIdAndPeriod(qint64 reportId, const QDate& period);
  int Reports_Include(qint64 reportId, qint64 reportSetId);
  int Reports_Exclude(qint64 reportId, qint64 reportSetId);
  bool ReportSets_GetAll(TDataRows* rows);
  QString ReportSets_GetNameById(qint64 id);

  // --- report configuration (the administrator's window and its commands) ---
  // What a deletion would take with it. -1 in every count on failure.
  struct TReportSetDependents {
    qint64 Reports = -1;    // memberships (reports in the set)
    qint64 CheckRuns = -1;  // stored check outcomes of the set
  };
  struct TReportDependents {
    qint64 Versions = -1;  // versions of the report
    qint64 Sets = -1;      // sets the report belongs to
    qint64 Headers = -1;   // stored reports of that form (they keep it from being deleted)
  };
  bool ReportSets_GetDependents(qint64 reportSetId, TReportSetDependents* out);
  bool Reports_GetDependents(qint64 reportId, TReportDependents* out);
  // Stored reports of the version's report whose period lies in the version's
  // stored dates and outside [newFrom, newTo]: those a change of the version to
  // these dates leaves without a template. Invalid dates (a deletion) count
  // every stored report of the version's dates. -1 on failure.
  qint64 ReportVersions_CountUncovered(qint64 versionId, const QDate& newFrom, const QDate& newTo);
  // Every report with its code, name and kinds (ID, CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE), by code.
  bool ReportConfig_GetReports(TDataRows* rows);
  // Sets whose code is `text`, or, when none has it, whose name is exactly `text`.
  bool ReportSets_FindByCodeOrName(const QString& text, TDataRows* rows);
  // The one set that `text` names (its code, or when no set has that code its
  // exact name); -1 with the reason when none or several match.
  qint64 ReportSets_IdByCodeOrName(const QString& text);
  // Checks shared by the report configuration window and its commands: the
  // message that refuses the value, empty when it is acceptable. A report code
  // is 1 to kReportCodeLength characters without line breaks or other control
  // characters (the whole text is checked: nothing is cut); a version needs a
  // code of 1 to 3 characters and a start no later than its end.
  static constexpr int kReportCodeLength = 50;  // REPORTS.CATELCODE
  static constexpr int kReportVersionLength = 3;  // REPORTVERSIONS.VER
  static QString ReportConfig_CheckCode(const QString& code);
  static QString ReportConfig_CheckVersion(const QDate& dateFrom, const QDate& dateTo, const QString& ver);
  // The template file of the report valid for the period (relative to the templates folder).
  QString Template_GetFileName(qint64 reportId, const QDate& period);

  // --- field definitions -------------------------------------------------------
  qint64 FormMeta_Syn(qint64 reportId, const QString& metaCode, const QString& metaName, int valType);
  // The codes of the report's field definitions (FORMMETA), in no particular
  // order; empty (with the message) on failure. In DBManagerChecks.cpp.
  QStringList FormMeta_GetCodes(qint64 reportId);
  // 1 and the outputs on success; -1 (outputs empty and 0) on failure.
  int FormMeta_GetById(qint64 metaId, QString* metaCode, QString* metaName, int* valType);
  // A report's field definitions by code, as FORMMETA holds them (nothing is
  // registered or changed). False (and an empty table) on failure.
  struct TFormMetaDef {
    qint64 Id = 0;
    QString Name;
    int ValType = 0;
  };
  bool FormMeta_GetByReport(qint64 reportId, QHash<QString, TFormMetaDef>* definitions);

  // --- report headers (dates: an invalid QDateTime is "not set") ------------
  qint64 FormHeaders_Syn(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType);
  qint64 FormHeaders_Get(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType);
  bool FormHeaders_Exist(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType);
  // The header of an earlier period: type 1 the earliest of the same year
  // before `period`, 2 the latest of the previous year, others `period` itself.
  // `rPeriod` gets its period (the end of that month for types 1 and 2).
  qint64 FormHeaders_GetWithPeriodType(qint64 organizationId, qint64 reportId, const QDate& period, int periodType,
                                       qint64 finId, int orgType, QDateTime* rPeriod);
  // Moves a header to another key; the moved report is no longer a consolidation (ISSVOD 0).
  bool FormHeaders_Upd(qint64 headId, qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                       int orgType);
  qint64 FormHeaders_Rem(qint64 id);
  qint64 FormHeaders_RemByOrgIdAndPeriod(qint64 organizationId, const QDate& period);
  bool FormHeaders_RemByOrgRepPeriod(qint64 organizationId, qint64 reportId, const QDate& period);
  // Sets the dates that are valid and keeps the others. Every writer of a
  // report's values calls it, so it also clears the consolidation mark
  // (ISSVOD 0): a consolidation save marks its header again afterwards with
  // FormHeaders_SetConsolidated. The id; -1 when the header is not there.
  qint64 FormHeaders_SetDates(qint64 id, const QDateTime& dateCreate, const QDateTime& dateLoad,
                              const QDateTime& dateAccept);
  // Marks a header as the institution's consolidation of its subordinates'
  // reports (ISSVOD 1). False when the header is not there or on failure.
  bool FormHeaders_SetConsolidated(qint64 id);
  // 1 for a header marked as a consolidation, 0 for any other, -1 when it is not there or on failure.
  int FormHeaders_IsConsolidated(qint64 id);
  // Records the listing time (kept in UTC) of the exchange file a header was
  // imported from; an invalid time clears it. False when the header is not there.
  bool FormHeaders_SetDateList(qint64 id, const QDateTime& listed);
  qint64 FormHeaders_ReverseAccept(qint64 id, const QDateTime& dateAccept);
  bool FormHeaders_SetDateAccept(qint64 organizationId, const QDate& period, const QDateTime& setDate);
  bool FormHeaders_SetDateCreate(qint64 organizationId, const QDate& period, const QDateTime& setDate);
  QDateTime FormHeaders_GetDateAccept(qint64 organizationId, const QDate& period);
  QDateTime FormHeaders_GetDateCreateByOrgIdAndPeriod(qint64 organizationId, const QDate& period);
  QString FormHeaders_OrgTypes(qint64 organizationId, const QDate& period);
  bool FormHeaders_GetFinOrgType(qint64 organizationId, qint64 reportId, const QDate& period, TDataRows* rows);
  bool FormHeaders_GetByPeriod(const QDate& period, TDataRows* rows);
  bool FormHeaders_GetAll(const QString& where, TDataRows* rows);
  bool FormHeaders_GetByOrg(qint64 organizationId, const QList<qint64>& reportIds, const QString& where, TDataRows* rows);

  // --- report management (DBManagerAdminHeaders.cpp) -----------------------
  // One condition of the report management list: a filter column ("period",
  // "orgname", "report" or "fin"), its operator and the value it compares with
  // (a QDate for the period, text otherwise). The value is always bound.
  struct THeaderCondition {
    QString Column;
    QString Operator;  // "<>", ">=", "<=", "=", ">", "<" or "LIKE"
    QVariant Value;
  };
  // The columns a filter may name, in the list's column order.
  static const QStringList& FormHeaders_FilterColumns();
  // Reads one filter cell as the user typed it: the operator is the first of
  // "<>", ">=", "<=", "=", ">", "<" found anywhere in the text, and every
  // occurrence of it is removed; without one, "LIKE" when the text holds "%",
  // else "=". The rest, trimmed, is the value; a period is dd.mm.yyyy or
  // mm.yyyy (the first of the month). False with a Russian message for an
  // unknown column, an unreadable period, a pattern on the period or a text
  // longer than 255 characters. The window and `rdxctl headers list` share it.
  static bool FormHeaders_ParseFilter(const QString& column, const QString& text, THeaderCondition* out,
                                      QString* error);
  // The report management list: the columns of FormHeaders_GetAll for the
  // headers that meet every condition; with `subtreeRootCode` not empty only
  // the headers of that institution and those below it (an invalid code: none).
  bool FormHeaders_List(const QList<THeaderCondition>& conditions, const QString& subtreeRootCode, TDataRows* rows);
  // The same list when it has at most `limit` rows (one statement, as cheap as
  // the plain query on a narrowed list): *whole true and the rows; when it has
  // more, *whole false and no rows. False only when it cannot be read.
  bool FormHeaders_ListUpTo(const QList<THeaderCondition>& conditions, const QString& subtreeRootCode, int limit,
                            TDataRows* rows, bool* whole);
  // The same list read in parts, for a window that shows its first rows at
  // once: the header ids of the list in its order (sorted by the engine, only
  // the keys travel), then the rows of up to kHeaderListBatch of those ids, in
  // the order given (a header deleted meanwhile is left out).
  static constexpr int kHeaderListBatch = 250;
  bool FormHeaders_ListKeys(const QList<THeaderCondition>& conditions, const QString& subtreeRootCode,
                            QList<qint64>* ids);
  bool FormHeaders_ListRows(const QList<qint64>& ids, TDataRows* rows);

  // --- report acceptance (DBManagerAccept.cpp) -------------------------------
  // Whether institution code `orgCode` lies in the subtree of `rootCode`: the
  // code itself or any institution below it in the code hierarchy. False when
  // either is no institution code (16 digits, not all zero).
  static bool Organizations_InSubtree(const QString& orgCode, const QString& rootCode);
  // The acceptance list of `period`, browse pattern: one row per institution
  // with headers of the period (the columns of FormHeaders_GetByPeriod, SENT 1),
  // then every direct subordinate of `parentOrgCode` without headers (SENT 0,
  // HEADID and the dates null); CHECKERRORS and CHECKWARNINGS of the latest
  // check run of the period (null without one); STATE 0 not sent, 1 sent,
  // 2 checked with errors or warnings, 3 accepted. Sent rows first, each part by
  // ORGCODE. The sent rows are those of the subtree of `parentOrgCode`
  // (Organizations_InSubtree), or of every institution with `allInstitutions`
  // (the administrator).
  bool FormHeaders_GetAcceptList(const QDate& period, const QString& parentOrgCode, bool allInstitutions,
                         TDataRows* rows);

  // --- the start page (DBManagerStart.cpp) ------------------------------------
  // What an institution stored of each report for `period`: one row per report
  // with headers of the period, ID_REPORT, SHEETS (how many headers: financing
  // and institution types), DATECHANGED (the latest save or import of any of
  // them) and DATEACCEPT (the latest acceptance, null when none is accepted).
  // Reports without headers have no row. False (no rows) on failure.
  bool FormHeaders_GetStartStates(qint64 organizationId, const QDate& period, TDataRows* rows);

  // --- scratch tables of template cells and lines ----------------------------
  bool TempFormMetaStrs_Clear();
  bool TempFormMeta_Exist(qint64 reportId);
  // Enters the field of template cell (numStr, numCol) into TEMPFORMMETA under
  // its definition's id (FORMMETA.ID, which TableData_GetAll joins the values
  // on) and returns that id. With `full` the field is registered as FormMeta_Syn
  // does; without, a field the report does not store yet is left out and the
  // result is 0. -1 when the report is not there ("Ошибка синхронизации метаданных!").
  qint64 TempFormMeta_Syn(qint64 reportId, const QString& metaCode, const QString& metaName, int valType, int numStr,
                          int numCol, bool full);
  bool TempFormStrs_Syn(qint64 reportId, int numStr, const QString& codeStr, const QString& nameStr,
                        const QString& codeStrDop);

  // --- the export-settings scripts (DBManagerScripts.cpp) ---------------------
  // The row directory of a report as BuildTemplateLineTable left it: NUM_STR,
  // CODE_STR, CODE_STR_DOP, NAME_STR by line number.
  bool TempFormStrs_GetAll(qint64 reportId, TDataRows* rows);

  // --- single-value report values --------------------------------------------
  // Both store the value (insert or replace) and return the field definition's
  // id; -1 on failure. A text longer than kValueStrMaxLength characters is
  // refused whole, with a message naming the field; nothing is cut.
  qint64 FormData_Syn(qint64 formHeaderId, qint64 formMetaId, const QString& valueStr, int valueInt, double valueFlt);
  // Registers the field definition (created when missing, name and type
  // updated) and stores the value. Inside a batch the report's definitions are
  // read once and reused ("Ошибка синхронизации метаданных!" when the report is
  // not there).
  qint64 FormMetaData_Syn(qint64 reportId, qint64 formHeaderId, const QString& metaCode, const QString& metaName,
                          int valType, const QString& valueStr, int valueInt, double valueFlt);
  qint64 FormData_RemAll(qint64 formHeaderId);
  // Removes the single values of a header that the current transaction has not
  // written: after a report was stored over the old one value by value, what
  // the new one no longer holds. 0, or -1 on failure.
  qint64 FormData_RemNotWritten(qint64 formHeaderId);
  bool FormData_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType, TDataRows* rows);
  bool FormData_GetAll(qint64 headId, TDataRows* rows);
  // The number stored for a field (integer or float by its type); 0 for text, no row or failure.
  double FormData_GetFieldValueByCode(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                                      int orgType, const QString& metaCode);
  double FormData_GetFieldValueByCodeExt(qint64 headId, qint64 reportId, const QString& metaCode);

  // --- multi-row values without the field model --------------------------------
  qint64 FormDataMR_Rem(qint64 formHeaderId, int numStr);
  qint64 FormDataMR_RemAll(qint64 formHeaderId);
  // Rounds the amounts (SUM1..SUM14) of a header's records as RoundAmount
  // (util/Amount.h) does, where that changes them: a conversion that merged
  // records by adding their amounts keeps the precision of the exchange format.
  // The number of records changed; -1 on failure.
  qint64 FormDataMR_RoundSums(qint64 formHeaderId);
  // Sums of amount column `sumNum` (1..14) over a header's records matching an
  // account, line code, KOSGU, expense type or group; 0 on failure.
  double FormDataMR_GetSumByAcc(qint64 formHeaderId, const QString& accStr, int sumNum);
  double FormDataMR_GetSumByStr(qint64 formHeaderId, const QString& codeStr, int sumNum);
  double FormDataMR_GetSumByKosgu(qint64 formHeaderId, const QString& kosguStr, int sumNum);
  double FormDataMR_GetSumByKvr(qint64 formHeaderId, const QString& kvrStr, int sumNum);
  double FormDataMR_GetSumByGrp(qint64 formHeaderId, const QString& numGrpStr, int sumNum);

  // --- aggregation over subordinate institutions (mask: a subtree pattern;
  //     empty mask: the institution's own values; orgType and finId 0: any) ----
  bool TotalData_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType,
                        const QString& mask, TDataRows* rows);
  bool TotalData_GetByMetaCode(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                               int orgType, const QString& mask, const QString& metaCode, int valType,
                               bool sortByLic, TDataRows* rows);
  // Template columns n: n <= 0 the integer values of column |n|, n > 0 the float values of column n.
  bool TableData_GetAll(const QString& mask, const QList<int>& columns, const QDate& period, qint64 reportId,
                        qint64 organizationId, TDataRows* rows);
  bool TotalDataTable_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                             int orgType, const QString& mask, const QList<int>& columns, TDataRows* rows);

  // --- multi-row records (attribute lists choose the stored columns; FLD_FIN is
  //     the header's ID_FIN and never a column of its own; a text longer than its
  //     attribute's MaxLength is refused whole, with a message naming the column) --
  // Registers the definition of the records and inserts one record. -1 on failure.
  qint64 FormMetaDataMR_Syn(qint64 reportId, qint64 formHeaderId, const QString& metaCode, const QString& metaName,
                            int valType, const TFieldMR& fieldMR, const TFieldAttribEnumArray& selectCols);
  // Merges a record into a stored report: a record with the same key over
  // `groupByCols` gets the record's summed amounts added, otherwise the record is
  // inserted. -1 on failure.
  qint64 FormDataMR_Syn(qint64 formHeaderId, qint64 metaId, const TFieldMR& fieldMR,
                        const TFieldAttribEnumArray& selectCols, const TFieldAttribEnumArray& groupByCols);
  qint64 FormMetaDataMR_SynExt(qint64 reportId, qint64 formHeaderId, const QString& metaCode, const QString& metaName,
                               int valType, const TFieldMR& fieldMR, const TFieldAttribEnumArray& selectCols,
                               const TFieldAttribEnumArray& groupByCols);
  bool FormDataMR_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType,
                         const TFieldAttribEnumArray& selectCols, TDataRows* rows);
  bool FormDataMR_GetAll(qint64 headId, const TFieldAttribEnumArray& selectCols, TDataRows* rows);
  // The records of a report as the field model loads them: only the stored
  // columns of `selectCols`, in line order (NUM_STR), without the field
  // definitions, for the header with that key or that id. No rows when there
  // is no such header.
  bool FormDataMR_GetRecords(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                             int orgType, const TFieldAttribEnumArray& selectCols, TDataRows* rows);
  bool FormDataMR_GetRecords(qint64 headId, const TFieldAttribEnumArray& selectCols, TDataRows* rows);
  // Records of header `headId` meeting a condition the check engine's condition
  // parser made (checks/CheckCondition.h): `where` is SQL over the records (D)
  // and, joined under their member names, the catalog elements the attributes
  // of `catalogJoins` refer to (FLD_KBK.CATELCODE); every literal in it is one of
  // the bound `params`. Never pass text from outside as `where`. 0 on failure.
  int FormDataMR_GetCountByCond(qint64 headId, const TFieldAttribEnumArray& catalogJoins, const QString& where,
                                const fb::TParams& params);
  bool TotalDataMR_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType,
                          const QString& mask, const TFieldAttribEnumArray& selectCols,
                          const TFieldAttribEnumArray& groupByCols, TDataRows* rows);
  bool TableDataMR_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, const QString& mask,
                          const TFieldAttribEnumArray& selectCols, const TFieldAttribEnumArray& groupByCols, TDataRows* rows);
  // The rows of a data set as the field model loads them.
  static TDataRows RowsOf(const TIBDataSet& dataSet);

  // --- consolidation over a subtree (DBManagerTotals.cpp) ----------------------
  // The subtree of a consolidating institution is every institution whose code
  // starts with `codePrefix` (its used code segments), the institution itself
  // excluded. `excluded` lists header ids left out of the sums (see
  // report/TotalData.h for which ones); they are written into the text as
  // integers, in chunks, as are the header ids of the *_ByHeader operations. Every operation fills `rows` and returns
  // true, or returns false with GetLastError() and `rows` empty.
  //
  // 1 when FORMHEADERS has the consolidation mark ISSVOD (structure version 2),
  // 0 when the database is older, -1 on failure.
  int FormHeaders_HasMark();
  // The stored headers of the report and period in the subtree: ID, ORGCODE,
  // ORGNAME, ORGSCH, ID_FIN, ORGTYPE, ISSVOD, DATELOAD, DATEACCEPT. Without `withMark`
  // (an older database) ISSVOD is 0 in every row.
  bool TotalHeaders_Get(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                        TDataRows* rows, bool withMark = true);
  // The institution's own headers of the report and period: ID, ID_FIN,
  // ORGTYPE, ISSVOD, DATELOAD, DATEACCEPT (ISSVOD 0 without `withMark`).
  bool TotalOwnHeaders_Get(qint64 organizationId, qint64 reportId, const QDate& period, TDataRows* rows,
                           bool withMark = true);
  // How many institutions other than `organizationId` have a code starting with
  // `codePrefix` (0 for an empty prefix); -1 on failure.
  int Organizations_CountBelow(const QString& codePrefix, qint64 organizationId);
  // The single values of these headers: ID_FORMHEADER, METACODE, VALTYPE,
  // VALUEINT, VALUEFLT, one row per stored value.
  bool TotalData_ByHeader(const QList<qint64>& headerIds, TDataRows* rows);
  // The records of these headers per header and key: ID_FORMHEADER, the
  // columns of the grouping attributes (ID_FIN for FLD_FIN), then every summed
  // attribute of selectCols that is not a grouping one, summed.
  bool TotalDataMR_ByHeader(const QList<qint64>& headerIds, const TFieldAttribEnumArray& selectCols,
                            const TFieldAttribEnumArray& groupByCols, TDataRows* rows);
  // Single values summed per financing type and institution type: ID_FIN,
  // ORGTYPE, VALUESTR ('0'), VALUEINT, VALUEFLT, METACODE, METANAME, VALTYPE,
  // ID_FORMMETA (the least).
  bool TotalData_GetGrouped(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                            const QList<qint64>& excluded, TDataRows* rows);
  // Multi-row records aggregated per financing type, institution type and the
  // grouping attributes: GRP_FIN, GRP_ORGTYPE, ID_FORMMETA, then one column per
  // attribute of selectCols (ID_FIN for FLD_FIN) as TotalDataMR_GetAll gives them.
  bool TotalDataMR_GetGrouped(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                              const QList<qint64>& excluded, const TFieldAttribEnumArray& selectCols,
                              const TFieldAttribEnumArray& groupByCols, TDataRows* rows);
  // Which stored reports make up one single-value field (finId, orgType 0: any):
  // ID_FIN, ORGTYPE, ORGCODE, ORGSCH, ORGNAME, VALUE1, ORGTYPESTR,
  // ID_FORMHEADER, one row per header with a non-empty, non-zero value, by code
  // (or personal account). With `onlyListed` the headers of `excluded` are the
  // only ones read (the reports a consolidation leaves out).
  bool TotalData_Breakdown(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                           const QList<qint64>& excluded, qint64 finId, int orgType, const QString& metaCode,
                           int valType, bool sortByLic, TDataRows* rows, bool onlyListed = false);
  // The same for one cell of a consolidated multi-row record (its key over
  // groupByCols): the record column of the cell's attribute (an account cell
  // reads the debit account), or the cell's formula when it is arithmetic over
  // record columns; a catalog text cell compares the consolidated element's code.
  bool TotalDataMR_Breakdown(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                             const QList<qint64>& excluded, qint64 finId, int orgType,
                             const TFieldAttribEnumArray& groupByCols, TFieldAttribEnum fieldAttrib,
                             const QString& fieldCode, TValTypeEnum fieldValType, const TFieldMR& fieldMR,
                             bool sortByLic, TDataRows* rows, bool onlyListed = false);
  // The plan the server chooses for a query (for benchmarks and diagnostics);
  // empty with GetLastError() when it cannot be prepared.
  QString QueryPlan(const QString& sql);
  // True for arithmetic over record columns only (column names, numbers,
  // + - * / and parentheses): the only template formula text that may become
  // part of a query.
  static bool IsRecordColumnArithmetic(const QString& expression);
  // The texts of the grouped queries above, for QueryPlan.
  static QString TotalHeaders_Sql(bool withMark = true);
  static QString TotalData_GroupedSql(const QList<qint64>& excluded);
  static QString TotalDataMR_GroupedSql(const QList<qint64>& excluded, const TFieldAttribEnumArray& selectCols,
                                        const TFieldAttribEnumArray& groupByCols);

  // --- requisites ----------------------------------------------------------------
  // The institution's current requisites (empty values when it has none stored).
  bool OrgRekv_GetRekv(qint64 organizationId, TRekvArray& rekv);
  bool OrgRekv_Syn(qint64 organizationId, const TRekvArray& rekv);
  // A header's requisites; REKV_DATEC is its creation date in words.
  bool FormHeaders_GetRekv(qint64 id, TRekvArray& rekv);
  bool FormHeaders_SetRekv(qint64 id, const TRekvArray& rekv);
  bool FormHeaders_SetRekv(qint64 organizationId, const QDate& period, const TRekvArray& rekv);

  // --- institution requisites: the requisites window and `rdxctl rekv` ------------
  // Writes the requisites into every header of the institution for the period
  // that is not accepted yet; an accepted header keeps the requisites it was
  // accepted with. *updated and *kept (when given) get how many headers were
  // rewritten and how many were left as they were (0 on failure).
  bool FormHeaders_SetRekvUnaccepted(qint64 organizationId, const QDate& period, const TRekvArray& rekv,
                                     qint64* updated, qint64* kept);

  // The element code of a catalog id, kept in memory until a catalog changes
  // (the field model asks for it for every record it keys).
  QString CatalogCodeCached(const QString& catalogName, qint64 id);

  // --- checks and import bookkeeping --------------------------------------------
  qint64 CheckSets_GetIdByReportSetAndPeriod(qint64 reportSetId, const QDate& period);
  // Copies the checks of the report set and period into the connection's
  // working copy unless they are there already (whatever was remembered).
  bool Checks_Copy(qint64 reportSetId, const QDate& period);
  bool Checks_GetAllFromReportSetAndPeriod(qint64 reportSetId, const QDate& period, TDataRows* rows);
  bool Checks_GetErrorsFromReportSetAndPeriod(qint64 reportSetId, const QDate& period, TDataRows* rows);
  qint64 Checks_SetResById(qint64 checkId, double resL, double resR, int resType, const QDateTime& periodR);
  bool Checks_UpdateRes(qint64 id, double res);
  bool Checks_GetFromChecksForNumGrp(qint64 numGroup, bool flagL, TDataRows* rows);
  bool CheckVidFO(qint64 numGroup, bool flagFO, TDataRows* rows);
  int SetCountVidFO(qint64 numGroup, bool flagRight);
  // The outcome of a completed check run (CHECKRUNS): institution, period, report
  // set, institution type, the time it ran and what it found. The new row's id;
  // -1 on failure.
  qint64 CheckRuns_Add(qint64 organizationId, const QDate& period, qint64 reportSetId, int orgType,
                       const QDateTime& runTime, int checks, int errors, int warnings);
  // The recorded runs of an institution, latest first: ID, ID_ORGANIZATION,
  // ID_REPORTSET, REPORTSETNAME, PERIOD, ORGTYPE, RUNTIME, CHECKS, ERRORS,
  // WARNINGS. With a valid `period` only the runs for that period.
  bool CheckRuns_GetByOrg(qint64 organizationId, const QDate& period, TDataRows* rows);
  // The latest check run of an institution's reports of a period (any report
  // set) and whether they changed after it: one row RUNTIME, CHECKS, ERRORS,
  // WARNINGS, CHANGED (1 when a report of the period was saved or imported
  // after the run), or no row when no run is recorded.
  bool CheckRuns_LatestOfPeriod(qint64 organizationId, const QDate& period, TDataRows* rows);
  bool ImportFNS_GetRekvOrg(qint64 orgId, TDataRows* rows);
  // The creation date of a stored report as dd.MM.yyyy; empty on failure.
  QString ImportFNS_GetDateCreate(qint64 headId);
  // The already-imported rule for an exchange file of institution `code` for
  // `period` whose listing time (folder: its modification time; exchange
  // server: the time the server lists) is `listed`: true when the
  // institution's reports of the period are accepted, or when they came from a
  // file listed at or after `listed` (5 seconds of tolerance). Times are
  // compared as instants (DATELIST is kept in UTC). Reports without a listing
  // time (imported before it was recorded, or entered here) fall back to their
  // creation time, read as local time, when none of the period has one. False
  // when not imported and on failure.
  bool Import_CheckNewOtch(const QDateTime& period, const QString& code, const QDateTime& listed);
  // The field code of a template cell for the treasury import: the line with
  // that code (any line when empty), template column `numCol`, and the line's
  // extra code when one is given (empty or "***": any). Every value is bound.
  QString ImportFK_SetMC(const QString& codeStr, int numCol, const QString& codeStrDop);

  // --- batches -------------------------------------------------------------
  // Starts an atomic batch: the operations until EndBatch run in one
  // transaction instead of each in its own. Every operation that fails inside the batch marks it failed,
  // whatever its result value. False when the transaction cannot start.
  // Field definitions read or registered in a batch are remembered until it ends.
  bool BeginBatch();
  // Starts a batch of reads: as BeginBatch, but the execute transaction is a
  // read-only snapshot and the browses run in it too until EndBatch, so that every read of the batch sees the same state and no
  // statement of the batch can change the database.
  bool BeginReadOnlyBatch();
  // Commits when `commit` is true and nothing in the batch failed, else rolls
  // back, and ends the batch (the browses run in their own transactions again
  // after a read-only batch). True only when the batch was committed.
  bool EndBatch(bool commit);
  // While on, the slot browses run in the execute (batch) transaction and see
  // what the batch has written so far; gives the setting it replaces, so a
  // caller can put it back.
  bool SetBrowseInBatch(bool on) {
    const bool was = BrowseInExecuteTransaction;
    BrowseInExecuteTransaction = on;
    return was;
  }
  bool BatchFailed() const { return FBatchFailed; }

  // --- scripts -------------------------------------------------------------
  // Runs a script in the execute transaction; commit on success, roll back and
  // false on error (with the failing line in GetLastError).
  bool ExecScript(const QString& script);

  // --- database administration (the update engine; DBManagerAdmin.cpp) ------
  // Every operation here: false with the message in GetLastError() on failure.
  // Creates the database DatabaseName() names (character set UTF8) and stays
  // attached to it. `existed` (may be null) tells a failure because the file is
  // there already; a database that is there is never touched.
  bool CreateDatabase(bool* existed);
  // Drops the database DatabaseName() names (attaching first when the
  // connection was lost) and closes the connection. False: it is still there.
  bool DropDatabase();
  // Whether another database (a name as DatabaseName()) opens with this
  // connection's user and password; it is closed again at once.
  bool CanOpen(const QString& database);
  // Drops another database; false when it cannot be opened or dropped.
  bool DropOther(const QString& database);
  // The user tables (trimmed, upper case) of another database and the structure
  // version its SYSPARAMS hold (`hasVersion` false when there is none or no
  // SYSPARAMS). False when the database cannot be opened or read.
  bool ReadStructure(const QString& database, QStringList* tables, bool* hasVersion, QString* version);
  // The kinds of user objects of the connected database.
  enum class TDbObjects { Tables, Indexes, Generators, Triggers, Procedures, ForeignKeys };
  // The names of the user objects of a kind, trimmed and upper-cased (tables
  // include views; the plain-table listing is System_DropStatements').
  bool System_ObjectNames(TDbObjects kind, QSet<QString>* names);
  // The statements (without ";") that drop every user object of a kind, in the
  // order the system tables give them (tables: no views).
  bool System_DropStatements(TDbObjects kind, QStringList* statements);
  // The user generators, trimmed: all of them, or with `table` those named
  // "..._<TABLE>_..." (the generators of a catalog table's ids).
  bool System_Generators(const QString& table, QStringList* names);
  // The counts of user tables (views excluded) and stored procedures.
  bool System_Counts(int* tables, int* procedures);
  // The structure version read from SYSPARAMS directly, for a database whose
  // version procedure is gone: "0" when none is stored.
  bool SysParams_ReadVersion(QString* version);
  // Writes a backup of DatabaseName() into `backupFile` through the services
  // (a server writes it on its own machine). The caller closes the connection
  // first. `onLine` gets each line of the service's log.
  bool BackupDatabase(const QString& backupFile, const std::function<void(const QString&)>& onLine);
  // Restores `backupFile` into the database file `targetPath` (a path on the
  // server of DatabaseName()); refused by the service when the file is there.
  bool RestoreDatabaseAs(const QString& backupFile, const QString& targetPath,
                         const std::function<void(const QString&)>& onLine);

  // ===========================================================================
  // --- lists of the selection dialogs (DBManagerChoices.cpp) ------------------
  // The catalog lists the data entry window offers for a cell, and the stored
  // reports it offers to copy from. Each browse fills the linked data set with a
  // query whose text holds "/*FILTER*/" where a dialog inserts " and " + one of
  // the conditions below; a dialog runs the query again with the parameters the
  // browse bound (ReopenWith). The conditions name parameters only, never
  // values, so every browse binds all the parameters its conditions may use:
  //   YEAR, PREVYEAR   the year of the reporting period and the one before it
  //   CATELTYPE        element type (CatalogOfType)
  //   CODEPREFIX       the beginning of the code (CatalogCodePrefix)
  //   DK               debit/credit flag of combinations (Combinations)
  //   PADCODE1..6      account codes of the filter AccountListed (missing: none)
  //   FINID, ORGTYPE   financing and institution type (FormHeaders_GetEarlier)
  enum class TChoiceBrowse {
    Catalog,            // every element of the catalog, by code
    CatalogOfType,      // elements with CATELTYPE = :CATELTYPE
    CatalogCodePrefix,  // elements whose code starts with :CODEPREFIX
    Accounts,           // ACCOUNT offered for selection (CATELSUBTYPE 0), as Account_GetAll
    AccountsAll,        // ACCOUNT with the off-balance accounts, as Account_GetAll with lAll
    Fin,                // financing types without "0" (all types)
    Combinations,       // COMBINATIONS with DK = :DK
    KosguWithZero,      // KOSGU (ID, CATELCODE, CATELNAME) and the row "000"
    KosguIzmWithZero,   // KOSGU (ID, CATELCODE, CATELIZM = "00" + third character) and "000"
  };
  // The session-year rules of the catalogs that change from year to year.
  enum class TChoiceYear {
    None,
    A,  // YEARZ = YEAR, or YEARZ >= 2016 when YEAR is after 2016, or no year
    B,  // YEARZ >= 2019 from 2019; YEARZ = 2018 in 2018; YEARZ < 2018 or no year before
    C,  // YEARZ = YEAR or no year
    D,  // as C, and YEARZ = PREVYEAR when YEAR is after 2016
  };
  enum class TChoiceFilter {
    All,
    Type0, Type1, Type2, Type3,         // CATELTYPE = n
    LowerLevel,                         // "нижнего уровня" (see the .cpp)
    Type0Lower, Type1Lower,             // type 0 or 1 and "нижнего уровня"
    AccountMain,                        // characters 7-9 "000"
    AccountOffBalance,                  // CATELSUBTYPE = 1
    AccountListed,                      // code among PADCODE1..6
    Account050211, Account050212,       // codes starting with 050211, 050212
    Account050207,                      // 0502, a fifth character other than 0, 7 as sixth
    KbkSections,                        // characters 8-17 all "0"
    KbkSectionsCsr,                     // characters 15-17 "000"
    KbkNational,                        // character 11 a letter A-Z
    RazdSections, RazdSubsections,      // characters 3-4 "00" / not "00"
    SubsidicBudget, SubsidicAutonomous, // CATELSUBTYPE 0 (1) or 2
    KosguOfAssets,                      // "000" and the KOSGU of accounts of class 2 (by YEAR)
    KosguOfLiabilities,                 // "000" and the KOSGU of the other accounts (by YEAR)
    SameFinAndOrgType,                  // a header of FINID and ORGTYPE (FormHeaders_GetEarlier)
    Nothing,                            // no row
  };

  // The list `browse` on the linked data set, `params` bound. `catalog` names the
  // table of the Catalog* browses (others ignore it). A catalog name that is not
  // a plain identifier, or a failing query, gives the closed data set with the
  // message. The data set stays valid until the slot is browsed again.
  TDataSource* Choice_Browse(TChoiceBrowse browse, const QString& catalog, const fb::TParams& params);
  // The condition of `filter` for a list over `catalog` (needed by the
  // "нижнего уровня" filters only); with a year rule "(filter) and (rule)". An
  // unusable catalog name gives the condition of Nothing, with the message.
  QString Choice_Condition(TChoiceFilter filter, TChoiceYear year = TChoiceYear::None, const QString& catalog = QString());
  // The condition a typed search text adds to a list's filter: the text, bound
  // as parameter kChoiceTextParam (with "%" around it), anywhere in `field`,
  // compared in upper case. A field name that is not a plain (qualified)
  // identifier gives a condition that no row meets.
  static QString Choice_TextCondition(const QString& field);
  static inline const QString kChoiceTextParam = QStringLiteral("SDFINDTEXT");
  // As Reopen, with `extra` bound beside the parameters of the last opening (an
  // extra parameter replaces one of the same name).
  bool ReopenWith(TIBDataSet* dataSet, const QString& sql, const fb::TParams& extra);
  // The stored reports of an institution (of the given reports, at most two)
  // before `period`, or up to and including it with `includePeriod`, latest
  // first: HEADID, FINID, ORGTYPE, FINCODE, ORGTYPESTR, PERIOD, PERIODSTR
  // ("mm.yyyy"), DATECREATE, DATECREATESTR ("dd.mm.yyyy hh:mm"), REPORTID. FINID
  // and ORGTYPE are bound for the filter SameFinAndOrgType. Browse pattern.
  TDataSource* FormHeaders_GetEarlier(qint64 organizationId, const QList<qint64>& reportIds, const QDate& period,
                                      bool includePeriod, qint64 finId, int orgType);
  // ===========================================================================

 private:
  friend class TdmDBSeedDoor;  // db/DBSeeding.h: demo, sample and scale data
  friend class TdmDBTestDoor;  // tests/support/DbTestDoor.h: test fixtures

  // --- the slots behind LinkData (tests reach them through DbTestDoor.h) -----
  QString DataLinkedTo() const;  // "Main", "Alter2", ...
  // Replaces the record filter of the linked data set (each data set keeps its own).
  void SetFilter(const TFilterOptions& options);
  // Remembers the current record of every slot; Restore goes back to it in
  // each slot where that record is still there; Reset forgets them.
  void Fix();
  void Restore();
  void Reset();
  // The column's text of every visible record of the linked data set.
  QStringList ConvertColumnToStringList(const QString& columnName);

  // --- plumbing shared by the operations of every storage unit -------------
  // Records an error the database raised; inside a batch it also marks the
  // batch failed, whatever result value the operation returns.
  void RecordError(const QString& text);
  // Execute pattern: runs `body` (which may throw) in the execute transaction;
  // on an exception records it, rolls back and returns `failResult`.
  template <typename T, typename F>
  T Execute(T failResult, F&& body);
  // Runs one statement (prepared once and kept) in the execute transaction.
  fb::TRowSet Exec(const QString& sql, const fb::TParams& params = {});
  // Browse pattern on the linked data set.
  TDataSource* Browse(const QString& sql, const fb::TParams& params = {});
  // Browse pattern into caller-owned rows: the query runs as an execute-pattern
  // read (in the batch's transaction inside a batch). False with the message.
  bool BrowseRows(const QString& sql, const fb::TParams& params, TDataRows* rows);
  // Browse pattern on `dataSet` (one of the six data sets, whatever is linked):
  // runs `sql` with the parameters of the data set's last opening. True when the
  // data set is open again; false (closed, message in GetLastError) on an error
  // or for a data set that is not one of the data module's.
  bool Reopen(TIBDataSet* dataSet, const QString& sql);
  // Runs `body` on a connection of its own to another database (the
  // administration operations); false with the message on an error.
  bool OnOther(const QString& database, const std::function<void(fb::TConnection&)>& body);

  // Components.
  TIBDatabase IBDatabaseMain;
  fb::TTransaction IBTransactionExecute;
  fb::TTransaction IBTransactionMain, IBTransactionAlter1, IBTransactionAlter2, IBTransactionAlter3,
      IBTransactionAlter4, IBTransactionAlter5;
  TIBDataSet IBDataSetMain, IBDataSetAlter1, IBDataSetAlter2, IBDataSetAlter3, IBDataSetAlter4, IBDataSetAlter5;
  TDataSource DataSourceMain, DataSourceAlter1, DataSourceAlter2, DataSourceAlter3, DataSourceAlter4,
      DataSourceAlter5;

  bool NoStartEndTransaction = false;
  bool BrowseInExecuteTransaction = false;

  struct TSlot {
    TIBDataSet* dataSet;
    TDataSource* source;
    fb::TTransaction* transaction;
    TBookmark bookmark = kNoBookmark;
  };
  // The stored-value column of a value type (0 text, 1 integer, else float) and
  // the condition that the value is there and not empty or zero.
  static void ValueColumnAndTest(int valType, QString* column, QString* test);
  // The id of a report's field by its code: 0 when there is none, -1 on failure.
  qint64 FormMeta_IdByCode(qint64 reportId, const QString& metaCode);
  // Calls a procedure (execute pattern) and gives its first output as an id;
  // a result listed in `messages` records that message. `fail` on an error.
  qint64 CallId(const QString& sql, const fb::TParams& params,
                std::initializer_list<std::pair<qint64, const char*>> messages = {}, qint64 fail = -1);
  // Calls a FORMDATAMR_GETSUMBY* procedure: the sum, 0 on failure.
  double SumCall(const char* proc, const char* param, qint64 headerId, const QString& value, int sumNum);
  // The first output (or first column of the first row) as text; empty on failure.
  QString CallText(const QString& sql, const fb::TParams& params);
  // Runs a change of the users table (a procedure call giving the id) and
  // renews the table's image in the same transaction; see Users_Add.
  qint64 UsersChange(const QString& sql, const fb::TParams& params,
                     std::initializer_list<std::pair<qint64, const char*>> messages);
  // The catalog name as a table name, or empty (with a message) when it is not a plain identifier.
  QString CatalogTable(const QString& catalogName);
  void BrowseInto(TSlot& slot, const QString& sql, const fb::TParams& params);
  TSlot* FindSlot(const QString& name);
  TSlot* SlotOf(const TIBDataSet* dataSet);
  fb::TStatement& Prepared(const QString& sql, fb::TTransaction& tr);
  void DropStatements();
  // Inside a batch: the id of a report's field definition as the batch knows
  // it (the report's definitions are read on its first use in the batch); 0
  // when the code is not known with that name and type, and the definition has
  // to be registered (then RememberBatchMeta). Throws on a database error.
  qint64 BatchMetaLookup(qint64 reportId, const QString& metaCode, const QString& metaName, int valType);
  // Inside a batch: what a definition is now, after an operation registered it.
  void RememberBatchMeta(qint64 reportId, const QString& metaCode, const QString& metaName, int valType, qint64 id);

  QString FLastError;
  qint64 FErrorsRecorded = 0;
  bool FReadOnlyBatch = false;
  bool FSavedBrowseInExecute = false;
  TIBDataSet* FIBDataset = nullptr;
  TDataSource* FDataSource = nullptr;
  QString FLastDataLinked;
  bool FBatchFailed = false;
  QList<TSlot> slots_;
  QHash<QString, std::shared_ptr<fb::TStatement>> statements_;
  QHash<QPair<QString, qint64>, QString> codeCache_;
  QString FUsersReferenceFile;  // the users reference file of the last Check_UsersMD5
  struct TBatchMeta {
    qint64 Id;
    QString Name;
    int ValType;
  };
  // Field definitions of the reports used in the open batch, by report and code
  // (the batch's rollback would undo a registration, so they end with it).
  QHash<qint64, QHash<QString, TBatchMeta>> batchMeta_;

  // Cache key of the per-connection copy of the check rules.
  qint64 FLastReportSet = 0;
  QDate FLastPeriod;
};

// The longest text FORMDATA.VALUESTR holds, in characters.
inline constexpr int kValueStrMaxLength = 1024;
// Characters of a text as the database counts them (code points).
int TextLength(const QString& text);
// Throws std::runtime_error with the data module's message when `text` is longer
// than `maxLength` characters; `what` names the value ("поля UF1_010").
void CheckTextLength(const QString& text, int maxLength, const QString& what);

// The data module of the run; null before process start creates it.
extern TdmDB* dmDB;

template <typename T, typename F>
T TdmDB::Execute(T failResult, F&& body) {
  const bool own = !NoStartEndTransaction;
  try {
    if (own) IBTransactionExecute.Start();
    T result = body();
    if (own) IBTransactionExecute.Commit();
    return result;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    if (own && IBTransactionExecute.Active()) {
      try {
        IBTransactionExecute.Rollback();
      } catch (...) {
      }
    }
    return failResult;
  }
}
