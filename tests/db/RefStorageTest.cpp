#include "util/Passwords.h"
#include "DbTestDoor.h"
#include "DbSupport.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "db/DBEntity.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QString ReferenceUsersFile() { return qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/TBL_USERS.SQL"); }

class Storage : public ::testing::Test {
 protected:
  TTestDb tdb;
  TdmDB& db = tdb.db();

  // Visible values of one column of a data source.
  static QStringList Column(TDataSource* src, const QString& col) {
    QStringList out;
    TIBDataSet* ds = src->DataSet;
    const int c = ds->FieldIndex(col);
    for (int i = 0; i < ds->RecordCount(); ++i) out << ds->Text(i, c);
    return out;
  }
};

TEST(PasswordForm, Vectors) {
  // Computed independently: cp1251 bytes XOR "Rdx7q2K", Base64, last two characters dropped.
  const struct {
    const char* name;
    const char* password;
    const char* form;
  } cases[] = {
      {"admin", "admin", ""},      {"admin", "secret", "IQEbRR"}, {"Иванов", "пароль", "vYSI2Z"},
      {"u", "abcd", "MwYbUw"},     {"u", "a", "Mw"},              {"Admin", "admin", "MwAVXh"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserPasswordForm(QString::fromUtf8(c.name), QString::fromUtf8(c.password)), QString::fromUtf8(c.form))
        << c.name << "/" << c.password;
  // Two short passwords that agree in the first byte and the upper half of the second share a form.
  EXPECT_EQ(UserPasswordForm(QStringLiteral("u"), QStringLiteral("a0x")), UserPasswordForm(QStringLiteral("u"), QStringLiteral("a1y")));
}

TEST_F(Storage, Users) {
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("admin"), QStringLiteral("admin")), 0);
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("ADMIN"), QStringLiteral("ADMIN")), 0);  // names ignore case
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("admin"), QStringLiteral("wrong")), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Неверное имя пользователя или пароль!"));
  EXPECT_FALSE(TdmDBTestDoor::ExecuteTransaction(db).Active());

  const qint64 id = db.Users_Add(QStringLiteral("Петрова"), QStringLiteral("Secret-Pass-1"), 1);
  ASSERT_GT(id, 1);
  EXPECT_EQ(db.Users_Add(QStringLiteral("петрова"), QStringLiteral("x"), 2), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Пользователь с заданным именем уже существует!"));
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("Петрова"), QStringLiteral("Secret-Pass-1")), 1);
  EXPECT_EQ(db.Users_GetNameById(id), QStringLiteral("Петрова"));
  EXPECT_EQ(db.Users_GetIdByName(QStringLiteral("Петрова")), QString::number(id));
  EXPECT_EQ(db.Users_GetIdByName(QStringLiteral("нет такого")), QStringLiteral("-1"));
  EXPECT_EQ(db.Users_GetModeById(id), 1);
  EXPECT_EQ(db.Users_GetModeById(9999), -1);
  EXPECT_EQ(db.Users_GetNameById(9999), QString());

  EXPECT_EQ(db.Users_Mod(id, QStringLiteral("Петрова"), QStringLiteral("Другой-пароль"), 2), id);
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("Петрова"), QStringLiteral("Другой-пароль")), 2);
  EXPECT_EQ(db.Users_Mod(id, QStringLiteral("ADMIN"), QStringLiteral("x"), 2), -1);
  EXPECT_EQ(db.Users_Mod(1, QStringLiteral("root"), QStringLiteral("x"), 0), -2);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Невозможно переименовать пользователя по умолчнанию!"));
  EXPECT_EQ(db.Users_Rem(1), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Невозможно удалить пользователя!"));
  EXPECT_EQ(db.Users_Rem(id), id);
  db.LinkData(QStringLiteral("Main"));
  EXPECT_EQ(Column(Opened(db.Users_GetAll(NewRows())), QStringLiteral("MODESTR")), QStringList{QStringLiteral("Администратор")});
}

