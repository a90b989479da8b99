/*
 * Checks how the spatial input reader handles text it must reject and text it must accept. The
 * readerFailures table feeds a parameterised suite, and each case's input must produce exactly its
 * expected failure text from readInput. The ReaderText fixture covers the accepted forms. Each of
 * those tests reads a text and then inspects what the SimTool singleton holds: the model, the
 * simulation, the settings and the fast system. Tests that loop over several inputs call TearDown
 * and SetUp between rows, so each row is read from a fresh start rather than on top of the
 * previous row's objects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "FVSolver.h"
#include "SimulationMessaging.h"

#include "ChomboGeometry.h"
#include "ChomboIF.h"
#include "ChomboRefinementRoi.h"
#include "ChomboSpec.h"
#include "DataGenerator.h"
#include "FastSystemExpression.h"
#include "JumpCondition.h"
#include "PostProcessingBlock.h"

#include "Feature.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SpatialTestSupport.h"
#include "VarContext.h"
#include "Variable.h"

namespace {
// Two features and one membrane. cyt has handle 0 and six flux boundary words, ec has handle 1 and
// six value words, and pm lies between them. The names cyt, ec and pm are what every later block
// in this file refers to.
const std::string MODEL = "MODEL_BEGIN\n"
                          "FEATURE cyt 0 flux flux flux flux flux flux\n"
                          "FEATURE ec 1 value value value value value value\n"
                          "MEMBRANE pm cyt ec\n"
                          "MODEL_END\n";
// A 3D 4x4x4 mesh with one subdomain, cyt at phase 0. Its IF and IN expressions each end in ';',
// which the reader requires (see SubdomainExpressionWithoutSemicolon).
const std::string SPEC = "CHOMBO_SPEC_BEGIN\n"
                         "DIMENSION 3\n"
                         "MESH_SIZE 4 4 4\n"
                         "DOMAIN_SIZE 1 1 1\n"
                         "DOMAIN_ORIGIN 0 0 0\n"
                         "SUBDOMAINS 1\n"
                         "cyt 0\n"
                         "IF x - 0.5;\n"
                         "IN x < 0.5;\n"
                         "CHOMBO_SPEC_END\n";
// A lives in cyt, E in ec and M on pm. Cases that append equation blocks rely on these names, and
// VariableWithoutEquation relies on E never getting one.
const std::string VARIABLES = "VARIABLE_BEGIN\n"
                              "VOLUME_ODE A cyt\n"
                              "VOLUME_ODE E ec\n"
                              "MEMBRANE_ODE M pm\n"
                              "VARIABLE_END\n";
/// Model, settings and variables: what the nested blocks need before them.
const std::string PRELUDE = MODEL + SPEC + VARIABLES;
// Opens compartment cyt but does not close it. Callers either append COMPARTMENT_END or add
// further lines inside the same compartment.
const std::string A_EQUATION = "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nINITIAL 1;\nRATE 0;\nEQUATION_END\n";
/// A model of three features and two membranes of cyt, its variable A and A's equation.
const std::string TWO_MEMBRANES = "MODEL_BEGIN\nFEATURE cyt 0\nFEATURE ec 1\nFEATURE er 2\nMEMBRANE pm cyt ec\n"
                                  "MEMBRANE erm cyt er\nMODEL_END\n" +
                                  SPEC + "VARIABLE_BEGIN\nVOLUME_ODE A cyt\nVARIABLE_END\n" + A_EQUATION;

// Builds a full input with three cyt ODE variables, Ca, B and CaB, each with a complete equation.
// It declares a fast system of 1 independent and 2 dependent variables and places body between
// FAST_SYSTEM_BEGIN and FAST_SYSTEM_END inside the compartment. The count cases check against
// these declared numbers: two fast rates against one independent variable fails, and so do two
// Jacobian entries against dim*dim = 1*1 = 1.
std::string fastSystem(const std::string& body)
{
    return MODEL + SPEC +
           "VARIABLE_BEGIN\nVOLUME_ODE Ca cyt\nVOLUME_ODE B cyt\nVOLUME_ODE CaB cyt\nVARIABLE_END\n"
           "COMPARTMENT_BEGIN cyt\n"
           "EQUATION_BEGIN Ca\nINITIAL 1;\nRATE 0;\nEQUATION_END\n"
           "EQUATION_BEGIN B\nINITIAL 2;\nRATE 0;\nEQUATION_END\n"
           "EQUATION_BEGIN CaB\nINITIAL 0;\nRATE 0;\nEQUATION_END\n"
           "FAST_SYSTEM_BEGIN 1 2\n" +
           body + "FAST_SYSTEM_END\nCOMPARTMENT_END\n";
}

// One rejected input. name becomes the test's name and the printed parameter, input is the whole
// text given to the reader, and expected is the exact failure text, including any trailing
// newline.
struct ReaderFailure {
    const char* name;
    std::string input;
    std::string expected;
};

// Most inputs stop right after the offending line, because the expected failure is reported there
// and no closing tokens are reached.
std::vector<ReaderFailure> readerFailures()
{
    // Some texts are shared by different inputs. A step of 0.3 over [0 1] and a step of 0 both
    // give the multiple-of-dt text; with a second interval "2.5 0.2 1", the reported range starts
    // at the first interval's end, giving [1 2.5]. REFINEMENTS 3 2 2 and REFINEMENTS 2147483647 2
    // 2 both run out of ratios. The whole-number cases accept a real only when its value is whole
    // and within int range: 2147483648.0 is one past the greatest int and is refused.
    return {
        // Top level.
        {"DeprecatedMesh", "MESH_BEGIN\n", "MESH_BEGIN is deprecated."},
        {"Parameters", "PARAMETER_BEGIN 2\nk1\n", "parameters not supported"},
        {"SerialScanParameters", "SERIAL_SCAN_PARAMETER_BEGIN 1\n", "serial scan parameters not supported"},
        {"SerialScanValues", "SERIAL_SCAN_PARAMETER_VALUE_BEGIN 1\n", "serial scan parameter not supported"},
        {"FieldData", "FIELD_DATA_BEGIN\n", "field data not supported"},
        {"UnknownTopLevelToken", "  # a note\n\nBOGUS_BLOCK x\n", "createSimTool(), encountered unknown token BOGUS_BLOCK\n"},
        {"UnknownCompartment", MODEL + "COMPARTMENT_BEGIN nucleus\n",
         "createSimTool(), Invalid compartment when loading feature!"},
        {"UnknownMembrane", MODEL + "MEMBRANE_BEGIN er cyt ec\n",
         "createSimTool(), Invalid compartment when loading membrane!"},
        // Simulation parameters.
        {"UnknownSimulationToken", "SIMULATION_PARAM_BEGIN\nFOO 1\n",
         "loadSimulationParameters(), encountered unknown token FOO\n"},
        {"DiscontinuityTimes", "SIMULATION_PARAM_BEGIN\nDISCONTINUITY_TIMES 2\n", "discontinuity times not supported."},
        {"CheckSpatiallyUniform", "SIMULATION_PARAM_BEGIN\nCHECK_SPATIALLY_UNIFORM 1e-5\n",
         "check spatially uniform not supported."},
        {"KeepAtMost", "SIMULATION_PARAM_BEGIN\nKEEP_AT_MOST 100\n", "keep at most not supported."},
        {"UnknownSolver", "SIMULATION_PARAM_BEGIN\nSOLVER FV_SOLVER\n", "SimTool::setSolver(), unknown solver : FV_SOLVER"},
        {"EmptySolver", "SIMULATION_PARAM_BEGIN\nSOLVER\n", "SimTool::setSolver(), unknown solver : "},
        {"EmptyBaseName", "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME   \r\n", "invalid base file name for data set"},
        {"IntervalNotMultipleOfStep", "SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 1\n1 0.3 5\n",
         "[0 1] interval length has to be a multiple of dt"},
        {"SecondIntervalNotMultipleOfStep", "SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 2\n1 0.1 10\n2.5 0.2 1\n",
         "[1 2.5] interval length has to be a multiple of dt"},
        {"IntervalWithZeroStep", "SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 1\n1 0 5\n",
         "[0 1] interval length has to be a multiple of dt"},
        {"IntervalNumberMissing", "SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 1\n1 0.1\n",
         "loadSimulationParameters(), TIME_INTERVALS: a number is expected"},
        {"IntervalLinesMissing", "SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 2\n1 0.1 1\n",
         "loadSimulationParameters(), TIME_INTERVALS: the input ends before all announced lines"},
        {"EndingTimeNotANumber", "SIMULATION_PARAM_BEGIN\nENDING_TIME soon\n",
         "loadSimulationParameters(), ENDING_TIME: a finite number is expected, not 'soon'"},
        // Model.
        {"CapitalisedBoundaryWord", "MODEL_BEGIN\nFEATURE cyt 0 flux Flux\n", "loadModel(), wrong boundary type Flux"},
        {"MembraneOfUnknownFeature", "MODEL_BEGIN\nFEATURE cyt 0\nMEMBRANE pm cyt nucleus\n",
         "loadModel(), MEMBRANE pm: unknown feature 'nucleus'"},
        {"FeatureWithoutHandle", "MODEL_BEGIN\nFEATURE cyt flux\n", "loadModel(), FEATURE cyt: a whole number is expected, not 'flux'"},
        // Settings.
        {"SubdomainExpressionWithoutSemicolon",
         MODEL + "CHOMBO_SPEC_BEGIN\nSUBDOMAINS 1\ncyt 0\nIF x - 0.5\nIN x < 0.5;\n",
         "Expression for [cyt:IF] is not terminated by ';'"},
        {"SubdomainOfUnknownFeature", MODEL + "CHOMBO_SPEC_BEGIN\nSUBDOMAINS 1\nnucleus 0\nIF x;\nIN 1;\n",
         "loadChomboSpec(), SUBDOMAINS: unknown feature 'nucleus'"},
        {"NoLevels", "CHOMBO_SPEC_BEGIN\nREFINEMENTS 0\n",
         "loadChomboSpec(), REFINEMENTS: the number of levels must be at least 1"},
        {"FewerRatiosThanLevels", "CHOMBO_SPEC_BEGIN\nREFINEMENTS 3 2 2\n",
         "loadChomboSpec(), REFINEMENTS: a number is expected"},
        // The ratios are read before anything is allocated for them.
        {"LevelCountWithoutItsRatios", "CHOMBO_SPEC_BEGIN\nREFINEMENTS 2147483647 2 2\n",
         "loadChomboSpec(), REFINEMENTS: a number is expected"},
        {"MeshSizeIncomplete", "CHOMBO_SPEC_BEGIN\nMESH_SIZE 4 4\n", "loadChomboSpec(), MESH_SIZE: a number is expected"},
        {"MissingDistanceMap", MODEL + "CHOMBO_SPEC_BEGIN\nSUBDOMAINS 1 distancemap\ncyt 0 absent.dmap\n",
         "ChomboIF::readDistanceMap() - could not open file 'absent.dmap'."},
        // Whole numbers: a real stands for one only when its value is whole and fits an int.
        {"MeshSizeFraction", "CHOMBO_SPEC_BEGIN\nMESH_SIZE 4 4 10.5\n",
         "loadChomboSpec(), MESH_SIZE: a whole number is expected, not '10.5'"},
        {"LevelCountBeyondTheIntegers", "CHOMBO_SPEC_BEGIN\nREFINEMENTS 1e99 2\n",
         "loadChomboSpec(), REFINEMENTS: a whole number is expected, not '1e99'"},
        {"RatioJustBeyondTheIntegers", "CHOMBO_SPEC_BEGIN\nREFINEMENTS 2 2 2147483648.0\n",
         "loadChomboSpec(), REFINEMENTS: a whole number is expected, not '2147483648.0'"},
        {"ViewLevelJustBelowTheIntegers", "CHOMBO_SPEC_BEGIN\nVIEW_LEVEL -2147483649.0\n",
         "loadChomboSpec(), VIEW_LEVEL: a whole number is expected, not '-2147483649.0'"},
        {"KeepEveryTooSmallForADouble", "SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 1\n1 0.1 1e-400\n",
         "loadSimulationParameters(), TIME_INTERVALS: a whole number is expected, not '1e-400'"},
        {"IntervalCountOfTwoPoints", "SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 1.0.\n",
         "loadSimulationParameters(), TIME_INTERVALS: a whole number is expected, not '1.0.'"},
        {"StoreEnableInfinite", "SIMULATION_PARAM_BEGIN\nSTORE_ENABLE inf\n",
         "loadSimulationParameters(), STORE_ENABLE: a whole number is expected, not 'inf'"},
        {"HandleInHexadecimal", "MODEL_BEGIN\nFEATURE cyt 0x1\n",
         "loadModel(), FEATURE cyt: a whole number is expected, not '0x1'"},
        {"RegionGrowthFraction", MODEL + "CHOMBO_SPEC_BEGIN\nREFINEMENT_ROIS Volume 1\n1 0.5 1;\n",
         "loadChomboSpec(), REFINEMENT_ROIS: a whole number is expected, not '0.5'"},
        {"SubdomainPhaseWithExponentFraction", MODEL + "CHOMBO_SPEC_BEGIN\nSUBDOMAINS 1\ncyt 1e-1\n",
         "loadChomboSpec(), SUBDOMAINS cyt: a whole number is expected, not '1e-1'"},
        // The mesh is built from the settings at the variables block; later settings would describe another.
        {"SettingsBlockAfterTheVariables", PRELUDE + "CHOMBO_SPEC_BEGIN\nMAX_BOX_SIZE 8\nCHOMBO_SPEC_END\n",
         "loadChomboSpec(), the CHOMBO_SPEC block comes before the variables block"},
        // Variables.
        {"VolumeVariableOfUnknownFeature", MODEL + SPEC + "VARIABLE_BEGIN\nVOLUME_PDE X nucleus true true true\n",
         "volume variable X is not defined in any feature."},
        {"TimeDependentDiffusion", MODEL + SPEC + "VARIABLE_BEGIN\nVOLUME_PDE X cyt true false false\n",
         "time dependent diffusion not supported yet"},
        {"Advection", MODEL + SPEC + "VARIABLE_BEGIN\nVOLUME_PDE_STEADY X cyt false true false\n",
         "advection not supported yet"},
        {"Gradient", MODEL + SPEC + "VARIABLE_BEGIN\nVOLUME_PDE X cyt false false true\n", "gradient not supported yet"},
        {"MembraneVariableOfUnknownMembrane", MODEL + SPEC + "VARIABLE_BEGIN\nMEMBRANE_ODE M er\n",
         "membrane variable M is not defined on any membrane."},
        {"MembraneDiffusion", MODEL + SPEC + "VARIABLE_BEGIN\nMEMBRANE_PDE M pm\n", "Membrane diffusion not supported yet"},
        {"VolumeRegion", MODEL + SPEC + "VARIABLE_BEGIN\nVOLUME_REGION R cyt\n", "VolumeRegionVariable not supported yet"},
        {"MembraneRegion", MODEL + SPEC + "VARIABLE_BEGIN\nMEMBRANE_REGION R pm\n",
         "MembraneRegionVariable not supported yet"},
        {"VolumeRandom", MODEL + SPEC + "VARIABLE_BEGIN\nVOLUME_RANDOM R cyt\n", "VolumeRandomVariable not supported yet"},
        {"MembraneRandom", MODEL + SPEC + "VARIABLE_BEGIN\nMEMBRANE_RANDOM R pm\n",
         "MembraneRandomVariable not supported yet"},
        {"SecondVariablesBlock", PRELUDE + "VARIABLE_BEGIN\n", "loadSimulation(), the variables block may be given only once"},
        {"ViewLevelBeyondTheMesh", MODEL + "CHOMBO_SPEC_BEGIN\nMESH_SIZE 4 4 4\nVIEW_LEVEL 1\nCHOMBO_SPEC_END\nVARIABLE_BEGIN\n",
         "loadSimulation(), the view level 1 is not a level of the mesh"},
        // Post-processing.
        {"ProjectionGenerator", "POST_PROCESSING_BLOCK_BEGIN\nPROJECTION_DATA_GENERATOR p\n",
         "Projection data generator is not supported yet"},
        {"ConvolutionGenerator", "POST_PROCESSING_BLOCK_BEGIN\nGAUSSIAN_CONVOLUTION_DATA_GENERATOR g\n",
         "Guassian convolution data generator is not supported yet"},
        {"RoiGenerator", "POST_PROCESSING_BLOCK_BEGIN\nROI_DATA_GENERATOR_BEGIN r\n", "ROI data generator is not supported yet"},
        {"UnknownPostProcessingToken", "POST_PROCESSING_BLOCK_BEGIN\nFOO\n",
         "loadPostProcessingBlock(), encountered unknown token FOO\n"},
        // Equations.
        {"RateWithoutSemicolon", PRELUDE + "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nRATE 2 * A\n",
         "Expression for [A] is not terminated by ';'"},
        {"SemicolonFollowedByTab", PRELUDE + "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nRATE 2 * A;\t\n",
         "Expression for [A] is not terminated by ';'"},
        {"UnknownEquationToken", PRELUDE + "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nSOURCE 2 * A;\n",
         "FVSolver::loadEquation(), unexpected token SOURCE"},
        {"UnknownEquationTokenWithoutExpression", PRELUDE + "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nSOURCE\n",
         "Expression for [A] is not terminated by ';'"},
        {"InitialTwice", PRELUDE + "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nINITIAL 1;\nINITIAL 2;\n",
         "Expression INITIAL_VALUE_EXP for variable A in Structure cyt has been set already"},
        {"RateTwiceOnMembrane", PRELUDE + "MEMBRANE_BEGIN pm cyt ec\nEQUATION_BEGIN M\nRATE 1;\nRATE 2;\n",
         "Expression REACT_RATE_EXP for variable M in Structure pm has been set already"},
        {"EquationOfUnknownVariable", PRELUDE + "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN Q\n",
         "loadFeature(), EQUATION_BEGIN names the unknown variable Q"},
        // Membranes and jump conditions.
        {"FastSystemOnMembrane", PRELUDE + "MEMBRANE_BEGIN pm cyt ec\nFAST_SYSTEM_BEGIN 1 0\n", "Fast system not supported"},
        {"JumpConditionOfMembraneVariable",
         PRELUDE + "MEMBRANE_BEGIN pm cyt ec\nEQUATION_BEGIN M\nINITIAL 0;\nRATE 0;\nEQUATION_END\n"
                   "JUMP_CONDITION_BEGIN M\nVALUE cyt 1;\n",
         "Only volume variables and volume region variables have jump conditions"},
        {"JumpConditionKeyword", PRELUDE + A_EQUATION + "COMPARTMENT_END\nMEMBRANE_BEGIN pm cyt ec\nJUMP_CONDITION_BEGIN A\nSOURCE cyt 1;\n",
         "Expecting FLUX or VALUE in JumpCondition."},
        {"JumpConditionOfUnknownFeature",
         PRELUDE + A_EQUATION + "COMPARTMENT_END\nMEMBRANE_BEGIN pm cyt ec\nJUMP_CONDITION_BEGIN A\nFLUX nucleus 1;\n",
         "loadJumpCondition(), FLUX names the unknown feature nucleus"},
        {"JumpConditionBeforeEquation", PRELUDE + "MEMBRANE_BEGIN pm cyt ec\nJUMP_CONDITION_BEGIN A\nFLUX cyt 1;\n",
         "loadJumpCondition(), the jump condition of A comes before its equation block"},
        {"JumpConditionOfUnknownVariable", PRELUDE + "MEMBRANE_BEGIN pm cyt ec\nJUMP_CONDITION_BEGIN Q\n",
         "loadJumpCondition(), JUMP_CONDITION_BEGIN names the unknown variable Q"},
        // An equation block given again starts the variable anew: the conditions given before it
        // must be given again after it, or the variable would have none at that membrane.
        {"EquationGivenAgainWithoutItsJumpCondition",
         PRELUDE + A_EQUATION + "COMPARTMENT_END\nMEMBRANE_BEGIN pm cyt ec\nJUMP_CONDITION_BEGIN A\nFLUX cyt 1;\n"
                   "JUMP_CONDITION_END\nMEMBRANE_END\n" + A_EQUATION + "COMPARTMENT_END\n",
         "createSimTool(), the equation block of the volume variable A in compartment cyt is given again after its "
         "jump condition at membrane pm, and no jump condition of A at pm follows it"},
        {"EquationGivenAgainWithTheConditionOfOneMembraneOnly",
         TWO_MEMBRANES + "COMPARTMENT_END\nMEMBRANE_BEGIN pm cyt ec\nJUMP_CONDITION_BEGIN A\nFLUX cyt 1;\n"
                         "JUMP_CONDITION_END\nMEMBRANE_END\nMEMBRANE_BEGIN erm cyt er\nJUMP_CONDITION_BEGIN A\n"
                         "FLUX cyt 2;\nJUMP_CONDITION_END\nMEMBRANE_END\n" + A_EQUATION +
             "COMPARTMENT_END\nMEMBRANE_BEGIN erm cyt er\nJUMP_CONDITION_BEGIN A\nFLUX cyt 2;\nJUMP_CONDITION_END\n"
             "MEMBRANE_END\n",
         "createSimTool(), the equation block of the volume variable A in compartment cyt is given again after its "
         "jump condition at membrane pm, and no jump condition of A at pm follows it"},
        // Fast systems.
        {"FastSystemUnknownVariable", fastSystem("INDEPENDENT_VARIALBES Cab\n"), "could not resolve variable Cab"},
        {"FastSystemTooFewDependents", fastSystem("DEPENDENT_VARIALBES Ca\n"), "could not resolve variable "},
        {"FastSystemSecondRate", fastSystem("FAST_RATE_BEGIN\nCaB;\nCaB;\nFAST_RATE_END\n"),
         "In the fast system the number of fast rates should be the same as that of independent variables"},
        {"FastSystemNoRate", fastSystem("FAST_RATE_BEGIN\nFAST_RATE_END\n"),
         "In the fast system the number of fast rates should be the same as that of independent variables"},
        {"FastSystemJacobianCount", fastSystem("JACOBIAN_BEGIN\n1;\n2;\nJACOBIAN_END\n"),
         "In the fast system the number of Jacobian should dim*dim"},
        {"FastSystemPseudoConstantCount", fastSystem("PSEUDO_CONSTANT_BEGIN\nK1 Ca + CaB;\nPSEUDO_CONSTANT_END\n"),
         "In the fast system the number of pseudo constants should be the same as that of dependent variables"},
        {"FastSystemDependenciesOutOfOrder",
         fastSystem("DEPENDENT_VARIALBES Ca B\nFAST_DEPENDENCY_BEGIN\nB 1;\nCa 2;\nFAST_DEPENDENCY_END\n"),
         "Fast dependency is out of order"},
        {"FastSystemDependencyCount",
         fastSystem("DEPENDENT_VARIALBES Ca B\nFAST_DEPENDENCY_BEGIN\nCa 1;\nB 2;\nCa 3;\nFAST_DEPENDENCY_END\n"),
         "In the fast system the number of fast dependencies should be the same as that of dependent variables"},
        {"FastSystemWithoutIndependentVariables",
         MODEL + SPEC + "VARIABLE_BEGIN\nVOLUME_ODE Ca cyt\nVARIABLE_END\nCOMPARTMENT_BEGIN cyt\nFAST_SYSTEM_BEGIN 0 1\n",
         "loadFeature(), FAST_SYSTEM_BEGIN in cyt: at least one independent and no negative number of dependent "
         "variables are needed"},
    };
}

// gtest uses this to print a parameter, so a failing case shows its name rather than a dump of the
// struct.
void PrintTo(const ReaderFailure& c, std::ostream* os) { *os << c.name; }

// Gives each parameterised case the SpatialTest setup and teardown as well as GetParam.
class ReaderFailures : public SpatialTest, public testing::WithParamInterface<ReaderFailure> {};

// Compared with EXPECT_EQ, so any change in wording, punctuation or a trailing "\n" fails the
// case.
TEST_P(ReaderFailures, GiveTheirExactText)
{
    EXPECT_EQ(readInput(GetParam().input), GetParam().expected);
}

// The name generator returns the case's name. gtest requires generated names to be unique and made
// only of letters, digits and underscores, which every name in the table keeps.
INSTANTIATE_TEST_SUITE_P(InputReader, ReaderFailures, testing::ValuesIn(readerFailures()),
                         [](const testing::TestParamInfo<ReaderFailure>& info) { return info.param.name; });

// The accessors ask the singleton on every call rather than caching, so after TearDown and SetUp
// they return whatever the singleton holds then.
class ReaderText : public SpatialTest {
protected:
    KorvelModel* model() { return SimTool::getInstance()->getModel(); }
    SimulationExpression* simulation() { return SimTool::getInstance()->getSimulation(); }
};

TEST_F(ReaderText, ExpressionThatDoesNotParseGivesTheParserText)
{
    // Two '*' in a row cannot parse. Only the start of the message is fixed, because the parser's
    // own details follow the prefix.
    std::string failure = readInput(PRELUDE + "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nRATE 2 * * A;\n");
    // rfind(prefix, 0) returns 0 only when failure begins with the prefix.
    EXPECT_EQ(failure.rfind("ParserException : Parse Error while parsing expression ", 0), 0u) << failure;
}

// Exercises comment lines, blank and space-only lines, a note after a variable's feature, unknown
// lines in the variables block and compartment, and only two of the six boundary words for cyt.
// The same text is then read again with CRLF line ends.
TEST_F(ReaderText, CarriageReturnsCommentsAndBlankLinesReadAsPlainLines)
{
    std::string input = "# spatial model\n\n   \nMODEL_BEGIN\n  # features\n"
                        "FEATURE cyt 0 flux value\nFEATURE ec 1\nMEMBRANE pm cyt ec\nMODEL_END\n" +
                        SPEC + "VARIABLE_BEGIN\nVOLUME_ODE A cyt # a note after the feature\nMEMBRANE_ODE M pm\n"
                        "SOMETHING_ELSE here\nVARIABLE_END\n" +
                        "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\n#INITIAL 5;\nINITIAL 1;   \nRATE -A;\nEQUATION_END\n"
                        "UNKNOWN_IN_COMPARTMENT\nCOMPARTMENT_END\n";
    // Inserts '\r' before every '\n', so "MODEL_END\n" becomes "MODEL_END\r\n".
    std::string crlf;
    for (char c : input) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    // Both passes must give the same model. SOMETHING_ELSE adds no variable, so the count stays at
    // 2 (A and M).
    for (const std::string& text : {input, crlf}) {
        ASSERT_EQ(readInput(text), "");
        ASSERT_EQ(model()->getNumFeatures(), 2);
        Feature* cyt = model()->getFeatureFromName("cyt");
        EXPECT_EQ(cyt->getXmBoundaryType(), BOUNDARY_FLUX);
        EXPECT_EQ(cyt->getXpBoundaryType(), BOUNDARY_VALUE);
        // Boundary words that are not given leave the type at 0, so the ym and zp sides here read
        // 0.
        EXPECT_EQ(cyt->getYmBoundaryType(), 0);
        EXPECT_EQ(cyt->getZpBoundaryType(), 0);
        ASSERT_EQ(simulation()->getNumVariables(), 2);
        EXPECT_EQ(simulation()->getVariable(0)->getName(), "A");
        Variable* a = simulation()->getVariable(0);
        ASSERT_NE(a->getVarContext(), nullptr);
        // The symbol table is created before the references are resolved and the initial value is
        // evaluated.
        simulation()->createSymbolTable();
        // failureText returns an empty string when the lambda completes without failing.
        EXPECT_EQ(failureText([&] { a->getVarContext()->resolveReferences(simulation()); }), "");
        // A value of 1.0 shows that "#INITIAL 5;" was skipped as a comment and that the spaces
        // after "INITIAL 1;" were accepted.
        EXPECT_EQ(a->getVarContext()->evaluateExpression(INITIAL_VALUE_EXP, nullptr), 1.0);
        // Resets the fixture so the CRLF pass reads into a fresh tool, not into the model the
        // first pass left behind.
        TearDown();
        SetUp();
    }
}

TEST_F(ReaderText, SkipsWhatTheBlocksDoNotKnow)
{
    // Words beyond the sixth boundary word are never read; an equation block
    // of another structure's variable is passed over whole, also when its
    // lines would be wrong here; messaging settings are read and dropped.
    std::string input = "JMS_PARAM_BEGIN\nJMS_BROKER b\nWHATEVER 1 2\nJMS_PARAM_END\n"
                        "MODEL_BEGIN\nFEATURE cyt 0 flux flux flux flux flux flux seventh\n"
                        "FEATURE ec 1\nMEMBRANE pm cyt ec periodic\nNOTE some words\nMODEL_END\n" +
                        SPEC + VARIABLES +
                        "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN E\nNONSENSE here\nRATE no semicolon\nEQUATION_END\n"
                        "COMPARTMENT_END\n"
                        "MEMBRANE_BEGIN pm anything at_all\nEQUATION_BEGIN A\nRUBBISH\nEQUATION_END\nMEMBRANE_END\n";
    // Reading must succeed even though E's equation contains lines that would fail elsewhere,
    // because cyt does not hold E.
    ASSERT_EQ(readInput(input), "");
    // The sixth word, flux, sets zp; the seventh word, seventh, changes nothing.
    EXPECT_EQ(model()->getFeatureFromName("cyt")->getZpBoundaryType(), BOUNDARY_FLUX);
    // The word after a membrane's two features is read as its boundary type; here periodic gives
    // BOUNDARY_PERIODIC on the xm side.
    EXPECT_EQ(model()->getMembraneFromName("pm")->getXmBoundaryType(), BOUNDARY_PERIODIC);
    // Variable 0 is A, whose equation appeared only under membrane pm, and variable 1 is E, whose
    // equation appeared only under cyt. Both blocks were passed over, so neither variable has a
    // context.
    EXPECT_EQ(simulation()->getVariable(0)->getVarContext(), nullptr);
    EXPECT_EQ(simulation()->getVariable(1)->getVarContext(), nullptr);
}

// Each interval line gives its end time, its step and a keep-every count. "1 0.1 10" runs from 0
// to 1 in 10 steps, and "3 0.5 2" runs from 1 to 3 in (3-1)/0.5 = 4 steps. The end time is the
// last interval's end unless ENDING_TIME comes after the intervals; an ENDING_TIME given before
// them is replaced by 3. "0.3 0.1 1" must give 3 steps even though 0.3/0.1 is not exactly 3 in
// binary floating point.
TEST_F(ReaderText, TimeIntervalsAndEndingTime)
{
    struct {
        std::string block;
        double endTime;
        std::vector<int> steps;
    } table[] = {
        {"TIME_INTERVALS 2\n1 0.1 10\n3 0.5 2\n", 3, {10, 4}},
        {"TIME_INTERVALS 2\n1 0.1 10\n3 0.5 2\nENDING_TIME 5\n", 5, {10, 4}},
        {"ENDING_TIME 5\nTIME_INTERVALS 2\n1 0.1 10\n3 0.5 2\n", 3, {10, 4}},
        {"TIME_INTERVALS 0\n", 0, {}},
        {"TIME_INTERVALS 1\n0.3 0.1 1\n", 0.3, {3}},
    };
    // Each row gets a fresh fixture so its intervals are not added to the previous row's.
    for (const auto& row : table) {
        ASSERT_EQ(readInput("SIMULATION_PARAM_BEGIN\n" + row.block + "SIMULATION_PARAM_END\n"), "") << row.block;
        EXPECT_EQ(SimTool::getInstance()->getEndTime(), row.endTime) << row.block;
        ASSERT_EQ(simulation()->getNumTimeIntervals(), static_cast<int>(row.steps.size()));
        for (size_t i = 0; i < row.steps.size(); i++) {
            EXPECT_EQ(simulation()->getTimeInterval(static_cast<int>(i)).numSteps, row.steps[i]) << row.block;
        }
        TearDown();
        SetUp();
    }
    // The line after the count is the interval, whatever it holds.
    EXPECT_EQ(readInput("SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 1\n# 1 0.1 1\n"),
              "loadSimulationParameters(), TIME_INTERVALS: a finite number is expected, not '#'");
    TearDown();
    SetUp();
    // KEEP_EVERY 7 after the intervals leaves the interval's own keep-every count of 4.
    EXPECT_EQ(readInput("SIMULATION_PARAM_BEGIN\nTIME_INTERVALS 1\n1 0.1 4\nKEEP_EVERY 7\n"), "");
    EXPECT_EQ(simulation()->getTimeInterval(0).keepEvery, 4);
}

// FVSolver is built directly from a stream with the task number 4. Without a messaging block no
// messaging instance exists; with one, an instance exists afterwards.
TEST_F(ReaderText, MessagingWithATaskNumberStartsAtTheMessagingBlock)
{
    testing::internal::CaptureStdout();
    std::istringstream plain("SIMULATION_PARAM_BEGIN\nSIMULATION_PARAM_END\n");
    FVSolver withoutBlock(plain, 4);
    EXPECT_EQ(SimulationMessaging::getInstVar(), nullptr);
    TearDown();
    SetUp();
    std::istringstream messaging("JMS_PARAM_BEGIN\nJMS_QUEUE q\nJMS_PARAM_END\n");
    FVSolver withBlock(messaging, 4);
    EXPECT_NE(SimulationMessaging::getInstVar(), nullptr);
    // Output is captured over both constructions, and all of it is this single line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "preprocessing started\n");
}

// STORE_ENABLE with no number, 1 or 2 keeps storing on; only 0 turns it off.
TEST_F(ReaderText, StoreEnable)
{
    struct {
        const char* line;
        bool bStoring;
    } table[] = {{"STORE_ENABLE 0\n", false}, {"STORE_ENABLE 2\n", true}, {"STORE_ENABLE\n", true},
                 {"STORE_ENABLE 1\n", true}};
    for (const auto& row : table) {
        ASSERT_EQ(readInput(std::string("SIMULATION_PARAM_BEGIN\n") + row.line), "");
        EXPECT_EQ(SimTool::getInstance()->isStoring(), row.bStoring) << row.line;
        TearDown();
        SetUp();
    }
}

/// What the reader made of a text: its failure, or the whole numbers it read, one per setting.
std::string wholeNumbersRead(const std::string& text)
{
    // A failure is returned with the prefix "failure: ", so it can never equal a successful
    // summary and callers can search for "failure".
    std::string failure = readInput(text);
    if (!failure.empty()) {
        return "failure: " + failure;
    }
    SimTool* tool = SimTool::getInstance();
    ChomboSpec* spec = tool->getChomboSpec();
    ChomboGeometry* geometry = spec->getChomboGeometry();
    std::ostringstream read;
    read << "levels " << spec->getNumLevels() << ", ratios";
    // Prints one ratio per level, reading getRefRatios up to getNumLevels.
    for (int i = 0; i < spec->getNumLevels(); i++) {
        read << " " << spec->getRefRatios()[i];
    }
    read << ", dimension " << geometry->getDimension() << ", mesh " << geometry->getMeshSize() << ", box "
         << spec->getMaxBoxSize() << ", view level " << spec->getViewLevel() << ", subdomains "
         << geometry->getNumSubdomains() << ", phase of the first " << geometry->getSubdomain(0)->getPhase();
    for (ChomboRefinementRoi* roi : spec->getMembraneRefinementRois()) {
        read << ", region " << roi->getLevel() << " grown " << roi->getTagsGrow();
    }
    read << ", storing " << tool->isStoring() << ", end " << tool->getEndTime();
    SimulationExpression* simulation = tool->getSimulation();
    for (int i = 0; i < simulation->getNumTimeIntervals(); i++) {
        read << ", interval of " << simulation->getTimeInterval(i).numSteps << " keeping every "
             << simulation->getTimeInterval(i).keepEvery;
    }
    // Expects a feature named cyt in the text; a fast system is printed only when cyt has one.
    FastSystemExpression* fast = tool->getModel()->getFeatureFromName("cyt")->getFastSystem();
    if (fast != nullptr) {
        read << ", fast system " << fast->getNumIndependentVariables() << " " << fast->getNumDependentVariables();
    }
    return read.str();
}

// Any mismatch between a form and the plain integers shows up as a difference in the summary
// strings, and the form's name is printed with it.
TEST_F(ReaderText, WholeNumbersWrittenAsWholeRealsReadAsThoseNumbers)
{
    // Every whole number of the text, in each block that reads one; the same
    // text with the numbers written as integers is what each must read as.
    const std::string whole =
        "SIMULATION_PARAM_BEGIN\nTIME_INTERVALS #2\n1 0.1 #10\n3 0.5 #2\nSTORE_ENABLE #0\nSIMULATION_PARAM_END\n"
        "MODEL_BEGIN\nFEATURE cyt #0 flux\nFEATURE ec #1\nMEMBRANE pm cyt ec\nMODEL_END\n"
        "CHOMBO_SPEC_BEGIN\nDIMENSION #3\nMESH_SIZE #40 #40 #4\nDOMAIN_SIZE 1 1 1\nDOMAIN_ORIGIN 0 0 0\n"
        "SUBDOMAINS #1\ncyt #1\nIF x - 0.5;\nIN x < 0.5;\nREFINEMENTS #3 #2 #4 #100000000\nMAX_BOX_SIZE #16\n"
        "VIEW_LEVEL #1\nREFINEMENT_ROIS Membrane #1\n#2 #3 1;\nCHOMBO_SPEC_END\n"
        "VARIABLE_BEGIN\nVOLUME_ODE Ca cyt\nVOLUME_ODE B cyt\nVOLUME_ODE CaB cyt\nVARIABLE_END\n"
        "COMPARTMENT_BEGIN cyt\nFAST_SYSTEM_BEGIN #1 #2\nFAST_SYSTEM_END\nCOMPARTMENT_END\n";
    // The marked numbers written out by each form.
    auto written = [&](const std::function<std::string(const std::string&)>& form) {
        // Copies whole, replacing each '#' and the digits after it with form applied to those
        // digits. For example "#40" becomes "40.0" under "point zero".
        std::string text;
        for (std::size_t i = 0; i < whole.size(); i++) {
            if (whole[i] != '#') {
                text += whole[i];
                continue;
            }
            // The first non-digit after the marker ends the number. Every marker in whole is
            // followed by a space, newline or ';', so end is always found.
            std::size_t end = whole.find_first_not_of("0123456789", i + 1);
            text += form(whole.substr(i + 1, end - i - 1));
            // Set to end - 1 so that the loop's increment lands on the character right after the
            // number.
            i = end - 1;
        }
        return text;
    };
    // The identity form removes the markers only, giving the reference reading in plain integers.
    const std::string integers = written([](const std::string& n) { return n; });
    const std::string expected = wholeNumbersRead(integers);
    // The reference reading must itself succeed, or every comparison below would compare failures.
    ASSERT_EQ(expected.find("failure"), std::string::npos) << expected;
    TearDown();
    SetUp();
    struct {
        const char* name;
        std::function<std::string(const std::string&)> form;
    } forms[] = {
        {"point zero", [](const std::string& n) { return n + ".0"; }},
        {"point", [](const std::string& n) { return n + "."; }},
        {"exponent", [](const std::string& n) { return n + "e0"; }},
        {"tenths and an exponent", [](const std::string& n) { return n + "0e-1"; }},
        {"signed", [](const std::string& n) { return "+" + n + ".000"; }},
    };
    // For example, under "tenths and an exponent" the ratio 100000000 becomes "1000000000e-1".
    // That text is larger than the greatest int, but its value, 1e8, fits and must read as
    // 100000000.
    for (const auto& form : forms) {
        EXPECT_EQ(wholeNumbersRead(written(form.form)), expected) << form.name;
        TearDown();
        SetUp();
    }
    // A whole real of the greatest int, and of its least.
    EXPECT_EQ(readInput("CHOMBO_SPEC_BEGIN\nVIEW_LEVEL 2147483647.0\nMAX_BOX_SIZE 2.147483647e9\n"), "");
    EXPECT_EQ(SimTool::getInstance()->getChomboSpec()->getViewLevel(), 2147483647);
    EXPECT_EQ(SimTool::getInstance()->getChomboSpec()->getMaxBoxSize(), 2147483647);
    TearDown();
    SetUp();
    EXPECT_EQ(readInput("CHOMBO_SPEC_BEGIN\nVIEW_LEVEL -2147483648.0\n"), "");
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int before it is
    // negated.
    EXPECT_EQ(SimTool::getInstance()->getChomboSpec()->getViewLevel(), -2147483647 - 1);
}

TEST_F(ReaderText, SettingsBlockGivenAgainReadsIntoTheSameSettings)
{
    // A later setting replaces the earlier one, subdomains and refinement
    // regions add to the earlier ones; a subdomain held already adds nothing.
    const std::string second = "CHOMBO_SPEC_BEGIN\nMAX_BOX_SIZE 8\nREFINEMENTS 2 4 2\n"
                               "SUBDOMAINS 2\ncyt 0\nIF x - 0.5;\nIN x < 0.5;\nec 1\nIF 0.5 - x;\nIN x >= 0.5;\n"
                               "REFINEMENT_ROIS Membrane 1\n1 1 1;\nCHOMBO_SPEC_END\n";
    // SPEC adds subdomain cyt, and the first copy of second adds ec. The repeated cyt and both
    // entries of the second copy add nothing, giving 2 subdomains. Each copy of second adds one
    // membrane region, giving 2, and REFINEMENTS 2 4 2 replaces the levels with 2 and the first
    // ratio with 4.
    ASSERT_EQ(readInput(MODEL + SPEC + second + second + VARIABLES), "");
    ChomboSpec* spec = SimTool::getInstance()->getChomboSpec();
    EXPECT_EQ(spec->getMaxBoxSize(), 8);
    EXPECT_EQ(spec->getNumLevels(), 2);
    EXPECT_EQ(spec->getRefRatios()[0], 4);
    ASSERT_EQ(spec->getChomboGeometry()->getNumSubdomains(), 2);
    EXPECT_EQ(spec->getChomboGeometry()->getSubdomain(0)->getFeature()->getName(), "cyt");
    EXPECT_EQ(spec->getChomboGeometry()->getSubdomain(1)->getFeature()->getName(), "ec");
    EXPECT_EQ(spec->getMembraneRefinementRois().size(), 2u);
    // The mesh dimensions of the first block stay.
    EXPECT_EQ(spec->getChomboGeometry()->getMeshSize(), IntVect::Unit * 4);
    TearDown();
    SetUp();
    // The box is checked once the settings are complete: a later block may mend an earlier one's.
    const std::string beyond = "CHOMBO_SPEC_BEGIN\nDOMAIN_SIZE 1 1e308 1\nDOMAIN_ORIGIN 0 1e308 0\nCHOMBO_SPEC_END\n";
    EXPECT_EQ(readInput(MODEL + SPEC + beyond + SPEC + VARIABLES), "");
    TearDown();
    SetUp();
    EXPECT_EQ(readInput(MODEL + SPEC + beyond + VARIABLES),
              "loadChomboSpec(), DOMAIN_SIZE: the domain size (1,1e+308,1) with the origin (0,1e+308,0) and the mesh "
              "size (4,4,4) gives no finite box of cells with a positive volume");
}

TEST_F(ReaderText, PostProcessingBlockGivenAgainAddsNoSecondGenerator)
{
    const std::string block = "POST_PROCESSING_BLOCK_BEGIN\nPOST_PROCESSING_BLOCK_END\n";
    // The block is given three times, once before the prelude and twice after it, and must still
    // yield exactly one generator, the one named VariableStatistics.
    ASSERT_EQ(readInput(block + PRELUDE + block + block), "");
    PostProcessingBlock* postProcessing = simulation()->getPostProcessingBlock();
    ASSERT_NE(postProcessing, nullptr);
    ASSERT_EQ(postProcessing->getNumDataGenerators(), 1);
    EXPECT_EQ(postProcessing->getDataGenerator(0)->getQualifiedName(), "VariableStatistics");
}

TEST_F(ReaderText, BlocksGivenAgainInFullKeepTheirJumpConditions)
{
    // The compartment and membrane blocks sent twice: the later equation
    // block is the variable's context, with the conditions given after it.
    const std::string compartment = A_EQUATION + "COMPARTMENT_END\n";
    const std::string membrane = "MEMBRANE_BEGIN pm cyt ec\nEQUATION_BEGIN M\nINITIAL 0;\nRATE 0;\nEQUATION_END\n"
                                 "JUMP_CONDITION_BEGIN A\nFLUX cyt 3;\nJUMP_CONDITION_END\nMEMBRANE_END\n";
    ASSERT_EQ(readInput(PRELUDE + compartment + membrane + compartment + membrane), "");
    VarContext* context = simulation()->getVariableFromName("A")->getVarContext();
    // Both membrane blocks give A a condition at pm, yet the second equation block starts A anew,
    // so only one condition remains.
    ASSERT_EQ(context->getNumJumpConditions(), 1);
    EXPECT_EQ(context->getJumpCondition(0)->getMembrane(), model()->getMembraneFromName("pm"));
    TearDown();
    SetUp();
    // The first blocks without conditions, the second with them.
    const std::string bare = "MEMBRANE_BEGIN pm cyt ec\nMEMBRANE_END\n";
    // The conditions appear only after the second equation block, so A ends with exactly one
    // condition.
    ASSERT_EQ(readInput(PRELUDE + compartment + bare + compartment + membrane), "");
    EXPECT_EQ(simulation()->getVariableFromName("A")->getVarContext()->getNumJumpConditions(), 1);
}

TEST_F(ReaderText, PdeFlagWordsOtherThanTrueMeanNo)
{
    // TRUE in capitals and missing flag words must be read as no. A yes would have failed with the
    // time-dependent-diffusion text, as in the TimeDependentDiffusion case.
    ASSERT_EQ(readInput(MODEL + SPEC +
                        "VARIABLE_BEGIN\nVOLUME_PDE A cyt false false false\nVOLUME_PDE B cyt\n"
                        "VOLUME_PDE C cyt TRUE\nVARIABLE_END\n"),
              "");
    EXPECT_EQ(simulation()->getNumVariables(), 3);
    // All three variables count as volume PDEs whatever their flag words say.
    EXPECT_EQ(simulation()->getNumVolumePde(), 3);
}

// Every row is read without failure; its fault shows up only when initSimulation binds and checks
// what was read. D lacks BOUNDARY_ZP, cyt has a FLUX condition at pm and a VALUE condition at erm,
// E never gets an equation, k names no symbol, and the fast system declares no rates.
TEST_F(ReaderText, ResolutionFailuresAtSimulationStart)
{
    struct {
        const char* name;
        std::string input;
        std::string expected;
    } table[] = {
        {"DiffusingVariableWithoutZBoundary",
         MODEL + SPEC +
             "VARIABLE_BEGIN\nVOLUME_PDE D cyt false false false\nVARIABLE_END\n"
             "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN D\nINITIAL 1;\nRATE 0;\nDIFFUSION 1;\nBOUNDARY_XM 0;\n"
             "BOUNDARY_XP 0;\nBOUNDARY_YM 0;\nBOUNDARY_YP 0;\nBOUNDARY_ZM 0;\nVELOCITY_X 0;\nVELOCITY_Y 0;\n"
             "VELOCITY_Z 0;\nEQUATION_END\n",
         "VarContext::bindAll(), expression BOUNDARY_ZP_EXP for variable D not defined"},
        {"MixedEmbeddedBoundaryTypes",
         "MODEL_BEGIN\nFEATURE cyt 0\nFEATURE ec 1\nFEATURE er 2\nMEMBRANE pm cyt ec\nMEMBRANE erm cyt er\n"
         "MODEL_END\n" + SPEC +
             "VARIABLE_BEGIN\nVOLUME_ODE A cyt\nVARIABLE_END\n" + A_EQUATION +
             "COMPARTMENT_END\nMEMBRANE_BEGIN pm cyt ec\nJUMP_CONDITION_BEGIN A\nFLUX cyt 1;\nJUMP_CONDITION_END\n"
             "MEMBRANE_END\nMEMBRANE_BEGIN erm cyt er\nJUMP_CONDITION_BEGIN A\nVALUE cyt 1;\nJUMP_CONDITION_END\n"
             "MEMBRANE_END\n",
         "Different EB boundary condition types are defined in feature cyt. Please make correction before "
         "proceeding."},
        {"VariableWithoutEquation", PRELUDE + A_EQUATION + "COMPARTMENT_END\n",
         "Structure::resolveReferences(), variable E in Structure ec has no equation"},
        {"UnknownSymbol", MODEL + SPEC + "VARIABLE_BEGIN\nVOLUME_ODE A cyt\nVARIABLE_END\n"
                              "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nINITIAL 1;\nRATE k * A;\nEQUATION_END\n",
         "ExpressionBindingException"},
        {"FastSystemWithoutRates",
         fastSystem("INDEPENDENT_VARIALBES CaB\nDEPENDENT_VARIALBES Ca B\n"
                    "PSEUDO_CONSTANT_BEGIN\nK1 Ca + CaB;\nK2 B + CaB;\nPSEUDO_CONSTANT_END\n"),
         "The fast system of cyt has no fast rates"},
    };
    for (const auto& row : table) {
        ASSERT_EQ(readInput(row.input), "") << row.name;
        // initSimulation may write to stdout, so its output is captured and discarded to keep the
        // test's output to the results.
        testing::internal::CaptureStdout();
        std::string failure = failureText([&] { simulation()->initSimulation(); });
        testing::internal::GetCapturedStdout();
        // The expression library appends its own details after "ExpressionBindingException", so
        // only the start of that failure is compared.
        if (std::string(row.name) == "UnknownSymbol") {
            // The expression library's own text follows its title.
            EXPECT_EQ(failure.rfind(row.expected, 0), 0u) << failure;
        } else {
            EXPECT_EQ(failure, row.expected) << row.name;
        }
        // The next row needs a fresh fixture, because this row's model is still loaded.
        TearDown();
        SetUp();
    }
}
} // namespace
