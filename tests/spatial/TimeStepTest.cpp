// The semi-implicit time step driven through the scheduler for many steps on
// small hand-written inputs, its level data read back and compared with
// closed forms: conservation, Dirichlet domain values, the heat equation,
// membrane fluxes and embedded Dirichlet values, membrane variables and fast
// systems, the printed trace, and the example inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "ChomboDomainBC.h"
#include "ChomboDomainBCValue.h"
#include "ChomboEBBC.h"
#include "ChomboGeometry.h"
#include "ChomboSemiImplicitScheduler.h"
#include "ChomboSpec.h"
#include "FVSolver.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SpatialTestSupport.h"
#include "Variable.h"

namespace {
const bool b3D = SpaceDim == 3;

/// "v v v" (or "v v") for a setting line.
std::string perDirection(const std::string& value)
{
    std::string s;
    for (int d = 0; d < SpaceDim; d++) {
        s += (d ? " " : "") + value;
    }
    return s;
}

/// The parts of a small spatial input.
struct Model {
    int cells = 16;
    double length = 1.0;
    double dt = 0.01;
    int steps = 10;
    /// "FEATURE ..." and "MEMBRANE ..." lines.
    std::string structures;
    /// The SUBDOMAINS lines after the count: name phase, IF line, IN line.
    std::vector<std::string> subdomains;
    /// Further CHOMBO_SPEC lines.
    std::string settings;
    /// The VARIABLE_BEGIN block's lines.
    std::string variables;
    /// The COMPARTMENT_ and MEMBRANE_ blocks.
    std::string equations;

    std::string text() const
    {
        std::ostringstream s;
        s << "SIMULATION_PARAM_BEGIN\nSOLVER CHOMBO_SEMIIMPLICIT_SOLVER\nBASE_FILE_NAME step\nTIME_INTERVALS 1\n"
          << dt * steps << " " << dt << " " << steps << "\nSIMULATION_PARAM_END\n";
        s << "MODEL_BEGIN\n" << structures << "MODEL_END\n";
        s << "CHOMBO_SPEC_BEGIN\nDIMENSION " << SpaceDim << "\nMESH_SIZE " << perDirection(std::to_string(cells))
          << "\nDOMAIN_SIZE " << perDirection(std::to_string(length)) << "\nDOMAIN_ORIGIN " << perDirection("0")
          << "\nSUBDOMAINS " << subdomains.size() / 3 << "\n";
        for (const std::string& line : subdomains) {
            s << line << "\n";
        }
        s << settings << "CHOMBO_SPEC_END\nVARIABLE_BEGIN\n" << variables << "VARIABLE_END\n" << equations;
        return s.str();
    }
};

/// An equation block with every boundary set to `boundary` and the given diffusion (empty: none).
std::string equation(const std::string& name, const std::string& initial, const std::string& rate,
                     const std::string& diffusion = "", const std::string& boundary = "0.0", const std::string& extra = "")
{
    std::ostringstream s;
    s << "EQUATION_BEGIN " << name << "\nINITIAL " << initial << ";\nRATE " << rate << ";\n";
    if (!diffusion.empty()) {
        s << "DIFFUSION " << diffusion << ";\n";
        for (const char* side : {"XM", "XP", "YM", "YP", "ZM", "ZP"}) {
            s << "BOUNDARY_" << side << " " << boundary << ";\n";
        }
        s << "VELOCITY_X 0.0;\nVELOCITY_Y 0.0;\nVELOCITY_Z 0.0;\n";
    }
    s << extra << "EQUATION_END\n";
    return s.str();
}

/// |p - c|^2 as an expression over the build's directions.
std::string squaredDistance(double c)
{
    std::ostringstream s;
    s << "((x - " << c << ")^2 + (y - " << c << ")^2" << (b3D ? " + (z - " + std::to_string(c) + ")^2" : "") << ")";
    return s.str();
}

/// A ball "in" (phase 0) of radius r at the centre c of the box, its complement "out" (phase 1).
std::vector<std::string> ballSubdomains(double c, double r)
{
    std::ostringstream f;
    f << "(" << squaredDistance(c) << " - " << r * r << ")";
    return {"in 0", "IF " + f.str() + ";", "IN (" + f.str() + " < 0);", "out 1", "IF (-" + f.str() + ");",
            "IN (" + f.str() + " >= 0);"};
}

/// The whole box as one feature "cyt".
std::vector<std::string> boxSubdomain() { return {"cyt 0", "IF -1.0;", "IN 1.0;"}; }

/// Visits every cell of one volume that neither the embedded boundary nor a finer level covers.
void forEachValidCell(ChomboSemiImplicitScheduler* s, int phase, int ivol,
                      const std::function<void(int level, const DataIndex&, const VolIndex&, const EBISBox&)>& visit)
{
    for (int level = 0; level < s->getNumLevels(); level++) {
        const DisjointBoxLayout& grids = s->getVectGrids()[level];
        for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
            const EBISBox& ebisBox = s->getVectEbisl()[phase][ivol][level][dit()];
            for (BoxIterator bit(grids[dit()]); bit.ok(); ++bit) {
                if (ebisBox.isCovered(bit()) || s->isInNextFinerLevel(level, bit())) {
                    continue;
                }
                visit(level, dit(), VolIndex(bit(), 0), ebisBox);
            }
        }
    }
}

/// The sum of kappa V u of one component over the valid cells of a volume.
double total(ChomboSemiImplicitScheduler* s, int phase, int ivol, int comp)
{
    double sum = 0;
    forEachValidCell(s, phase, ivol, [&](int level, const DataIndex& dit, const VolIndex& vof, const EBISBox& e) {
        sum += e.volFrac(vof) * s->getVectDxes()[level].product() * (*s->getVolSoln()[phase][ivol][level])[dit](vof, comp);
    });
    return sum;
}

