// SBML documents of every level and the packages they may carry, read the way
// the estimation driver reads them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCopasiMessage.h"
#include "CModel.h"
#include "SbmlImporter.h"

namespace
{
// Joins the build-time data directory and the file name with a forward slash; the name is not
// checked for existence here.
std::string fixture(const std::string& name)
{
  return std::string(COPASIBRIDGE_DATA_DIR) + "/" + name;
}

/// "" when the file imports, else the kit's refusal.
std::string importOutcome(const std::string& path)
{
  // A new empty model for each call, so no import sees species, parameters or reactions left by an
  // earlier one.
  CModel model("Model", nullptr);
  try
  {
    // Only CCopasiException is turned into text; any other exception leaves this function and
    // fails the calling test.
    SbmlImporter::importFile(path, model);
  }
  catch (const CCopasiException& e)
  {
    // The returned text is the whole refusal message, which callers compare exactly or search for
    // a fragment.
    return e.getMessage().getText();
  }
  return "";
}

// The constructs the kit does not simulate, as its refusals name them.
const char* const REFUSED_CONSTRUCTS[] = {
  "events are not supported", "algebraic rules are not supported", "delays are not supported",
  "fast reactions are not supported", "the required package '", "has no kinetic law"};
}

// Five encodings of the same model, from Level 1 Version 2 up to Level 3 with a layout, must give
// the same model values in the same order, two species and two reactions.
TEST(SbmlLevels, OneModelWrittenInEveryLevelImportsAlike)
{
  for (const char* name : {"modelB_l1v2.xml", "modelB_l2v1.xml", "modelB_l2v4.xml", "modelB_l3v1.xml",
                           "modelB_l3v1_layout.xml"})
  {
    // Each failure below is labelled with the file being read, because the same checks run for
    // every encoding.
    SCOPED_TRACE(name);
    CModel model("Model", nullptr);
    // The streamed import runs only when the assertion fails, to show the refusal text. ASSERT
    // ends the whole test, so the files after a failing one are not checked.
    ASSERT_NO_THROW(SbmlImporter::importFile(fixture(name), model)) << importOutcome(fixture(name));
    std::vector<std::string> values;
    // Names are collected in the model's own order, so the comparison below also checks that the
    // order is kept.
    for (size_t i = 0; i < model.getModelValues().size(); ++i)
    {
      values.push_back(model.getModelValues()[i]->getObjectName());
    }
    EXPECT_EQ(values, (std::vector<std::string>{"k1", "k2", "Aobs", "Bobs"}));
    EXPECT_EQ(model.getMetabolites().size(), 2u);
    EXPECT_EQ(model.getReactions().size(), 2u);
  }
}

TEST(SbmlLevels, RequiredPackagesAreRefusedByName)
{
  const std::string path = fixture("modelB_l3v1_comp_required.xml");
  // The exact text is required, including the path exactly as it was passed to the importer.
  EXPECT_EQ(importOutcome(path), "SBML model '" + path + "': the required package 'comp' is not supported.");
}

