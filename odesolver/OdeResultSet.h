#pragma once

#include <string>
#include <vector>

namespace Korvel {
class Expression;
}

/**
 * Makes room for one more row in a flat row block of `columnCount` doubles per
 * row holding `numRows` rows: the first block has 500 zero-filled rows, and a
 * full block is replaced by one twice as large (at least 500 rows more), so
 * appending n rows copies O(n) values in all. Throws Korvel::Exception when the
 * row count would pass INT_MAX, and the plain text "Out of Memory" when the
 * block cannot be held.
 */
void growRowStorage(double*& rowData, int& rowCapacity, int numRows, int columnCount);

/// One column of an OdeResultSet: a stored column (no formula) or a formula column.
struct Column {
    std::string name;
    /// Owned by the table; null for a stored column.
    Korvel::Expression* functionExpression = nullptr;
};

/**
 * The solution table of an ODE/DAE solve: named columns ("t", then one per
 * model variable) and a growing list of rows of doubles.
 *
 * Rows live in one flat block (row r starts at r * dataColumnCount) that
 * starts at 500 rows and doubles whenever it is full (see growRowStorage).
 */
class OdeResultSet {
public:
    OdeResultSet() = default;
    ~OdeResultSet();
    OdeResultSet(const OdeResultSet&) = delete;
    OdeResultSet& operator=(const OdeResultSet&) = delete;

    /// Appends a stored column; fails once row storage exists.
    void addColumn(const std::string& name);
    /// Appends a copy of dataColumnCount values; returns the new row count.
    int addRow(const double* row);
    /// The values of row i, inside the table (valid until the next addRow).
    double* getRowData(int index);
    /// Removes every row; the storage and its capacity stay.
    void clearData();
    int getNumColumns() const { return static_cast<int>(columns.size()); }
    /// The name of column i; throws a plain text when i is out of range.
    const std::string& getColumnName(int index) const;
    int getNumRows() const { return numRows; }
    /// Values per row.
    int getDataColumnCount() const { return dataColumnCount; }
    /// Rows for which storage exists.
    int getRowCapacity() const { return rowCapacity; }

private:
    std::vector<Column> columns;
    /// Owned: rowCapacity x dataColumnCount doubles, or null before the first row.
    double* rowData = nullptr;
    int rowCapacity = 0;
    int numRows = 0;
    // Every column of a driver's table is stored: it has no formula columns to count.
    int dataColumnCount = 0;
};