/// The sum of kappa V u^2 of one component over the valid cells of a volume.
double squares(ChomboSemiImplicitScheduler* s, int phase, int ivol, int comp)
{
    double sum = 0;
    forEachValidCell(s, phase, ivol, [&](int level, const DataIndex& dit, const VolIndex& vof, const EBISBox& e) {
        double u = (*s->getVolSoln()[phase][ivol][level])[dit](vof, comp);
        sum += e.volFrac(vof) * s->getVectDxes()[level].product() * u * u;
    });
    return sum;
}

/// The cell centre of a VoF.
RealVect centre(ChomboSemiImplicitScheduler* s, int level, const VolIndex& vof)
{
    return EBArith::getVofLocation(vof, s->getVectDxes()[level], s->getChomboGeometry()->getDomainOrigin());
}

/// Max, L1 and L2 norms of the error of one component against an exact function, kappa V weighted.
struct ErrorNorms {
    double max = 0;
    double l1 = 0;
    double l2 = 0;
};
ErrorNorms errorNorms(ChomboSemiImplicitScheduler* s, int phase, int ivol, int comp,
                      const std::function<double(const RealVect&)>& exact, int onlyLevel = -1)
{
    ErrorNorms n;
    double volume = 0;
    forEachValidCell(s, phase, ivol, [&](int level, const DataIndex& dit, const VolIndex& vof, const EBISBox& e) {
        if (onlyLevel >= 0 && level != onlyLevel) {
            return;
        }
        double w = e.volFrac(vof) * s->getVectDxes()[level].product();
        double err = std::fabs((*s->getVolSoln()[phase][ivol][level])[dit](vof, comp) - exact(centre(s, level, vof)));
        n.max = std::max(n.max, err);
        n.l1 += w * err;
        n.l2 += w * err * err;
        volume += w;
    });
    n.l1 /= volume;
    n.l2 = std::sqrt(n.l2 / volume);
    return n;
}

/// The observed orders of successive errors on meshes of the given cell counts.
std::vector<double> orders(const std::vector<double>& errors, const std::vector<int>& cells)
{
    std::vector<double> p;
    for (std::size_t i = 1; i < errors.size(); i++) {
        p.push_back(std::log(errors[i - 1] / errors[i]) / std::log(double(cells[i]) / cells[i - 1]));
    }
    return p;
}

std::string join(const std::vector<double>& v)
{
    std::ostringstream s;
    for (double x : v) {
        s << x << " ";
    }
    return s.str();
}

class TimeStep : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        FVSolver::setGridSetUp(nullptr);
    }
    /// Reads the input and starts the simulation; the scheduler or null (with the failure recorded).
    ChomboSemiImplicitScheduler* start(const std::string& text)
    {
        std::istringstream input(text);
        testing::internal::CaptureStdout();
        std::string failure = failureText([&] {
            FVSolver solver(input, -1);
            SimTool::getInstance()->getSimulation()->initSimulation();
        });
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(failure, "") << printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
        if (!failure.empty()) {
            return nullptr;
        }
        return dynamic_cast<ChomboSemiImplicitScheduler*>(simulation()->getScheduler());
    }
    /// Takes n steps with the output captured; the failure text or "".
    std::string step(int n = 1)
    {
        testing::internal::CaptureStdout();
        std::string failure = failureText([&] {
            for (int i = 0; i < n; i++) {
                simulation()->iterate(true);
            }
        });
        printed = testing::internal::GetCapturedStdout();
        return failure;
    }
    /// Ends the run's singletons so that another input can be read.
    void restart()
    {
        SpatialTest::TearDown();
        SetUp();
    }
    SimulationExpression* simulation() { return SimTool::getInstance()->getSimulation(); }
    KorvelModel* model() { return SimTool::getInstance()->getModel(); }
    std::string printed;
};

// ---------------------------------------------------------------------------
// Conservation
// ---------------------------------------------------------------------------

/// Two compartments with a Gaussian in each, no flux anywhere: every total stays.
Model closedCompartments(int cells, const std::string& settings)
{
    Model m;
    m.cells = cells;
    m.dt = 0.002;
    m.steps = 100;
    m.structures = "FEATURE in 0 flux flux flux flux flux flux\nFEATURE out 1 flux flux flux flux flux flux\n"
                   "MEMBRANE mem in out flux flux flux flux flux flux\n";
    m.subdomains = ballSubdomains(0.5, 0.3);
    m.settings = "RELATIVE_TOLERANCE 1e-10\n" + settings;
    m.variables = "VOLUME_PDE a in false false false\nVOLUME_PDE b out false false false\n";
    m.equations = "COMPARTMENT_BEGIN in\n" + equation("a", "exp(-20 * " + squaredDistance(0.4) + ")", "0.0", "1.0") +
                  "COMPARTMENT_END\nCOMPARTMENT_BEGIN out\n" +
                  equation("b", "(1 + x + exp(-30 * " + squaredDistance(0.15) + "))", "0.0", "2.0") +
                  "COMPARTMENT_END\nMEMBRANE_BEGIN mem in out\n"
                  "JUMP_CONDITION_BEGIN a\nFLUX in 0.0;\nJUMP_CONDITION_END\n"
                  "JUMP_CONDITION_BEGIN b\nFLUX out 0.0;\nJUMP_CONDITION_END\nMEMBRANE_END\n";
    return m;
}