// The users-table check: the image kept with the database follows every change
// made through the program and catches every change made around it.
class UsersImage : public Storage {
 protected:
  bool Check() { return db.Check_UsersMD5(ReferenceUsersFile()); }
  QString Image() { return db.SetSysParam(QStringLiteral("USERSIMAGE")); }
  bool Sql(const QString& statement) { return db.ExecScript(statement + QLatin1Char(';')); }
  int Users() {
    return TestExecute(db, -1, [&] { return TestExec(db, QStringLiteral("SELECT COUNT(*) FROM USERS")).Rows[0][0].toInt(); });
  }
};

TEST_F(UsersImage, ChangesThroughTheProgramKeepTheCheckPassing) {
  // A new database has no image: the table is compared with the reference file, and the image is stored.
  EXPECT_EQ(Image(), QString());
  ASSERT_TRUE(Check());
  const QString shipped = Image();
  EXPECT_TRUE(shipped.startsWith(QStringLiteral("HMAC-SHA256:"))) << shipped.toStdString();
  // From then on the program folder's file is not needed (a read-only or foreign folder does not matter).
  EXPECT_TRUE(db.Check_UsersMD5(TestDbFolder() + QStringLiteral("/no-such-file.sql")));

  const qint64 id = db.Users_Add(QStringLiteral("Петрова"), QStringLiteral("Secret-Pass-1"), 1);
  ASSERT_GT(id, 1);
  EXPECT_TRUE(Check());
  EXPECT_NE(Image(), shipped);
  ASSERT_EQ(db.Users_Mod(id, QStringLiteral("Петрова"), QStringLiteral("Другой-пароль"), 2), id);
  EXPECT_TRUE(Check());
  ASSERT_EQ(db.Users_Mod(id, QStringLiteral("Петрова-Иванова"), QString(), 2, true), id);
  EXPECT_TRUE(Check());
  // Refused changes change nothing and keep the image.
  const QString before = Image();
  EXPECT_EQ(db.Users_Add(QStringLiteral("петрова-иванова"), QStringLiteral("x"), 1), -1);
  EXPECT_EQ(db.Users_Rem(1), -1);
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(db.Users_Rem(id), id);
  EXPECT_TRUE(Check());
  EXPECT_EQ(Image(), shipped);  // the same table has the same image
}

