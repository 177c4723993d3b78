// The administrator's catalogs: the one table of the catalogs the catalog
// window and `rdxctl catalog` edit, the check an element passes before it is
// stored, and the rows the catalog window browses.

#include "db/DBManager.h"
#include "util/Utils.h"

namespace {

QStringList BudgetTypes() {
  return {QStringLiteral("Доходы"), QStringLiteral("Расходы"), QStringLiteral("Источники фин")};
}

TCatalogConfig Make(const char* table, const char* caption, int codeLength, int codeColumnWidth = 0) {
  TCatalogConfig c;
  c.Table = QString::fromUtf8(table);
  c.Caption = QString::fromUtf8(caption);
  c.CodeLength = codeLength;
  c.CodeColumnWidth = codeColumnWidth;
  return c;
}

QList<TCatalogConfig> BuildCatalogs() {
  const QString type = QStringLiteral("Тип");
  QList<TCatalogConfig> list;

  TCatalogConfig fin = Make("FIN", "Виды финансового обеспечения", 1);
  fin.ShortNames = true;
  list << fin;

  TCatalogConfig kosgu = Make("KOSGU", "КОСГУ", 3);
  kosgu.Types = BudgetTypes();
  kosgu.TypesName = type;
  list << kosgu;

  TCatalogConfig kbk = Make("KBK", "КБК", 20);
  kbk.Types = BudgetTypes() << QStringLiteral("Прочее");
  kbk.TypesName = type;
  kbk.RowHeight = 30;
  list << kbk;

  list << Make("KGBK", "Коды глав по БК", 3, 60);
  list << Make("RAZDB", "Разделы/подразделы расходов бюджета", 4, 60);
  list << Make("CSRB", "Целевые статьи расходов бюджета", 7, 60);
  list << Make("ELEMB", "Коды элемента бюджета", 2, 60);
  list << Make("DEALTYPES", "Типы сделок", 1);

  TCatalogConfig subsidic = Make("SUBSIDIC", "Целевые программы", 9);
  subsidic.Types = {QStringLiteral("Для бюджетных"), QStringLiteral("Для казенных")};
  subsidic.TypesName = type;
  subsidic.ShortNames = true;
  subsidic.RowHeight = 43;
  list << subsidic;

  list << Make("FINVL", "Виды финансовых вложений", 2, 40);
  list << Make("OKATO", "ОКТМО/ОКАТО", 8, 90);
  list << Make("ITSTR", "Строки информационно-комм. технологий", 3, 60);

  TCatalogConfig account = Make("ACCOUNT", "План счетов", 9);
  account.Types = BudgetTypes() << QStringLiteral("Любой");
  account.TypesName = QStringLiteral("Тип КБК");
  account.RowHeight = 30;
  list << account;
  return list;
}

// "длиннее 20 символов", "длиннее 1 символа", "длиннее 21 символа".
QString LongerThan(int n) {
  return QStringLiteral("длиннее ") + TUtils::CountText(n, QStringLiteral("символа"), QStringLiteral("символов"),
                                                         QStringLiteral("символов"));
}

bool HasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) return true;
  return false;
}

// The fault of one text field: too long or holding a line break or another
// control character (a pasted line end would otherwise be stored unseen).
QString CheckText(const QString& text, int length, const QString& what) {
  if (text.size() > length)
    return what + QStringLiteral(" ") + LongerThan(length) + QStringLiteral(": введено ") +
           QString::number(text.size()) + QStringLiteral(".");
  if (HasControlCharacter(text))
    return what + QStringLiteral(" содержит перевод строки или другой непечатаемый символ.");
  return QString();
}

}  // namespace

const QList<TCatalogConfig>& AdminCatalogs() {
  static const QList<TCatalogConfig> list = BuildCatalogs();
  return list;
}

const TCatalogConfig* FindAdminCatalog(const QString& table) {
  for (const TCatalogConfig& c : AdminCatalogs())
    if (c.Table.compare(table, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

const TCatalogConfig* FindCommandCatalog(const QString& table) {
  if (const TCatalogConfig* c = FindAdminCatalog(table)) return c;
  static const TCatalogConfig reports = [] {
    TCatalogConfig c = Make("REPORTS", "Отчеты", 50);
    c.Types = {QStringLiteral("Обычный"), QStringLiteral("С множ строками")};
    c.TypesName = QStringLiteral("Тип отчета");
    c.SubTypes = {QStringLiteral("Для любых"), QStringLiteral("Для казенных"), QStringLiteral("Для бюдж/автоном"),
                  QStringLiteral("Для бюдж/автоном без типа")};
    c.SubTypesName = QStringLiteral("Для учреждений");
    return c;
  }();
  static const TCatalogConfig sets = [] {
    TCatalogConfig c = Make("REPORTSETS", "Наборы отчетов", 50);
    c.NameLength = 100;
    return c;
  }();
  for (const TCatalogConfig* c : {&reports, &sets})
    if (c->Table.compare(table, Qt::CaseInsensitive) == 0) return c;
  return nullptr;
}

QString CheckCatalogElement(const TCatalogConfig& config, TCatalogElementInput* e) {
  if (e->Code.isEmpty()) return QStringLiteral("Не указан код элемента справочника!");
  if (e->Name.isEmpty()) return QStringLiteral("Не указано наименование элемента справочника!");
  QString fault = CheckText(e->Code, config.CodeLength, QStringLiteral("Код элемента справочника"));
  if (fault.isEmpty()) fault = CheckText(e->Name, config.NameLength, QStringLiteral("Наименование элемента справочника"));
  if (fault.isEmpty() && config.ShortNames)
    fault = CheckText(e->NameShort, kCatalogShortNameLength, QStringLiteral("Краткое наименование элемента справочника"));
  if (!fault.isEmpty()) return fault;

  if (!config.ShortNames)
    e->NameShort.clear();
  else if (e->NameShort.isEmpty())
    e->NameShort = QStringLiteral(" ");

  const auto checkChoice = [](const QStringList& names, const QString& caption, int* index) -> QString {
    if (names.isEmpty()) {
      *index = -1;
      return QString();
    }
    if (*index < 0 || *index >= names.size()) return QStringLiteral("Не указан ") + caption.toLower() + QStringLiteral("!");
    return QString();
  };
  fault = checkChoice(config.Types, config.TypesName, &e->Type);
  if (fault.isEmpty()) fault = checkChoice(config.SubTypes, config.SubTypesName, &e->SubType);
  return fault;
}

bool TdmDB::Catalog_GetWindowRows(const TCatalogConfig& config, TDataRows* rows) {
  if (config.Types.isEmpty() && config.SubTypes.isEmpty())
    return Catalog_GetAll(config.Table, config.OrderField, QStringLiteral("1=1"), rows);
  return Catalog_GetAllWithTypesParsing(config.Table, config.Types, config.SubTypes, config.OrderField, rows);
}
