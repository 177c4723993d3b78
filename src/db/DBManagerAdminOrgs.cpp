// Institutions and combinations for the administrator's windows and their
// commands: the checks a new or changed institution must pass, and what an
// institution's deletion or recoding would take with it.

#include "core/OrgCode.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <QRegularExpression>

QString TdmDB::Organizations_CheckCode(const QString& orgCode, qint64 selfId) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{16}$"));
  if (!digits.match(orgCode).hasMatch())
    return QStringLiteral("Код учреждения — 16 цифр (четыре группы по четыре), а не «%1»").arg(orgCode);
  const TOrgCode tree(orgCode.toStdString());
  const auto used = [&](int group) { return tree.GroupUsed(group); };
  if (!used(0)) return QStringLiteral("Первая группа кода учреждения «%1» не может быть 0000").arg(orgCode);
  int last = 0;
  for (int g = 1; g < 4; ++g) {
    if (!used(g)) continue;
    if (!used(g - 1))
      return QStringLiteral("Группы кода учреждения заполняются слева направо: в коде «%1» заполнена группа %2, а "
                            "группа %3 — нет")
          .arg(orgCode)
          .arg(g + 1)
          .arg(g);
    last = g;
  }
  const qint64 errors = ErrorsRecorded();
  if (last > 0) {
    // The groups are filled from the left (checked above): the parent clears the last one.
    const QString parent = QString::fromStdString(tree.Parent());
    if (Organizations_GetIdByCode(parent) <= 0)
      return ErrorsRecorded() != errors ? GetLastError()
                                        : QStringLiteral("Нет вышестоящего учреждения с кодом «%1» для кода «%2»")
                                              .arg(parent, orgCode);
  }
  const qint64 holder = Organizations_GetIdByCode(orgCode);
  if (holder > 0 && holder != selfId) return QStringLiteral("Учреждение с кодом «%1» уже есть").arg(orgCode);
  if (ErrorsRecorded() != errors) return GetLastError();
  return QString();
}

QString TdmDB::Organizations_CheckInn(const QString& orgInn) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{10}$"));
  if (orgInn.isEmpty() || digits.match(orgInn).hasMatch()) return QString();
  return QStringLiteral("ИНН учреждения — 10 цифр или пусто, а не «%1»").arg(orgInn);
}

bool TdmDB::Organizations_GetDependents(qint64 id, TOrgDependents* out) {
  *out = TOrgDependents();
  const qint64 errors = ErrorsRecorded();
  const QString code = Organizations_GetCodeById(id);
  if (ErrorsRecorded() != errors) return false;
  if (code.isEmpty()) {
    SetLastError(QStringLiteral("Учреждение не найдено: возможно, его удалил другой пользователь"));
    return false;
  }
  // Below an institution: every code that shares its used groups and is not its own.
  const int used = TOrgCode(code.toStdString()).UsedGroups();
  TDataRows rows;
  if (!BrowseRows(QStringLiteral("SELECT "
                                 "(SELECT COUNT(*) FROM ORGANIZATIONS WHERE ORGCODE STARTING WITH :PREFIX AND ID <> :ID1), "
                                 "(SELECT COUNT(*) FROM ORGREKV WHERE ID_ORGANIZATION = :ID2), "
                                 "(SELECT COUNT(*) FROM CHECKRUNS WHERE ID_ORGANIZATION = :ID3), "
                                 "(SELECT COUNT(*) FROM FORMHEADERS WHERE ID_ORGANIZATION = :ID4), "
                                 "(SELECT COUNT(*) FROM USERS WHERE USERNAME = :CODE) "
                                 "FROM RDB$DATABASE"),
                  {{QStringLiteral("PREFIX"), code.left(4 * used)},
                   {QStringLiteral("ID1"), id},
                   {QStringLiteral("ID2"), id},
                   {QStringLiteral("ID3"), id},
                   {QStringLiteral("ID4"), id},
                   {QStringLiteral("CODE"), code}},
                  &rows) ||
      rows.Rows.isEmpty())
    return false;
  out->Code = code;
  out->Subordinates = rows.Value(0, 0).toLongLong();
  out->Requisites = rows.Value(0, 1).toLongLong();
  out->CheckRuns = rows.Value(0, 2).toLongLong();
  out->Headers = rows.Value(0, 3).toLongLong();
  out->Users = rows.Value(0, 4).toLongLong();
  return true;
}

QString TOrgDependents::DeletionTakes() const {
  QStringList what;
  if (Requisites > 0) what << QStringLiteral("реквизиты учреждения");
  if (CheckRuns > 0)
    what << QStringLiteral("результаты проверок (%1)")
                .arg(TUtils::CountText(CheckRuns, QStringLiteral("запись"), QStringLiteral("записи"),
                                       QStringLiteral("записей")));
  return what.join(QStringLiteral(", "));
}

QString TOrgDependents::RecodingTouches() const {
  QStringList what;
  if (Subordinates > 0)
    what << QStringLiteral("подведомственные учреждения (%1)").arg(Subordinates);
  if (Headers > 0)
    what << QStringLiteral("сохраненные отчеты (%1)")
                .arg(TUtils::CountText(Headers, QStringLiteral("отчет"), QStringLiteral("отчета"),
                                       QStringLiteral("отчетов")));
  if (Users > 0) what << QStringLiteral("пользователь с именем «%1»").arg(Code);
  return what.join(QStringLiteral(", "));
}

bool TdmDB::Combinations_GetAll(TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ID, SCH_DK1, SCH_DK2, SCH_DK3, COMBNAME, DK FROM COMBINATIONS "
                                   "ORDER BY SCH_DK1, SCH_DK2, SCH_DK3"),
                    {}, rows);
}

QString TdmDB::Combinations_Check(const QString& dk1, const QString& dk2, const QString& dk3, const QString& combName,
                                  const QString& dkText, int* dk, int* field) {
  *dk = 0;
  *field = -1;
  const QString values[] = {dk1, dk2, dk3, combName, dkText};
  // The Part's order of the empty-field messages: account, KOSGU, name, flag, group.
  const struct {
    int index;
    const char* text;
  } empties[] = {{0, "Не указан синтетический счет!"},
                 {2, "Не указан КОСГУ счета!"},
                 {3, "Не указано краткое наименование счета!"},
                 {4, "Не указан признак Д/К задолженности!"},
                 {1, "Не указана группа счета!"}};
  for (const auto& e : empties)
    if (values[e.index].isEmpty()) {
      *field = e.index;
      return QString::fromUtf8(e.text);
    }
  const struct {
    const char* label;
    int length;
  } limits[] = {{"Синтетический счет", 3},
                {"Группа счета", 2},
                {"КОСГУ счета", 3},
                {"Краткое наименоване счета", 255},
                {"Признак Д/К задолженности", 1}};
  for (int i = 0; i < 5; ++i)
    if (values[i].size() > limits[i].length) {
      *field = i;
      return QStringLiteral("Поле «%1» длиннее %2: введено %3. Сократите значение.")
          .arg(QString::fromUtf8(limits[i].label),
               TUtils::CountText(limits[i].length, QStringLiteral("знака"), QStringLiteral("знаков"),
                                 QStringLiteral("знаков")))
          .arg(values[i].size());
    }
  bool ok = false;
  *dk = dkText.toInt(&ok);
  if (!ok) {
    *field = 4;
    return QStringLiteral("Признак Д/К задолженности — цифра, а не «%1»").arg(dkText);
  }
  return QString();
}
