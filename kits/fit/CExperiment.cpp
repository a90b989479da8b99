#include "CExperiment.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numeric>

#include <sys/stat.h>

#include "NumberText.h"

namespace
{
using NumberText::trim;

/// Longest line read from a file that is not a regular file (a device, a
/// pipe), which has no size to bound its lines; a regular file's lines are
/// bounded by the file.
constexpr size_t MAX_STREAM_LINE_BYTES = size_t(16) << 20;

/// Whether path names a regular file (its size bounds what it holds).
bool isRegularFile(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/**
 * Reads one line without its end into line; false at the end of the input.
 * A line longer than limit is cut there and tooLong set, so that a device
 * without line ends cannot fill the memory.
 */
bool readLine(std::istream& in, std::string& line, size_t limit, bool& tooLong)
{
  line.clear();
  tooLong = false;
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc())
  {
    any = true;
    if (c == '\n')
    {
      return true;
    }
    if (line.size() >= limit)
    {
      tooLong = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return any;
}

/**
 * A data cell by the kit's number rule (NumberText) and the file's own words.
 * Returns "" with value set (NaN for a missing value), or why the cell is refused.
 * A time cell must be a finite number. A value cell is a number, an infinity
 * word ("INF", "-INF", "Infinity", ...) or a missing value: empty, or a text
 * from which no number reads ("NA", "n/a", "NaN", "-", "missing"). A value
 * cell that begins with a number but is not one as a whole ("1,5", "1.5.3",
 * "2e", "1e999") is refused, for its value would be lost.
 */
std::string readCell(const std::string& cell, bool isTime, double& value)
{
  switch (NumberText::readDecimal(cell, value))
  {
    case NumberText::Read::number: return std::string();
    case NumberText::Read::notFinite: return "'" + cell + "' is not a finite number";
    case NumberText::Read::notANumber: break;
  }
  if (!isTime)
  {
    if (NumberText::readInfinityWord(cell, value))
    {
      return std::string();
    }
    if (!NumberText::beginsWithNumber(cell))
    {
      value = std::numeric_limits<double>::quiet_NaN();
      return std::string();
    }
  }
  return "'" + cell + "' is not a number";
}
}

CExperimentObjectMap::CExperimentObjectMap() : CCopasiParameterGroup("Object Map") {}

bool CExperimentObjectMap::setNumCols(const size_t& numCols)
{
  mRoles.resize(numCols, CExperiment::ignore);
  mCNs.resize(numCols);
  return true;
}

bool CExperimentObjectMap::setRole(const size_t& index, const int& role)
{
  if (index >= mRoles.size())
  {
    setNumCols(index + 1);
  }
  mRoles[index] = role;
  return true;
}

bool CExperimentObjectMap::setObjectCN(const size_t& index, const std::string& cn)
{
  if (index >= mCNs.size())
  {
    setNumCols(index + 1);
  }
  mCNs[index] = cn;
  return true;
}

int CExperimentObjectMap::getRole(const size_t& index) const
{
  return index < mRoles.size() ? mRoles[index] : CExperiment::ignore;
}

std::string CExperimentObjectMap::getObjectCN(const size_t& index) const
{
  return index < mCNs.size() ? mCNs[index] : std::string();
}

CExperiment::CExperiment(const CCopasiContainer* pParent, const std::string& name)
  : CCopasiParameterGroup(name, pParent)
{
}

bool CExperiment::setFileName(const std::string& fileName)
{
  mFileName = fileName;
  return true;
}

bool CExperiment::setFirstRow(const unsigned C_INT32& firstRow)
{
  mFirstRow = firstRow;
  return true;
}

bool CExperiment::setLastRow(const unsigned C_INT32& lastRow)
{
  mLastRow = lastRow;
  return true;
}

bool CExperiment::setHeaderRow(const unsigned C_INT32& headerRow)
{
  mHeaderRow = headerRow;
  return true;
}

bool CExperiment::setExperimentType(const CCopasiTask::Type& type)
{
  mType = type;
  return type == CCopasiTask::timeCourse;
}

bool CExperiment::setNumColumns(const unsigned C_INT32& numColumns)
{
  mNumColumns = numColumns;
  return true;
}

bool CExperiment::read(std::string& error)
{
  mTimes.clear();
  mValues.clear();
  const std::string where = "Experiment '" + getObjectName() + "' (" + mFileName + ")";
  if (mType != CCopasiTask::timeCourse)
  {
    error = where + ": only time-course experiments are supported";
    return false;
  }
  std::ifstream in(mFileName);
  if (!in)
  {
    error = where + ": the data file cannot be opened";
    return false;
  }
  const size_t lineLimit = isRegularFile(mFileName) ? std::numeric_limits<size_t>::max() : MAX_STREAM_LINE_BYTES;
  const size_t columns = std::max<size_t>(mNumColumns, 1);
  std::vector<double> times;
  std::vector<std::vector<double>> values;
  // Cells of the header row, when it is read and not blank.
  size_t headerCells = 0;
  bool headerSeen = false;
  std::string line;
  std::vector<std::string> cells;
  bool tooLong = false;
  for (unsigned long row = 1; readLine(in, line, lineLimit, tooLong); ++row)
  {
    if (row > mLastRow)
    {
      break;
    }
    if (tooLong)
    {
      error = where + ": row " + std::to_string(row) + " is longer than " + std::to_string(lineLimit) +
              " bytes, the most read from a file that is not a regular file";
      return false;
    }
    const bool header = row == mHeaderRow;
    if (!header && (row < mFirstRow || trim(line).empty()))
    {
      continue;
    }
    // Only the cells the experiment reads are kept: a row never holds more
    // than its columns, however many tabs the line has.
    cells.clear();
    size_t count = 0;
    size_t start = 0;
    while (true)
    {
      size_t tab = line.find('\t', start);
      if (cells.size() < columns)
      {
        cells.push_back(trim(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
      }
      ++count;
      if (tab == std::string::npos)
      {
        break;
      }
      start = tab + 1;
    }
    if (header)
    {
      // A blank header row names no columns and is passed over like any blank line.
      headerSeen = !trim(line).empty();
      headerCells = count;
      continue;
    }
    double t = 0.0;
    std::string refused = readCell(cells[0], true, t);
    if (!refused.empty())
    {
      error = where + ": row " + std::to_string(row) + ", column 1: " + refused;
      return false;
    }
    if (t < 0.0)
    {
      error = where + ": row " + std::to_string(row) + ", column 1: the time " + cells[0] + " is negative";
      return false;
    }
    // A row keeps the cells it holds (up to the experiment's columns); the
    // columns after them read as missing values.
    std::vector<double> rowValues(cells.size(), std::numeric_limits<double>::quiet_NaN());
    for (size_t c = 1; c < cells.size(); ++c)
    {
      refused = readCell(cells[c], false, rowValues[c]);
      if (!refused.empty())
      {
        error = where + ": row " + std::to_string(row) + ", column " + std::to_string(c + 1) + ": " + refused;
        return false;
      }
    }
    rowValues[0] = t;
    times.push_back(t);
    values.push_back(rowValues);
  }
  // Every column mapped to a model quantity must be a column of the file: the
  // header row names the columns the file has.
  if (headerSeen)
  {
    for (size_t col = 1; col < columns; ++col)
    {
      if (mObjectMap.getRole(col) != ignore && col >= headerCells)
      {
        error = where + ": column " + std::to_string(col + 1) + " is mapped to a model quantity, but the header row (row " +
                std::to_string(mHeaderRow) + ") has only " + std::to_string(headerCells) + " column(s)";
        return false;
      }
    }
  }
  if (times.empty())
  {
    error = where + ": the data file holds no data row";
    return false;
  }
  std::vector<size_t> order(times.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });
  for (size_t i : order)
  {
    mTimes.push_back(times[i]);
    mValues.push_back(values[i]);
  }
  return true;
}

CExperimentSet::CExperimentSet(const std::string& name, const CCopasiContainer* pParent)
  : CCopasiParameterGroup(name, pParent)
{
}

size_t CExperimentSet::getExperimentCount() const
{
  size_t count = 0;
  for (size_t i = 0; i < size(); ++i)
  {
    if (dynamic_cast<CExperiment*>(getParameter(i)))
    {
      ++count;
    }
  }
  return count;
}

CExperiment* CExperimentSet::getExperiment(size_t index) const
{
  for (size_t i = 0; i < size(); ++i)
  {
    if (auto* experiment = dynamic_cast<CExperiment*>(getParameter(i)))
    {
      if (index-- == 0)
      {
        return experiment;
      }
    }
  }
  return nullptr;
}
