#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CExperiment.h"
#include "FitTestSupport.h"

namespace
{
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

struct ReadCase
{
  const char* label;
  std::string text;
  unsigned numColumns;
  unsigned lastRow;
  std::vector<double> times;
  std::vector<std::vector<double>> values;   // per row, columns 1..numColumns-1
};

class ExperimentRead : public ::testing::TestWithParam<ReadCase>
{
};

void expectSame(double expected, double actual)
{
  if (std::isnan(expected))
  {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  }
  else
  {
    EXPECT_EQ(expected, actual);
  }
}
}

TEST_P(ExperimentRead, GivesTheRowsInTimeOrder)
{
  const ReadCase& c = GetParam();
  CExperiment experiment(nullptr, "E");
  experiment.setFileName(writeTempFile("data.txt", c.text));
  experiment.setFirstRow(1);
  experiment.setHeaderRow(1);
  experiment.setLastRow(c.lastRow);
  experiment.setNumColumns(c.numColumns);
  std::string error;
  ASSERT_TRUE(experiment.read(error)) << error;
  ASSERT_EQ(experiment.getTimes(), c.times);
  for (size_t row = 0; row < c.values.size(); ++row)
  {
    for (size_t col = 1; col < c.numColumns; ++col)
    {
      SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(col));
      expectSame(c.values[row][col - 1], experiment.getValue(row, col));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
  Files, ExperimentRead,
  ::testing::Values(
    ReadCase{"plain", "t\tx\n0\t1\n1\t2\n", 2, 0xffffffffu, {0, 1}, {{1}, {2}}},
    ReadCase{"blanks and CRLF", "t\tx\ty\r\n  0 \t 1.5 \t2\r\n1\t\t3 \r\n", 3, 0xffffffffu, {0, 1},
             {{1.5, 2}, {NaN, 3}}},
    ReadCase{"missing and NaN cells", "t\tx\ty\n0\t\n2\t1e-3\tNaN\n", 3, 0xffffffffu, {0, 2},
             {{NaN, NaN}, {1e-3, NaN}}},
    ReadCase{"infinities", "t\tx\n0\tINF\n1\t-INF\n", 2, 0xffffffffu, {0, 1}, {{Inf}, {-Inf}}},
    ReadCase{"last row cuts the file", "t\tx\n0\t1\n1\t2\n2\tnot read\n", 2, 3, {0, 1}, {{1}, {2}}},
    ReadCase{"rows sorted by time", "t\tx\n2\t20\n0\t0\n1\t10\n", 2, 0xffffffffu, {0, 1, 2}, {{0}, {10}, {20}}},
    ReadCase{"blank lines and extra cells", "t\tx\n\n0\t1\textra\n\n1\t2\n", 2, 0xffffffffu, {0, 1}, {{1}, {2}}}),
  [](const ::testing::TestParamInfo<ReadCase>& info) {
    std::string name = info.param.label;
    for (char& ch : name)
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
  });

TEST(ExperimentReadErrors, NameTheRowAndColumnOrTheCause)
{
  struct Case
  {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
    {"t\tx\n0\t1\nabc\t2\n", "row 3, column 1: 'abc' is not a number"},
    {"t\tx\n0\t1\n\t2\n", "row 3, column 1: '' is not a number"},
    {"t\tx\n-1\t1\n", "row 2, column 1: the time -1 is negative"},
    {"t\tx\n0\t1\n1\tabc\n", "row 3, column 2: 'abc' is not a number"},
    {"t\tx\n0\t4x\n", "row 2, column 2: '4x' is not a number"},
    {"t\tx\n", "holds no data row"},
  };
  for (const Case& c : cases)
  {
    CExperiment experiment(nullptr, "E");
    experiment.setFileName(writeTempFile("bad.txt", c.text));
    experiment.setNumColumns(2);
    std::string error;
    EXPECT_FALSE(experiment.read(error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  CExperiment missing(nullptr, "E");
  missing.setFileName("/nonexistent/korvel/data.txt");
  std::string error;
  EXPECT_FALSE(missing.read(error));
  EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
}