/// Runs the closed model for 100 steps: every total stays to the solver's tolerance.
void checkConservation(const char* name, int cells, const std::string& settings,
                       const std::function<ChomboSemiImplicitScheduler*(const std::string&)>& start,
                       const std::function<std::string(int)>& step)
{
    ChomboSemiImplicitScheduler* s = start(closedCompartments(cells, settings).text());
    ASSERT_NE(s, nullptr) << name;
    double before[2] = {total(s, 0, 0, 0), total(s, 1, 0, 0)};
    double squaresBefore = squares(s, 0, 0, 0);
    ASSERT_EQ(step(100), "") << name;
    double after[2] = {total(s, 0, 0, 0), total(s, 1, 0, 0)};
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(after[i] / before[i], 1.0, 1e-8) << name << " variable " << i;
    }
    // The Gaussians have spread: the sum of squares falls under diffusion.
    EXPECT_LT(squares(s, 0, 0, 0), 0.9 * squaresBefore) << name;
}

TEST_F(TimeStep, DiffusionWithoutFluxConservesEveryTotal)
{
    checkConservation(
        "one level", 12, "MAX_BOX_SIZE 8\n", [&](const std::string& text) { return start(text); },
        [&](int n) { return step(n); });
}

TEST_F(TimeStep, DiffusionWithoutFluxConservesEveryTotalOnTwoLevels)
{
    // The refined region follows the membrane, so its coarse-fine interface crosses both volumes.
    checkConservation(
        "two levels", 8, "MAX_BOX_SIZE 8\nREFINEMENTS 2 2 0\nREFINEMENT_ROIS Membrane 1\n1 1 1.0;\n",
        [&](const std::string& text) { return start(text); }, [&](int n) { return step(n); });
}

// ---------------------------------------------------------------------------
// Domain conditions: a steady variable with values from an expression
// ---------------------------------------------------------------------------

/// u = |p|^2 in the box with Dirichlet values from that expression and the source -2 D SpaceDim.
Model steadyQuadratic(int cells)
{
    const std::string u = b3D ? "(x^2 + y^2 + z^2)" : "(x^2 + y^2)";
    Model m;
    m.cells = cells;
    m.dt = 0.1;
    m.steps = 1;
    m.structures = "FEATURE cyt 0 value value value value value value\n";
    m.subdomains = boxSubdomain();
    m.settings = "MAX_BOX_SIZE 16\nRELATIVE_TOLERANCE 1e-12\n";
    m.variables = "VOLUME_PDE_STEADY u cyt false false false\n";
    m.equations = "COMPARTMENT_BEGIN cyt\n" +
                  equation("u", "0.0", "(-" + std::to_string(2 * SpaceDim) + " * 0.7)", "0.7", u) + "COMPARTMENT_END\n";
    return m;
}

TEST_F(TimeStep, SteadyVariableWithDirichletValuesConvergesAtSecondOrder)
{
    const std::vector<int> meshes = {8, 16, 32};
    std::vector<double> maxErrors;
    std::vector<double> l2Errors;
    for (int cells : meshes) {
        ChomboSemiImplicitScheduler* s = start(steadyQuadratic(cells).text());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(step(), "");
        ErrorNorms e = errorNorms(s, 0, 0, 0, [](const RealVect& p) {
            double r2 = 0;
            for (int d = 0; d < SpaceDim; d++) {
                r2 += p[d] * p[d];
            }
            return r2;
        });
        maxErrors.push_back(e.max);
        l2Errors.push_back(e.l2);
        restart();
    }
    for (double p : orders(maxErrors, meshes)) {
        EXPECT_GT(p, 1.8) << "max errors " << join(maxErrors);
    }
    for (double p : orders(l2Errors, meshes)) {
        EXPECT_GT(p, 1.8) << "L2 errors " << join(l2Errors);
    }
    std::cout << "steady Dirichlet: max errors " << join(maxErrors) << "orders " << join(orders(maxErrors, meshes))
              << std::endl;
}

// ---------------------------------------------------------------------------
// The heat equation
// ---------------------------------------------------------------------------

const double HEAT_D = 0.5;

/// A sine mode in the unit box, zero values on every face.
Model heatMode(int cells, double dt, int steps)
{
    std::string mode = b3D ? "(sin(3.141592653589793 * x) * sin(3.141592653589793 * y) * sin(3.141592653589793 * z))"
                           : "(sin(3.141592653589793 * x) * sin(3.141592653589793 * y))";
    Model m;
    m.cells = cells;
    m.dt = dt;
    m.steps = steps;
    m.structures = "FEATURE cyt 0 value value value value value value\n";
    m.subdomains = boxSubdomain();
    m.settings = "MAX_BOX_SIZE 16\nRELATIVE_TOLERANCE 1e-12\n";
    m.variables = "VOLUME_PDE u cyt false false false\n";
    m.equations = "COMPARTMENT_BEGIN cyt\n" + equation("u", mode, "0.0", std::to_string(HEAT_D), "0.0") +
                  "COMPARTMENT_END\n";
    return m;
}

/// The mode's amplitude in the solution: its projection on the sampled mode.
double modeAmplitude(ChomboSemiImplicitScheduler* s)
{
    double num = 0;
    double den = 0;
    forEachValidCell(s, 0, 0, [&](int level, const DataIndex& dit, const VolIndex& vof, const EBISBox&) {
        RealVect p = centre(s, level, vof);
        double m = 1;
        for (int d = 0; d < SpaceDim; d++) {
            m *= std::sin(M_PI * p[d]);
        }
        num += m * (*s->getVolSoln()[0][0][level])[dit](vof, 0);
        den += m * m;
    });
    return num / den;
}