TEST_F(UsersImage, ChangesAroundTheProgramFailTheCheck) {
  const qint64 id = db.Users_Add(QStringLiteral("Петрова"), QStringLiteral("Secret-Pass-1"), 1);
  ASSERT_GT(id, 1);
  ASSERT_TRUE(Check());
  const QString ids = QString::number(id);
  const struct {
    const char* what;
    QString change, undo;
  } cases[] = {
      {"insert", QStringLiteral("INSERT INTO USERS (ID, USERNAME, USERPASSWORD, MODE) VALUES (50, 'Чужой', '', 0)"),
       QStringLiteral("DELETE FROM USERS WHERE ID = 50")},
      {"password", QStringLiteral("UPDATE USERS SET USERPASSWORD = '' WHERE ID = ") + ids,
       QStringLiteral("UPDATE USERS SET USERPASSWORD = '%1' WHERE ID = %2")
           .arg(UserPasswordForm(QStringLiteral("Петрова"), QStringLiteral("Secret-Pass-1")), ids)},
      {"mode", QStringLiteral("UPDATE USERS SET MODE = 0 WHERE ID = ") + ids,
       QStringLiteral("UPDATE USERS SET MODE = 1 WHERE ID = ") + ids},
      {"null password", QStringLiteral("UPDATE USERS SET USERPASSWORD = NULL WHERE ID = 1"),
       QStringLiteral("UPDATE USERS SET USERPASSWORD = '' WHERE ID = 1")},
      {"delete", QStringLiteral("DELETE FROM USERS WHERE ID = ") + ids,
       QStringLiteral("INSERT INTO USERS (ID, USERNAME, USERPASSWORD, MODE) VALUES (%1, 'Петрова', '%2', 1)")
           .arg(ids, UserPasswordForm(QStringLiteral("Петрова"), QStringLiteral("Secret-Pass-1")))},
      // Dropping the image leaves the shipped reference, which the table no longer matches.
      {"image dropped", QStringLiteral("DELETE FROM SYSPARAMS WHERE PARAMNAME = 'USERSIMAGE'"), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString image = Image();
    ASSERT_TRUE(Sql(c.change)) << db.GetLastError().toStdString();
    EXPECT_FALSE(Check());
    // The program does not take a changed table over into a new image.
    const int users = Users();
    EXPECT_EQ(db.Users_Add(QStringLiteral("Новый"), QStringLiteral("Пароль-новый-1"), 1), -1);
    EXPECT_EQ(db.GetLastError(), QStringLiteral("Обнаружена модификация таблицы пользователей. \r\rОбратитесь к разработчику!"));
    EXPECT_EQ(Users(), users);
    if (c.undo.isEmpty()) break;
    EXPECT_EQ(Image(), image);
    ASSERT_TRUE(Sql(c.undo)) << db.GetLastError().toStdString();
    EXPECT_TRUE(Check());
  }
}

TEST_F(UsersImage, NewDatabaseChangedBeforeItsFirstCheck) {
  ASSERT_TRUE(Sql(QStringLiteral("UPDATE USERS SET MODE = 2 WHERE ID = 1")));
  EXPECT_FALSE(Check());
  EXPECT_EQ(db.Users_Add(QStringLiteral("Новый"), QStringLiteral("Пароль-новый-1"), 1), -1);
  EXPECT_EQ(Image(), QString());  // nothing taken over
  EXPECT_FALSE(db.Check_UsersMD5(TestDbFolder() + QStringLiteral("/no-such-file.sql")));
  EXPECT_TRUE(db.GetLastError().contains(QStringLiteral("no-such-file.sql")));
}

TEST_F(UsersImage, AChangeThatFailsKeepsTableAndImageTogether) {
  ASSERT_TRUE(Check());
  const QString image = Image();
  // The image cannot be renewed: the whole change is undone.
  ASSERT_TRUE(db.ExecScript(QStringLiteral(
      "SET TERM ^ ;\n"
      "CREATE TRIGGER KEEP_IMAGE FOR SYSPARAMS BEFORE UPDATE AS BEGIN\n"
      "  IF (NEW.PARAMNAME = 'USERSIMAGE' AND NEW.PARAMVALUE IS DISTINCT FROM OLD.PARAMVALUE) THEN\n"
      "    NEW.PARAMVALUE = CAST('image' AS INTEGER);\n"
      "END^\n"
      "SET TERM ; ^\n")));
  EXPECT_EQ(db.Users_Add(QStringLiteral("Петрова"), QStringLiteral("Secret-Pass-1"), 1), -1);
  EXPECT_FALSE(db.GetLastError().isEmpty());
  EXPECT_EQ(db.Users_Mod(1, QStringLiteral("admin"), QStringLiteral("Новый-пароль-1"), 0), -1);
  EXPECT_EQ(Users(), 1);
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("admin"), QStringLiteral("admin")), 0);
  EXPECT_EQ(Image(), image);
  EXPECT_TRUE(Check());
  ASSERT_TRUE(db.ExecScript(QStringLiteral("DROP TRIGGER KEEP_IMAGE;")));

  // A batch given up takes the change and its image back together.
  ASSERT_TRUE(db.BeginBatch());
  EXPECT_GT(db.Users_Add(QStringLiteral("Петрова"), QStringLiteral("Secret-Pass-1"), 1), 1);
  EXPECT_FALSE(db.EndBatch(false));
  EXPECT_EQ(Users(), 1);
  EXPECT_EQ(Image(), image);
  EXPECT_TRUE(Check());
}

