/*
 * Tests the Newton solver of AlgebraicSystem through a subclass that builds each step's matrix
 * from a residual and a Jacobian given as functions, and checks known roots, singular matrices,
 * non-convergence, NaN, an exact linear solve and index checks. FilledScheduler then fills the
 * volume solution with known values during the real grid set-up, so that a fast buffer system can
 * be solved on the grid. The last test checks that every cell keeps its totals and reaches the
 * binding equilibrium. The order it needs is: register the set-up hook, build the solver from the
 * input, initialise the simulation, then solve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "AlgebraicSystem.h"
#include "ChomboScheduler.h"
#include "FVSolver.h"
#include "FastSystemExpression.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "Variable.h"
#include "SpatialTestSupport.h"

namespace {
// Roots are compared within 1e-6, looser than the 1e-7 solver tolerance set in FunctionSystem. The
// grid test reuses it.
constexpr double ROOT_TOLERANCE = 1e-6;

/// A system given by its residual and Jacobian as functions of the unknowns.
class FunctionSystem : public AlgebraicSystem {
public:
    using Residual = std::function<std::vector<double>(const std::vector<double>&)>;
    using Jacobian = std::function<std::vector<std::vector<double>>(const std::vector<double>&)>;
    // The tolerance of 1e-7 lies below ROOT_TOLERANCE, so a converged root can still sit inside
    // the compared window.
    FunctionSystem(int n, Residual f, Jacobian j) : AlgebraicSystem(n), f(std::move(f)), j(std::move(j))
    {
        setTolerance(1e-7);
    }
    // Builds the augmented n x (n+1) matrix: the Jacobian in columns 0..n-1 and the negated
    // residual in column n. Solving J dx = -f then gives the Newton step. The tests count one call
    // as one iteration.
    void updateMatrix() override
    {
        updates++;
        // The unknowns live in the base class and are read back through getX on each call.
        std::vector<double> x(unknownCount);
        for (int i = 0; i < unknownCount; i++) {
            x[i] = getX(i);
        }
        std::vector<double> residual = f(x);
        std::vector<std::vector<double>> jacobian = j(x);
        for (int r = 0; r < unknownCount; r++) {
            for (int c = 0; c < unknownCount; c++) {
                setMatrix(r, c, jacobian[r][c]);
            }
            // For SquareRootOfFour at x = 1 the row is [2 | 3]. The step is 1.5, which gives x =
            // 2.5, then 2.05, and so on towards 2.
            setMatrix(r, unknownCount, -residual[r]);
        }
    }
    // Public so the tests can bound the iteration count: under 30 for the root cases, exactly 100
    // with no root, 1 with a NaN residual.
    int updates = 0;

private:
    Residual f;
    Jacobian j;
};

// One parameterised case. start and root must hold n entries, because they are indexed without
// checks.
struct NewtonCase {
    const char* name;
    int n;
    FunctionSystem::Residual f;
    FunctionSystem::Jacobian j;
    std::vector<double> start;
    std::vector<double> root; ///< known root
};

// Each root can be checked by hand. For CircleAndLine, (2, 1) gives 4 + 1 - 5 = 0 and 2 - 1 - 1 =
// 0. The start (3, 1) lies nearer this root than the other one, (-1, -2). The buffer equation
// expands to 10c^2 - 31c + 20 = 0, whose smaller root is about 0.9156.
std::vector<NewtonCase> newtonCases()
{
    using V = std::vector<double>;
    using M = std::vector<std::vector<double>>;
    return {
        {"SquareRootOfFour", 1, [](const V& x) { return V{x[0] * x[0] - 4}; },
         [](const V& x) { return M{{2 * x[0]}}; }, {1}, {2}},
        {"CircleAndLine", 2, [](const V& x) { return V{x[0] * x[0] + x[1] * x[1] - 5, x[0] - x[1] - 1}; },
         [](const V& x) { return M{{2 * x[0], 2 * x[1]}, {1, -1}}; }, {3, 1}, {2, 1}},
        // The Jacobian has a zero pivot in (0, 0): the rows are exchanged.
        {"ZeroPivotNeedsRowExchange", 2, [](const V& x) { return V{x[1] - 1, x[0] + x[1] - 3}; },
         [](const V&) { return M{{0, 1}, {1, 1}}; }, {0, 0}, {2, 1}},
        // The root is 0: the change is measured absolutely below 1e-5.
        {"RootAtZero", 1, [](const V& x) { return V{x[0] * x[0] * x[0] + x[0]}; },
         [](const V& x) { return M{{3 * x[0] * x[0] + 1}}; }, {0.5}, {0}},
        // Rapid buffer: 10 (1 - c)(2 - c) = c, root (31 - sqrt(161)) / 20.
        {"BufferEquilibrium", 1, [](const V& x) { return V{10 * (1 - x[0]) * (2 - x[0]) - x[0]}; },
         [](const V& x) { return M{{-10 * (2 - x[0]) - 10 * (1 - x[0]) - 1}}; }, {0},
         {(31 - std::sqrt(161.0)) / 20}},
        {"ThreeCoupled", 3,
         [](const V& x) {
             // The root (1, 2, 3) gives 1 + 2 + 3 = 6, 1 * 2 = 2 and 2 * 3 = 6.
             return V{x[0] + x[1] + x[2] - 6, x[0] * x[1] - 2, x[1] * x[2] - 6};
         },
         [](const V& x) {
             // Each row holds the partial derivatives of one residual. For example, x0 * x1 gives
             // (x1, x0, 0).
             return M{{1, 1, 1}, {x[1], x[0], 0}, {0, x[2], x[1]}};
         },
         {1.2, 1.8, 2.7}, {1, 2, 3}},
    };
}

// Lets gtest print a failing case by its name rather than by the struct's bytes, which include
// std::function members.
void PrintTo(const NewtonCase& c, std::ostream* os) { *os << c.name; }

class NewtonRoots : public testing::TestWithParam<NewtonCase> {};

TEST_P(NewtonRoots, ConvergesToTheKnownRoot)
{
    const NewtonCase& c = GetParam();
    FunctionSystem system(c.n, c.f, c.j);
    for (int i = 0; i < c.n; i++) {
        system.setX(i, c.start[i]);
    }
    system.solveSystem();
    for (int i = 0; i < c.n; i++) {
        EXPECT_NEAR(system.getX(i), c.root[i], ROOT_TOLERANCE) << "unknown " << i;
    }
    // Bounds the number of Newton steps, so a case that reaches its root only slowly still fails.
    EXPECT_LT(system.updates, 30);
}

// The test name comes from the case name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(AlgebraicSystem, NewtonRoots, testing::ValuesIn(newtonCases()),
                         [](const testing::TestParamInfo<NewtonCase>& info) { return info.param.name; });

TEST(AlgebraicSystem, SingularJacobianFails)
{
    using V = std::vector<double>;
    using M = std::vector<std::vector<double>>;
    // One unknown with a zero derivative at the start.
    FunctionSystem flat(1, [](const V& x) { return V{x[0] * x[0] + 1}; }, [](const V& x) { return M{{2 * x[0]}}; });
    // At x = 0 the 1 x 1 Jacobian is 0. x^2 + 1 has no real root either way.
    flat.setX(0, 0);
    EXPECT_EQ(failureText([&] { flat.solveSystem(); }), "AlgebraicSystem::solveSystem() : Matrix is singular");

    // Two dependent rows: the last pivot vanishes after elimination.
    FunctionSystem dependent(2, [](const V& x) { return V{x[0] + 2 * x[1] - 1, 2 * x[0] + 4 * x[1] - 3}; },
                             [](const V&) { return M{{1, 2}, {2, 4}}; });
    // The Jacobian is constant, so the start does not matter here. Eliminating row 1 with factor 2
    // leaves the pivot 4 - 2 * 2 = 0.
    EXPECT_EQ(failureText([&] { dependent.solveSystem(); }), "AlgebraicSystem::solveSystem() : Matrix is singular");

    // A zero column: no row to exchange with.
    FunctionSystem zeroColumn(2, [](const V& x) { return V{x[1], x[1] - 1}; },
                              [](const V&) { return M{{0, 1}, {0, 1}}; });
    // Column 0 is zero in both rows, so no row exchange can supply a pivot for the first unknown.
    EXPECT_EQ(failureText([&] { zeroColumn.solveSystem(); }),
              "AlgebraicSystem::solveSystem() : Matrix is singular");
}

TEST(AlgebraicSystem, NoRootFailsAfterExactlyOneHundredIterations)
{
    using V = std::vector<double>;
    using M = std::vector<std::vector<double>>;
    // x^2 + 1 has no real root, so Newton steps from 0.7 never settle. The test fixes the failure
    // at exactly 100 matrix updates.
    FunctionSystem system(1, [](const V& x) { return V{x[0] * x[0] + 1}; }, [](const V& x) { return M{{2 * x[0]}}; });
    system.setX(0, 0.7);
    EXPECT_EQ(failureText([&] { system.solveSystem(); }),
              "AlgebraicSystem::solveSystem() : Iterations do not converge");
    EXPECT_EQ(system.updates, 100);
}

TEST(AlgebraicSystem, NotANumberIsNoConvergence)
{
    using V = std::vector<double>;
    using M = std::vector<std::vector<double>>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Every residual is NaN. The test expects the solve to stop as non-convergent after the first
    // update, rather than running out its iterations.
    FunctionSystem system(1, [nan](const V&) { return V{nan}; }, [](const V&) { return M{{1}}; });
    system.setX(0, 1);
    EXPECT_EQ(failureText([&] { system.solveSystem(); }),
              "AlgebraicSystem::solveSystem() : Iterations do not converge");
    EXPECT_EQ(system.updates, 1);
}

// With these numbers b = (7, 6, 11), since row 0 gives 0 + 4 + 3 = 7. a[0][0] = 0, so the
// elimination needs a row exchange. One step is exact up to rounding, hence the 1e-12 tolerance.
TEST(AlgebraicSystem, GaussSolvesLinearSystemsExactly)
{
    using V = std::vector<double>;
    using M = std::vector<std::vector<double>>;
    // A linear system is solved by the first Newton step; its matrix needs a
    // row exchange and its right-hand side comes from the chosen solution.
    const M a = {{0, 2, 1}, {1, 1, 1}, {2, 0, 3}};
    const V solution = {1, 2, 3};
    V b(3, 0);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            b[r] += a[r][c] * solution[c];
        }
    }
    // Both lambdas capture a and b by reference. They stay valid because system lives only within
    // this test.
    FunctionSystem system(3,
                          [&](const V& x) {
                              V residual(3);
                              for (int r = 0; r < 3; r++) {
                                  residual[r] = a[r][0] * x[0] + a[r][1] * x[1] + a[r][2] * x[2] - b[r];
                              }
                              return residual;
                          },
                          [&](const V&) { return a; });
    system.solveSystem();
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(system.getX(i), solution[i], 1e-12);
    }
}

// Column n is the right-hand side, so (1, 2) is a valid entry. Row n, column n + 1 and negative
// indices are refused. An empty failure text means no failure was reported.
TEST(AlgebraicSystem, IndexChecks)
{
    using V = std::vector<double>;
    using M = std::vector<std::vector<double>>;
    FunctionSystem system(2, [](const V& x) { return x; }, [](const V&) { return M{{1, 0}, {0, 1}}; });
    EXPECT_EQ(failureText([&] { system.setMatrix(1, 2, 5.0); }), "");
    EXPECT_EQ(system.getMatrix(1, 2), 5.0);
    EXPECT_EQ(failureText([&] { system.setMatrix(2, 0, 1.0); }), "AlgebraicSystem::setMatrix() : index out of bound");
    EXPECT_EQ(failureText([&] { system.setMatrix(0, 3, 1.0); }), "AlgebraicSystem::setMatrix() : index out of bound");
    EXPECT_EQ(failureText([&] { system.setMatrix(-1, 0, 1.0); }),
              "AlgebraicSystem::setMatrix() : index out of bound");
    EXPECT_EQ(failureText([&] { system.setX(2, 1.0); }), "AlgebraicSystem::setX() : index out of bound");
    EXPECT_EQ(failureText([&] { system.setX(-1, 1.0); }), "AlgebraicSystem::setX() : index out of bound");
}
/**
 * A scheduler with the real grid set-up whose initial values fill the
 * volume solution of every volume: Ca = 1 + x / 4, B = 2, CaB = 0.1.
 */