TEST_F(TimeStep, HeatModeDecaysAtTheAnalyticRate)
{
    const double rate = HEAT_D * SpaceDim * M_PI * M_PI;
    // Space: the decay per step of backward Euler is 1 / (1 + dt lambda_h), so lambda_h follows
    // from one step exactly; it approaches the analytic rate at second order.
    const std::vector<int> meshes = {8, 16, 32};
    std::vector<double> rateErrors;
    const double dt = 1e-3;
    for (int cells : meshes) {
        ChomboSemiImplicitScheduler* s = start(heatMode(cells, dt, 2).text());
        ASSERT_NE(s, nullptr);
        double a0 = modeAmplitude(s);
        ASSERT_EQ(step(2), "");
        double a2 = modeAmplitude(s);
        double lambda = (std::sqrt(a0 / a2) - 1) / dt;
        rateErrors.push_back(std::fabs(lambda - rate));
        restart();
    }
    for (double p : orders(rateErrors, meshes)) {
        EXPECT_GT(p, 1.9) << "rate errors " << join(rateErrors);
    }
    // Time: on a fixed mesh, against the mesh's own exact decay exp(-lambda_h t) with
    // lambda_h = D sum 4/h^2 sin^2(pi h / 2), the error at t = 0.05 is of first order in dt.
    const int cells = 8;
    const double h = 1.0 / cells;
    const double lambdaH = HEAT_D * SpaceDim * 4 / (h * h) * std::pow(std::sin(M_PI * h / 2), 2);
    std::vector<double> timeErrors;
    const std::vector<int> stepCounts = {5, 10, 20};
    for (int n : stepCounts) {
        ChomboSemiImplicitScheduler* s = start(heatMode(cells, 0.05 / n, n).text());
        ASSERT_NE(s, nullptr);
        double a0 = modeAmplitude(s);
        ASSERT_EQ(step(n), "");
        timeErrors.push_back(std::fabs(modeAmplitude(s) / a0 - std::exp(-lambdaH * 0.05)));
        restart();
    }
    for (double p : orders(timeErrors, stepCounts)) {
        EXPECT_NEAR(p, 1.0, 0.1) << "time errors " << join(timeErrors);
    }
    std::cout << "heat mode: rate errors " << join(rateErrors) << "orders " << join(orders(rateErrors, meshes))
              << "; time errors " << join(timeErrors) << "orders " << join(orders(timeErrors, stepCounts)) << std::endl;
}

// ---------------------------------------------------------------------------
// Membranes: a flux jump condition between two compartments
// ---------------------------------------------------------------------------

const double EXCHANGE_K = 0.2;

/// A ball and its complement exchanging through the membrane at rate k (u_in - u_out); fast diffusion.
Model exchange(const std::string& settings)
{
    Model m;
    m.cells = 16;
    m.dt = 0.02;
    m.steps = 40;
    m.structures = "FEATURE in 0 flux flux flux flux flux flux\nFEATURE out 1 flux flux flux flux flux flux\n"
                   "MEMBRANE mem in out flux flux flux flux flux flux\n";
    m.subdomains = ballSubdomains(0.5, 0.3);
    m.settings = "MAX_BOX_SIZE 8\nRELATIVE_TOLERANCE 1e-10\n" + settings;
    m.variables = "VOLUME_PDE u_in in false false false\nVOLUME_PDE u_out out false false false\n";
    std::string k = std::to_string(EXCHANGE_K);
    m.equations = "COMPARTMENT_BEGIN in\n" + equation("u_in", "1.0", "0.0", "5.0") +
                  "COMPARTMENT_END\nCOMPARTMENT_BEGIN out\n" + equation("u_out", "0.0", "0.0", "5.0") +
                  "COMPARTMENT_END\nMEMBRANE_BEGIN mem in out\n"
                  "JUMP_CONDITION_BEGIN u_in\nFLUX in (" + k + " * (u_out_out_membrane - u_in_in_membrane));\n"
                  "JUMP_CONDITION_END\n"
                  "JUMP_CONDITION_BEGIN u_out\nFLUX out (" + k + " * (u_in_in_membrane - u_out_out_membrane));\n"
                  "JUMP_CONDITION_END\nMEMBRANE_END\n";
    return m;
}

TEST_F(TimeStep, MembraneFluxConservesTheSumAndEquilibratesAtTheCompartmentRate)
{
    Model m = exchange("");
    ChomboSemiImplicitScheduler* s = start(m.text());
    ASSERT_NE(s, nullptr);
    // The mesh's own compartment volumes and membrane area.
    double vIn = model()->getFeatureFromName("in")->size;
    double vOut = model()->getFeatureFromName("out")->size;
    double area = model()->getMembraneFromName("mem")->size;
    double c = EXCHANGE_K * area * (1 / vIn + 1 / vOut);
    double sum0 = total(s, 0, 0, 0) + total(s, 1, 0, 0);
    EXPECT_NEAR(total(s, 0, 0, 0), vIn, 1e-12 * vIn);
    std::vector<double> gaps;
    for (int n = 0; n < m.steps; n++) {
        double mIn = total(s, 0, 0, 0);
        double mOut = total(s, 1, 0, 0);
        gaps.push_back(mIn / vIn - mOut / vOut);
        ASSERT_EQ(step(), "");
        EXPECT_NEAR((total(s, 0, 0, 0) + total(s, 1, 0, 0)) / sum0, 1.0, 1e-9) << "step " << n;
    }
    // The flux is explicit: the mean concentrations' gap falls by 1 - c dt per step once each
    // compartment is well mixed (the first steps mix them).
    double perStep = std::pow(gaps.back() / gaps[10], 1.0 / (gaps.size() - 11));
    EXPECT_NEAR(perStep, 1 - c * m.dt, 0.01 * c * m.dt) << "rate c = " << c;
    EXPECT_NEAR(-std::log(perStep) / m.dt, c, 0.02 * c);
    std::cout << "membrane exchange: c = " << c << ", measured " << -std::log(perStep) / m.dt << std::endl;
}

// ---------------------------------------------------------------------------
// Membranes: a value jump condition imposes the membrane value
// ---------------------------------------------------------------------------