// Every catalog family: add, duplicate, change, look-ups that hit and miss, delete.
TEST_F(Storage, EveryCatalogFamily) {
  const struct {
    const char* name;
    bool shortName, type, subType;
  } catalogs[] = {
      {"FIN", true, false, false},      {"FINVL", false, false, false},     {"KOSGU", false, true, false},
      {"KBK", false, true, false},      {"KGBK", false, false, false},      {"RAZDB", false, false, false},
      {"CSRB", false, false, false},    {"ELEMB", false, false, false},     {"ITSTR", false, false, false},
      {"DEALTYPES", false, false, false}, {"OKATO", false, false, false},   {"SUBSIDIC", true, true, false},
      {"ACCOUNT", false, true, false},  {"BACC", false, false, false},      {"CREASON", false, true, false},
      {"GOSUSL", false, false, false},  {"KVR", false, false, false},       {"OKVED", false, false, false},
      {"KRDOCTYPE", false, false, false}, {"CTRLTYPE", false, false, false}, {"REPORTS", false, true, true},
  };
  for (const auto& c : catalogs) {
    SCOPED_TRACE(c.name);
    const QString cat = QString::fromLatin1(c.name);
    const QString shortName = c.shortName ? QStringLiteral("Кратко") : QString();
    const int type = c.type ? 1 : -1;
    const int subType = c.subType ? 2 : -1;
    const qint64 id = db.Catalog_Add(cat, QStringLiteral("99"), QStringLiteral("Элемент 99"), shortName, type, subType);
    ASSERT_GT(id, 0) << db.GetLastError().toStdString();
    EXPECT_EQ(db.Catalog_Add(cat, QStringLiteral("99"), QStringLiteral("Другой"), shortName, type, subType), -1);
    EXPECT_EQ(db.GetLastError(), QStringLiteral("Элемент справочника с заданным кодом уже существует!"));
    // The same code for a given year is another element.
    const qint64 year2019 =
        db.Catalog_Add(cat, QStringLiteral("99"), QStringLiteral("Элемент 99 с 2019"), shortName, type, subType, 2019);
    ASSERT_GT(year2019, 0);
    EXPECT_EQ(db.Catalog_GetIdByCodeAndYear(cat, QStringLiteral("99"), 2019), year2019);
    EXPECT_EQ(db.Catalog_GetIdByCode(cat, QStringLiteral("99")), year2019);  // the latest year wins

    EXPECT_EQ(db.Catalog_GetNameById(cat, id), QStringLiteral("Элемент 99"));
    EXPECT_EQ(db.Catalog_GetCodeById(cat, id), QStringLiteral("99"));
    EXPECT_EQ(db.Catalog_GetIdByName(cat, QStringLiteral("Элемент 99")), id);
    EXPECT_EQ(db.Catalog_GetTypeByCode(cat, QStringLiteral("99")), c.type ? 1 : -1);
    if (c.shortName) {
      EXPECT_EQ(db.Catalog_GetNameShortByCode(cat, QStringLiteral("99")), QStringLiteral("Кратко"));
    }
    EXPECT_EQ(db.Catalog_GetIdByCodeLike(cat, QStringLiteral("9")), db.Catalog_GetIdByCodeLike(cat, QStringLiteral("99")));
    // Misses.
    EXPECT_EQ(db.Catalog_GetIdByCode(cat, QStringLiteral("nope")), -1);
    EXPECT_EQ(db.Catalog_GetIdByName(cat, QStringLiteral("nope")), -1);
    EXPECT_EQ(db.Catalog_GetNameById(cat, 987654), QString());
    EXPECT_EQ(db.Catalog_GetTypeByCode(cat, QStringLiteral("nope")), -1);
    EXPECT_EQ(db.Catalog_GetIdByCodeLike(cat, QString()), -1);
    EXPECT_EQ(db.Catalog_GetIdByCodeAndYear(cat, QStringLiteral("99"), 2001), -1);

    const qint64 other = db.Catalog_Add(cat, QStringLiteral("98"), QStringLiteral("Элемент 98"), shortName, type, subType);
    ASSERT_GT(other, 0);
    EXPECT_EQ(db.Catalog_Mod(cat, other, QStringLiteral("97"), QStringLiteral("Элемент 97"), shortName, type, subType), other);
    EXPECT_EQ(db.Catalog_GetNameByCode(cat, QStringLiteral("97")), QStringLiteral("Элемент 97"));
    EXPECT_EQ(db.Catalog_Mod(cat, other, QStringLiteral("99"), QStringLiteral("x"), shortName, type, subType), -1);
    EXPECT_EQ(db.Catalog_Mod(cat, 987654, QStringLiteral("96"), QStringLiteral("x"), shortName, type, subType), -2);
    EXPECT_EQ(db.GetLastError(), QStringLiteral("Невозможно изменить элемент справочника!"));

    EXPECT_EQ(db.Catalog_Rem(cat, other), other);
    EXPECT_EQ(db.Catalog_Rem(cat, other), -1);
    EXPECT_EQ(db.GetLastError(), QStringLiteral("Невозможно удалить элемент справочника!"));
  }
  // A name that is not a table name never reaches the database.
  EXPECT_EQ(db.Catalog_Add(QStringLiteral("FIN; DROP TABLE FIN"), QStringLiteral("1"), QStringLiteral("x")), -1);
  EXPECT_EQ(db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("1")), 1);
}

