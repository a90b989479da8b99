// The estimation kit's SBML import (SbmlImporter) on arbitrary bytes: the
// bytes are written to a file of the scratch folder and imported into a
// model, which compiles it for simulation, as the bridge does. A model that
// imports then goes through the estimation's set-up that follows, ending
// before the optimisation: its first global quantities become the fitted
// parameters and the dependents of a problem derived from the fixed small
// data fixture of tests/kits_fit/data (columns t, x, y), and the task is
// initialised (method settings, columns mapped, fit items checked, the
// simulator made); nothing is simulated. A refusal must be a
// CCopasiException or std::runtime_error with a text, or an initialisation
// error with a text; anything else is a finding.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "CCopasiDataModel.h"
#include "CCopasiMessage.h"
#include "CCopasiRootContainer.h"
#include "CFitTask.h"
#include "CModel.h"
#include "COptProblem.h"
#include "CopasiOptDriver.h"
#include "FuzzSupport.h"
#include "OptXMLParser.h"
#include "SbmlImporter.h"

namespace {
/// The problem of the imported model: its first two global quantities are
/// fitted (start 0.1 in [0.001, 10]) and mapped to the data's columns x and y.
OptInfo problemOf(const std::string& path, const CModel& model)
{
    OptInfo info;
    info.sbmlFile = path;
    info.dataFile = KORVEL_FIT_FIXTURES "/modelA.txt";
    info.methodName = "Levenberg - Marquardt";
    const CCopasiVectorN<CModelValue>& values = model.getModelValues();
    for (size_t i = 0; i < values.size() && i < 2; ++i) {
        OptParameter parameter;
        parameter.name = values[i]->getObjectName();
        parameter.init = 0.1;
        parameter.low = "0.001";
        parameter.high = "10";
        info.parameters.push_back(parameter);
        info.dependentVariables.push_back(parameter.name);
    }
    return info;
}

void setUp(const OptInfo& info)
{
    const CopasiOptDriver::KitObjects kit;
    CFitTask* task = CopasiOptDriver::setUp(info);
    if (!task->initialize(CCopasiTask::NO_OUTPUT, (*CCopasiRootContainer::getDatamodelList())[0], nullptr)) {
        korvelfuzz::expectText(static_cast<COptProblem*>(task->getProblem())->getInitializeError());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = korvelfuzz::writeScratchFile("model.xml", data, size);
    try {
        OptInfo info;
        {
            CModel model("Model", nullptr);
            SbmlImporter::importFile(path, model);
            info = problemOf(path, model);
        }
        setUp(info);
    } catch (const CCopasiException& e) {
        korvelfuzz::expectText(e.getMessage().getText());
    } catch (const std::runtime_error& e) {
        korvelfuzz::expectText(e.what());
    }
    CCopasiMessage::clearDeque();
    korvelfuzz::removeScratchFile(path);
    return 0;
}