// The example models of the SBML specification as libSBML's examples ship
// them, with the layout and render examples and the Level 3 package examples.
TEST(SbmlLevels, SpecificationExamplesImportOrNameWhatIsNotSimulated)
{
  // Root of the example corpus, fixed at build time; the test reads it but never writes to it.
  const std::filesystem::path corpus(KORVEL_SBML_EXAMPLES);
  // Only the presence of the "from-spec" subdirectory decides whether the corpus counts as
  // installed.
  if (!std::filesystem::is_directory(corpus / "from-spec"))
  {
    GTEST_SKIP() << "the SBML example models (Debian package libsbml5-examples) are not installed at " << corpus;
  }
  // An empty expectation marks a file that must import without any refusal.
  const std::string imports;
  // Keys are paths relative to the corpus root with forward slashes, in the same form that the
  // walk below produces, so that lookups match.
  const std::map<std::string, std::string> expected = {
    {"from-spec/level-2/algebraicrules.xml", "algebraic rules are not supported"},
    {"from-spec/level-2/assignmentrules.xml", imports},
    {"from-spec/level-2/boundarycondition.xml", imports},
    {"from-spec/level-2/delay.xml", "delays are not supported"},
    {"from-spec/level-2/dimerization.xml", imports},
    {"from-spec/level-2/enzymekinetics.xml", imports},
    {"from-spec/level-2/events.xml", "events are not supported"},
    {"from-spec/level-2/functiondef.xml", imports},
    {"from-spec/level-2/multicomp.xml", imports},
    {"from-spec/level-2/overdetermined.xml", "algebraic rules are not supported"},
    {"from-spec/level-2/twodimensional.xml", "fast reactions are not supported"},
    {"from-spec/level-2/units.xml", imports},
    {"from-spec/level-3/algebraicrules.xml", "algebraic rules are not supported"},
    {"from-spec/level-3/assignmentrules.xml", imports},
    {"from-spec/level-3/boundarycondition.xml", imports},
    {"from-spec/level-3/conversionfactor1.xml", imports},
    {"from-spec/level-3/conversionfactor2.xml", imports},
    {"from-spec/level-3/delay.xml", "delays are not supported"},
    {"from-spec/level-3/dimerization.xml", imports},
    {"from-spec/level-3/enzymekineticext.xml", imports},
    {"from-spec/level-3/enzymekinetics.xml", imports},
    {"from-spec/level-3/events.xml", "events are not supported"},
    {"from-spec/level-3/fullydeterminedevent.xml", "events are not supported"},
    {"from-spec/level-3/functiondef.xml", imports},
    {"from-spec/level-3/membrane.xml", imports},
    {"from-spec/level-3/multicomp.xml", imports},
    {"from-spec/level-3/overdetermined.xml", "algebraic rules are not supported"},
    {"from-spec/level-3/twoalgebraicrules.xml", "algebraic rules are not supported"},
    {"from-spec/level-3/twodimensional.xml", "fast reactions are not supported"},
    {"render/simple-L2-layout.xml", imports},
    {"render/simple-L2-render-global.xml", imports},
    {"render/simple-L2-render-local.xml", imports},
    {"render/simple-L2.xml", imports},
    {"arrays/arrays1.xml", "the required package 'arrays' is not supported"},
    {"dyn/dyn_example1.xml", "the required package 'dyn' is not supported"},
    {"multi/multi_example1.xml", "the required package 'multi' is not supported"},
    // Flux balance is marked not required; its reactions carry no rate.
    {"fbc/fbc_example1.xml", "has no kinetic law"},
  };
  // Counts the listed files that were actually found, so a missing example is caught at the end.
  size_t seen = 0;
  // The walk is recursive, and every .xml file is imported, whether or not it is listed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
  {
    if (entry.path().extension() != ".xml")
    {
      continue;
    }
    // For example corpus/from-spec/level-2/delay.xml becomes "from-spec/level-2/delay.xml", on
    // every platform.
    const std::string name = entry.path().lexically_relative(corpus).generic_string();
    SCOPED_TRACE(name);
    const std::string outcome = importOutcome(entry.path().string());
    auto it = expected.find(name);
    if (it != expected.end())
    {
      ++seen;
      // A listed file with an empty expectation must import cleanly.
      if (it->second.empty())
      {
        EXPECT_EQ(outcome, "");
      }
      else
      {
        // Only a fragment is required, because the full message also carries the path and other
        // text. Files that are not listed but are refused must name one of REFUSED_CONSTRUCTS.
        EXPECT_NE(outcome.find(it->second), std::string::npos) << outcome;
      }
    }
    else if (!outcome.empty())
    {
      // Examples of other library versions: refused only by what is not simulated.
      EXPECT_TRUE(std::any_of(std::begin(REFUSED_CONSTRUCTS), std::end(REFUSED_CONSTRUCTS),
                              [&](const char* construct) { return outcome.find(construct) != std::string::npos; }))
        << outcome;
    }
  }
  // Directory entries are distinct paths, so each increment matches a different key. The counts
  // are equal only when every listed example was found.
  EXPECT_EQ(seen, expected.size()) << "examples missing from " << corpus;
}
