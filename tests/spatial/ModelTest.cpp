/*
 * Unit tests for the spatial model classes, run against a SimTool singleton that the fixture
 * recreates for each test in a three-dimensional geometry. Tests add features and membranes by
 * name and attach variables whose contexts hold expressions. Each test that resolves references
 * first builds the simulation's symbol table. Failures raised by the code under test come back as
 * text from failureText and are compared with exact messages, and printed traces are captured from
 * standard output.
 */
#include <gtest/gtest.h>

#include <string>

#include "ChomboGeometry.h"
#include "ChomboSpec.h"
#include "ExpressionImpl.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "MembraneVarContextExpression.h"
#include "MembraneVariable.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SpatialTestSupport.h"
#include "VolumeVarContextExpression.h"
#include "VolumeVariable.h"

namespace {
// Fixture that caches the model and simulation of the fresh SimTool instance; the helpers add a
// feature, or a membrane between the two features named in a and b, and return what the model
// gives back.
class Model : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        // create runs before the getInstance calls so that the cached pointers belong to this
        // test's instance.
        SimTool::create();
        model = SimTool::getInstance()->getModel();
        simulation = SimTool::getInstance()->getSimulation();
        SimTool::getInstance()->getChomboSpec()->getChomboGeometry()->setDimension(3);
    }
    Feature* feature(const char* name)
    {
        std::string n = name;
        return model->addFeature(n);
    }
    Membrane* membrane(const char* name, const char* a, const char* b)
    {
        std::string n = name;
        std::string fa = a;
        std::string fb = b;
        return model->addMembrane(n, fa, fb);
    }
    KorvelModel* model = nullptr;
    SimulationExpression* simulation = nullptr;
};