TEST_F(Storage, ElementsInUseCannotBeRemoved) {
  const qint64 org = db.Organizations_Add(QStringLiteral("0100000000000000"), QStringLiteral("Учреждение"),
                                          QStringLiteral("Учреждение полное"), QStringLiteral("7701000001"), 1,
                                          QString(), QString());
  const qint64 report = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503127"), QStringLiteral("Отчет"),
                                       QString(), 0, 0);
  const qint64 header = db.FormHeaders_Syn(org, report, QDate(2024, 1, 1), 4, 2);
  ASSERT_GT(header, 0);
  EXPECT_EQ(db.Catalog_Rem(QStringLiteral("FIN"), 4), -1);
  EXPECT_EQ(db.Catalog_Rem(QStringLiteral("REPORTS"), report), -1);
  EXPECT_EQ(db.Organizations_Rem(org), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Невозможно удалить учреждение!"));
  EXPECT_EQ(db.FormHeaders_Rem(header), header);
  EXPECT_EQ(db.Catalog_Rem(QStringLiteral("REPORTS"), report), report);
  EXPECT_EQ(db.Organizations_Rem(org), org);
}

TEST_F(Storage, SpecialLookupsAndLists) {
  db.LinkData(QStringLiteral("Alter1"));
  EXPECT_EQ(Column(Opened(db.Fin_GetAll(QStringLiteral("CATELCODE <> '0'"), true, NewRows())), QStringLiteral("CATELCODE")),
            (QStringList{"0", "1", "2", "3", "4", "5", "6", "7"}));
  db.Catalog_Add(QStringLiteral("KOSGU"), QStringLiteral("211"), QStringLiteral("Заработная плата"), QString(), 1);
  db.Catalog_Add(QStringLiteral("KOSGU"), QStringLiteral("130"), QStringLiteral("Доходы от оказания услуг"), QString(), 0);
  EXPECT_EQ(Column(Opened(db.Kosgu_GetAll(QStringLiteral("1=1"), true, NewRows())), QStringLiteral("CATELNAME")).value(0), QStringLiteral("Все"));
  EXPECT_EQ(Column(Opened(db.Kosgu_GetIzm(QStringLiteral("1=1"), false, NewRows())), QStringLiteral("CATELIZM")), (QStringList{"000", "001"}));

  const qint64 kbk17 = db.Catalog_Add(QStringLiteral("KBK"), QStringLiteral("71001130000000000244"), QStringLiteral("КБК"),
                                      QString(), 1);
  EXPECT_EQ(db.Kbk_GetIdByCodeLike(QStringLiteral("01130000000000244")), kbk17);  // 17 characters: "710" in front
  EXPECT_EQ(db.Kbk_GetIdByCodeLike(QStringLiteral("71001130000000000244")), kbk17);
  EXPECT_EQ(db.Kbk_GetIdByCodeLike(QStringLiteral("71001130000000000245")), -1);
  EXPECT_EQ(db.Kbk_GetIdByCodeLike(QString()), -1);
  const qint64 kosgu = db.Catalog_GetIdByCode(QStringLiteral("KOSGU"), QStringLiteral("211"));
  EXPECT_EQ(db.Catalog_GetKBKById(QStringLiteral("KBK"), kbk17, kosgu), QStringLiteral("71001130000000000244211"));
  EXPECT_EQ(db.Catalog_GetKBKById(QStringLiteral("KBK"), kbk17, 0), QStringLiteral("71001130000000000244"));
  Session->MonthStr = QStringLiteral("01");
  Session->YearStr = QStringLiteral("2024");
  EXPECT_EQ(db.Kbk_GetCodeForAccById(kbk17), QStringLiteral("01130000000000244"));
  Session->YearStr = QStringLiteral("2015");
  EXPECT_EQ(db.Kbk_GetCodeForAccById(kbk17), QStringLiteral("71001130000000000"));

  const qint64 acc20 = db.Catalog_Add(QStringLiteral("ACCOUNT"), QStringLiteral("20"), QStringLiteral("Счет 20"), QString(), 0);
  const qint64 acc9 = db.Catalog_Add(QStringLiteral("ACCOUNT"), QStringLiteral("020511000"), QStringLiteral("Счет"), QString(), 0,
                                     -1, 2019);
  const struct {
    qint64 acc, fin;
    bool zFinFirst;
    const char* text;
  } accs[] = {{acc20, 4, true, "420"}, {acc20, 4, false, "20-4"}, {acc20, 0, false, "20"}, {acc9, 2, false, "220511000"},
              {987654, 2, false, ""}};
  for (const auto& a : accs) EXPECT_EQ(db.GetAccWithFinById(a.acc, a.fin, a.zFinFirst), QString::fromLatin1(a.text));
  EXPECT_EQ(db.GetFinById(987654), QStringLiteral("0"));
  EXPECT_EQ(db.Account_GetIdByCodeAndYear(QStringLiteral("020511000"), 2024), acc9);
  EXPECT_EQ(db.Account_GetIdByCodeAndYear(QStringLiteral("020511000"), 2017), -1);
  EXPECT_EQ(db.Account_GetIdByCodeAndYear(QStringLiteral("20"), 2017), acc20);

  const qint64 reason = db.Catalog_Add(QStringLiteral("CREASON"), QStringLiteral("01"), QStringLiteral("Причина"), QString(), 0);
  EXPECT_EQ(db.CReason_GetIdByCodeAndYear(86, QStringLiteral("01"), 2024), reason);
  EXPECT_EQ(db.CReason_GetIdByCodeAndYear(87, QStringLiteral("01"), 2024), -1);

  db.LinkData(QStringLiteral("Alter2"));
  TDataRows typedRows;
  ASSERT_TRUE(db.Catalog_GetAllWithTypesParsing(QStringLiteral("KOSGU"), {"Доходы", "Расходы", "Источники фин"}, {},
                                                QStringLiteral("CATELCODE"), &typedRows));
  TIBDataSet typedSet(QStringLiteral("IBDataSetTest"));
  typedSet.Open(typedRows);
  TDataSource typedSource{&typedSet, QStringLiteral("DataSourceTest")};
  TDataSource* typed = &typedSource;
  EXPECT_EQ(Column(typed, QStringLiteral("CATELTYPESTR")), (QStringList{"Доходы", "Расходы"}));

  // Entity lists keep the rows after the data set moves on.
  TCatalogEntityList list;
  list.Load(typedRows);
  ASSERT_EQ(list.List().size(), 2);
  EXPECT_EQ(list.List()[1].CatElCode, QStringLiteral("211"));
  EXPECT_EQ(list.List()[1].CatElType, 1);
  EXPECT_EQ(list.GetItemIndexById(kosgu), 1);
  EXPECT_EQ(list.GetItemIndexById(-5), -1);

  // Combinations.
  const qint64 comb = db.Combinations_Add(QStringLiteral("205"), QStringLiteral("11"), QStringLiteral("130"),
                                          QStringLiteral("Расчеты по доходам"), 1);
  ASSERT_GT(comb, 0);
  EXPECT_EQ(db.Combinations_Add(QStringLiteral("205"), QStringLiteral("11"), QStringLiteral("130"), QStringLiteral("x"), 2), -1);
  EXPECT_EQ(db.Combinations_GetIdByCode(QStringLiteral("205"), QStringLiteral("11"), QStringLiteral("130")), comb);
  EXPECT_EQ(db.Combinations_GetCodeById(comb), QStringLiteral("20511130"));
  EXPECT_EQ(db.Combinations_GetNameById(comb), QStringLiteral("Расчеты по доходам"));
  EXPECT_EQ(db.Combinations_Mod(comb, QStringLiteral("206"), QStringLiteral("11"), QStringLiteral("130"), QStringLiteral("y"), 2), comb);
  EXPECT_EQ(db.Combinations_Rem(comb), comb);
  EXPECT_EQ(db.Combinations_Rem(comb), -1);

  // Recoding binds the code: a quote in it neither breaks nor injects.
  ASSERT_TRUE(db.ExecScript(QStringLiteral("UPDATE REPORTS SET OLDCODE = 'OLD1' WHERE 1=0;")));
  const qint64 rep = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503169"), QStringLiteral("Отчет"), QString(), 1, 0);
  ASSERT_TRUE(TestExecute(db, false, [&] {
    TestExec(db, QStringLiteral("UPDATE REPORTS SET OLDCODE = '169' WHERE ID = :ID"), {{QStringLiteral("ID"), rep}});
    return true;
  }));
  EXPECT_EQ(db.Recoding_GetCode(QStringLiteral("169")), QStringLiteral("0503169"));
  EXPECT_EQ(db.Recoding_GetCode(QStringLiteral("777")), QStringLiteral("777"));
  EXPECT_EQ(db.Recoding_GetCode(QStringLiteral("x' OR '1'='1")), QStringLiteral("x' OR '1'='1"));
}