/// u = |p - c|^2 + x inside a ball, with the value of u prescribed on its membrane.
Model embeddedDirichlet(int cells, const std::string& settings)
{
    const std::string u = "(" + squaredDistance(0.5) + " + x)";
    Model m;
    m.cells = cells;
    m.dt = 0.1;
    m.steps = 1;
    m.structures = "FEATURE in 0 flux flux flux flux flux flux\nFEATURE out 1 flux flux flux flux flux flux\n"
                   "MEMBRANE mem in out flux flux flux flux flux flux\n";
    m.subdomains = ballSubdomains(0.5, 0.31);
    m.settings = "MAX_BOX_SIZE 16\nRELATIVE_TOLERANCE 1e-12\n" + settings;
    m.variables = "VOLUME_PDE_STEADY u in false false false\n";
    m.equations = "COMPARTMENT_BEGIN in\n" +
                  equation("u", "0.0", "(-" + std::to_string(2 * SpaceDim) + " * 0.3)", "0.3") +
                  "COMPARTMENT_END\nCOMPARTMENT_BEGIN out\nCOMPARTMENT_END\nMEMBRANE_BEGIN mem in out\n"
                  "JUMP_CONDITION_BEGIN u\nVALUE in " + u + ";\nJUMP_CONDITION_END\nMEMBRANE_END\n";
    return m;
}

double embeddedExact(const RealVect& p)
{
    double r2 = 0;
    for (int d = 0; d < SpaceDim; d++) {
        r2 += (p[d] - 0.5) * (p[d] - 0.5);
    }
    return r2 + p[0];
}

/// Solves on each mesh and checks the orders of the errors of the valid cells (of every level,
/// or of one level): at least first order in max, second in L1 and L2 on the finest pair.
void checkEmbeddedOrders(const char* name, const std::vector<int>& meshes, const std::string& settings, int level,
                         const std::function<ChomboSemiImplicitScheduler*(const std::string&)>& start,
                         const std::function<std::string()>& step, const std::function<void()>& restart)
{
    std::vector<double> maxErrors, l1Errors, l2Errors;
    for (int cells : meshes) {
        ChomboSemiImplicitScheduler* s = start(embeddedDirichlet(cells, settings).text());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(step(), "");
        ErrorNorms e = errorNorms(s, 0, 0, 0, embeddedExact, level);
        maxErrors.push_back(e.max);
        l1Errors.push_back(e.l1);
        l2Errors.push_back(e.l2);
        restart();
    }
    std::vector<double> pMax = orders(maxErrors, meshes);
    std::vector<double> pL1 = orders(l1Errors, meshes);
    std::vector<double> pL2 = orders(l2Errors, meshes);
    std::cout << "embedded Dirichlet, " << name << ": max " << join(maxErrors) << "orders " << join(pMax)
              << "; L1 orders " << join(pL1) << "; L2 orders " << join(pL2) << std::endl;
    // The finest pair decides; the first pair is still far from the asymptotic range.
    EXPECT_GT(pMax.back(), 1.0) << name << " max errors " << join(maxErrors);
    EXPECT_GT(pL1.back(), 1.8) << name << " L1 errors " << join(l1Errors);
    EXPECT_GT(pL2.back(), 1.8) << name << " L2 errors " << join(l2Errors);
}

TEST_F(TimeStep, ValueJumpConditionImposesTheMembraneValue)
{
    checkEmbeddedOrders(
        "one level", {12, 24, 48}, "", -1, [&](const std::string& text) { return start(text); },
        [&] { return step(); }, [&] { restart(); });
}

TEST_F(TimeStep, ValueJumpConditionImposesTheMembraneValueOnAFineLevelCrossingIt)
{
    // The refined half x < 0.5 crosses the membrane: its coarse-fine interface cuts the ball.
    // The errors are those of the fine level.
    checkEmbeddedOrders(
        "fine level crossing the membrane", {8, 16, 32},
        "REFINEMENTS 2 2 0\nREFINEMENT_ROIS Volume 1\n1 0 (x < 0.5)\n", 1,
        [&](const std::string& text) { return start(text); }, [&] { return step(); }, [&] { restart(); });
}

// ---------------------------------------------------------------------------
// Membrane variables and fast systems
// ---------------------------------------------------------------------------

TEST_F(TimeStep, MembraneVariablesAdvanceByExplicitEuler)
{
    Model m;
    m.cells = 16;
    m.dt = 0.05;
    m.steps = 5;
    m.structures = "FEATURE in 0 flux flux flux flux flux flux\nFEATURE out 1 flux flux flux flux flux flux\n"
                   "MEMBRANE mem in out flux flux flux flux flux flux\n";
    m.subdomains = ballSubdomains(0.5, 0.3);
    m.settings = "MAX_BOX_SIZE 8\n";
    m.variables = "VOLUME_ODE c in\nMEMBRANE_ODE R mem\n";
    m.equations = "COMPARTMENT_BEGIN in\n" + equation("c", "2.0", "0.0") +
                  "COMPARTMENT_END\nCOMPARTMENT_BEGIN out\nCOMPARTMENT_END\nMEMBRANE_BEGIN mem in out\n" +
                  equation("R", "y", "((0.5 * c_in_membrane) - (2.0 * R) + x)") + "MEMBRANE_END\n";
    ChomboSemiImplicitScheduler* s = start(m.text());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(step(m.steps), "");
    // No solver runs for a model without diffusion.
    EXPECT_EQ(printed.find("Solving parabolic variables starting"), std::string::npos);
    EXPECT_EQ(printed.find("Solving elliptic variables starting"), std::string::npos);
    const RealVect& dx = s->getVectDxes()[0];
    const DisjointBoxLayout& grids = s->getVectGrids()[0];
    int elements = 0;
    for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
        const EBISBox& e = s->getVectEbisl()[0][0][0][dit()];
        const BaseIVFAB<double>& r = (*s->getMemSoln()[0][0])[dit()];
        const BaseIVFAB<double>& c = (*s->getExtrapValues()[0][0][0])[dit()];
        for (const VolIndex& vof : r.getVoFs()) {
            RealVect p = EBArith::getVofLocation(vof, dx, RealVect::Zero) + e.bndryCentroid(vof) * dx;
            double expected = p[1];
            for (int n = 0; n < m.steps; n++) {
                expected += m.dt * (0.5 * 2.0 - 2.0 * expected + p[0]);
            }
            EXPECT_NEAR(r(vof, 0), expected, 1e-12) << vof;
            // The constant volume variable extrapolates exactly to the membrane.
            EXPECT_NEAR(c(vof, 0), 2.0, 1e-12) << vof;
            elements++;
        }
    }
    EXPECT_EQ(elements, s->getNumMembranePoints());
    EXPECT_GT(elements, 0);
}

