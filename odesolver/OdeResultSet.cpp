/*
 * Keeps solution rows in one flat row-major array of doubles, dataColumnCount values per row.
 * Columns can only be added before any storage exists. addRow then grows the array through
 * growRowStorage, refusing growth beyond the process memory limit with "Out of Memory". clearData
 * empties the rows but keeps the capacity, and the destructor frees the column expressions and the
 * array.
 */
#include "OdeResultSet.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "Exception.h"
#include "Expression.h"
#include "OdeInputImpl.h"

namespace {
/// Rows of the first block, and the least growth of a full one.
constexpr int ROW_BLOCK = 500;
}

void growRowStorage(double*& rowData, int& rowCapacity, int numRows, int columnCount)
{
    const int maxRows = std::numeric_limits<int>::max();
    if (rowCapacity == maxRows) {
        throw Korvel::Exception("OdeResultSet::addRow(), too many rows");
    }
    // Capacity goes 0 to 500, 500 to 1000, then 2000; near the int maximum it is clamped to that
    // maximum, and a full maximum-size table throws above.
    const int growth = std::max(ROW_BLOCK, rowCapacity);
    const int newCapacity = rowCapacity > maxRows - growth ? maxRows : rowCapacity + growth;
    // A block the memory cannot hold is refused before it is asked for: the
    // zero-fill would touch every page of an over-committed allocation.
    const double bytes = static_cast<double>(newCapacity) * columnCount * sizeof(double);
    if (bytes > odeinput::memoryLimitBytes()) {
        throw "Out of Memory";
    }
    double* newData = nullptr;
    try {
        newData = new double[static_cast<size_t>(newCapacity) * columnCount]();
    } catch (std::bad_alloc&) {
        throw "Out of Memory";
    }
    if (rowData != nullptr) {
        std::copy(rowData, rowData + static_cast<size_t>(numRows) * columnCount, newData);
    }
    delete[] rowData;
    rowData = newData;
    rowCapacity = newCapacity;
}

OdeResultSet::~OdeResultSet()
{
    for (Column& column : columns) {
        delete column.functionExpression;
    }
    delete[] rowData;
}

void OdeResultSet::addColumn(const std::string& name)
{
    // Tests capacity, not numRows: once storage exists the row width is fixed, even after
    // clearData.
    if (rowCapacity != 0) {
        throw Korvel::Exception("Can't add column when rowData is not empty");
    }
    columns.push_back(Column{name, nullptr});
    dataColumnCount++;
}

int OdeResultSet::addRow(const double* row)
{
    // `row` must hold dataColumnCount values.
    if (numRows == rowCapacity) {
        growRowStorage(rowData, rowCapacity, numRows, dataColumnCount);
    }
    if (dataColumnCount > 0) {
        std::memcpy(rowData + static_cast<size_t>(numRows) * dataColumnCount, row,
                    sizeof(double) * dataColumnCount);
    }
    return ++numRows;
}

double* OdeResultSet::getRowData(int index)
{
    if (index < 0 || index >= numRows) {
        throw Korvel::Exception("OdeResultSet::getRowData(int index), row index is out of bounds");
    }
    return rowData + static_cast<size_t>(index) * dataColumnCount;
}

void OdeResultSet::clearData()
{
    // Capacity is kept, so the next rows need no growth.
    numRows = 0;
    if (rowData != nullptr) {
        std::fill(rowData, rowData + static_cast<size_t>(rowCapacity) * dataColumnCount, 0.0);
    }
}

const std::string& OdeResultSet::getColumnName(int index) const
{
    if (index < 0 || index >= getNumColumns()) {
        throw "OdeResultSet::getColumnName(int index), column index is out of bounds";
    }
    return columns[static_cast<size_t>(index)].name;
}
