/*
 * Tests how the settings block between CHOMBO_SPEC_BEGIN and CHOMBO_SPEC_END is read into the
 * run's ChomboSpec. Each test feeds text to a new FVSolver, reads back the summary printed on
 * standard output, and queries the singleton's settings and geometry. Between reads in one test,
 * fresh() deletes the singletons so the next read starts from the defaults again.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ChomboGeometry.h"
#include "ChomboIF.h"
#include "Feature.h"
#include "ChomboRefinementRoi.h"
#include "ChomboSpec.h"
#include "ExpressionImpl.h"
#include "FVSolver.h"
#include "SimTool.h"
#include "SpatialTestSupport.h"

namespace {
// Expected printout of a block that sets nothing: one level with a single ratio of 2, no
// refinement regions, and Korvel output on by default.
const char* const DEFAULT_SUMMARY = "numLevels=1\nrefRatios 2\nrelTol=1e-09\nmaxBoxSize=32\nfillRatio=0.9\nviewLevel=0\n"
                                    "bSaveKorvelOutput=1\nbSaveChomboOutput=0\nbActivateFeatureUnderDevelopment=0\n"
                                    "smallVolfracThreshold=0\nMembrane ROIs: 0\nVolume ROIs: 0\n";

// Fixture that reads input through FVSolver with the fake grid set-up installed by SpatialTest.
class Settings : public SpatialTest {
protected:
    /// Reads the text and returns what it printed; the reading must succeed.
    std::string read(const std::string& text)
    {
        // Captures everything the solver prints while reading, so the summary can be compared as a
        // whole; a thrown failure is turned into text and reported with the input that caused it.
        std::istringstream input(text);
        testing::internal::CaptureStdout();
        std::string failure = failureText([&] { FVSolver solver(input, -1); });
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(failure, "") << text;
        return printed;
    }
    // Valid only after a read has created the SimTool singleton.
    ChomboSpec* settings() { return SimTool::getInstance()->getChomboSpec(); }
    // Same teardown and setup the framework runs between tests, so a second read in one test finds
    // no settings left over from the first.
    void fresh()
    {
        TearDown();
        SetUp();
    }
};

TEST_F(Settings, EmptyBlockKeepsTheDefaults)
{
    EXPECT_EQ(read("CHOMBO_SPEC_BEGIN\nCHOMBO_SPEC_END\n"), DEFAULT_SUMMARY);
    // A block without SUBDOMAINS leaves the geometry with no subdomains.
    EXPECT_EQ(settings()->getChomboGeometry()->getNumSubdomains(), 0);
    fresh();
    // Without its end line the block runs to the end of the text.
    EXPECT_EQ(read("CHOMBO_SPEC_BEGIN\n# nothing yet\n\n"), DEFAULT_SUMMARY);
    fresh();
    // Without the block nothing is printed and the defaults stand.
    EXPECT_EQ(read("# no settings\n"), "");
    // These values come from the ChomboSpec defaults, because no block was printed to show them.
    EXPECT_EQ(settings()->getNumLevels(), 1);
    EXPECT_EQ(settings()->getRefRatios()[0], 2);
}

TEST_F(Settings, KeywordsAndTheirDefaultsWithoutNumbers)
{
    // Each keyword with no number falls back to its own default, which can differ from the printed
    // default (MAX_BOX_SIZE becomes 64, not 32). Only lowercase true sets a flag, so
    // SAVE_KORVEL_OUTPUT TRUE clears it. Words after a number are ignored, and so is an unknown
    // keyword with its line. REFINEMENTS 3 2 4 2 gives three levels and three ratios.
    std::string printed = read("CHOMBO_SPEC_BEGIN\n"
                               "  # comment\n"
                               "REFINEMENTS 3 2 4 2\n"
                               "MAX_BOX_SIZE\n"
                               "FILL_RATIO\n"
                               "SMALL_VOLFRAC_THRESHOLD\n"
                               "SAVE_KORVEL_OUTPUT TRUE\n"
                               "SAVE_CHOMBO_OUTPUT true\n"
                               "ACTIVATE_FEATURE_UNDER_DEVELOPMENT true\n"
                               "RELATIVE_TOLERANCE 1e-6 ignored words\n"
                               "VIEW_LEVEL 1\n"
                               "UNKNOWN_SETTING 17 and more\n"
                               "CHOMBO_SPEC_END\n");
    EXPECT_EQ(printed, "numLevels=3\nrefRatios 2 4 2\nrelTol=1e-06\nmaxBoxSize=64\nfillRatio=0.9\nviewLevel=1\n"
                       "bSaveKorvelOutput=0\nbSaveChomboOutput=1\nbActivateFeatureUnderDevelopment=1\n"
                       "smallVolfracThreshold=0\nMembrane ROIs: 0\nVolume ROIs: 0\n");
    fresh();
    // MAX_BOX_SIZE appears twice, and the later value 8 is the one kept.
    read("CHOMBO_SPEC_BEGIN\nMAX_BOX_SIZE 16\nFILL_RATIO 0.75\nSMALL_VOLFRAC_THRESHOLD 0.05\nMAX_BOX_SIZE 8\n"
         "DIMENSION 3\nMESH_SIZE 10 20 30\nDOMAIN_SIZE 1 2 3.5\nDOMAIN_ORIGIN -1 0 0.25\nCHOMBO_SPEC_END\n");
    EXPECT_EQ(settings()->getMaxBoxSize(), 8);
    EXPECT_EQ(settings()->getFillRatio(), 0.75);
    EXPECT_EQ(settings()->getSmallVolfracThreshold(), 0.05);
    ChomboGeometry* geometry = settings()->getChomboGeometry();
    EXPECT_EQ(geometry->getDimension(), 3);
    EXPECT_EQ(geometry->getMeshSize(), IntVect(10, 20, 30));
    EXPECT_EQ(geometry->getDomainSize(), RealVect(1, 2, 3.5));
    EXPECT_EQ(geometry->getDomainOrigin(), RealVect(-1, 0, 0.25));
}

TEST_F(Settings, RefinementRegionsArePrintedInOrder)
{
    // Each ROI row holds a level, a tag growth and an expression that runs to the end of the line
    // with trailing blanks, tab and carriage return trimmed. A constant expression such as 1 also
    // prints constant=1. The Elsewhere kind is stored in neither list, yet its row is still
    // consumed.
    std::string printed = read("CHOMBO_SPEC_BEGIN\n"
                               "REFINEMENT_ROIS Membrane 2\n"
                               "1 2 (x + y) > 1   \t\r\n"
                               "2 0 1\n"
                               "REFINEMENT_ROIS Volume 1\n"
                               "1 1 z < 0.5;\n"
                               "REFINEMENT_ROIS Elsewhere 1\n"
                               "1 1 x;\n"
                               "CHOMBO_SPEC_END\n");
    ASSERT_EQ(settings()->getMembraneRefinementRois().size(), 2u);
    ASSERT_EQ(settings()->getVolumeRefinementRois().size(), 1u);
    // The expected text is built with the same infix printer the solver uses, so the test does not
    // depend on how expressions are formatted.
    std::string first = Korvel::Expression("(x + y) > 1").infix();
    std::string second = Korvel::Expression("1").infix();
    std::string third = Korvel::Expression("z < 0.5;").infix();
    std::string expected = "Membrane ROIs: 2\n\tlevel:1; tagsGrow:2; expression:" + first + ";\n" +
                           "\tlevel:2; tagsGrow:0; expression:" + second + ";constant=1;\n" +
                           "Volume ROIs: 1\n\tlevel:1; tagsGrow:1; expression:" + third + ";\n";
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    // The ROI listing must be the very end of the printout.
    EXPECT_EQ(printed.substr(printed.size() - expected.size()), expected);
}

TEST_F(Settings, SubdomainsInBothForms)
{
    // SUBDOMAINS rows name features, so a model that defines them must come first.
    std::string model = "MODEL_BEGIN\nFEATURE cyt 0\nFEATURE ec 1\nMODEL_END\n";
    // Each subdomain row holds a feature name and a phase, with any further words ignored. It is
    // followed by an IF line and an IN line. The later SUBDOMAINS 0 does not clear the two
    // subdomains already read.
    read(model + "CHOMBO_SPEC_BEGIN\nSUBDOMAINS 2\ncyt 0 extra words\nIF x*x + y*y + z*z - 1;\nIN x*x + y*y + z*z < 1;\n"
                 "ec 1\nIF 1 - x*x - y*y - z*z;\nIN x*x + y*y + z*z >= 1;\nSUBDOMAINS 0\nCHOMBO_SPEC_END\n");
    ChomboGeometry* geometry = settings()->getChomboGeometry();
    ASSERT_EQ(geometry->getNumSubdomains(), 2);
    // (0.5,0,0) lies inside the unit sphere, where cyt's IN holds; at (0.5,1,0) the squared radius
    // is 1.25, so ec's IN holds.
    EXPECT_EQ(geometry->getFeature(RealVect(0.5, 0, 0), true)->getName(), "cyt");
    EXPECT_EQ(geometry->getFeature(RealVect(0.5, 1, 0), true)->getName(), "ec");
    fresh();
    // The distance-map form takes the rest of the line, trimmed, as the path.
    writeDistanceMap("one.dmap", {3, 2, 2, 2, 1, 1, 1, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, -1});
    writeDistanceMap("two.dmap", {3, 2, 2, 2, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1});
    read(model + "CHOMBO_SPEC_BEGIN\nSUBDOMAINS 2 distancemap\ncyt 0   one.dmap  \r\nec 1 two.dmap\nCHOMBO_SPEC_END\n");
    ASSERT_EQ(settings()->getChomboGeometry()->getNumSubdomains(), 2);
    EXPECT_TRUE(settings()->getChomboGeometry()->getSubdomain(1)->isDistanceMap());
    // The point is expected to belong to cyt, whose map is negative everywhere.
    EXPECT_EQ(settings()->getChomboGeometry()->getFeature(RealVect(0.5, 0.5, 0.5), false)->getName(), "cyt");
}
} // namespace
