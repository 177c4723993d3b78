#pragma once
// The attribute and requisite tables of the stored records, written once.
//
// Each row expands into an enumeration member, its member name (for conversion by
// name) and its descriptor. Include FieldRecord.h rather than this file.
//
// X(member, database column, value kind, total operation, catalog, max length,
//   show kind, lookup kind)
// Value kinds: 0 not stored, 3 32-bit integer, 5 double, 7 date, 20 64-bit
// identifier, 256 text. FLD_FIN has no column of its own in the multi-row data
// tables: loading reads it from ID_FIN (see LoadColumnName).
// Show kinds (how a cell shows the attribute and reads it back; AttribCodec):
//   SHOW_VALUE     by the field's value type: text, integer, amount
//   SHOW_SCH       "KBK account" (six characters) and the KOSGU three columns right
//   SHOW_ACCOUNT   "KBK account" with the financing-type prefix
//   SHOW_KBK       "KBK KOSGU"
//   SHOW_NAME      the element's name, typed by name
//   SHOW_DOCUMENT  the document type's name, " № " number, " от " date; chosen in a dialog
//   SHOW_CODE      the element's code, typed by code
//   SHOW_CODE_NAME the code, and the element's name in the column to the left
//   SHOW_SUBSIDY   the code, and names beside it as the report sub-code places them; chosen
//   SHOW_SERVICE   the code, the name and the short name to the right; chosen
//   SHOW_REASON    the code; chosen
//   SHOW_DATE      dd.MM.yyyy
//   SHOW_YEAR      the year of the date
// Lookup kinds (how a code from a file or another period becomes an element id):
//   LOOKUP_NONE       no catalog
//   LOOKUP_CODE       the element with that code
//   LOOKUP_CODE_YEAR  the element with that code valid in the year
//   LOOKUP_REASON     the reason with that code for the report, in the year
//   LOOKUP_ACCOUNT    the account with that code valid in the year

