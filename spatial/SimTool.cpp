#include "SimTool.h"

#include "ChomboSpec.h"
#include "EbKitImpl.h"
#include "KorvelModel.h"
#include "SimulationExpression.h"

namespace {
const char* const CHOMBO_SEMIIMPLICIT_SOLVER = "CHOMBO_SEMIIMPLICIT_SOLVER";
} // namespace

SimTool* SimTool::instance = nullptr;

SimTool::SimTool()
{
    model = new KorvelModel(this);
    simulation = new SimulationExpression(this);
    solverName = CHOMBO_SEMIIMPLICIT_SOLVER;
    chomboSpec = new ChomboSpec();
}

SimTool::~SimTool()
{
    // The simulation refers to the model's structures and the settings, so it
    // goes first.
    delete simulation;
    delete model;
    delete chomboSpec;
    if (instance == this) {
        instance = nullptr;
    }
}

void SimTool::create()
{
    if (instance != nullptr) {
        throw "SimTool (singleton) has been created";
    }
    instance = new SimTool();
}

void SimTool::setBaseFilename(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        throw "invalid base file name for data set";
    }
    basePath = name;
    std::string::size_type slash = basePath.rfind('/');
    if (slash != std::string::npos) {
        baseName = basePath.substr(slash + 1);
        baseDirectory = basePath.substr(0, slash + 1);
        bHasBaseDirectory = true;
    } else {
        baseName = basePath;
        baseDirectory.clear();
        bHasBaseDirectory = false;
    }
    pout() << "Base Simulation Name is " << baseName << std::endl;
}

void SimTool::setSolver(const std::string& name)
{
    if (name != CHOMBO_SEMIIMPLICIT_SOLVER) {
        throw std::string("SimTool::setSolver(), unknown solver : ") + name;
    }
    solverName = name;
}

void SimTool::lockForReadWrite() { pout() << "Entry " << "(SimTool::lockForReadWrite)" << std::endl; }

void SimTool::start(bool)
{
    // The time loop, the outputs and the result files are not part of this
    // build yet; report that rather than run a simulation without them.
    throw "SimTool::start(), the time loop is not available in this build";
}