TEST_F(Storage, InstitutionTreeAndLevels) {
  const char* codes[] = {"0100000000000000", "0100010000000000", "0100020000000000", "0100010001000000",
                         "0100010002000000", "0100010001000001", "0200000000000000", "0200010000000000"};
  for (const char* c : codes)
    ASSERT_GT(db.Organizations_Add(QString::fromLatin1(c), QStringLiteral("Учреждение ") + QString::fromLatin1(c), QString(),
                                   QString(), 2, QString(), QString()),
              0);
  EXPECT_EQ(db.Organizations_Add(QStringLiteral("0100000000000000"), QStringLiteral("x"), QString(), QString(), 0, QString(),
                                 QString()),
            -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Учреждение с заданным кодом уже существует!"));
  const auto select = [&](const QString& where) {
    db.LinkData(QStringLiteral("Alter3"));
    return Column(db.Organizations_GetAll(where), QStringLiteral("ORGCODE"));
  };
  const struct {
    const char* parent;
    bool self;
    QStringList codes;
  } cases[] = {
      {"0000000000000000", false, {}},
      {"0100000000000000", false, {"0100010000000000", "0100020000000000"}},
      {"0100000000000000", true, {"0100000000000000", "0100010000000000", "0100020000000000"}},
      {"0100010000000000", false, {"0100010001000000", "0100010002000000"}},
      {"0100010001000000", false, {"0100010001000001"}},
      // A bottom-level code has nothing after its sixteenth character: the institution itself.
      {"0100010001000001", false, {"0100010001000001"}},
      {"0100010001000001", true, {"0100010001000001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    EXPECT_EQ(select(TdmDB::Organizations_WhereLevel(QString::fromLatin1(c.parent), c.self)), c.codes);
  }
  EXPECT_EQ(TdmDB::Organizations_WhereLevel(QStringLiteral("0100000000000000"), false),
            QStringLiteral("(SUBSTRING(ORGCODE FROM 1 FOR 4)='0100' and SUBSTRING(ORGCODE FROM 5 FOR 4)<>'0000' and "
                           "SUBSTRING(ORGCODE FROM 9 FOR 8)='00000000')"));
  // The subtree mask of the code helpers selects the institution and everything below it.
  EXPECT_EQ(select(QStringLiteral("ORGCODE LIKE '") + TUtils::GetOrganizationMask(QStringLiteral("0100010000000000")) +
                   QStringLiteral("'")),
            (QStringList{"0100010000000000", "0100010001000000", "0100010001000001", "0100010002000000"}));
  // The "all" row comes first.
  db.LinkData(QStringLiteral("Alter3"));
  EXPECT_EQ(Column(db.Organizations_GetAll(QStringLiteral("1=1"), true), QStringLiteral("ORGNAME")).value(0),
            QStringLiteral("Все учреждения"));

  const qint64 school = db.Organizations_GetIdByCode(QStringLiteral("0100010001000000"));
  ASSERT_GT(school, 0);
  EXPECT_EQ(db.Organizations_GetIdByCode(QStringLiteral("9999999999999999")), -1);
  EXPECT_EQ(db.Organizations_GetCodeById(school), QStringLiteral("0100010001000000"));
  EXPECT_EQ(db.Organizations_GetNameByCode(QStringLiteral("0100010001000000")), QStringLiteral("Учреждение 0100010001000000"));
  EXPECT_EQ(db.Organizations_Mod(school, QStringLiteral("0100010001000000"), QStringLiteral("Школа"), QStringLiteral("Школа №1"),
                                 QStringLiteral("7701000009"), 1, QStringLiteral("20736X"), QStringLiteral("s@x.ru")),
            school);
  EXPECT_EQ(db.Organizations_GetInnById(school), QStringLiteral("7701000009"));
  EXPECT_EQ(db.Organizations_GetIdByInn(QStringLiteral("7701000009")), school);
  EXPECT_EQ(db.Organizations_GetIdByInn(QStringLiteral("7701000009"), QStringLiteral("0100010000000000")), school);
  EXPECT_EQ(db.Organizations_GetIdByInn(QStringLiteral("7701000009"), QStringLiteral("0200000000000000")), -1);
  EXPECT_EQ(db.Organizations_Mod(school, QStringLiteral("0100000000000000"), QStringLiteral("x"), QString(), QString(), 0,
                                 QString(), QString()),
            -1);
  EXPECT_EQ(db.Organizations_Mod(987654, QStringLiteral("0300000000000000"), QStringLiteral("x"), QString(), QString(), 0,
                                 QString(), QString()),
            -2);
  TOrganizationEntityList orgs;
  db.LinkData(QStringLiteral("Alter4"));
  TDataRows all;
  ASSERT_TRUE(db.Organizations_GetAll(QStringLiteral("1=1"), false, &all));
  orgs.Load(all);
  EXPECT_EQ(orgs.List().size(), 8);
  EXPECT_EQ(orgs.List()[orgs.GetItemIndexById(school)].OrgSch, QStringLiteral("20736X"));
}

}  // namespace