class FilledScheduler : public ChomboScheduler {
public:
    using ChomboScheduler::ChomboScheduler;
    // Deletes the LevelData objects that initValues allocates with new and stores in volSoln.
    ~FilledScheduler() override
    {
        for (auto& volumes : volSoln) {
            for (auto& levels : volumes) {
                for (LevelData<EBCellFAB>* data : levels) {
                    delete data;
                }
            }
        }
    }
    // Allocates one LevelData for each phase, connected volume and level, with one component per
    // defined variable and numGhostSoln ghost cells. It writes Ca, B and CaB into components 0 to
    // 2, so each feature needs at least three variables. The fill covers the cells that the test
    // later reads as ghosts.
    void initValues() override
    {
        volSoln.assign(2, {});
        for (int phase = 0; phase < 2; phase++) {
            for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
                volSoln[phase].emplace_back();
                for (int level = 0; level < numLevels; level++) {
                    EBCellFactory factory(vectEbisl[phase][volume->volumeIndexInPhase][level]);
                    auto* data = new LevelData<EBCellFAB>(vectGrids[level], volume->feature->getNumDefinedVariables(),
                                                          numGhostSoln, factory);
                    for (DataIterator dit = vectGrids[level].dataIterator(); dit.ok(); ++dit) {
                        for (BoxIterator bit((*data)[dit()].box()); bit.ok(); ++bit) {
                            // The cell centre is (i + 0.5) * dx. With the example's domain of 4.0
                            // over 16 cells, dx = 0.25, so cell 0 has x = 0.125 and Ca = 1.03125.
                            double x = (bit()[0] + 0.5) * vectDxes[level][0];
                            (*data)[dit()].getFArrayBox()(bit(), 0) = 1 + x / 4;
                            (*data)[dit()].getFArrayBox()(bit(), 1) = 2;
                            (*data)[dit()].getFArrayBox()(bit(), 2) = 0.1;
                        }
                    }
                    volSoln[phase].back().push_back(data);
                }
            }
        }
    }
    // Left empty, so no time step runs through the scheduler and changes the filled values before
    // the fast system is solved.
    void iterate() override {}
};