// With 257 features the handle is the index modulo 256: index 255 keeps handle 255, while index
// 256 wraps to 0 and shares the handle of index 0.
TEST_F(Model, HandlesCountFeaturesModulo256)
{
    for (int i = 0; i < 257; i++) {
        feature(("f" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(model->getFeatureFromIndex(0)->getHandle(), 0u);
    EXPECT_EQ(model->getFeatureFromIndex(255)->getHandle(), 255u);
    EXPECT_EQ(model->getFeatureFromIndex(256)->getHandle(), 0u);
}

TEST_F(Model, LookupsAndIndexChecks)
{
    Feature* cyt = feature("cyt");
    Feature* ec = feature("ec");
    Feature* nuc = feature("nuc");
    // A second feature named cyt is a distinct object, yet name lookup still returns the first. It
    // also brings the feature count to 4, so in the table below 3 is the last valid feature index
    // and 4 is out of bounds.
    Feature* twin = feature("cyt");
    Membrane* pm = membrane("pm", "cyt", "ec");
    EXPECT_EQ(model->getFeatureFromName("cyt"), cyt);
    EXPECT_NE(twin, cyt);
    EXPECT_EQ(model->getFeatureFromName("Cyt"), nullptr);
    EXPECT_EQ(model->getMembraneFromName("pm"), pm);
    EXPECT_EQ(model->getMembraneFromName("er"), nullptr);
    EXPECT_EQ(model->getMembrane(cyt, ec), pm);
    EXPECT_EQ(model->getMembrane(ec, cyt), pm);
    EXPECT_EQ(model->getMembrane(cyt, nuc), nullptr);
    EXPECT_TRUE(pm->inBetween(ec, cyt));
    EXPECT_FALSE(pm->inBetween(ec, nuc));

    // Each row gives an index, which lookup it goes to and the expected failure text, empty for
    // success. With four features and one membrane, -1 and 4 fail for features, and -1 and 1 fail
    // for membranes.
    struct {
        int index;
        bool bMembrane;
        const char* expected;
    } table[] = {{-1, false, "KorvelModel: getFeature(index) : index out of bounds"},
                 {4, false, "KorvelModel: getFeature(index) : index out of bounds"},
                 {3, false, ""},
                 {-1, true, "KorvelModel: getMembrane(index) : index out of bounds"},
                 {1, true, "KorvelModel: getMembrane(index) : index out of bounds"},
                 {0, true, ""}};
    for (const auto& row : table) {
        // failureText runs the call and returns what it raised as text, so a failing lookup is
        // compared here instead of ending the test.
        std::string failure = failureText([&] {
            if (row.bMembrane) {
                model->getMembraneFromIndex(row.index);
            } else {
                model->getFeatureFromIndex(row.index);
            }
        });
        EXPECT_EQ(failure, row.expected) << row.index;
    }
}

TEST_F(Model, EmbeddedBoundaryTypesAreRecordedPerMembrane)
{
    Feature* cyt = feature("cyt");
    feature("ec");
    feature("er");
    Membrane* pm = membrane("pm", "cyt", "ec");
    Membrane* erm = membrane("erm", "cyt", "er");
    EXPECT_EQ(cyt->getEbBcType(pm), 0);
    // Each setEbBcType prints one line naming the feature, the membrane and the type, Dirichlet
    // for BOUNDARY_VALUE and Neumann for BOUNDARY_FLUX; the second call on pm replaces the first.
    testing::internal::CaptureStdout();
    cyt->setEbBcType(pm, BOUNDARY_VALUE);
    cyt->setEbBcType(pm, BOUNDARY_FLUX);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Feature cyt, Membrane pm, bcType=Dirichlet\nFeature cyt, Membrane pm, bcType=Neumann\n");
    EXPECT_EQ(cyt->getEbBcType(pm), BOUNDARY_FLUX);
    // Types are kept per membrane, so erm is still unset while pm holds BOUNDARY_FLUX; in that
    // state the overload without a membrane reports BOUNDARY_FLUX.
    EXPECT_EQ(cyt->getEbBcType(erm), 0);
    EXPECT_EQ(cyt->getEbBcType(), BOUNDARY_FLUX);
    simulation->createSymbolTable();

    testing::internal::CaptureStdout();
    cyt->setEbBcType(erm, BOUNDARY_FLUX);
    // With pm and erm both Neumann the feature resolves without failure. Switching erm to
    // Dirichlet makes the two membranes of cyt disagree, and the second resolve fails with the
    // message below.
    EXPECT_EQ(failureText([&] { cyt->resolveReferences(simulation); }), "");
    cyt->setEbBcType(erm, BOUNDARY_VALUE);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failureText([&] { cyt->resolveReferences(simulation); }),
              "Different EB boundary condition types are defined in feature cyt. Please make correction before "
              "proceeding.");
}

TEST_F(Model, MembranesListTheirVariablesWithBothFeatures)
{
    Feature* cyt = feature("cyt");
    Feature* ec = feature("ec");
    Feature* er = feature("er");
    Membrane* pm = membrane("pm", "cyt", "ec");
    Membrane* erm = membrane("erm", "cyt", "er");
    // The membrane named empty gets no variables, so it adds nothing to the index lists of ec and
    // er.
    membrane("empty", "ec", "er");
    // Membrane variables in the simulation's order: P (pm), R (erm), Q (pm).
    const char* names[] = {"P", "R", "Q"};
    Membrane* owners[] = {pm, erm, pm};
    // Each pass registers one variable on its membrane and in the simulation, giving P, R and Q
    // the indexes 0, 1 and 2. Each has a constant initial value and a rate of minus the variable.
    for (int i = 0; i < 3; i++) {
        std::string name = names[i];
        MembraneVariable* v = new MembraneVariable(name, owners[i], 4);
        MembraneVarContextExpression* context = new MembraneVarContextExpression(owners[i], v);
        context->setExpression(new Korvel::Expression("0;"), INITIAL_VALUE_EXP);
        context->setExpression(new Korvel::Expression("-" + name + ";"), REACT_RATE_EXP);
        v->setVarContext(context);
        owners[i]->addDefinedVariable(v);
        simulation->addVariable(v);
    }
    simulation->createSymbolTable();
    model->resolveReferences();
    // cyt gets pm's variables 0 and 2 and then erm's 1; ec sees only pm's, and er only erm's.
    EXPECT_EQ(cyt->getMembraneVariableIndexes(), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(ec->getMembraneVariableIndexes(), (std::vector<int>{0, 2}));
    EXPECT_EQ(er->getMembraneVariableIndexes(), (std::vector<int>{1}));
    // The array holds t, x, y and z followed by P, R and Q at 4, 5 and 6; variable 1 is R, whose
    // rate -R reads 3 and yields -3.
    double values[7] = {0, 0, 0, 0, 2, 3, 5};
    EXPECT_EQ(simulation->getMembraneVariable(1)->getVarContext()->evaluateExpression(REACT_RATE_EXP, values), -3);
}

TEST_F(Model, ContextSlotsAndJumpConditions)
{
    Feature* cyt = feature("cyt");
    feature("ec");
    feature("er");
    feature("nuc");
    Membrane* pm = membrane("pm", "cyt", "ec");
    Membrane* erm = membrane("erm", "cyt", "er");
    Membrane* nm = membrane("nm", "cyt", "nuc");
    std::string name = "A";
    VolumeVariable* a = new VolumeVariable(name, cyt, 8, 4);
    VarContext* context = new VolumeVarContextExpression(cyt, a);
    a->setVarContext(context);
    cyt->addDefinedVariable(a);
    simulation->addVariable(a);
    context->setExpression(new Korvel::Expression("2.5;"), INITIAL_VALUE_EXP);
    context->setExpression(new Korvel::Expression("t + x - A;"), REACT_RATE_EXP);
    context->setExpression(new Korvel::Expression("3;"), EXACT_EXP);
    Korvel::Expression* second = new Korvel::Expression("1;");
    // Each expression slot takes one expression: a second REACT_RATE_EXP fails with this message,
    // and the test deletes the rejected expression itself.
    EXPECT_EQ(failureText([&] { context->setExpression(second, REACT_RATE_EXP); }),
              "Expression REACT_RATE_EXP for variable A in Structure cyt has been set already");
    delete second;
    context->addJumpCondition(pm, new Korvel::Expression("7;"));
    context->addJumpCondition(erm, new Korvel::Expression("A_cyt_membrane * 2;"));
    // A second condition for pm is accepted without failure, yet pm still evaluates to the first
    // one's 7 below.
    context->addJumpCondition(pm, new Korvel::Expression("8;"));
    simulation->createSymbolTable();
    model->resolveReferences();

    // t x y z A A_cyt_membrane A_ec_membrane A_er_membrane A_nuc_membrane
    double values[9] = {1, 2, 0, 0, 0.5, 4, 0, 0, 0};
    EXPECT_EQ(context->evaluateExpression(INITIAL_VALUE_EXP, nullptr), 2.5);
    EXPECT_EQ(context->evaluateConstantExpression(INITIAL_VALUE_EXP), 2.5);
    // With t = 1, x = 2 and A = 0.5, t + x - A gives 2.5.
    EXPECT_EQ(context->evaluateExpression(REACT_RATE_EXP, values), 2.5);
    // A rate that reads variables is not constant, so constant evaluation fails; a slot never set,
    // such as UNIFORM_RATE_EXP, fails in evaluateExpression too.
    EXPECT_EQ(failureText([&] { context->evaluateConstantExpression(REACT_RATE_EXP); }),
              "VarContext::evaluateConstantExpression(), for variable A expression REACT_RATE_EXP not defined OR not "
              "a constant expression");
    EXPECT_EQ(failureText([&] { context->evaluateExpression(UNIFORM_RATE_EXP, values); }),
              "VarContext::evaluateExpression(), for variable A expression UNIFORM_RATE_EXP not defined");
    EXPECT_EQ(context->evaluateJumpCondition(pm, nullptr), 7);
    // erm's condition reads A_cyt_membrane = 4 from slot 5 and doubles it to 8; nm has no
    // condition, so its lookup fails.
    EXPECT_EQ(context->evaluateJumpCondition(erm, values), 8);
    EXPECT_EQ(failureText([&] { context->evaluateJumpCondition(nm, values); }),
              "Jump Condition for variable A in Feature cyt not found for Membrane nm");
    // The exact solution gave the variable its error variables.
    ASSERT_NE(a->getErrorVariable(), nullptr);
    EXPECT_EQ(a->getErrorVariable()->getQualifiedName(), "cyt::A__error");
    EXPECT_EQ(a->getRelativeErrorVariable()->getSize(), 8);
    // Calling createErrorVariables again keeps the existing error variable rather than making a
    // new one.
    Variable* first = a->getErrorVariable();
    a->createErrorVariables();
    EXPECT_EQ(a->getErrorVariable(), first);
}

TEST_F(Model, VariableStatistics)
{
    Feature* cyt = feature("cyt");
    feature("ec");
    Membrane* pm = membrane("pm", "cyt", "ec");
    // Sizes are set directly because they divide the totals into means: 2 over cyt's 4 gives 0.5,
    // and 2 over pm's 2 gives 1.
    cyt->size = 4;
    pm->size = 2;
    std::string volumeName = "A";
    std::string membraneName = "M";
    VolumeVariable volume(volumeName, cyt, 3, 2);
    MembraneVariable onMembrane(membraneName, pm, 2);
    EXPECT_EQ(volume.getExtrapolatedValues()[1], UNSET_VALUE);
    EXPECT_EQ(volume.getCurr(), volume.getCurr());
    volume.createErrorVariables();

    testing::internal::CaptureStdout();
    volume.getCurr()[0] = 7;
    // reset(false) leaves the current values as they are. reset(true) sets them to UNSET_VALUE,
    // zeroes both error variables and restores the min and max starting values. Both calls print
    // the entry and exit trace.
    volume.reset(false);
    EXPECT_EQ(volume.getCurr()[0], 7);
    volume.reset(true);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(volume.getCurr()[i], UNSET_VALUE);
        EXPECT_EQ(volume.getErrorVariable()->getCurr()[i], 0);
        EXPECT_EQ(volume.getRelativeErrorVariable()->getCurr()[i], 0);
    }
    EXPECT_EQ(volume.getMinValue(), Variable::double_max);
    EXPECT_EQ(volume.getMaxValue(), Variable::double_min);
    std::string resetTrace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(resetTrace, "Entry (Variable::reset): cyt::A\nExit (Variable::reset)\n"
                          "Entry (Variable::reset): cyt::A\nExit (Variable::reset)\n");

    // A volume total is turned into molecules (x 602); the mean is per size.
    testing::internal::CaptureStdout();
    // Both totals become 2 x 602 = 1204, the L2 error is sqrt(1 / 4) = 0.5, and the max error
    // keeps 0.5 over the later 0.25. The membrane totals are not scaled, and with no exact sum the
    // L2 error is sqrt(9) = 3.
    volume.addTotal(2);
    volume.addTotalKorvel(2);
    volume.addL2Error(1);
    volume.addL2Exact(4);
    volume.updateMaxError(0.5);
    volume.updateMaxError(0.25);
    volume.computeFinalStatistics();
    onMembrane.addTotal(2);
    onMembrane.addL2Error(9);
    onMembrane.getCurr();
    onMembrane.addTotalKorvel(2);
    onMembrane.computeFinalStatistics();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(volume.getTotalChombo(), 1204);
    EXPECT_EQ(volume.getTotalKorvel(), 1204);
    EXPECT_EQ(volume.getMean(), 0.5);
    EXPECT_EQ(volume.getL2Error(), 0.5);
    EXPECT_EQ(volume.getMaxError(), 0.5);
    EXPECT_EQ(onMembrane.getTotalChombo(), 2);
    EXPECT_EQ(onMembrane.getMean(), 1);
    EXPECT_EQ(onMembrane.getL2Error(), 3);
    EXPECT_EQ(printed, " !!!!!!!!!!!!Variable A: total=1204!!!!!!!!!!!!!!!!\n"
                       " !!!!!!!!!!!!Variable M: total=2!!!!!!!!!!!!!!!!\n");

    // Totals that differ by exactly 1e-5 pass; by more they are reported.
    struct {
        double chombo;
        double korvel;
        bool bReported;
    } table[] = {{0, 1e-5, false}, {0, 2e-5, true}, {1, 1, false}};
    for (const auto& row : table) {
        // Each row uses a fresh variable, reset before adding, so only that row's two totals are
        // compared.
        MembraneVariable v(membraneName, pm, 1);
        testing::internal::CaptureStdout();
        v.reset(true);
        v.addTotal(row.chombo);
        v.addTotalKorvel(row.korvel);
        v.computeFinalStatistics();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find(": diff=") != std::string::npos, row.bReported) << out;
    }
    testing::internal::CaptureStdout();
    MembraneVariable v(membraneName, pm, 1);
    v.reset(true);
    // The Chombo total is left at zero against a Korvel total of 0.5; the report gives the
    // difference and both totals.
    v.addTotalKorvel(0.5);
    v.computeFinalStatistics();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  " !!!!!!!!!!!!Variable M: diff=0.5, totalChombo(0) is different from totalKorvel(0.5)!!!!!!!!!!!!! \n"),
              std::string::npos);

    // The implicit-function variable of a feature has no structure.
    std::string ifName = "zzz_IF_cyt";
    VolumeVariable implicitFunction(ifName, nullptr, 3, 0);
    // With no structure the qualified name carries no feature prefix, unlike cyt::A__error, and no
    // extrapolated buffer is made.
    EXPECT_EQ(implicitFunction.getQualifiedName(), "zzz_IF_cyt");
    EXPECT_EQ(implicitFunction.getExtrapolatedValues(), nullptr);
}
} // namespace
