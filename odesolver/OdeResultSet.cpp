#include "OdeResultSet.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Exception.h"
#include "Expression.h"

namespace {
/// Rows added to the storage each time it fills up.
constexpr int ROW_BLOCK = 500;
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
    if (rowCapacity != 0) {
        throw Korvel::Exception("Can't add column when rowData is not empty");
    }
    columns.push_back(Column{name, nullptr});
    dataColumnCount++;
}

int OdeResultSet::addRow(const double* row)
{
    if (numRows == rowCapacity) {
        if (rowCapacity > std::numeric_limits<int>::max() - ROW_BLOCK) {
            throw Korvel::Exception("OdeResultSet::addRow(), too many rows");
        }
        const int newCapacity = rowCapacity + ROW_BLOCK;
        const size_t newSize = static_cast<size_t>(newCapacity) * dataColumnCount;
        double* newData = new double[newSize]();
        if (rowData != nullptr) {
            std::copy(rowData, rowData + static_cast<size_t>(numRows) * dataColumnCount, newData);
        }
        delete[] rowData;
        rowData = newData;
        rowCapacity = newCapacity;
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
