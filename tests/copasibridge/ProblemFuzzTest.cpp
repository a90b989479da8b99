// Mutated problem documents and data files: each ends in a clear error or a
// normal result, never in a crash or a hang, and leaves the input files as
// they were. Fixed seed, bounded count and time, so that the sanitizer run
// stays quick.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "TestFiles.h"

#include "CCopasiMessage.h"
#include "CCopasiRootContainer.h"
#include "CopasiOptDriver.h"
#include "OptXMLParser.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Whole-loop time bound per reader; mutants left over are not run.
constexpr auto TIME_BOUND = std::chrono::seconds(15);
// One case that takes longer than this is a hang: the watchdog ends the process.
constexpr auto CASE_LIMIT = std::chrono::seconds(60);

void writeFile(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

/// A private copy of the fixtures, so that nothing a mutant does can reach them.
class Scratch
{
public:
  Scratch()
  {
    char pattern[] = "/tmp/copasibridge_fuzz_XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
    {
      throw std::runtime_error("no scratch folder");
    }
    dir = pattern;
    sbml = dir + "/model.xml";
    data = dir + "/data.txt";
    writeFile(sbml, fileText(std::string(FIT_DATA_DIR) + "/modelA.xml"));
    writeFile(data, fileText(std::string(FIT_DATA_DIR) + "/modelA.txt"));
  }
  ~Scratch()
  {
    std::remove(sbml.c_str());
    std::remove(data.c_str());
    ::rmdir(dir.c_str());
  }

  std::string dir, sbml, data;
};

std::string problem(const Scratch& s)
{
  return "<optProblemDescription>\n<parameterDescription>\n"
         "<parameter name=\"k1\" low=\"0.001\" high=\"10\" init=\"0.1\" scale=\"1\"/>\n"
         "<parameter name=\"k2\" low=\"0.001\" high=\"10\" init=\"0.1\" scale=\"1\"/>\n"
         "</parameterDescription>\n<SimpleReferenceData>\n<variable name=\"t\" type=\"independent\"/>\n"
         "<variable name=\"x\" type=\"dependent\"/>\n<variable name=\"y\" type=\"dependent\"/>\n"
         "</SimpleReferenceData>\n<MathModelSbmlFile>" + s.sbml + "</MathModelSbmlFile>\n"
         "<ExperimentalDataFile LastRow=\"22\">" + s.data + "</ExperimentalDataFile>\n"
         "<NumberOfOptimizationRuns>2</NumberOfOptimizationRuns>\n"
         "<CopasiOptimizationMethod name=\"Current Solution Statistics\">\n"
         "<CopasiOptimizationParameter name=\"Seed\" value=\"1\" dataType=\"int\"/>\n"
         "</CopasiOptimizationMethod>\n</optProblemDescription>\n";
}

/// One to three random edits: a byte replaced, a piece deleted, duplicated or
/// cut off, or a token that readers often mishandle inserted.
std::string mutate(const std::string& text, std::mt19937& rng)
{
  static const char* const tokens[] = {
    "<", ">", "</", "/>", "\"", "&", "&amp;", "&#0;", "&#x10FFFF;", "<![CDATA[", "]]>", "<!--", "-->", "\n", "\t",
    "\r\n", "<parameter name=\"k1\" init=\"1\"/>", "<variable name=\"k2\" type=\"dependent\"/>", "-1", "0",
    "2147483647", "4294967296", "1e308", "1e999", "-1e-320", "NaN", "inf", "abc", "INF", "\xff\xfe", "\xc3\x28",
    ""};   // the last stands for a NUL byte
  std::string s = text;
  auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n)(rng)); };
  const int edits = 1 + static_cast<int>(pick(2));
  for (int e = 0; e < edits && !s.empty(); ++e)
  {
    const size_t at = pick(s.size() - 1);
    const size_t length = 1 + pick(std::min<size_t>(16, s.size() - at - 1));
    switch (pick(4))
    {
      case 0: s[at] = static_cast<char>(pick(255)); break;
      case 1: s.erase(at, length); break;
      case 2: s.insert(at, s.substr(at, length)); break;
      case 3: s.resize(at); break;
      default:
      {
        const size_t t = pick(std::size(tokens) - 1);
        s.insert(at, t == std::size(tokens) - 1 ? std::string(1, '\0') : std::string(tokens[t]));
        break;
      }
    }
  }
  return s;
}

