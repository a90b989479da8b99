#ifndef KORVEL_OPTIMIZATION_ODERESULTSETOPT_H
#define KORVEL_OPTIMIZATION_ODERESULTSETOPT_H

#include <string>
#include <vector>

namespace Korvel {
class Expression;
}
class OdeResultSet;
class SymbolTable;
class Weights;

/// The estimation's table: named data columns holding rows of doubles, then
/// function columns computed on demand from a row and the parameter values,
/// plus the weights of a reference table. Owns its names, formulas, rows and
/// weights.
class OdeResultSetOpt {
public:
  /// An empty table.
  OdeResultSetOpt();
  /// A copy of a driver's table: its columns and rows.
  explicit OdeResultSetOpt(OdeResultSet* source);
  ~OdeResultSetOpt();
  OdeResultSetOpt(const OdeResultSetOpt&) = delete;
  OdeResultSetOpt& operator=(const OdeResultSetOpt&) = delete;

  /// Appends a data column. Throws Korvel::Exception "Can't add column when
  /// rowData is not empty" once a row has ever been added, and a
  /// Korvel::Exception when a function column already exists (data columns
  /// come first).
  void addColumn(const std::string& name);
  /// Appends a column computed from expressionText (parse errors pass
  /// through and nothing is added).
  void addFunctionColumn(const std::string& name, const std::string& expressionText);
  /// Binds every formula, in column order, to table: its first names must be
  /// the data columns in order, followed by the parameters.
  void bindFunctionExpression(SymbolTable* table);
  /// Appends a copy of the dataColumnCount values at row; returns the row count.
  int addRow(const double* row);
  /// Removes every row; the storage and its capacity stay.
  void clearData();
  /// Index of the first column named name, or -1.
  int findColumn(const std::string& name) const;
  int getNumColumns() const { return static_cast<int>(columns.size()); }
  int getNumRows() const { return numRows; }
  int getNumDataColumns() const { return dataColumnCount; }
  /// Name of column i; throws a plain text for an index out of range.
  const std::string& getColumnName(int i) const;
  /// Writes the numRows values of column i into out. A function column is
  /// computed row by row with the numParams values of params after the row.
  void getColumnData(int i, int numParams, const double* params, double* out);

  /// Takes over weights (may be null); replaces and deletes any earlier ones.
  void setWeights(Weights* newWeights);
  Weights* getWeights() { return weights; }

private:
  struct Column {
    std::string name;
    Korvel::Expression* functionExpression;  ///< Owned; null for a data column.
  };

  std::vector<Column> columns;
  double* rowData = nullptr;  ///< Owned; rowCapacity * dataColumnCount values.
  Weights* weights = nullptr; ///< Owned.
  int rowCapacity = 0;
  int numRows = 0;
  int formulaColumnCount = 0;
  int dataColumnCount = 0;
};

#endif
