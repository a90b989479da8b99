/*
 * Keeps an estimation table whose data rows live in one row-major array of dataColumnCount doubles
 * per row, with function columns computed from a row plus parameter values. All columns must be
 * declared before the first row: addColumn refuses once storage exists. Data columns must come
 * before function columns, so a data column's index is its offset within a row. Formulas are bound
 * with bindFunctionExpression and evaluated by getColumnData on a vector laid out as the row
 * followed by the parameters.
 */
#include "OdeResultSetOpt.h"

#include <algorithm>
#include <memory>

#include <Exception.h>
#include <Expression.h>
#include <OdeResultSet.h>

#include "Weights.h"

OdeResultSetOpt::OdeResultSetOpt() = default;

OdeResultSetOpt::OdeResultSetOpt(OdeResultSet* source) {
  int numSourceColumns = source->getNumColumns();
  for (int i = 0; i < numSourceColumns; i++) {
    addColumn(source->getColumnName(i));
  }
  int sourceRows = source->getNumRows();
  // With no rows or no columns nothing is allocated and rowCapacity stays 0, so columns can still
  // be added afterwards.
  if (sourceRows > 0 && dataColumnCount > 0) {
    rowData = new double[static_cast<size_t>(sourceRows) * dataColumnCount];
    for (int r = 0; r < sourceRows; r++) {
      const double* row = source->getRowData(r);
      // Copies dataColumnCount values from each source row, which must hold at least that many.
      std::copy(row, row + dataColumnCount, rowData + static_cast<size_t>(r) * dataColumnCount);
    }
    // Capacity equals the row count, so the first addRow after this grows the storage.
    rowCapacity = sourceRows;
    numRows = sourceRows;
  }
}

OdeResultSetOpt::~OdeResultSetOpt() {
  for (Column& column : columns) {
    delete column.functionExpression;
  }
  delete[] rowData;
  delete weights;
}

void OdeResultSetOpt::addColumn(const std::string& name) {
  // clearData keeps rowCapacity nonzero, so the column set stays fixed once any storage has
  // existed.
  if (rowCapacity != 0) {
    throw Korvel::Exception("Can't add column when rowData is not empty");
  }
  if (formulaColumnCount != 0) {
    // A data column's index must also be its position within a row.
    throw Korvel::Exception("Can't add data column '" + name + "' after a function column");
  }
  columns.push_back(Column{name, nullptr});
  dataColumnCount++;
}

void OdeResultSetOpt::addFunctionColumn(const std::string& name, const std::string& expressionText) {
  // The unique_ptr frees the formula if push_back throws; it is released only after the table
  // holds the pointer.
  std::unique_ptr<Korvel::Expression> expression(new Korvel::Expression(expressionText));
  columns.push_back(Column{name, expression.get()});
  expression.release();
  formulaColumnCount++;
}

void OdeResultSetOpt::bindFunctionExpression(SymbolTable* table) {
  for (Column& column : columns) {
    if (column.functionExpression != nullptr) {
      column.functionExpression->bindExpression(table);
    }
  }
}

int OdeResultSetOpt::addRow(const double* row) {
  // When every allocated row is taken, growRowStorage is asked for room before the copy.
  if (numRows == rowCapacity) {
    growRowStorage(rowData, rowCapacity, numRows, dataColumnCount);
  }
  std::copy(row, row + dataColumnCount, rowData + static_cast<size_t>(numRows) * dataColumnCount);
  numRows++;
  // The first row added returns 1.
  return numRows;
}

void OdeResultSetOpt::clearData() {
  numRows = 0;
  if (rowData != nullptr) {
    // Zeroes the whole capacity, not just the rows that were in use.
    std::fill(rowData, rowData + static_cast<size_t>(rowCapacity) * dataColumnCount, 0.0);
  }
}

int OdeResultSetOpt::findColumn(const std::string& name) const {
  // With duplicate names only the first column is ever found.
  for (size_t i = 0; i < columns.size(); i++) {
    if (columns[i].name == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

const std::string& OdeResultSetOpt::getColumnName(int i) const {
  if (i < 0 || i >= getNumColumns()) {
    throw "OdeResultSetOpt::getColumnName(int index), column index is out of bounds";
  }
  return columns[i].name;
}

void OdeResultSetOpt::getColumnData(int i, int numParams, const double* params, double* out) {
  if (i < 0 || i >= getNumColumns()) {
    throw "OdeResultSetOpt::getColumnData(int columnIndex), columnIndex out of bounds";
  }
  Korvel::Expression* formula = columns[i].functionExpression;
  if (formula == nullptr) {
    for (int r = 0; r < numRows; r++) {
      out[r] = rowData[static_cast<size_t>(r) * dataColumnCount + i];
    }
    return;
  }
  // Skips building the work vector when there is nothing to compute.
  if (numRows == 0) {
    return;
  }
  // Example: data columns t and x with one parameter p give the layout [t, x, p]; the parameter
  // part is filled once, and only the row part changes per row.
  std::vector<double> values(dataColumnCount + numParams);
  std::copy(params, params + numParams, values.begin() + dataColumnCount);
  for (int r = 0; r < numRows; r++) {
    const double* row = rowData + static_cast<size_t>(r) * dataColumnCount;
    std::copy(row, row + dataColumnCount, values.begin());
    out[r] = formula->evaluateVector(values.data());
  }
}

void OdeResultSetOpt::setWeights(Weights* newWeights) {
  // Reinstalling the current pointer must not delete it.
  if (newWeights != weights) {
    delete weights;
  }
  weights = newWeights;
}