/// Ends the process when one case runs longer than CASE_LIMIT.
class Watchdog
{
public:
  Watchdog()
    : thread([this] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done)
        {
          const unsigned long seen = ticks.load();
          if (!wake.wait_for(lock, CASE_LIMIT, [&] { return done || ticks.load() != seen; }))
          {
            std::fprintf(stderr, "a fuzz case ran longer than the limit: a hang\n");
            std::abort();
          }
        }
      })
  {
  }
  ~Watchdog()
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    wake.notify_all();
    thread.join();
  }
  void tick()
  {
    ++ticks;
    wake.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<unsigned long> ticks{0};
  bool done = false;
  std::thread thread;
};

enum class Outcome { parseRefused, notRun, refused, result };

/// Reads the document and, when it asks for a short job, runs it; a failure
/// must be a clear error and a result a result document.
Outcome runCase(const std::string& document)
{
  OptInfo info;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try
  {
    OptXMLParser parser;
    std::istringstream in(document);
    parser.parse(in);
    info = parser.getOptInfo();
  }
  catch (const std::exception& e)
  {
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string(e.what()), "");
    return Outcome::parseRefused;
  }
  // A mutant that asks for another method or many runs asks for a long job;
  // long jobs end on the front end's stop request, which a test without Java
  // cannot give. Those are only read.
  if (info.methodName != "Current Solution Statistics" || info.numRuns > 3)
  {
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return Outcome::notRun;
  }
  std::string result;
  std::string failure;
  try
  {
    CopasiOptDriver::run(document, result, nullptr);
  }
  catch (const CCopasiException& e)
  {
    failure = e.getMessage().getText();
  }
  catch (const std::exception& e)
  {
    failure = e.what();
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  if (!failure.empty() || result.empty())
  {
    CCopasiRootContainer::destroy();
    EXPECT_NE(failure, "") << "neither a result nor a reason";
    return Outcome::refused;
  }
  EXPECT_EQ(result.rfind("<optSolverResultSet", 0), 0u) << result;
  return Outcome::result;
}

struct Tally
{
  int cases = 0;
  int outcomes[4] = {0, 0, 0, 0};
};

void report(const char* what, const Tally& t)
{
  std::printf("%s: %d mutants; refused by the reader %d, not run %d, refused %d, results %d\n", what, t.cases,
              t.outcomes[0], t.outcomes[1], t.outcomes[2], t.outcomes[3]);
}
}

TEST(ProblemFuzz, MutatedDocumentsEndInAClearErrorOrAResult)
{
  Scratch scratch;
  const std::string sbml = fileText(scratch.sbml);
  const std::string data = fileText(scratch.data);
  const std::string base = problem(scratch);
  std::mt19937 rng(20260517);
  Watchdog watchdog;
  Tally tally;
  const auto start = Clock::now();
  for (int i = 0; i < 400 && Clock::now() - start < TIME_BOUND; ++i)
  {
    const std::string document = mutate(base, rng);
    SCOPED_TRACE("mutant " + std::to_string(i) + ":\n" + document);
    ++tally.outcomes[static_cast<int>(runCase(document))];
    ++tally.cases;
    watchdog.tick();
    ASSERT_EQ(fileText(scratch.sbml), sbml) << "the model file changed";
    ASSERT_EQ(fileText(scratch.data), data) << "the data file changed";
    if (HasFailure())
    {
      break;
    }
  }
  report("problem documents", tally);
  // The mutants must reach every stage, or the loop tests little.
  EXPECT_GT(tally.outcomes[0], 0);
  EXPECT_GT(tally.outcomes[3], 0);
}

TEST(ProblemFuzz, MutatedDataFilesEndInAClearErrorOrAResult)
{
  Scratch scratch;
  const std::string original = fileText(scratch.data);
  const std::string document = problem(scratch);
  std::mt19937 rng(17052026);
  Watchdog watchdog;
  Tally tally;
  const auto start = Clock::now();
  for (int i = 0; i < 300 && Clock::now() - start < TIME_BOUND; ++i)
  {
    const std::string data = mutate(original, rng);
    writeFile(scratch.data, data);
    SCOPED_TRACE("mutant " + std::to_string(i) + ":\n" + data);
    ++tally.outcomes[static_cast<int>(runCase(document))];
    ++tally.cases;
    watchdog.tick();
    ASSERT_EQ(fileText(scratch.data), data) << "the data file changed";
    if (HasFailure())
    {
      break;
    }
  }
  report("data files", tally);
  EXPECT_GT(tally.outcomes[2], 0);
  EXPECT_GT(tally.outcomes[3], 0);
}