TEST_F(TimeStep, FastSystemRelaxesEveryCellToItsQuasiSteadyState)
{
    Model m;
    m.cells = 8;
    m.dt = 0.01;
    m.steps = 2;
    m.structures = "FEATURE cyt 0 flux flux flux flux flux flux\n";
    m.subdomains = boxSubdomain();
    m.variables = "VOLUME_ODE Ca cyt\nVOLUME_ODE B cyt\nVOLUME_ODE CaB cyt\n";
    m.equations = "COMPARTMENT_BEGIN cyt\n" + equation("Ca", "(1.0 + x)", "0.0") + equation("B", "(2.0 * y)", "0.0") +
                  equation("CaB", "0.0", "0.0") +
                  "FAST_SYSTEM_BEGIN 1 2\nDEPENDENT_VARIALBES Ca B\nINDEPENDENT_VARIALBES CaB\n"
                  "PSEUDO_CONSTANT_BEGIN\nK_Ca (Ca + CaB);\nK_B (B + CaB);\nPSEUDO_CONSTANT_END\n"
                  "FAST_RATE_BEGIN\n((10.0 * (K_Ca - CaB) * (K_B - CaB)) - CaB);\nFAST_RATE_END\n"
                  "FAST_DEPENDENCY_BEGIN\nCa (K_Ca - CaB);\nB (K_B - CaB);\nFAST_DEPENDENCY_END\n"
                  "JACOBIAN_BEGIN\n((- 10.0 * (K_B - CaB)) - (10.0 * (K_Ca - CaB)) - 1.0);\nJACOBIAN_END\n"
                  "FAST_SYSTEM_END\nCOMPARTMENT_END\n";
    ChomboSemiImplicitScheduler* s = start(m.text());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(step(m.steps), "");
    int cells = 0;
    forEachValidCell(s, 0, 0, [&](int level, const DataIndex& dit, const VolIndex& vof, const EBISBox&) {
        RealVect p = centre(s, level, vof);
        // The totals Ca + CaB and B + CaB stay; CaB is the smaller root of
        // 10 (Ka - c)(Kb - c) - c = 0.
        double ka = 1.0 + p[0];
        double kb = 2.0 * p[1];
        double b = 10 * (ka + kb) + 1;
        double c = (b - std::sqrt(b * b - 400 * ka * kb)) / 20;
        const EBCellFAB& data = (*s->getVolSoln()[0][0][level])[dit];
        EXPECT_NEAR(data(vof, 2), c, 1e-9 * std::max(1.0, c)) << vof;
        EXPECT_NEAR(data(vof, 0), ka - c, 1e-9) << vof;
        EXPECT_NEAR(data(vof, 1), kb - c, 1e-9) << vof;
        // The old values are the new ones after the step.
        EXPECT_EQ((*s->getOldCellData()[0][0][level])[dit](vof, 2), data(vof, 2));
        cells++;
    });
    EXPECT_EQ(cells, static_cast<int>(std::pow(8, SpaceDim)));
}

// ---------------------------------------------------------------------------
// The printed trace and the tiny-volume rule
// ---------------------------------------------------------------------------

/// Asserts that the lines appear in the text in this order.
void expectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines) {
        std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after position " << at << ": " << line << "\nin\n"
                                            << text.substr(at, 1500);
        at = found + line.size();
    }
}

