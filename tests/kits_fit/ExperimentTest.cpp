#include <cmath>
#include <limits>
#include <ostream>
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

void PrintTo(const ReadCase& c, std::ostream* os)
{
  *os << c.label;
}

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
    ReadCase{"blank lines and extra cells", "t\tx\n\n0\t1\textra\n\n1\t2\n", 2, 0xffffffffu, {0, 1}, {{1}, {2}}},
    ReadCase{"infinity and NaN words", "t\tx\ty\n0\tInfinity\tnan\n1\t-inf\t+INF\n", 3, 0xffffffffu, {0, 1},
             {{Inf, NaN}, {-Inf, Inf}}},
    ReadCase{"signs, exponents and a number too small for a double",
             "t\tx\ty\n+0.5\t-.25\t1e-400\n1.\t2E+2\t-0\n", 3, 0xffffffffu, {0.5, 1}, {{-0.25, 0}, {200, 0}}},
    ReadCase{"many tabs in a row", "t\tx\n0\t1" + std::string(100000, '\t') + "\n", 2, 0xffffffffu, {0}, {{1}}},
    // Texts from which no number reads are missing values, whatever they say.
    ReadCase{"words for a missing value", "t\tx\ty\tz\n0\tNA\tn/a\t-\n1\tabc\ttrue\t.\n2\t-NA\t--\t+\n3\t?\tnone\tnot measured\n",
             4, 0xffffffffu, {0, 1, 2, 3}, {{NaN, NaN, NaN}, {NaN, NaN, NaN}, {NaN, NaN, NaN}, {NaN, NaN, NaN}}}),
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
    {"t\tx\n0\t4x\n", "row 2, column 2: '4x' is not a number"},
    {"t\tx\n", "holds no data row"},
    // One rule for every number: the whole cell, finite, in the C locale.
    {"t\tx\n0\t1e999\n", "row 2, column 2: '1e999' is not a finite number"},
    {"t\tx\n1e999\t1\n", "row 2, column 1: '1e999' is not a finite number"},
    {"t\tx\n0\t0x10\n", "row 2, column 2: '0x10' is not a number"},
    {"t\tx\n0\t1,5\n", "row 2, column 2: '1,5' is not a number"},
    {"t\tx\n0\t2.5e3x\n", "row 2, column 2: '2.5e3x' is not a number"},
    {"t\tx\n0\t1e\n", "row 2, column 2: '1e' is not a number"},
    {"t\tx\n0\t1 2\n", "row 2, column 2: '1 2' is not a number"},
    // A value cell that begins with a number but is not one would lose its value.
    {"t\tx\n0\t1.5.3\n", "row 2, column 2: '1.5.3' is not a number"},
    {"t\tx\n0\t-1x\n", "row 2, column 2: '-1x' is not a number"},
    {"t\tx\n0\t.5.\n", "row 2, column 2: '.5.' is not a number"},
    {"t\tx\n0\t+.5e\n", "row 2, column 2: '+.5e' is not a number"},
    {"t\tx\n0\t5 %\n", "row 2, column 2: '5 %' is not a number"},
    // The time must be a number, whatever the cell holds.
    {"t\tx\nINF\t1\n", "row 2, column 1: 'INF' is not a number"},
    {"t\tx\nNaN\t1\n", "row 2, column 1: 'NaN' is not a number"},
    {"t\tx\n0\t1\nNA\t2\n", "row 3, column 1: 'NA' is not a number"},
    {"t\tx\n0\t1\n-\t2\n", "row 3, column 1: '-' is not a number"},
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
  // A device without line ends: refused at the line limit of files that are
  // not regular files, not read into memory whole.
  CExperiment endless(nullptr, "E");
  endless.setFileName("/dev/zero");
  endless.setNumColumns(2);
  std::string endlessError;
  EXPECT_FALSE(endless.read(endlessError));
  EXPECT_NE(endlessError.find("row 1 is longer than 16777216 bytes, the most read from a file that is not a regular file"),
            std::string::npos)
    << endlessError;

  CExperiment missing(nullptr, "E");
  missing.setFileName("/nonexistent/korvel/data.txt");
  std::string error;
  EXPECT_FALSE(missing.read(error));
  EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
}

// The size of the data is bounded by the file: a row keeps the cells it
// holds, whatever the number of columns the experiment has, and a regular
// file's lines are as long as it makes them.
TEST(ExperimentSize, WideExperimentsAndLongLinesAreReadAsTheFileHoldsThem)
{
  // 100001 columns (more than the 100000 once allowed) over 10001 rows of a
  // time alone (10 million values and more, once refused): the columns the
  // rows do not hold are missing values.
  std::string text = "t\tx\n";
  for (int row = 0; row < 10001; ++row)
  {
    text += std::to_string(row) + "\n";
  }
  text += "10001\t2.5\n";
  CExperiment wide(nullptr, "E");
  wide.setFileName(writeTempFile("wide.txt", text));
  wide.setNumColumns(100001);
  std::string error;
  ASSERT_TRUE(wide.read(error)) << error;
  ASSERT_EQ(wide.getTimes().size(), 10002u);
  EXPECT_TRUE(std::isnan(wide.getValue(0, 1)));
  EXPECT_TRUE(std::isnan(wide.getValue(0, 100000)));
  EXPECT_EQ(wide.getValue(10001, 1), 2.5);
  EXPECT_TRUE(std::isnan(wide.getValue(10001, 2)));

  // A line of 17 MB (more than the 16 MB once allowed): 3 columns are read,
  // the cells after them are passed over.
  std::string longLine = "t\tx\ty\n0\t1\t2";
  longLine.reserve(longLine.size() + (size_t(17) << 20) + 16);
  while (longLine.size() < (size_t(17) << 20))
  {
    longLine += "\t123456.789";
  }
  longLine += "\n1\t3\t4\n";
  CExperiment longRow(nullptr, "E");
  longRow.setFileName(writeTempFile("long_line.txt", longLine));
  longRow.setNumColumns(3);
  error.clear();
  ASSERT_TRUE(longRow.read(error)) << error;
  ASSERT_EQ(longRow.getTimes().size(), 2u);
  EXPECT_EQ(longRow.getValue(0, 2), 2.0);
  EXPECT_EQ(longRow.getValue(1, 1), 3.0);
}

TEST(ExperimentReadErrors, AMappedColumnMustBeAColumnOfTheHeaderRow)
{
  CExperiment experiment(nullptr, "E");
  experiment.setFileName(writeTempFile("short.txt", "t\tx\n0\t1\t2\n"));
  experiment.setNumColumns(3);
  experiment.getObjectMap().setNumCols(3);
  experiment.getObjectMap().setRole(1, CExperiment::dependent);
  std::string error;
  EXPECT_TRUE(experiment.read(error)) << error;
  experiment.getObjectMap().setRole(2, CExperiment::dependent);
  EXPECT_FALSE(experiment.read(error));
  EXPECT_NE(error.find("column 3 is mapped to a model quantity, but the header row (row 1) has only 2 column(s)"),
            std::string::npos)
    << error;
}