// The scheduler is handed to the simulation before initializeGrids runs. The simulation owns it
// from then on.
ChomboScheduler* filledGridSetUp(SimulationExpression* simulation, ChomboSpec* settings)
{
    ChomboScheduler* scheduler = new FilledScheduler(simulation, settings);
    simulation->setScheduler(scheduler);
    scheduler->initializeGrids();
    return scheduler;
}

class FastSystemSolve : public SpatialTest {};

TEST_F(FastSystemSolve, EveryCellOfTheVolumeReachesTheBindingEquilibrium)
{
    // Must be set before FVSolver is constructed, so the input's grid set-up builds a
    // FilledScheduler.
    FVSolver::setGridSetUp(filledGridSetUp);
    std::ifstream input(examplePath("fast_buffer/fast_buffer.fvinput"));
    // Keeps the solver's console output out of the test log. The captured text is discarded.
    testing::internal::CaptureStdout();
    std::string failure = failureText([&] {
        FVSolver solver(input, -1);
        SimTool::getInstance()->getSimulation()->initSimulation();
    });
    testing::internal::GetCapturedStdout();
    // An assertion, because everything below dereferences the simulation, the scheduler and the
    // model.
    ASSERT_EQ(failure, "");
    SimulationExpression* simulation = SimTool::getInstance()->getSimulation();
    ChomboScheduler* scheduler = simulation->getScheduler();
    Feature* cyt = SimTool::getInstance()->getModel()->getFeatureFromName("cyt");
    ASSERT_NE(cyt->getFastSystem(), nullptr);
    ASSERT_EQ(cyt->getDefinedVariable(0)->getName(), "Ca");
    ASSERT_EQ(cyt->getDefinedVariable(2)->getName(), "CaB");
    cyt->getFastSystem()->solve(scheduler, 0, 0);

    // CaB = 10 Ca B with Ca + CaB and B + CaB kept, in every cell of the box.
    const DisjointBoxLayout& grids = scheduler->getVectGrids()[0];
    long cells = 0;
    for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
        // The index [0][0][0] selects phase 0, its first volume, and level 0.
        const EBCellFAB& data = (*scheduler->getVolSoln()[0][0][0])[dit()];
        for (BoxIterator bit(grids[dit()]); bit.ok(); ++bit) {
            VolIndex vof(bit(), 0);
            double x = (bit()[0] + 0.5) * scheduler->getVectDxes()[0][0];
            double ca = data(vof, 0);
            double b = data(vof, 1);
            double cab = data(vof, 2);
            // Ca + CaB and B + CaB keep their starting sums. At x = 0.125 these are 1.13125 and
            // 2.1.
            EXPECT_NEAR(ca + cab, 1 + x / 4 + 0.1, ROOT_TOLERANCE);
            EXPECT_NEAR(b + cab, 2.1, ROOT_TOLERANCE);
            // The product 10 * Ca * B magnifies errors in Ca and B, so this check allows ten times
            // the tolerance.
            EXPECT_NEAR(cab, 10 * ca * b, ROOT_TOLERANCE * 10);
            cells++;
        }
        // Ghost cells are left alone.
        IntVect ghost = grids[dit()].smallEnd() - 1;
        // The cell one step below smallEnd in every direction lies outside the solved box, so it
        // keeps its initial CaB of 0.1.
        EXPECT_EQ(data(VolIndex(ghost, 0), 2), 0.1);
    }
    // 16 * 8 * 8 = 1024 cells, the example's whole base mesh.
    EXPECT_EQ(cells, 16 * 8 * 8);
}
} // namespace