#define RDX_FIELD_ATTRIBS(X)                               \
  X(FLD_STANDARD, "", 0, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_PERIOD, "", 0, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_ORG, "", 0, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_FIN, "", 20, TOT_NOP, "FIN", 0, SHOW_VALUE, LOOKUP_CODE) \
  X(FLD_SCH, "", 20, TOT_NOP, "COMBINATIONS", 0, SHOW_SCH, LOOKUP_NONE) \
  X(FLD_DEALTYPE, "ID_DEALTYPE", 20, TOT_NOP, "DEALTYPES", 0, SHOW_NAME, LOOKUP_CODE) \
  X(FLD_KBK, "ID_KBK", 20, TOT_NOP, "KBK", 0, SHOW_KBK, LOOKUP_CODE) \
  X(FLD_KOSGU, "ID_KOSGU", 20, TOT_NOP, "KOSGU", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_ACCD, "ID_ACCD", 20, TOT_NOP, "ACCOUNT", 0, SHOW_ACCOUNT, LOOKUP_ACCOUNT) \
  X(FLD_ACCC, "ID_ACCC", 20, TOT_NOP, "ACCOUNT", 0, SHOW_ACCOUNT, LOOKUP_ACCOUNT) \
  X(FLD_ACCDFIN, "ID_ACCD", 20, TOT_NOP, "ACCOUNT", 0, SHOW_ACCOUNT, LOOKUP_ACCOUNT) \
  X(FLD_KBKD, "ID_KBKD", 20, TOT_NOP, "KBK", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_KBKC, "ID_KBKC", 20, TOT_NOP, "KBK", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_SUBSIDIC, "ID_SUBSIDIC", 20, TOT_NOP, "SUBSIDIC", 0, SHOW_SUBSIDY, LOOKUP_CODE_YEAR) \
  X(FLD_FINVL, "ID_FINVL", 20, TOT_NOP, "FINVL", 0, SHOW_CODE_NAME, LOOKUP_CODE) \
  X(FLD_OKATO, "ID_OKATO", 20, TOT_NOP, "OKATO", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_OKATO2, "ID_OKATO2", 20, TOT_NOP, "OKATO", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_KGBK, "ID_KGBK", 20, TOT_NOP, "KGBK", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_KGBK2, "ID_KGBK2", 20, TOT_NOP, "KGBK", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_ELEMB, "ID_ELEMB", 20, TOT_NOP, "ELEMB", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_RAZDB, "ID_RAZDB", 20, TOT_NOP, "RAZDB", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_ITSTR, "ID_ITSTR", 20, TOT_NOP, "ITSTR", 0, SHOW_CODE_NAME, LOOKUP_CODE) \
  X(FLD_KRDOCTYPE, "ID_KRDOCTYPE", 20, TOT_NOP, "KRDOCTYPE", 0, SHOW_DOCUMENT, LOOKUP_CODE) \
  X(FLD_CTRLTYPE, "ID_CTRLTYPE", 20, TOT_NOP, "CTRLTYPE", 0, SHOW_NAME, LOOKUP_CODE) \
  X(FLD_CREASON, "ID_CREASON", 20, TOT_NOP, "CREASON", 0, SHOW_REASON, LOOKUP_REASON) \
  X(FLD_GOSUSL, "ID_GOSUSL", 20, TOT_NOP, "GOSUSL", 0, SHOW_SERVICE, LOOKUP_CODE_YEAR) \
  X(FLD_KVR, "ID_KVR", 20, TOT_NOP, "KVR", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_BACC, "ID_BACC", 20, TOT_NOP, "BACC", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_OKVED, "ID_OKVED", 20, TOT_NOP, "OKVED", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_FIN1, "ID_FIN1", 20, TOT_NOP, "FIN", 0, SHOW_CODE, LOOKUP_CODE) \
  X(FLD_KRDOCNUM, "KRDOCNUM", 3, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_KRDOCDATE, "YEARZ", 7, TOT_NOP, "", 0, SHOW_DATE, LOOKUP_NONE) \
  X(FLD_YEAR, "YEARZ", 7, TOT_NOP, "", 0, SHOW_YEAR, LOOKUP_NONE) \
  X(FLD_DATE1, "DATE1", 7, TOT_NOP, "", 0, SHOW_DATE, LOOKUP_NONE) \
  X(FLD_DK, "DEBKRE", 256, TOT_MIN, "", 255, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_REASON, "REASON", 256, TOT_MIN, "", 1024, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_STR1, "STR1", 256, TOT_NOP, "", 255, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_STRMEMO, "STR1", 256, TOT_NOP, "", 255, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_STR2, "STR2", 256, TOT_NOP, "", 12, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_RESLT, "RESLT", 256, TOT_MIN, "", 1024, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM1, "SUM1", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM2, "SUM2", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM3, "SUM3", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM4, "SUM4", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM5, "SUM5", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM6, "SUM6", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM7, "SUM7", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM8, "SUM8", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM9, "SUM9", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM10, "SUM10", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM11, "SUM11", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM12, "SUM12", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM13, "SUM13", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_SUM14, "SUM14", 5, TOT_SUM, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_CODESTR, "CODE_STR", 5, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_NUMGROUP, "NUM_GROUP", 5, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(FLD_NUMSTR, "NUM_STR", 5, TOT_MIN, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(CACHE_SORTKEY, "", 0, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(CACHE_TOTALKEY, "", 0, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE) \
  X(CACHE_NUMTOTAL, "", 0, TOT_NOP, "", 0, SHOW_VALUE, LOOKUP_NONE)

// X(member, database column, value kind). The header requisites; those without a
// column are not stored (REKV_DATEC is kept by the header storage in its own way).
#define RDX_REKV_ATTRIBS(X)     \
  X(REKV_NONE, "", 0)           \
  X(REKV_PERIOD, "", 0)         \
  X(REKV_ORG, "", 0)            \
  X(REKV_FIN, "", 0)            \
  X(REKV_OKPO, "OKPO", 256)     \
  X(REKV_INN, "INN", 256)       \
  X(REKV_OKATO, "OKATO", 256)   \
  X(REKV_NAMEU, "NAMEU", 256)   \
  X(REKV_ORGANU, "ORGANU", 256) \
  X(REKV_OKPOU, "OKPOU", 256)   \
  X(REKV_INNU, "INNU", 256)     \
  X(REKV_GLBK, "GLBK", 256)     \
  X(REKV_RUKDOLG, "RUKDOLG", 256) \
  X(REKV_RUKFIO, "RUKFIO", 256) \
  X(REKV_RFEFIO, "RFEFIO", 256) \
  X(REKV_GLBUHFIO, "GLBUHFIO", 256) \
  X(REKV_ISPDOLG, "ISPDOLG", 256) \
  X(REKV_ISPFIO, "ISPFIO", 256) \
  X(REKV_ISPTEL, "ISPTEL", 256) \
  X(REKV_KPP, "KPP", 256)       \
  X(REKV_FNSCOD, "FNSCOD", 256) \
  X(REKV_OKVED, "OKVED", 256)   \
  X(REKV_DATEC, "", 256)