TEST_F(TimeStep, TraceOfTheStepAndTheTinyVolumeRule)
{
    // A plane x = 5.05 in a box of edge 16: the cut cells of the left volume hold 5 %.
    Model m;
    m.cells = 16;
    m.length = 16;
    m.dt = 0.5;
    m.steps = 2;
    m.structures = "FEATURE left 0 flux flux flux flux flux flux\nFEATURE right 1 value value value value value value\n"
                   "MEMBRANE wall left right flux flux flux flux flux flux\n";
    m.subdomains = {"left 0", "IF (x - 5.05);", "IN ((x - 5.05) < 0);", "right 1", "IF (5.05 - x);",
                    "IN ((5.05 - x) <= 0);"};
    m.settings = "MAX_BOX_SIZE 8\nSMALL_VOLFRAC_THRESHOLD 0.1\n";
    m.variables = "VOLUME_PDE u left false false false\nVOLUME_PDE_STEADY e right false false false\n"
                  "VOLUME_ODE w right\n";
    m.equations = "COMPARTMENT_BEGIN left\n" + equation("u", "x", "0.0", "1.0") +
                  "COMPARTMENT_END\nCOMPARTMENT_BEGIN right\n" + equation("e", "0.0", "1.0", "1.0", "0.0") +
                  equation("w", "1.0", "1.0") + "COMPARTMENT_END\nMEMBRANE_BEGIN wall left right\n"
                  "JUMP_CONDITION_BEGIN u\nFLUX left 0.0;\nJUMP_CONDITION_END\n"
                  "JUMP_CONDITION_BEGIN e\nFLUX right 0.0;\nJUMP_CONDITION_END\nMEMBRANE_END\n";
    m.structures += "";
    ChomboSemiImplicitScheduler* s = start(m.text());
    ASSERT_NE(s, nullptr);
    expectInOrder(printed, {"************* Using Chombo SemiImplicit *****************\n",
                            "Entry (ChomboSemiImplicitScheduler::initValues())\n",
                            "Entry (ChomboSemiImplicitScheduler:: setInitialConditions)\n",
                            "iphase:0, ivol:0, initializing volume solution level data\n",
                            "iphase:1, ivol:0, initializing volume solution level data\n",
                            "Exit (ChomboSemiImplicitScheduler:: setInitialConditions)\n",
                            "Initializing integrators and solvers\n",
                            "Entry (ChomboSemiImplicitScheduler::initStencils())\n",
                            "Exit (ChomboSemiImplicitScheduler::initStencils())\n",
                            "Exit (ChomboSemiImplicitScheduler::initValues())\n"});
    ASSERT_EQ(step(), "");
    std::string cut = std::string("(5,0") + (b3D ? ",0" : "") + ")";
    expectInOrder(printed, {"Entry (ChomboSemiImplicitScheduler::iterate)\n\ntime = 0\n",
                            "Entry (ChomboSemiImplicitScheduler::defineSolver())\n",
                            "Exit (ChomboSemiImplicitScheduler::defineSolver())\n",
                            "Entry (ChomboSemiImplicitScheduler::updateSource)\n",
                            "Exit (ChomboSemiImplicitScheduler::updateSource)\n",
                            "Solving elliptic variables starting\n", "solving elliptic variable 'e'\n",
                            "Solving elliptic variables complete\n", "Solving parabolic variables starting\n",
                            "solving parabolic variable 'u'\n", "(iphase, ivol, ilev)=(0,0,0), ibox=0\n",
                            "no faces found @(" + cut + " 0), idir 0, sit 1\n",
                            "tiny volume@(" + cut + " 0)(old=5.5, new=",
                            "Solving parabolic variables complete\n",
                            "Entry (ChomboSemiImplicitScheduler::extrapolateDataToBoundary())\n",
                            "Exit (ChomboSemiImplicitScheduler::extrapolateDataToBoundary())\n",
                            "Exit (ChomboSemiImplicitScheduler::iterate)\n"});
    // Only the left volume's parabolic variable is solved by backward Euler; the ODE w is not solved.
    EXPECT_EQ(printed.find("solving parabolic variable 'w'"), std::string::npos);
    EXPECT_EQ(printed.find("solving parabolic variable 'e'"), std::string::npos);
    const int numBoxes = s->getVectGrids()[0].size();
    EXPECT_NE(printed.find("(iphase, ivol, ilev)=(0,0,0), ibox=" + std::to_string(numBoxes - 1) + "\n"),
              std::string::npos);
    // The tiny cells took their best neighbour's value (the regular cell on the low x side).
    const DisjointBoxLayout& grids = s->getVectGrids()[0];
    int tiny = 0;
    for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
        for (const VolIndex& vof : s->getTinyVolumes()[0][0][0][dit().intCode()]) {
            VolIndex left(vof.gridIndex() - BASISV(0), 0);
            const EBCellFAB& u = (*s->getVolSoln()[0][0][0])[dit()];
            EXPECT_EQ(u(vof, 0), u(left, 0)) << vof;
            tiny++;
        }
    }
    EXPECT_EQ(tiny, static_cast<int>(std::pow(16, SpaceDim - 1)));
    // The ODE advanced by dt * rate; the steady variable solved -Lap e = 1 with e = 0 on the box.
    forEachValidCell(s, 1, 0, [&](int level, const DataIndex& dit, const VolIndex& vof, const EBISBox&) {
        EXPECT_DOUBLE_EQ((*s->getVolSoln()[1][0][level])[dit](vof, 1), 1.5);
        EXPECT_GT((*s->getVolSoln()[1][0][level])[dit](vof, 0), 0.0);
    });
    // The second step: the time moved on and the solvers are not defined again.
    ASSERT_EQ(step(), "");
    EXPECT_EQ(printed.find("Entry (ChomboSemiImplicitScheduler::iterate)\n\ntime = 0.5\n"), 0u);
    EXPECT_EQ(printed.find("defineSolver"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Domain conditions
// ---------------------------------------------------------------------------

TEST_F(TimeStep, DomainConditionFollowsTheSideTypeAndExpression)
{
    Model m;
    m.cells = 8;
    m.structures = "FEATURE cyt 0 value flux value value periodic value\n";
    m.subdomains = boxSubdomain();
    m.variables = "VOLUME_PDE u cyt false false false\n";
    m.equations = "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN u\nINITIAL 0.0;\nRATE 0.0;\nDIFFUSION 1.0;\n"
                  "BOUNDARY_XM 1.5;\nBOUNDARY_XP 0.0;\nBOUNDARY_YM (t * x);\nBOUNDARY_YP (x + y);\n"
                  "BOUNDARY_ZM 0.0;\nBOUNDARY_ZP 0.0;\nVELOCITY_X 0.0;\nVELOCITY_Y 0.0;\nVELOCITY_Z 0.0;\n"
                  "EQUATION_END\nCOMPARTMENT_END\n";
    ChomboSemiImplicitScheduler* s = start(m.text());
    ASSERT_NE(s, nullptr);
    Feature* cyt = model()->getFeatureFromName("cyt");
    Variable* u = cyt->getDefinedVariable(0);
    ChomboDomainBC bc(s, 0, 0, cyt, u);
    // A constant value side: the constant Dirichlet condition with the constant.
    auto* xm = dynamic_cast<DirichletPoissonDomainBC*>(bc.getDomainBC(0, Side::Lo));
    ASSERT_NE(xm, nullptr);
    EXPECT_EQ(xm->boundaryValue(IntVect::Zero, RealVect::Zero, RealVect::Unit, 0, Side::Lo, 0, 0), 1.5);
    // A constant flux side: the constant Neumann condition with the value 0.
    auto* xp = dynamic_cast<NeumannPoissonDomainBC*>(bc.getDomainBC(0, Side::Hi));
    ASSERT_NE(xp, nullptr);
    EXPECT_EQ(xp->boundaryValue(IntVect::Zero, RealVect::Zero, RealVect::Unit, 0, Side::Hi, 0, 0), 0.0);
    // An expression of t and x: the function condition, t * x at time 2 and x = 3 is 6.
    auto* ym = dynamic_cast<DirichletPoissonDomainBC*>(bc.getDomainBC(1, Side::Lo));
    ASSERT_NE(ym, nullptr);
    EXPECT_NE(ym, xm);
    ChomboDomainBCValue value;
    value.setBCValueInfo(cyt, u, BOUNDARY_YM_EXP);
    EXPECT_DOUBLE_EQ(value.value(RealVect::basis(0) * 3.0, RealVect::Zero, 2.0, 0), 6.0);
    // Face (0,0) side low of y: its centre (0.5/8 + ..., 0) at time 2.
    EXPECT_DOUBLE_EQ(ym->boundaryValue(IntVect::Zero, RealVect::Zero, RealVect::Unit * 0.125, 1, Side::Lo, 2.0, 0),
                     2.0 * 0.0625);
    // Two sides one after the other use each side's own expression through the shared value object.
    auto* yp = dynamic_cast<DirichletPoissonDomainBC*>(bc.getDomainBC(1, Side::Hi));
    ASSERT_EQ(yp, ym);
    EXPECT_DOUBLE_EQ(yp->boundaryValue(IntVect::Zero, RealVect::Zero, RealVect::Unit * 0.125, 1, Side::Hi, 2.0, 0),
                     0.0625 + 0.125);
    // A periodic side has no condition.
    if (b3D) {
        EXPECT_EQ(bc.getDomainBC(2, Side::Lo), nullptr);
        VoFStencil stencil;
        bc.getFluxStencil(stencil, VolIndex(IntVect::Zero, 0), 0, RealVect::Unit, 2, Side::Lo,
                          s->getVectEbisl()[0][0][0][DataIndex(0)]);
        EXPECT_EQ(stencil.size(), 0);
    }
    // isDirichletDom: the face between a cell and the one beyond the high x side is of flux type,
    // beyond the low x side of value type.
    const EBCellFAB& data = (*s->getVolSoln()[0][0][0])[DataIndex(0)];
    EXPECT_FALSE(bc.isDirichletDom(VolIndex(IntVect::Unit * 7, 0), VolIndex(IntVect::Unit * 7 + BASISV(0), 0), data));
    EXPECT_TRUE(bc.isDirichletDom(VolIndex(IntVect::Zero, 0), VolIndex(-BASISV(0), 0), data));
}

// ---------------------------------------------------------------------------
// The example inputs
// ---------------------------------------------------------------------------

/// Starts an example input, takes the steps and checks that every volume's values stay finite.
void checkExample(const char* example, int steps,
                  const std::function<ChomboSemiImplicitScheduler*(const std::string&)>& start,
                  const std::function<std::string(int)>& step, const std::string& printed)
{
    ChomboSemiImplicitScheduler* s = start(fileText(examplePath(example)));
    ASSERT_NE(s, nullptr) << example;
    ASSERT_EQ(step(steps), "") << example << printed.substr(printed.size() > 2000 ? printed.size() - 2000 : 0);
    EXPECT_NE(printed.find("Exit (ChomboSemiImplicitScheduler::iterate)\n"), std::string::npos) << example;
    for (int phase = 0; phase < 2; phase++) {
        for (int ivol = 0; ivol < static_cast<int>(s->getConnectedComponents(phase).size()); ivol++) {
            int numVars = s->getConnectedComponents(phase)[ivol]->feature->getNumDefinedVariables();
            for (int comp = 0; comp < numVars; comp++) {
                EXPECT_TRUE(std::isfinite(total(s, phase, ivol, comp))) << example << " " << phase << ivol << comp;
            }
        }
    }
}

#define EXAMPLE_TEST(NAME, FILE, STEPS)                                                                       \
    TEST_F(TimeStep, NAME)                                                                                    \
    {                                                                                                         \
        if (!b3D) {                                                                                           \
            GTEST_SKIP() << "the examples are three-dimensional";                                             \
        }                                                                                                     \
        checkExample(                                                                                         \
            FILE, STEPS, [&](const std::string& text) { return start(text); }, [&](int n) { return step(n); }, \
            printed);                                                                                         \
    }

// Two levels, a steady and three time-dependent variables, a membrane variable: one step.
EXAMPLE_TEST(CellNucleusExampleStartsAndSteps, "cell_nucleus/cell_nucleus.fvinput", 1)
EXAMPLE_TEST(FastBufferExampleStartsAndSteps, "fast_buffer/fast_buffer.fvinput", 2)
EXAMPLE_TEST(SphericalShellExampleStartsAndSteps, "spherical_shell/spherical_shell.fvinput", 2)

TEST_F(TimeStep, PlaneExampleStartsAndSteps)
{
    if (b3D) {
        GTEST_SKIP() << "the plane examples are two-dimensional";
    }
    // Two levels along half of the membrane, two compartments and a membrane variable.
    checkExample(
        "cell_disc/cell_disc.fvinput", 2, [&](const std::string& text) { return start(text); },
        [&](int n) { return step(n); }, printed);
}

TEST_F(TimeStep, DistanceMapExampleStartsAndSteps)
{
    if (!b3D) {
        GTEST_SKIP() << "the examples are three-dimensional";
    }
    writeExampleDistanceMaps(".");
    checkExample(
        "distance_map/distance_map.fvinput", 2, [&](const std::string& text) { return start(text); },
        [&](int n) { return step(n); }, printed);
}
} // namespace
