/*
 * Tests time intervals, the simulation's symbol table and variable lists, stepping through
 * intervals, the SimTool singleton's run control and file names, and how SimulationMessaging
 * writes worker events. The Simulation fixture creates SimTool after installing the fake grid
 * set-up, so each test works on a new singleton. Messaging tests create and delete only the
 * messaging singleton and capture both output streams.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ChomboSpec.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "MembraneVariable.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SimulationMessaging.h"
#include "SpatialTestSupport.h"
#include "SymbolTableEntry.h"
#include "TimeInterval.h"
#include "VolumeVariable.h"

namespace {
// Each row either gives the step count or the exact failure text, which prints the interval's
// start and end.
TEST(TimeIntervals, StepCountsAndRefusals)
{
    struct {
        double start;
        double end;
        double dt;
        // Steps are the interval length divided by dt, when that quotient is a whole number within
        // tolerance.
        int steps; ///< -1: refused
        const char* failure;
    } table[] = {
        {0, 1, 0.1, 10, ""},
        {0, 0.3, 0.1, 3, ""},
        {1, 3, 0.5, 4, ""},
        {0.5, 2, 0.25, 6, ""},
        {2, 2, 0.1, 0, ""},
        // The length is compared within the rounding of the interval's own times, at any scale.
        {0, 20000, 20000.0 / 7, 7, ""},
        {1e5, 2e5, 1e5 / 6, 6, ""},
        {0, 1e-12, 1e-13, 10, ""},
        // Below one second the absolute 1e-12 holds: a step written with seven digits.
        {0, 1e-6, 3.333333e-8, 30, ""},
        {0, 1e-3, 3.333333e-5, -1, "[0 0.001] interval length has to be a multiple of dt"},
        {0, 1e-6, 3.3e-8, -1, "[0 1e-06] interval length has to be a multiple of dt"},
        {0, 1e-12, 3e-13, 3, ""},
        {0, 3e-6, 1.1e-6, -1, "[0 3e-06] interval length has to be a multiple of dt"},
        {0, -1, -0.1, -1, "[0 -1] interval length has to be a multiple of dt"},
        {0, 1, 0.3, -1, "[0 1] interval length has to be a multiple of dt"},
        {0.125, 1.0000001, 0.125, -1, "[0.125 1] interval length has to be a multiple of dt"},
        {0, 1, 0, -1, "[0 1] interval length has to be a multiple of dt"},
        {1, 0, 0.5, -1, "[1 0] interval length has to be a multiple of dt"},
    };
    for (const auto& row : table) {
        // The checks sit inside the call, so a constructor that throws skips them and only the
        // failure text is compared.
        std::string failure = failureText([&] {
            TimeInterval interval(row.start, row.end, row.dt, 3);
            EXPECT_EQ(interval.numSteps, row.steps);
            EXPECT_EQ(interval.stepsDone, 0);
            EXPECT_EQ(interval.keepEvery, 3);
        });
        EXPECT_EQ(failure, row.failure) << row.start << " " << row.end << " " << row.dt;
    }
}

// Adds a SimTool singleton on top of SpatialTest and keeps pointers to it and its simulation.
class Simulation : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        SimTool::create();
        tool = SimTool::getInstance();
        simulation = tool->getSimulation();
    }
    SimTool* tool = nullptr;
    SimulationExpression* simulation = nullptr;
};

TEST_F(Simulation, SymbolTableLaysOutTimePointAndVariables)
{
    std::string ec = "ec";
    std::string cyt = "cyt";
    std::string pm = "pm";
    Feature* ecFeature = tool->getModel()->addFeature(ec);
    Feature* cytFeature = tool->getModel()->addFeature(cyt);
    Membrane* membrane = tool->getModel()->addMembrane(pm, ec, cyt);
    std::string a = "A";
    std::string b = "B";
    std::string m = "M";
    simulation->addVariable(new VolumeVariable(a, ecFeature, 1, 1));
    simulation->addVariable(new MembraneVariable(m, membrane, 1));
    simulation->addVariable(new VolumeVariable(b, cytFeature, 1, 1));
    // The table starts with t, x, y and z. All volume variables come next, each followed by its
    // two membrane-side names, in the order they were added, and membrane variables come last. So
    // M, added second, gets index 10.
    simulation->createSymbolTable();
    const char* expected[] = {"t",           "x", "y",           "z",           "A", "A_ec_membrane",
                              "A_cyt_membrane", "B", "B_ec_membrane", "B_cyt_membrane", "M"};
    EXPECT_EQ(simulation->getNumSymbols(), 11);
    for (int i = 0; i < 11; i++) {
        SymbolTableEntry* entry = simulation->getSymbolTable()->getEntry(expected[i]);
        ASSERT_NE(entry, nullptr) << expected[i];
        EXPECT_EQ(entry->getIndex(), i) << expected[i];
    }
    EXPECT_EQ(simulation->getNumVolumeVariables(), 2);
    EXPECT_EQ(simulation->getVolumeVariable(1)->getName(), "B");
    EXPECT_EQ(simulation->getMembraneVariable(0)->getName(), "M");
    EXPECT_EQ(simulation->getVariableFromName("M")->getVarType(), VARIABLE_TYPE_MEMBRANE);
    EXPECT_EQ(simulation->getVariableFromName("C"), nullptr);
    // With three variables, index 3 is the first one out of range, on the same side as -1.
    EXPECT_EQ(failureText([&] { simulation->getVariable(3); }), "Simulation: getVariable(index) : index out of bounds");
    EXPECT_EQ(failureText([&] { simulation->getVariable(-1); }), "Simulation: getVariable(index) : index out of bounds");
    // Without exact solutions each variable is one output, with its kind.
    EXPECT_EQ(simulation->getOutputVarCount(), 3);
    EXPECT_EQ(simulation->getOutputVarNames()[1], "pm::M");
    EXPECT_EQ(simulation->getOutputVarTypes()[1], VARIABLE_TYPE_MEMBRANE);
    // Repeated calls are expected to give the same list.
    EXPECT_EQ(simulation->getOutputVarNames(), simulation->getOutputVarNames());
}

/// A variable of a kind the simulation does not handle.
class OddVariable : public Variable {
public:
    explicit OddVariable(std::string& name) : Variable(name, nullptr, 1) {}
    VariableType getVarType() override { return 3; }
    void createErrorVariables() override {}
};

TEST_F(Simulation, RefusesUnknownVariableKinds)
{
    std::string name = "odd";
    EXPECT_EQ(failureText([&] { simulation->addVariable(new OddVariable(name)); }),
              "Variable type 3 is not supported yet");
    // The test expects a count of one after the refusal.
    EXPECT_EQ(simulation->getNumVariables(), 1);
}

TEST_F(Simulation, StepsWalkThroughTheIntervals)
{
    // The first interval has three steps of 0.1 and the second has two of 0.5, ending at 1.3.
    simulation->addTimeInterval(TimeInterval(0, 0.3, 0.1, 1));
    simulation->addTimeInterval(TimeInterval(0.3, 1.3, 0.5, 1));
    FakeScheduler* scheduler = new FakeScheduler(simulation, tool->getChomboSpec());
    simulation->setScheduler(scheduler);
    struct {
        bool bSolve;
        int interval;
        double time;
    } steps[] = {{true, 0, 0.1}, {false, 0, 0.2}, {true, 1, 0.3}, {true, 1, 0.8}, {true, 1, 1.3}, {true, 1, 1.8}};
    EXPECT_EQ(simulation->getTime_sec(), 0);
    int iteration = 0;
    for (const auto& step : steps) {
        simulation->iterate(step.bSolve);
        iteration++;
        EXPECT_EQ(simulation->getIteration(), iteration);
        EXPECT_EQ(simulation->getCurrentIntervalIndex(), step.interval) << iteration;
        EXPECT_NEAR(simulation->getTime_sec(), step.time, 1e-12) << iteration;
    }
    // Five of the six steps solved.
    EXPECT_EQ(scheduler->iterateCalls, 5);
    EXPECT_EQ(simulation->getTimeStep(), 0.5);
}

TEST_F(Simulation, NoIntervalIsAClearFailure)
{
    EXPECT_EQ(failureText([&] { simulation->getTime_sec(); }), "SimulationExpression: no time interval is defined");
    EXPECT_EQ(failureText([&] { tool->start(false); }), "SimTool::start(), the input defines no time interval");
}

// The step counter is an int: an ending time far beyond the last interval is refused before the run starts.
TEST_F(Simulation, EndingTimeBeyondTheStepCounterIsRefused)
{
    // With dt 0.5, an ending time of 2e9 needs 4e9 steps, more than the largest int.
    simulation->addTimeInterval(TimeInterval(0, 1, 0.5, 1));
    for (double endTime : {1e300, 2e9}) {
        tool->setEndTime(endTime);
        std::ostringstream expected;
        expected << "SimTool::start(), the ending time " << endTime << " is not reached within 2147483647 steps";
        EXPECT_EQ(failureText([&] { tool->start(false); }), expected.str());
    }
    // The refusal comes before any step is taken.
    EXPECT_EQ(simulation->getIteration(), 0);
}

TEST_F(Simulation, RunControlSingletonAndNames)
{
    // A second create is refused while the instance exists.
    EXPECT_EQ(failureText([] { SimTool::create(); }), "SimTool (singleton) has been created");
    EXPECT_EQ(SimTool::getInstance(), tool);
    EXPECT_EQ(tool->getSolverName(), "CHOMBO_SEMIIMPLICIT_SOLVER");
    EXPECT_EQ(failureText([&] { tool->setSolver("CHOMBO_SEMIIMPLICIT_SOLVER"); }), "");
    EXPECT_EQ(failureText([&] { tool->setSolver("CHOMBO_EXPLICIT_SOLVER"); }),
              "SimTool::setSolver(), unknown solver : CHOMBO_EXPLICIT_SOLVER");
    EXPECT_TRUE(tool->isStoring());
    EXPECT_EQ(tool->getEndTime(), 0);

    struct {
        const char* path;
        const char* baseName;
        const char* baseDirectory;
    } table[] = {{"/data/run/SimID_7_0_", "SimID_7_0_", "/data/run/"},
                 {"SimID_7_0_", "SimID_7_0_", nullptr},
                 {"out/", "", "out/"}};
    for (const auto& row : table) {
        testing::internal::CaptureStdout();
        tool->setBaseFilename(row.path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Base Simulation Name is ") + row.baseName + "\n");
        EXPECT_STREQ(tool->getBasePath(), row.path);
        if (row.baseDirectory == nullptr) {
            EXPECT_EQ(tool->getBaseDirectory(), nullptr);
        } else {
            EXPECT_STREQ(tool->getBaseDirectory(), row.baseDirectory);
        }
    }
    EXPECT_EQ(failureText([&] { tool->setBaseFilename(""); }), "invalid base file name for data set");
    EXPECT_EQ(failureText([&] { tool->setBaseFilename(nullptr); }), "invalid base file name for data set");
    testing::internal::CaptureStdout();
    tool->lockForReadWrite();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Entry (SimTool::lockForReadWrite)\n");
}

TEST(RunControl, NoInstanceBeforeCreation)
{
    // Outside any fixture, neither singleton is expected to exist.
    EXPECT_EQ(SimTool::getInstance(), nullptr);
    EXPECT_EQ(SimulationMessaging::getInstVar(), nullptr);
}

class Messaging : public testing::Test {
protected:
    // TearDown deletes the instance this creates, so each test starts with a new one.
    void SetUp() override { SimulationMessaging::create(); }
    void TearDown() override { delete SimulationMessaging::getInstVar(); }
    /// What one event writes on standard output and standard error.
    std::pair<std::string, std::string> written(int kind, double progress, double time, const std::string& text)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        SimulationMessaging::getInstVar()->setWorkerEvent(new WorkerEvent(kind, progress, time, text));
        // Flushed so buffered text reaches the captured stream before capture ends.
        std::cout.flush();
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        return {out, err};
    }
};

TEST_F(Messaging, EventsAreWrittenByKind)
{
    struct {
        int kind;
        double progress;
        double time;
        std::string message;
        std::string out;
        std::string err;
    } table[] = {
        {EVENT_NOTICE, 0, 0, "preprocessing finished", "preprocessing finished\n", ""},
        {EVENT_NOTICE, 0, 0, "", "\n", ""},
        {EVENT_DATA, 0.3, 0.25, "", "[[[data:0.25]]]", ""},
        {EVENT_DATA, 0, 1, "", "[[[data:1]]]", ""},
        {EVENT_DATA, 0, 1.234567e-05, "", "[[[data:1.23457e-05]]]", ""},
        {EVENT_PROGRESS, 1.0 / 3.0, 0.1, "", "[[[progress:33.3333%]]]", ""},
        {EVENT_PROGRESS, 0.1, 0.1, "", "[[[progress:10%]]]", ""},
        {EVENT_PROGRESS, 0.005, 0.1, "", "[[[progress:0.5%]]]", ""},
        {EVENT_PROGRESS, 1, 2, "", "[[[progress:100%]]]", ""},
        {EVENT_FAILURE, 0, 0, "Exception : broken", "", "Exception : broken\n"},
        {EVENT_COMPLETED, 0.7, 3, "", "", "Simulation Complete in Main() ... \n"},
        {1004, 1, 1, "ignored", "", ""},
    };
    for (const auto& row : table) {
        auto [out, err] = written(row.kind, row.progress, row.time, row.message);
        EXPECT_EQ(out, row.out) << row.kind;
        EXPECT_EQ(err, row.err) << row.kind;
        EXPECT_EQ(SimulationMessaging::getInstVar()->getCurrentEvent()->kind, row.kind);
    }
}

TEST_F(Messaging, MarkersShareTheLineWithWhatFollows)
{
    testing::internal::CaptureStdout();
    // Data and progress markers end without a newline, so the notice text follows them on the same
    // line.
    SimulationMessaging::getInstVar()->setWorkerEvent(new WorkerEvent(EVENT_DATA, 0, 0.25));
    SimulationMessaging::getInstVar()->setWorkerEvent(new WorkerEvent(EVENT_PROGRESS, 0.5, 0.25));
    SimulationMessaging::getInstVar()->setWorkerEvent(new WorkerEvent(EVENT_NOTICE, 0, 0, "simulation [run] started"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[[[data:0.25]]][[[progress:50%]]]simulation [run] started\n");
    // A second create, then a null event, are expected to leave the last event current.
    SimulationMessaging::create();
    SimulationMessaging::getInstVar()->setWorkerEvent(nullptr);
    EXPECT_EQ(SimulationMessaging::getInstVar()->getCurrentEvent()->kind, EVENT_NOTICE);
}

} // namespace
