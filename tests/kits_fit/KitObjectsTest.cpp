/*
 * Tests the kit's object layer on its own: common names of model values, how they split into parts
 * and resolve back to objects, unsigned and double reads of parameter groups, the static message
 * queue, the life cycle of the global root container, the table of optimization methods and the
 * items of a progress report. Tests that need a data model hold a RootGuard for their scope, so
 * the global pRootContainer is destroyed again when they end. The message test clears the shared
 * queue before and after, so its expected texts see no messages from other tests.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "CCopasiMessage.h"
#include "CCopasiRootContainer.h"
#include "CModel.h"
#include "COptMethod.h"
#include "CProcessReport.h"

namespace
{
// Creates the root container on construction and destroys it on destruction, so a failed ASSERT
// that returns early still leaves no container behind for the next test.
class RootGuard
{
public:
  RootGuard() { CCopasiRootContainer::init(0, nullptr, false); }
  ~RootGuard() { CCopasiRootContainer::destroy(); }
};
}

TEST(CommonName, ElementNameOfAnInitialValueGivesBackTheQuantityName)
{
  RootGuard root;
  CModel* model = CCopasiRootContainer::addDatamodel()->getModel();
  // Names with brackets, a comma, an equals sign, a backslash and a blank: characters that the
  // element part of a common name has to carry.
  const char* names[] = {"k1", "k[1]", "a,b", "x=y", "back\\slash", "blank name"};
  int index = 0;
  for (const char* name : names)
  {
    model->getModelValues().add(new CModelValue(name, model, index++));
  }
  for (const char* name : names)
  {
    SCOPED_TRACE(name);
    const CCopasiObject* reference =
      model->getModelValues()[name]->getObject(CCopasiObjectName("Reference=InitialValue"));
    ASSERT_NE(reference, nullptr);
    CCopasiObjectName cn = reference->getCN();
    // Only the first 25 characters are fixed: the root, the model named "New Model" and the first
    // letter of the vector part; the rest holds the name in its escaped form.
    EXPECT_EQ(cn.substr(0, 25), "CN=Root,Model=New Model,V");
    // Two getRemainder calls drop the root and model parts, leaving the vector part whose element
    // 0, unescaped, must be the original name.
    EXPECT_EQ(cn.getRemainder().getRemainder().getElementName(0, true), name);
    // Resolving the name from the first data model must return the very object it was made from.
    const CCopasiObject* found = (*CCopasiRootContainer::getDatamodelList())[0]->ObjectFromCN(cn);
    EXPECT_EQ(found, reference);
  }
}

TEST(CommonName, PartsAreSplitAtUnescapedCommasOnly)
{
  // Parsing needs no root container; the comma inside the brackets is escaped, so the name has
  // three parts, not four.
  CCopasiObjectName cn("CN=Root,Vector=Values[a\\,b],Reference=Value");
  EXPECT_EQ(cn.getPrimary(), "CN=Root");
  EXPECT_EQ(cn.getRemainder(), "Vector=Values[a\\,b],Reference=Value");
  EXPECT_EQ(cn.getRemainder().getObjectType(), "Vector");
  EXPECT_EQ(cn.getRemainder().getObjectName(), "Values");
  EXPECT_EQ(cn.getRemainder().getElementName(0, true), "a,b");
  // With unescaping the backslash goes, without it stays; a missing second element gives an empty
  // string.
  EXPECT_EQ(cn.getRemainder().getElementName(0, false), "a\\,b");
  EXPECT_EQ(cn.getRemainder().getElementName(1, true), "");
  EXPECT_EQ(CCopasiObjectName("Reference=Time").getRemainder(), "");
}

TEST(Parameter, UnsignedReadingOfADoubleSettingDropsTheFraction)
{
  struct Case
  {
    double value;
    unsigned expected;
  };
  // getUInt on a DOUBLE parameter cuts fractions toward zero (2.9 gives 2), turns negatives and
  // NaN into 0 and 1e20 into the largest unsigned value.
  const Case cases[] = {{2.9, 2}, {7.0, 7}, {0.4, 0}, {-3.0, 0}, {std::nan(""), 0}, {1e20, 4294967295u}};
  for (const Case& c : cases)
  {
    CCopasiParameterGroup group("settings");
    group.addParameter("Number of Generations", CCopasiParameter::DOUBLE, c.value);
    EXPECT_EQ(group.getUInt("Number of Generations", 99), c.expected) << c.value;
  }
  CCopasiParameterGroup group("settings");
  // An absent name returns the given default; a UINT parameter can be read as a double.
  EXPECT_EQ(group.getUInt("absent", 99), 99u);
  group.addParameter("n", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(5));
  EXPECT_DOUBLE_EQ(group.getDouble("n", 0.0), 5.0);
  // Removal succeeds only while the parameter exists.
  EXPECT_TRUE(group.removeParameter("n"));
  EXPECT_FALSE(group.removeParameter("n"));
}

TEST(Message, AllTextJoinsTheQueueAndEmptiesIt)
{
  CCopasiMessage::clearDeque();
  CCopasiMessage(CCopasiMessage::ERROR, "first");
  CCopasiMessage(CCopasiMessage::WARNING, "second");
  EXPECT_EQ(CCopasiMessage::getHighestSeverity(), CCopasiMessage::ERROR);
  // Passing true joins the texts with newlines and empties the queue, so the second call gives an
  // empty string.
  EXPECT_EQ(CCopasiMessage::getAllMessageText(true), "first\nsecond");
  EXPECT_EQ(CCopasiMessage::getAllMessageText(true), "");
  try
  {
    // throwKitError must throw a CCopasiException carrying its text; FAIL marks the case where it
    // returns.
    throwKitError("broken");
    FAIL();
  }
  catch (const CCopasiException& e)
  {
    EXPECT_EQ(e.getMessage().getText(), "broken");
  }
  CCopasiMessage::clearDeque();
}

TEST(RootContainer, InitKeepsAnExistingContainerAndDestroyClearsIt)
{
  // This test manages the container itself: a second init while one exists keeps the same object,
  // so both added data models land in it.
  CCopasiRootContainer::init(0, nullptr, false);
  CCopasiRootContainer* first = pRootContainer;
  CCopasiRootContainer::addDatamodel();
  CCopasiRootContainer::init(0, nullptr, false);
  EXPECT_EQ(pRootContainer, first);
  CCopasiRootContainer::addDatamodel();
  EXPECT_EQ(CCopasiRootContainer::getDatamodelList()->size(), 2u);
  CCopasiRootContainer::destroy();
  EXPECT_EQ(pRootContainer, nullptr);
  char program[] = "korvel";
  char option[] = "--bogus";
  char* argv[] = {program, option};
  // An unknown command-line option makes init throw option_error.
  EXPECT_THROW(CCopasiRootContainer::init(2, argv, false), copasi::option_error);
}

TEST(MethodTable, EveryEstimationNameSelectsItsOwnMethodAndOthersTheGeneticAlgorithm)
{
  const char* expected[] = {"Random Search", "Simulated Annealing", "Genetic Algorithm", "Evolutionary Programming",
                            "Steepest Descent", "Genetic Algorithm SR", "Hooke & Jeeves", "Levenberg - Marquardt",
                            "Nelder - Mead", "Evolution Strategy (SRES)", "Current Solution Statistics",
                            "Particle Swarm", "Praxis", "Truncated Newton"};
  // Subtypes 1 to 14 index SubTypeName and createMethod alike; each created method reports its
  // subtype and carries the table's name as its object name.
  for (int i = 1; i <= 14; ++i)
  {
    EXPECT_STREQ(CCopasiMethod::SubTypeName[i], expected[i - 1]);
    std::unique_ptr<COptMethod> method(COptMethod::createMethod(i));
    EXPECT_EQ(method->getSubType(), i) << expected[i - 1];
    EXPECT_EQ(method->getObjectName(), expected[i - 1]);
  }
  EXPECT_EQ(CCopasiMethod::SubTypeName[15], nullptr);
  // Any subtype outside 1..14, including 0 and negatives, yields the genetic algorithm.
  for (int other : {0, 15, -1, 1000})
  {
    std::unique_ptr<COptMethod> method(COptMethod::createMethod(other));
    EXPECT_EQ(method->getSubType(), CCopasiMethod::GeneticAlgorithm) << other;
  }
}

TEST(ProcessReport, FinishedItemsLeaveEmptySlotsAndOnlyUnsignedItemsHaveAnEnd)
{
  class Probe : public CProcessReport
  {
  public:
    // Exposes the protected item list so the test can inspect items by handle.
    CProcessReportItem* item(size_t h) { return mProcessReportItemList[h]; }
  } report;
  double best = 1.5;
  unsigned count = 3, end = 10;
  size_t hBest = report.addItem("Best Value", best);
  size_t hCount = report.addItem("Current Generation", count, &end);
  // Given the raw type DOUBLE with an end pointer, the item still has no end value; only unsigned
  // items keep one.
  size_t hRaw = report.addItem("odd", CCopasiParameter::DOUBLE, &best, &end);
  EXPECT_EQ(hBest, 0u);
  EXPECT_EQ(hCount, 1u);
  EXPECT_FALSE(report.item(hBest)->hasEndValue());
  EXPECT_TRUE(report.item(hCount)->hasEndValue());
  EXPECT_FALSE(report.item(hRaw)->hasEndValue());
  EXPECT_EQ(report.item(hCount)->getEndUIntValue(), 10u);
  // Items keep pointers to the variables, so changing them here changes what the items report.
  best = 0.25;
  count = 4;
  EXPECT_DOUBLE_EQ(report.item(hBest)->getDoubleValue(), 0.25);
  EXPECT_EQ(report.item(hCount)->getUIntValue(), 4u);
  // Finishing an item empties its slot but keeps the handle valid; handle 3 lies beyond the three
  // items, and finishing handle 7 fails.
  EXPECT_TRUE(report.finishItem(hBest));
  EXPECT_EQ(report.item(hBest), nullptr);
  EXPECT_TRUE(report.isValidHandle(hBest));
  EXPECT_FALSE(report.isValidHandle(3));
  EXPECT_FALSE(report.finishItem(7));
}
