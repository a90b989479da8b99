/*
 * Tests a table of named double columns and growing rows through its public calls alone. makeTable
 * gives each test two columns, t and x, and rows (r, 10r), so any row's values can be checked from
 * its index. The tests check counts, names and values, the two error types for rows and columns
 * out of range, row capacity growing from 500 by doubling, and clearData. Columns come before
 * rows: the last test expects addColumn to be refused once rows have been added, even after
 * clearData.
 */
#include <gtest/gtest.h>

#include <string>

#include "Exception.h"
#include "OdeResultSet.h"

namespace {

// Columns go first because addRow takes one value per column, here two. The same table is
// returned, so a caller may use the result directly.
OdeResultSet* makeTable(OdeResultSet& table, int rows)
{
    table.addColumn("t");
    table.addColumn("x");
    for (int r = 0; r < rows; ++r) {
        const double row[2] = {double(r), 10.0 * r};
        table.addRow(row);
    }
    return &table;
}

TEST(OdeResultSet, RowsComeBackInOrder)
{
    OdeResultSet table;
    makeTable(table, 3);
    EXPECT_EQ(table.getNumRows(), 3);
    EXPECT_EQ(table.getNumColumns(), 2);
    EXPECT_EQ(table.getColumnName(0), "t");
    EXPECT_EQ(table.getColumnName(1), "x");
    EXPECT_DOUBLE_EQ(table.getRowData(1)[0], 1.0);
    EXPECT_DOUBLE_EQ(table.getRowData(1)[1], 10.0);
}

TEST(OdeResultSet, RowIndexOutOfRangeThrows)
{
    OdeResultSet table;
    makeTable(table, 3);
    // Both sides are covered: -1 is below zero, 3 is one past the last of three rows, and 100 is
    // far beyond.
    for (int index : {-1, 3, 100}) {
        try {
            table.getRowData(index);
            FAIL() << "row " << index;
        } catch (Korvel::Exception& ex) {
            EXPECT_EQ(ex.getMessage(),
                      "Exception : OdeResultSet::getRowData(int index), row index is out of bounds");
        }
    }
}

TEST(OdeResultSet, ColumnIndexOutOfRangeThrowsPlainText)
{
    OdeResultSet table;
    makeTable(table, 0);
    for (int index : {-1, 2}) {
        try {
            table.getColumnName(index);
            FAIL() << "column " << index;
        } catch (const char* text) {
            EXPECT_STREQ(text, "OdeResultSet::getColumnName(int index), column index is out of bounds");
        }
    }
}

TEST(OdeResultSet, GrowingPastABlockKeepsEarlierRows)
{
    OdeResultSet table;
    makeTable(table, 500);
    // 500 rows exactly fill the first block. The 501st row forces the capacity to 1000, and
    // earlier rows must survive the copy.
    EXPECT_EQ(table.getRowCapacity(), 500);
    const double extra[2] = {500, 5000};
    EXPECT_EQ(table.addRow(extra), 501);
    EXPECT_EQ(table.getRowCapacity(), 1000);
    for (int r = 0; r <= 500; ++r) {
        ASSERT_DOUBLE_EQ(table.getRowData(r)[0], r);
        ASSERT_DOUBLE_EQ(table.getRowData(r)[1], 10.0 * r);
    }
}

TEST(OdeResultSet, StorageDoublesSoLongRunsCopyLinearly)
{
    // 500, 1000, 2000, ... 64000: seven regrowths for 40000 rows, not eighty.
    OdeResultSet table;
    makeTable(table, 40000);
    EXPECT_EQ(table.getRowCapacity(), 64000);
    EXPECT_DOUBLE_EQ(table.getRowData(39999)[0], 39999);
    EXPECT_DOUBLE_EQ(table.getRowData(39999)[1], 399990);
}

TEST(OdeResultSet, ClearDataRestartsRowsButKeepsColumnsFixed)
{
    OdeResultSet table;
    makeTable(table, 3);
    table.clearData();
    EXPECT_EQ(table.getNumRows(), 0);
    const double row[2] = {7, 8};
    EXPECT_EQ(table.addRow(row), 1);
    EXPECT_DOUBLE_EQ(table.getRowData(0)[1], 8);
    // After clearData and one new row, index 1 is already past the end.
    EXPECT_THROW(table.getRowData(1), Korvel::Exception);
    table.clearData();
    try {
        table.addColumn("y");
        FAIL();
    } catch (Korvel::Exception& ex) {
        EXPECT_EQ(ex.getMessage(), "Exception : Can't add column when rowData is not empty");
    }
    EXPECT_EQ(table.getNumColumns(), 2);
}

}  // namespace
