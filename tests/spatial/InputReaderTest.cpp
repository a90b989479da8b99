/*
 * Integration tests that read whole example input files through FVSolver and then inspect what the
 * SimTool singleton holds. They check features, membranes, time intervals, geometry, refinement
 * settings, variables and their expression slots, jump conditions, fast systems and a distance-map
 * geometry. The fixture reads an example with stdout captured, keeps the printed text, and returns
 * the failure text. Accessors fetch the model, simulation and settings from SimTool afterwards.
 * Several tests then call initSimulation before evaluating expressions. In the first test the
 * scheduler is a FakeScheduler, as its casts show; the last test clears the grid set-up and
 * expects a ChomboSemiImplicitScheduler instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ChomboGeometry.h"
#include "ChomboIF.h"
#include "ChomboRefinementRoi.h"
#include "ChomboSemiImplicitScheduler.h"
#include "ChomboSpec.h"
#include "FVSolver.h"
#include "FastSystemExpression.h"
#include "Feature.h"
#include "JumpCondition.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "MembraneVariable.h"
#include "PostProcessingBlock.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SimulationMessaging.h"
#include "SpatialTestSupport.h"
#include "VarContext.h"
#include "VolumeVariable.h"

namespace {
constexpr double TOLERANCE = 1e-12;

class InputReader : public SpatialTest {
protected:
    /// Reads an example with the output captured; the failure text or "".
    std::string readExample(const std::string& relative)
    {
        // A file that fails to open is reported, but the read still goes ahead.
        std::ifstream input(examplePath(relative));
        EXPECT_TRUE(input.is_open()) << relative;
        testing::internal::CaptureStdout();
        // The solver is built and then dropped. What it read stays in the SimTool singleton, which
        // the accessors below consult.
        std::string failure = failureText([&] { FVSolver solver(input, -1); });
        printed = testing::internal::GetCapturedStdout();
        return failure;
    }
    KorvelModel* model() { return SimTool::getInstance()->getModel(); }
    SimulationExpression* simulation() { return SimTool::getInstance()->getSimulation(); }
    ChomboSpec* settings() { return SimTool::getInstance()->getChomboSpec(); }
    std::string printed;
};

void expectFaces(Structure* s, const std::vector<BoundaryType>& faces)
{
    // The expected vector lists the faces in the order x-, x+, y-, y+, z-, z+, and needs at least
    // six entries.
    EXPECT_EQ(s->getXmBoundaryType(), faces[0]) << s->getName();
    EXPECT_EQ(s->getXpBoundaryType(), faces[1]) << s->getName();
    EXPECT_EQ(s->getYmBoundaryType(), faces[2]) << s->getName();
    EXPECT_EQ(s->getYpBoundaryType(), faces[3]) << s->getName();
    EXPECT_EQ(s->getZmBoundaryType(), faces[4]) << s->getName();
    EXPECT_EQ(s->getZpBoundaryType(), faces[5]) << s->getName();
}

/// Which of the fourteen slots hold an expression, as a string of 0 and 1.
std::string slotPattern(Variable* v)
{
    std::string pattern;
    // Position i is '1' when expression index i is set. The patterns below are 14 characters long.
    for (int i = 0; i < TOTAL_NUM_EXPRESSIONS; i++) {
        pattern += v->getVarContext()->getExpression(static_cast<ExpressionIndex>(i)) != nullptr ? '1' : '0';
    }
    return pattern;
}

TEST_F(InputReader, CellWithNucleusBuildsEveryModelObject)
{
    // ASSERT stops the test on a failed read, since everything after it depends on the model.
    ASSERT_EQ(readExample("cell_nucleus/cell_nucleus.fvinput"), "");
    EXPECT_NE(printed.find("preprocessing started\n"), std::string::npos);
    EXPECT_NE(printed.find("Base Simulation Name is SimID_4711_0_\n"), std::string::npos);
    EXPECT_STREQ(SimTool::getInstance()->getBasePath(), "output/SimID_4711_0_");
    EXPECT_STREQ(SimTool::getInstance()->getBaseDirectory(), "output/");
    EXPECT_EQ(SimTool::getInstance()->getPrimaryDataDirectory(), "output");
    EXPECT_TRUE(SimTool::getInstance()->isStoring());

    // Features and the membrane with their face conditions.
    ASSERT_EQ(model()->getNumFeatures(), 2);
    ASSERT_EQ(model()->getNumMembranes(), 1);
    Feature* cyt = model()->getFeatureFromName("cyt");
    Feature* nuc = model()->getFeatureFromName("nuc");
    Membrane* envelope = model()->getMembraneFromName("nuclear_envelope");
    ASSERT_TRUE(cyt && nuc && envelope);
    EXPECT_EQ(cyt->getHandle(), 0u);
    EXPECT_EQ(nuc->getHandle(), 1u);
    // cyt has type 1 on both z faces and 2 elsewhere; nuc and the membrane have 2 on all six
    // faces.
    expectFaces(cyt, {2, 2, 2, 2, 1, 1});
    expectFaces(nuc, {2, 2, 2, 2, 2, 2});
    expectFaces(envelope, {2, 2, 2, 2, 2, 2});
    EXPECT_EQ(envelope->getFeature1(), cyt);
    EXPECT_EQ(envelope->getFeature2(), nuc);
    // The membrane lookup also works with the two features given in reverse order.
    EXPECT_EQ(model()->getMembrane(nuc, cyt), envelope);

    // Time intervals and ending time.
    ASSERT_EQ(simulation()->getNumTimeIntervals(), 2);
    TimeInterval& first = simulation()->getTimeInterval(0);
    TimeInterval& second = simulation()->getTimeInterval(1);
    // The intervals join at 0.5, and the end time equals the last interval's end.
    EXPECT_EQ(first.start, 0);
    EXPECT_EQ(first.end, 0.5);
    EXPECT_EQ(first.numSteps, 10);
    EXPECT_EQ(first.keepEvery, 5);
    EXPECT_EQ(second.start, 0.5);
    EXPECT_EQ(second.end, 2.0);
    EXPECT_EQ(second.numSteps, 6);
    EXPECT_EQ(second.keepEvery, 2);
    EXPECT_EQ(SimTool::getInstance()->getEndTime(), 2.0);

    // Settings, subdomains and refinement regions.
    ChomboGeometry* geometry = settings()->getChomboGeometry();
    EXPECT_EQ(geometry->getDimension(), 3);
    EXPECT_EQ(geometry->getMeshSize(), IntVect(32, 32, 32));
    EXPECT_EQ(geometry->getDomainSize(), RealVect(10, 10, 10));
    EXPECT_EQ(geometry->getDomainOrigin(), RealVect(0, 0, 0));
    ASSERT_EQ(geometry->getNumSubdomains(), 2);
    EXPECT_EQ(geometry->getSubdomain(0)->getFeature(), nuc);
    EXPECT_EQ(geometry->getSubdomain(0)->getPhase(), 0);
    EXPECT_EQ(geometry->getSubdomain(1)->getFeature(), cyt);
    EXPECT_EQ(geometry->getSubdomain(1)->getPhase(), 1);
    EXPECT_EQ(geometry->getFeature(RealVect(5, 5, 6), true), nuc);
    EXPECT_EQ(geometry->getFeature(RealVect(1, 1, 1), true), cyt);
    EXPECT_NEAR(geometry->getSubdomain(0)->value(RealVect(5, 5, 1)), 7, TOLERANCE);
    EXPECT_EQ(settings()->getNumLevels(), 2);
    EXPECT_EQ(settings()->getRefRatios()[0], 2);
    EXPECT_EQ(settings()->getRefRatios()[1], 2);
    EXPECT_EQ(settings()->getMaxBoxSize(), 16);
    EXPECT_EQ(settings()->getRelativeTolerance(), 1e-8);
    EXPECT_EQ(settings()->getSmallVolfracThreshold(), 0.01);
    EXPECT_EQ(settings()->getFillRatio(), 0.9);
    EXPECT_EQ(settings()->getViewLevel(), 0);
    EXPECT_TRUE(settings()->isSaveKorvelOutput());
    EXPECT_FALSE(settings()->isSaveChomboOutput());
    ASSERT_EQ(settings()->getMembraneRefinementRois().size(), 1u);
    ASSERT_EQ(settings()->getVolumeRefinementRois().size(), 1u);
    ChomboRefinementRoi* membraneRoi = settings()->getMembraneRefinementRois()[0];
    EXPECT_EQ(membraneRoi->getLevel(), 1);
    EXPECT_EQ(membraneRoi->getTagsGrow(), 2);
    ASSERT_NE(membraneRoi->getConstantValue(), nullptr);
    EXPECT_EQ(*membraneRoi->getConstantValue(), 1.0);
    ChomboRefinementRoi* volumeRoi = settings()->getVolumeRefinementRois()[0];
    EXPECT_EQ(volumeRoi->getTagsGrow(), 1);
    EXPECT_EQ(volumeRoi->getConstantValue(), nullptr);
    double low[3] = {5, 5, 1};
    double high[3] = {5, 5, 3};
    EXPECT_NE(volumeRoi->getExpression()->evaluateVector(low), 0);
    EXPECT_EQ(volumeRoi->getExpression()->evaluateVector(high), 0);
    // The settings echo is matched as one substring, so its exact order and formatting matter.
    EXPECT_NE(printed.find("numLevels=2\nrefRatios 2 2\nrelTol=1e-08\nmaxBoxSize=16\nfillRatio=0.9\nviewLevel=0\n"
                           "bSaveKorvelOutput=1\nbSaveChomboOutput=0\nbActivateFeatureUnderDevelopment=0\n"
                           "smallVolfracThreshold=0.01\nMembrane ROIs: 1\n\tlevel:1; tagsGrow:2; expression:"),
              std::string::npos)
        << printed;

    // Variables: sizes from the mesh, flags, order.
    ASSERT_EQ(simulation()->getNumVariables(), 5);
    // Variables keep the file's order.
    const char* names[] = {"Ca_cyt", "B_cyt", "CaB_cyt", "Ca_nuc", "R_env"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(simulation()->getVariable(i)->getName(), names[i]);
    }
    Variable* caCyt = simulation()->getVariable(0);
    Variable* cabCyt = simulation()->getVariable(2);
    Variable* caNuc = simulation()->getVariable(3);
    Variable* receptor = simulation()->getVariable(4);
    // A volume variable's size is the 32^3 mesh; membrane sizes come from FakeScheduler.
    EXPECT_EQ(caCyt->getSize(), 32 * 32 * 32);
    EXPECT_EQ(static_cast<VolumeVariable*>(caCyt)->getExtrapolatedSize(), FakeScheduler::MEMBRANE_POINTS);
    EXPECT_EQ(receptor->getSize(), FakeScheduler::MEMBRANE_POINTS);
    EXPECT_EQ(receptor->getVarType(), VARIABLE_TYPE_MEMBRANE);
    EXPECT_TRUE(caCyt->isDiffusing());
    EXPECT_FALSE(caCyt->isElliptic());
    EXPECT_FALSE(cabCyt->isDiffusing());
    EXPECT_TRUE(caNuc->isDiffusing());
    EXPECT_TRUE(caNuc->isElliptic());
    EXPECT_TRUE(simulation()->bHasParabolicVariables);
    EXPECT_TRUE(simulation()->bHasEllipticVariables);
    EXPECT_FALSE(simulation()->bHasFastSystems);
    EXPECT_EQ(simulation()->getNumVolumePde(), 3);
    EXPECT_EQ(cyt->getNumDefinedVariables(), 3);
    EXPECT_EQ(nuc->getNumDefinedVariables(), 1);
    EXPECT_EQ(envelope->getNumDefinedVariables(), 1);
    EXPECT_EQ(caCyt->getQualifiedName(), "cyt::Ca_cyt");

    // The fourteen slots: a diffusing variable has all but EXACT and
    // UNIFORMRATE, an ODE and a membrane variable only INITIAL and RATE.
    EXPECT_EQ(slotPattern(caCyt), "10111111111110");
    EXPECT_EQ(slotPattern(caNuc), "10111111111110");
    EXPECT_EQ(slotPattern(cabCyt), "10010000000000");
    EXPECT_EQ(slotPattern(receptor), "10010000000000");

    // Jump conditions and the features' conditions towards the membrane.
    ASSERT_EQ(caCyt->getVarContext()->getNumJumpConditions(), 1);
    EXPECT_EQ(caCyt->getVarContext()->getJumpCondition(0)->getMembrane(), envelope);
    ASSERT_EQ(caNuc->getVarContext()->getNumJumpConditions(), 1);
    EXPECT_EQ(cyt->getEbBcType(envelope), BOUNDARY_FLUX);
    EXPECT_EQ(nuc->getEbBcType(envelope), BOUNDARY_FLUX);
    EXPECT_NE(printed.find("Feature cyt, Membrane nuclear_envelope, bcType=Neumann\n"), std::string::npos);
    ASSERT_NE(simulation()->getPostProcessingBlock(), nullptr);
    EXPECT_EQ(simulation()->getPostProcessingBlock()->getNumDataGenerators(), 1);

    // Binding: constants are cached, the rest evaluates through the
    // simulation's value array.
    testing::internal::CaptureStdout();
    // initSimulation binds the expressions and must call the scheduler's initValues exactly once.
    simulation()->initSimulation();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(static_cast<FakeScheduler*>(simulation()->getScheduler())->initValuesCalls, 1);
    // t, x, y and z, then three entries for each of the four volume variables and one for the
    // membrane variable: 17 in all. That puts Ca_cyt at 4, B_cyt at 7, CaB_cyt at 10, Ca_nuc at 13
    // and R_env at 16.
    EXPECT_EQ(simulation()->getNumSymbols(), 4 + 4 * 3 + 1);
    VarContext* context = caCyt->getVarContext();
    EXPECT_EQ(context->evaluateConstantExpression(DIFF_RATE_EXP), 220.0);
    EXPECT_EQ(context->evaluateExpression(INITIAL_VALUE_EXP, nullptr), 0.1);
    std::vector<double> values(simulation()->getNumSymbols(), 0.0);
    // Layout: t x y z, Ca_cyt (+2), B_cyt (+2), CaB_cyt (+2), Ca_nuc (+2), R_env.
    values[4] = 0.2;  // Ca_cyt
    values[7] = 3.0;  // B_cyt
    values[10] = 0.4; // CaB_cyt
    // With Ca 0.2, B 3 and CaB 0.4 the rate is -3 + 0.2 = -2.8.
    EXPECT_NEAR(context->evaluateExpression(REACT_RATE_EXP, values.data()), -5.0 * 0.2 * 3.0 + 0.5 * 0.4, TOLERANCE);
    // Slot 0 is t.
    values[0] = 0.25;
    EXPECT_NEAR(context->evaluateExpression(BOUNDARY_ZP_EXP, values.data()), 0.1 + 0.05 * std::sin(0.5), TOLERANCE);
    values[5] = 0.3;  // Ca_cyt_cyt_membrane
    values[15] = 0.1; // Ca_nuc_nuc_membrane
    values[16] = 2.0; // R_env
    // Here the expected value is -0.4 - 0.09 + 0.2 = -0.29.
    EXPECT_NEAR(context->evaluateJumpCondition(envelope, values.data()), -2.0 * 0.2 - 0.3 * 0.3 + 0.1 * 2.0,
                TOLERANCE);
    EXPECT_NEAR(caNuc->getVarContext()->evaluateJumpCondition(envelope, values.data()), 2.0 * 0.2, TOLERANCE);
    EXPECT_EQ(cyt->getMembraneVariableIndexes(), std::vector<int>{0});
    EXPECT_EQ(nuc->getMembraneVariableIndexes(), std::vector<int>{0});
    // Asking for BOUNDARY_ZP as a constant fails because it depends on t. EXACT has no expression
    // for Ca_cyt, as slot pattern position 1 already showed.
    EXPECT_EQ(failureText([&] { context->evaluateConstantExpression(BOUNDARY_ZP_EXP); }),
              "VarContext::evaluateConstantExpression(), for variable Ca_cyt expression BOUNDARY_ZP_EXP not defined "
              "OR not a constant expression");
    EXPECT_EQ(failureText([&] { context->evaluateExpression(EXACT_EXP, values.data()); }),
              "VarContext::evaluateExpression(), for variable Ca_cyt expression EXACT_EXP not defined");
}

TEST_F(InputReader, FastSystemRelaxesToTheBufferEquilibrium)
{
    ASSERT_EQ(readExample("fast_buffer/fast_buffer.fvinput"), "");
    // Unlike the first example, this one prints no preprocessing line.
    EXPECT_EQ(printed.find("preprocessing started"), std::string::npos);
    EXPECT_EQ(SimTool::getInstance()->getEndTime(), 0.5);
    EXPECT_TRUE(simulation()->bHasFastSystems);
    Feature* cyt = model()->getFeatureFromName("cyt");
    FastSystemExpression* fast = cyt->getFastSystem();
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(fast->getNumIndependentVariables(), 1);
    EXPECT_EQ(fast->getNumDependentVariables(), 2);
    EXPECT_EQ(fast->getIndependentVariable(0)->getName(), "CaB");
    EXPECT_EQ(fast->getIndependentComponent(0), 2);
    EXPECT_EQ(fast->getDependentVariable(0)->getName(), "Ca");
    EXPECT_EQ(fast->getDependentComponent(1), 1);
    EXPECT_EQ(fast->getPseudoConstantNames()[0], "K_Ca");
    EXPECT_EQ(fast->getPseudoConstantNames()[1], "K_B");
    EXPECT_DOUBLE_EQ(fast->getTolerance(), 1e-7);

    // The exact solution gives Ca its two error variables at binding.
    testing::internal::CaptureStdout();
    simulation()->initSimulation();
    testing::internal::GetCapturedStdout();
    Variable* ca = simulation()->getVariable(0);
    ASSERT_NE(ca->getErrorVariable(), nullptr);
    EXPECT_EQ(ca->getErrorVariable()->getName(), "Ca__error");
    EXPECT_EQ(ca->getRelativeErrorVariable()->getName(), "Ca__relative_error");
    // Three variables plus the two error variables make five outputs, named with their feature.
    EXPECT_EQ(simulation()->getOutputVarCount(), 5);
    EXPECT_EQ(simulation()->getOutputVarNames()[1], "cyt::Ca__error");
    EXPECT_EQ(simulation()->getOutputVarNames()[2], "cyt::Ca__relative_error");
    EXPECT_EQ(simulation()->getOutputVarTypes()[2], VARIABLE_TYPE_VOLUME);

    // 10 (1 - c)(2 - c) = c with totals Ca + CaB = 1 and B + CaB = 2.
    const double c = (31 - std::sqrt(161.0)) / 20;
    const double point[3] = {1, 1, 1};
    double independent[1] = {0.0};
    double dependent[2] = {1.0, 2.0};
    // The point starts from CaB 0, Ca 1 and B 2, and relaxPoint updates the arrays in place.
    fast->relaxPoint(0, point, independent, dependent);
    EXPECT_NEAR(independent[0], c, 1e-9);
    EXPECT_NEAR(dependent[0], 1 - c, 1e-9);
    EXPECT_NEAR(dependent[1], 2 - c, 1e-9);
    // Already at equilibrium: nothing moves.
    fast->relaxPoint(0, point, independent, dependent);
    EXPECT_NEAR(independent[0], c, 1e-12);
    EXPECT_NEAR(dependent[0] + independent[0], 1, 1e-12);
}

TEST_F(InputReader, DistanceMapGeometry)
{
    // Writes the example's map files into the working directory, which the input refers to.
    writeExampleDistanceMaps(".");
    ASSERT_EQ(readExample("distance_map/distance_map.fvinput"), "");
    EXPECT_FALSE(SimTool::getInstance()->isStoring());
    ChomboGeometry* geometry = settings()->getChomboGeometry();
    ASSERT_EQ(geometry->getNumSubdomains(), 2);
    EXPECT_TRUE(geometry->getSubdomain(0)->isDistanceMap());
    Feature* cellFeature = model()->getFeatureFromName("cell");
    Feature* ecFeature = model()->getFeatureFromName("ec");
    EXPECT_EQ(geometry->getFeature(RealVect(5, 5, 5), true), cellFeature);
    EXPECT_EQ(geometry->getFeature(RealVect(0.5, 0.5, 9.5), true), ecFeature);
    // At a sample the exact distance; between samples within the
    // interpolation error of the curved surface.
    EXPECT_NEAR(geometry->getSubdomain(0)->value(RealVect(5, 5, 8)), 0, 1e-12);
    // The expectations describe a sphere of radius 3 centred at (5, 5, 5). Subdomain 0 gives the
    // distance from the centre minus 3, and subdomain 1 gives its negative. The 0.02 tolerance
    // allows for interpolation error.
    EXPECT_NEAR(geometry->getSubdomain(0)->value(RealVect(6.25, 5.1, 5)), std::hypot(1.25, 0.1) - 3, 0.02);
    EXPECT_NEAR(geometry->getSubdomain(1)->value(RealVect(9.9, 9.9, 9.9)), 3 - std::sqrt(3 * 4.9 * 4.9), 0.02);
    EXPECT_NE(printed.find("dimension 3\nNx 23\nNy 23\nNz 23\nDx 0.5\n"), std::string::npos);
    ASSERT_EQ(simulation()->getNumVariables(), 3);
    // Volume variables take their size from the 20^3 mesh, not from the 23 samples per axis of the
    // map.
    EXPECT_EQ(simulation()->getVariable(0)->getSize(), 20 * 20 * 20);
    Membrane* pm = model()->getMembraneFromName("pm");
    EXPECT_EQ(ecFeature->getEbBcType(pm), BOUNDARY_FLUX);
    EXPECT_EQ(cellFeature->getEbBcType(pm), 0);
}

TEST_F(InputReader, TheDefaultGridSetUpSizesVariablesAndStructuresFromTheMesh)
{
    // Clears the grid set-up before reading, so the scheduler and sizes no longer come from
    // FakeScheduler.
    FVSolver::setGridSetUp(nullptr);
    ASSERT_EQ(readExample("cell_nucleus/cell_nucleus.fvinput"), "");
    ChomboScheduler* scheduler = simulation()->getScheduler();
    ASSERT_NE(dynamic_cast<ChomboSemiImplicitScheduler*>(scheduler), nullptr);
    ASSERT_EQ(scheduler->getNumLevels(), 2);
    // View level 0: the 32^3 base mesh.
    EXPECT_EQ(simulation()->getVariableFromName("Ca_cyt")->getSize(), 32 * 32 * 32);
    EXPECT_GT(scheduler->getNumMembranePoints(), 0);
    EXPECT_EQ(simulation()->getVariableFromName("R_env")->getSize(), scheduler->getNumMembranePoints());
    // A nucleus of radius 3 in a box of edge 10, measured on the 64^3 level.
    const double radius = 3;
    // 4/3 · π · 27 ≈ 113.1 and 4 · π · 9 ≈ 113.1. The box holds 10^3 = 1000, so cyt should be ≈
    // 886.9, and the two volumes must sum to 1000 within 1e-9.
    const double sphereVolume = 4.0 / 3.0 * M_PI * radius * radius * radius;
    const double sphereArea = 4.0 * M_PI * radius * radius;
    const double relative = 0.01;
    EXPECT_NEAR(model()->getFeatureFromName("nuc")->size, sphereVolume, relative * sphereVolume);
    EXPECT_NEAR(model()->getFeatureFromName("cyt")->size, 1000 - sphereVolume, relative * sphereVolume);
    EXPECT_NEAR(model()->getFeatureFromName("nuc")->size + model()->getFeatureFromName("cyt")->size, 1000, 1e-9);
    Membrane* envelope = model()->getMembraneFromName("nuclear_envelope");
    EXPECT_NEAR(envelope->size, sphereArea, relative * sphereArea);
    // The membrane's point count must match the scheduler's, which also sizes R_env.
    EXPECT_EQ(envelope->numPoints, scheduler->getNumMembranePoints());
    EXPECT_EQ(model()->getFeatureFromName("nuc")->getPhase(), 0);
    EXPECT_EQ(model()->getFeatureFromName("cyt")->getPhase(), 1);
}
} // namespace
