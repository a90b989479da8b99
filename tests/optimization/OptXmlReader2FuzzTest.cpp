// Damaged optProblemDescription documents never crash or hang the estimation:
// the bundled example and two smaller documents are mutated a few hundred
// times (fixed seed), half of them in their markup and half in their values; each document is read and, when it reads, optimised for
// a few evaluations. Every outcome must be a clear error (one of the reader's
// or optimiser's exception types, with a message) or a normal result.

#include <cctype>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <Exception.h>

#include "OptProblemDescription.h"
#include "OptResultSet.h"
#include "OptSolverCFSQP.h"
#include "OptXmlReader2.h"
#include "OptimizationTestSupport.h"
#include "StoppedByUserException.h"

namespace {

const char* const EXPLICIT_PROBLEM =
    "<optProblemDescription><parameterDescription>"
    "<parameter name=\"a\" low=\"-10\" high=\"10\" init=\"3\" scale=\"1\"/>"
    "<parameter name=\"b\" low=\"-Infinity\" high=\"Infinity\" init=\"1\" scale=\"2\"/>"
    "</parameterDescription><constraintDescription>"
    "<constraint constraintType=\"nonlinearInequality\">a*a + b*b - 4</constraint>"
    "<constraint constraintType=\"linearEquality\">a - b</constraint>"
    "</constraintDescription><objectiveFunction type=\"explicit\"><expression>(a - 1)^2 + (b - 2)^2"
    "</expression></objectiveFunction></optProblemDescription>";

const char* const EXPLICIT_FIT_PROBLEM =
    "<optProblemDescription ComputeProfileDistributions=\"false\"><parameterDescription>"
    "<parameter name=\"p\" low=\"0.1\" high=\"10\" init=\"1\" scale=\"1\"/></parameterDescription>"
    "<objectiveFunction type=\"explicitFit\"><expressionList>"
    "<expression referenceDataColIndex=\"1\">p*t</expression></expressionList><SimpleReferenceData>"
    "<variable name=\"t\" type=\"independent\" dim=\"1\"/><variable name=\"x\" type=\"dependent\" dim=\"1\"/>"
    "<dataRows><row>0 0</row><row>1 2</row><row>2 4.1</row></dataRows>"
    "<weightRows weightType=\"timeWeights\"><row>1</row><row>1</row><row>2</row></weightRows>"
    "</SimpleReferenceData></objectiveFunction></optProblemDescription>";

const std::vector<std::string> WORDS = {
    "<", ">", "/>", "</", "<a>", "</a>", "<row>", "</row>", "<!--", "-->", "<![CDATA[", "]]>", "&amp;", "&",
    "\"", "'", "=", " ", "\n", "NaN", "", "-Infinity", "Infinity", "1e308", "-1e308", "0", "-1", "2147483647",
    "nan", "inf", "true", "ode", "ida", "cvode", "explicit", "explicitFit", "pde", "timeWeights",
    "variableWeights", "independent", "dependent", "k1", "k2", "NUM_EQUATIONS", "2147483647", "OUTPUT_TIMES",
    "EVENTS", ";", "1/0", "\xff", "\xc3"};

// Values without markup: they keep the document well formed when they replace a word.
const std::vector<std::string> VALUES = {
    "NaN", "-Infinity", "Infinity", "1e308", "-1e308", "1e-320", "0", "-1", "2147483647", "-2147483648", "nan",
    "inf", "true", "TRUE", "ode", "ida", "cvode", "explicit", "explicitFit", "pde", "timeWeights",
    "variableWeights", "elementWeights", "independent", "dependent", "k1", "k2", "A", "B", "t", "p",
    "NUM_EQUATIONS", "OUTPUT_TIMES", "EVENTS", "VAR", "2", "0.5", "1/0", "log(-1)", "k1*", "(", ";"};

// Replaces the word (letters, digits, '.', '+', '-', '_') around `at` with a value.
void replaceWord(std::string& text, size_t at, const std::string& value) {
  auto isWordCharacter = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == '_';
  };
  size_t first = at;
  while (first > 0 && isWordCharacter(text[first - 1])) {
    first--;
  }
  size_t last = at;
  while (last < text.size() && isWordCharacter(text[last])) {
    last++;
  }
  text.replace(first, last - first, value);
}

