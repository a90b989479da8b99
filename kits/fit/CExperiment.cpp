#include "CExperiment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numeric>

namespace
{
std::string trim(const std::string& text)
{
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return "";
  }
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

/// Whether the whole (trimmed, non-empty) text is a number; sets value.
bool parseNumber(const std::string& text, double& value)
{
  if (text.empty())
  {
    return false;
  }
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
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
  const size_t columns = std::max<size_t>(mNumColumns, 1);
  std::vector<double> times;
  std::vector<std::vector<double>> values;
  std::string line;
  for (unsigned long row = 1; std::getline(in, line); ++row)
  {
    if (row > mLastRow)
    {
      break;
    }
    if (row == mHeaderRow || row < mFirstRow || trim(line).empty())
    {
      continue;
    }
    std::vector<std::string> cells;
    size_t start = 0;
    while (true)
    {
      size_t tab = line.find('\t', start);
      cells.push_back(trim(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
      if (tab == std::string::npos)
      {
        break;
      }
      start = tab + 1;
    }
    double t = 0.0;
    if (!parseNumber(cells[0], t) || !std::isfinite(t))
    {
      error = where + ": row " + std::to_string(row) + ", column 1: '" + cells[0] + "' is not a number";
      return false;
    }
    if (t < 0.0)
    {
      error = where + ": row " + std::to_string(row) + ", column 1: the time " + cells[0] + " is negative";
      return false;
    }
    std::vector<double> rowValues(columns, std::numeric_limits<double>::quiet_NaN());
    for (size_t c = 1; c < columns && c < cells.size(); ++c)
    {
      double v = 0.0;
      if (cells[c] == "INF")
      {
        rowValues[c] = std::numeric_limits<double>::infinity();
      }
      else if (cells[c] == "-INF")
      {
        rowValues[c] = -std::numeric_limits<double>::infinity();
      }
      else if (parseNumber(cells[c], v))
      {
        if (!std::isnan(v))
        {
          rowValues[c] = v;
        }
      }
      else if (!cells[c].empty())
      {
        // An empty cell is a missing value; other text is a damaged file.
        error = where + ": row " + std::to_string(row) + ", column " + std::to_string(c + 1) + ": '" + cells[c] +
                "' is not a number";
        return false;
      }
    }
    rowValues[0] = t;
    times.push_back(t);
    values.push_back(rowValues);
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
