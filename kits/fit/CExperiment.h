#ifndef KORVEL_FIT_CEXPERIMENT_H
#define KORVEL_FIT_CEXPERIMENT_H

#include <limits>
#include <string>
#include <vector>

#include "CCopasiParameter.h"
#include "CCopasiTask.h"

class CExperiment;

/// The column roles of an experiment: for every column of the data file its
/// role and the common name of the model object it measures.
class CExperimentObjectMap : public CCopasiParameterGroup
{
public:
  /// An empty map.
  CExperimentObjectMap();
  /// Sets the number of columns; new columns have the role "ignore".
  bool setNumCols(const size_t& numCols);
  /// Sets the role of column index (ignore 0, independent 1, dependent 2, time 3).
  bool setRole(const size_t& index, const int& role);
  /// Maps column index to the object of that common name.
  bool setObjectCN(const size_t& index, const std::string& cn);
  /// The role of column index (ignore past the end).
  int getRole(const size_t& index) const;
  /// The common name of column index ("" when unmapped).
  std::string getObjectCN(const size_t& index) const;
  /// Number of columns.
  size_t getNumCols() const { return mRoles.size(); }

private:
  std::vector<int> mRoles;
  std::vector<std::string> mCNs;
};

/**
 * One experiment: a tab-separated data file and how to read it. Row 1 is the
 * first line; the header row holds the column names; rows from the first row
 * after the header up to the last row are data. Cells are separated by tabs,
 * blanks around a cell are ignored. Cells are read by the kit's one rule for
 * numbers (NumberText): the time cell must be a finite number; "INF" and
 * "-INF" (or "Infinity") in a value cell are infinite; a value cell that is
 * empty or a text from which no number reads ("NA", "NaN", "-", "n/a") is a
 * missing value; a value cell that begins with a number but is not one as a
 * whole ("1,5", "2e") refuses the file, naming row and column. Every column
 * mapped to a model quantity must be a column of the header row. A row
 * keeps the cells it holds; the columns after them read as missing values.
 * After reading, the rows are ordered by time.
 */
class CExperiment : public CCopasiParameterGroup
{
public:
  /// Column roles.
  enum Type { ignore = 0, independent = 1, dependent = 2, time = 3 };

  /// An experiment called name below pParent (not owned).
  explicit CExperiment(const CCopasiContainer* pParent, const std::string& name = "Experiment");

  bool setFileName(const std::string& fileName);
  bool setFirstRow(const unsigned C_INT32& firstRow);
  bool setLastRow(const unsigned C_INT32& lastRow);
  bool setHeaderRow(const unsigned C_INT32& headerRow);
  bool setExperimentType(const CCopasiTask::Type& type);
  bool setNumColumns(const unsigned C_INT32& numColumns);
  /// The column roles.
  CExperimentObjectMap& getObjectMap() { return mObjectMap; }
  const CExperimentObjectMap& getObjectMap() const { return mObjectMap; }

  const std::string& getFileName() const { return mFileName; }
  unsigned C_INT32 getLastRow() const { return mLastRow; }
  unsigned C_INT32 getNumColumns() const { return mNumColumns; }

  /**
   * Reads the data file. Returns false with a reason in error when the file
   * cannot be opened, a time cell is not a finite number or negative, a value
   * cell begins with a number but is not one, a mapped column is not in the
   * file, a line of a file that is not a regular file is too long, or no
   * data row is found.
   */
  bool read(std::string& error);

  /// The times of the data rows, ascending.
  const std::vector<double>& getTimes() const { return mTimes; }
  /// The value of column col (1-based file column) in data row row; NaN when missing.
  double getValue(size_t row, size_t col) const
  {
    return col < mValues[row].size() ? mValues[row][col] : std::numeric_limits<double>::quiet_NaN();
  }

private:
  std::string mFileName;
  unsigned C_INT32 mFirstRow = 1;
  unsigned C_INT32 mLastRow = 0xffffffffu;
  unsigned C_INT32 mHeaderRow = 1;
  unsigned C_INT32 mNumColumns = 0;
  CCopasiTask::Type mType = CCopasiTask::timeCourse;
  CExperimentObjectMap mObjectMap;
  std::vector<double> mTimes;
  std::vector<std::vector<double>> mValues;
};

/// The experiments of a fit problem (a parameter group of CExperiment).
class CExperimentSet : public CCopasiParameterGroup
{
public:
  /// An empty set called name.
  explicit CExperimentSet(const std::string& name, const CCopasiContainer* pParent = nullptr);
  /// Number of experiments.
  size_t getExperimentCount() const;
  /// Experiment index, or null.
  CExperiment* getExperiment(size_t index) const;
};

#endif