// A random position inside an attribute value or an element text (not in a name).
size_t valuePosition(const std::string& text, std::mt19937& random) {
  std::vector<size_t> positions;
  bool bInTag = false;
  char quote = '\0';
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (quote != '\0') {
      if (c == quote) {
        quote = '\0';
      } else {
        positions.push_back(i);
      }
    } else if (bInTag) {
      if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        bInTag = false;
      }
    } else if (c == '<') {
      bInTag = true;
    } else {
      positions.push_back(i);
    }
  }
  return positions.empty() ? 0 : positions[random() % positions.size()];
}

std::string mutate(const std::string& seed, std::mt19937& random) {
  std::string text = seed;
  if (random() % 2 == 0 && !text.empty()) {
    // Half the documents stay well formed: one or two words take other values.
    for (int r = 1 + static_cast<int>(random() % 2); r > 0; --r) {
      replaceWord(text, valuePosition(text, random), VALUES[random() % VALUES.size()]);
    }
    return text;
  }
  std::uniform_int_distribution<int> kind(0, 11);
  std::uniform_int_distribution<int> rounds(1, 2);
  for (int r = rounds(random); r > 0; --r) {
    if (text.empty()) {
      text = WORDS[random() % WORDS.size()];
      continue;
    }
    const size_t at = random() % text.size();
    const size_t length = 1 + random() % std::min<size_t>(8, text.size() - at);
    switch (kind(random) / 2) {
      case 0:
        text[at] = static_cast<char>(random() % 256);
        break;
      case 1:
        text.erase(at, length);
        break;
      case 2:
        text.insert(at, text.substr(at, length));
        break;
      case 3:
        text.insert(at, WORDS[random() % WORDS.size()]);
        break;
      case 4:
        text.replace(at, length, WORDS[random() % WORDS.size()]);
        break;
      default:
        if (random() % 2 == 0) {
          text.resize(at);
        } else {
          // an element repeated: deeper or longer documents
          const size_t open = text.rfind('<', at);
          const size_t close = text.find('>', at);
          if (open != std::string::npos && close != std::string::npos) {
            text.insert(open, text.substr(open, close - open + 1));
          }
        }
        break;
    }
  }
  return text;
}

std::chrono::steady_clock::time_point solveDeadline;
long evaluationsAllowed = 0;

// Ends an optimisation after a few evaluations or when its time is up.
void stopSoon(double, long evaluations) {
  if (evaluations >= evaluationsAllowed || std::chrono::steady_clock::now() > solveDeadline) {
    throw StoppedByUserException("the fuzz test has seen enough");
  }
}

void exercise(const std::string& text, int& read, int& solved) {
  const std::string shown = text.substr(0, 600);
  try {
    Problem problem(OptXmlReader2::parseOptProblemDescription(text.c_str()));
    ++read;
    OptSolverCFSQP solver(problem.get());
    solver.setCheckStopRequested(stopSoon);
    evaluationsAllowed = 30;
    solveDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::unique_ptr<OptResultSet> result(solver.solve());
    EXPECT_NE(result, nullptr) << shown;
    ++solved;
  } catch (StoppedByUserException&) {
  } catch (Korvel::Exception& error) {
    EXPECT_FALSE(error.getMessage().empty()) << shown;
  } catch (const char* error) {
    EXPECT_GT(std::string(error).size(), 0u) << shown;
  } catch (std::string& error) {
    EXPECT_FALSE(error.empty()) << shown;
  } catch (std::exception& error) {
    ADD_FAILURE() << "foreign exception " << error.what() << " for:\n" << shown;
  } catch (...) {
    ADD_FAILURE() << "unknown exception for:\n" << shown;
  }
}

}  // namespace

TEST(OptXmlReader2Fuzz, DamagedDocumentsEndInAClearErrorOrAResult) {
  const std::vector<std::string> seeds = {fileText(EXAMPLES_DIR "/estimation/chain_fit.xml"), EXPLICIT_PROBLEM,
                                          EXPLICIT_FIT_PROBLEM};
  ASSERT_GT(seeds[0].size(), 1000u);
  // The optimiser and the model drivers print as they go: keep it out of the log.
  std::ostringstream discarded;
  std::streambuf* const coutBuffer = std::cout.rdbuf(discarded.rdbuf());

  std::mt19937 random(20261217);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int tried = 0;
  int read = 0;
  int solved = 0;
  for (int i = 0; i < 400 && std::chrono::steady_clock::now() < deadline; ++i) {
    exercise(mutate(seeds[static_cast<size_t>(i) % seeds.size()], random), read, solved);
    ++tried;
    discarded.str("");
  }
  std::cout.rdbuf(coutBuffer);
  EXPECT_GT(read, 20) << tried << " documents tried";
  std::cout << tried << " documents tried, " << read << " read, " << solved << " optimised to the end" << std::endl;
}
