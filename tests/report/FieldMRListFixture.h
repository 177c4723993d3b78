#pragma once
// A multi-row report used by several tests.
//
// Static group 9. Group 1 (template row 5): sorted by account class, account and
// KOSGU; total 1 per account (template row 6), total 2 per account class,
// hidden. Group 2 (row 9): sorted by the first digit of KOSGU, then KOSGU; at
// least 3 rows; total 1 over the group (row 10). Group 3 (rows 12-13, a record
// of two rows): sorted by group only.

#include "FieldTestSupport.h"

#include <gtest/gtest.h>

inline TField GroupField(int index, const char* code, int row, int col, TValTypeEnum type, TFieldAttribEnum attrib) {
  TField f;
  f.Index = index;
  f.Code = QLatin1String(code);
  f.Name = f.Code.section(QLatin1Char('='), 0, 0);
  f.Row = row;
  f.Col = col;
  f.ValType = type;
  f.Attrib = attrib;
  return f;
}

class FieldMRFixture : public ::testing::Test {
 protected:
  FieldMRFixture() {
    FillStandardCatalogs(catalogs);
    header.SetStaticGrp(9);
    header.GrpList().resize(3);

    TGrp& g1 = header.GrpList()[0];
    g1.BodyR1 = g1.BodyR2 = 5;
    g1.R1 = 5;
    g1.R2 = 11;
    g1.SortCols = {FLD_NUMGROUP, FLD_ACCD, FLD_ACCD, FLD_KOSGU};
    g1.SortColsFunc = {TColFunc(), ActPas()};
    g1.UserFieldList = {GroupField(1, "US_1", 4, 1, TValTypeEnum::STR, FLD_ACCD),
                        GroupField(2, "US_2", 4, 2, TValTypeEnum::STR, FLD_KOSGU),
                        GroupField(3, "UF_3", 4, 3, TValTypeEnum::FLT, FLD_SUM1),
                        GroupField(4, "UF_4", 4, 4, TValTypeEnum::FLT, FLD_SUM2)};
    g1.AutoFieldList = {GroupField(5, "AF_5=UF_3+UF_4", 4, 5, TValTypeEnum::FLT, FLD_STANDARD)};
    g1.Totals.resize(2);
    g1.Totals[0].Cols = {FLD_NUMGROUP, FLD_ACCD, FLD_ACCD};
    g1.Totals[0].ColsFunc = {TColFunc(), ActPas()};
    g1.Totals[0].BodyR1 = g1.Totals[0].BodyR2 = 6;
    g1.Totals[0].AutoFieldList = {GroupField(8, "AF_8=UF_3", 5, 3, TValTypeEnum::FLT, FLD_STANDARD)};
    g1.Totals[1].Cols = {FLD_NUMGROUP, FLD_ACCD};
    g1.Totals[1].ColsFunc = {TColFunc(), ActPas()};
    g1.Totals[1].BodyR1 = g1.Totals[1].BodyR2 = 7;
    g1.Totals[1].Hide = true;

    TGrp& g2 = header.GrpList()[1];
    g2.BodyR1 = g2.BodyR2 = 9;
    g2.R1 = 13;
    g2.R2 = 16;
    g2.SortCols = {FLD_NUMGROUP, FLD_KOSGU, FLD_KOSGU};
    g2.SortColsFunc = {TColFunc(), Substr(1, 1)};
    g2.RowPadNum = 3;
    g2.Totals.resize(1);
    g2.Totals[0].Cols = {FLD_NUMGROUP};
    g2.Totals[0].BodyR1 = g2.Totals[0].BodyR2 = 10;

    TGrp& g3 = header.GrpList()[2];
    g3.BodyR1 = 12;
    g3.BodyR2 = 13;
    g3.R1 = 18;
    g3.R2 = 19;
    g3.SortCols = {FLD_NUMGROUP};
    g3.UserFieldList = {GroupField(9, "UF_9", 11, 1, TValTypeEnum::FLT, FLD_SUM1),
                        GroupField(10, "UF_10", 12, 1, TValTypeEnum::FLT, FLD_SUM2)};

    list.SetRepHeaderLink(&header);
  }

  // Rows as the storage returns them, in no particular order; two of them name
  // groups this template does not have.
  static TDataRows StandardRows() {
    TDataRows rows;
    rows.Append({{"NUM_GROUP", 1}, {"NUM_STR", 11}, {"ID_ACCD", qint64(kAcc030404)}, {"ID_KOSGU", qint64(kKosgu211)},
                 {"SUM1", 10.0}, {"SUM2", 1.0}});
    rows.Append({{"NUM_GROUP", 1}, {"ID_ACCD", qint64(kAcc020121)}, {"ID_KOSGU", qint64(kKosgu310)}, {"SUM1", 20.0}});
    rows.Append({{"NUM_GROUP", 2}, {"ID_KOSGU", qint64(kKosgu226)}, {"SUM1", 5.0}});
    rows.Append({{"NUM_GROUP", 1}, {"ID_ACCD", qint64(kAcc020121)}, {"ID_KOSGU", qint64(kKosgu211)}, {"SUM1", 30.0},
                 {"SUM2", 2.0}});
    rows.Append({{"NUM_GROUP", 9}, {"SUM1", 99.0}});
    rows.Append({{"NUM_GROUP", 1}, {"ID_ACCD", qint64(kAcc030211)}, {"ID_KOSGU", qint64(kKosgu213)}, {"SUM1", 40.0}});
    rows.Append({{"NUM_GROUP", 0}, {"SUM1", 1.0}});
    rows.Append({{"NUM_GROUP", 4}, {"SUM1", 1.0}});
    return rows;
  }

  TFakeCatalogs catalogs;
  TRepHeader header;
  TFieldMRList list;
};
