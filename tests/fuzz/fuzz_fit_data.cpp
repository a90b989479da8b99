// The estimation kit's experiment data-file reader (CExperiment::read) on
// arbitrary bytes: the bytes are written to a file of the scratch folder and
// read as the bridge sets the experiment up (time course, header in row 1,
// every row), once with as many columns as the header line has cells and
// once with two (time and one dependent, the smallest problem). Then the
// estimation's set-up that follows, ending before the optimisation: the
// problem of the fixed small fixtures of tests/kits_fit/data (the two-rate
// model, k1 and k2 fitted, x and y its dependents) with these bytes as its
// data is set up and initialised, which reads the data again and maps its
// columns to the model. A refusal must come as read()'s error text or as the
// initialisation's error text; a thrown exception, a crash or a hang is a
// finding.
#include <algorithm>
#include <cstdint>
#include <string>

#include "CCopasiDataModel.h"
#include "CCopasiMessage.h"
#include "CCopasiRootContainer.h"
#include "CCopasiTask.h"
#include "CExperiment.h"
#include "CFitTask.h"
#include "COptProblem.h"
#include "CopasiOptDriver.h"
#include "FuzzSupport.h"
#include "OptXMLParser.h"

namespace {
/// Columns taken from the header line, at most this many.
constexpr unsigned MAX_COLUMNS = 64;

unsigned headerColumns(const uint8_t* data, size_t size)
{
    const uint8_t* end = std::find(data, data + size, '\n');
    const size_t tabs = static_cast<size_t>(std::count(data, end, '\t'));
    return static_cast<unsigned>(std::min<size_t>(tabs + 1, MAX_COLUMNS));
}

void readWithColumns(const std::string& path, unsigned columns)
{
    CExperiment experiment(nullptr, "Experiment");
    experiment.setFileName(path);
    experiment.setFirstRow(1);
    experiment.setLastRow(0xffffffffu);
    experiment.setHeaderRow(1);
    experiment.setExperimentType(CCopasiTask::timeCourse);
    experiment.setNumColumns(columns);
    std::string error;
    if (experiment.read(error)) {
        const std::vector<double>& times = experiment.getTimes();
        for (size_t row = 0; row < times.size(); ++row) {
            for (unsigned col = 1; col < columns; ++col) {
                volatile double value = experiment.getValue(row, col);
                (void)value;
            }
        }
    } else {
        korvelfuzz::expectText(error);
    }
}

/// The fixtures' problem with the data of path, set up and initialised.
void setUpWith(const std::string& path)
{
    OptInfo info;
    info.sbmlFile = KORVEL_FIT_FIXTURES "/modelA.xml";
    info.dataFile = path;
    info.methodName = "Levenberg - Marquardt";
    info.dependentVariables = {"x", "y"};
    for (const char* name : {"k1", "k2"}) {
        OptParameter parameter;
        parameter.name = name;
        parameter.init = 0.1;
        parameter.low = "0.001";
        parameter.high = "10";
        info.parameters.push_back(parameter);
    }
    const CopasiOptDriver::KitObjects kit;
    CFitTask* task = CopasiOptDriver::setUp(info);
    if (!task->initialize(CCopasiTask::NO_OUTPUT, (*CCopasiRootContainer::getDatamodelList())[0], nullptr)) {
        korvelfuzz::expectText(static_cast<COptProblem*>(task->getProblem())->getInitializeError());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = korvelfuzz::writeScratchFile("data.txt", data, size);
    const unsigned columns = headerColumns(data, size);
    readWithColumns(path, columns);
    if (columns != 2) {
        readWithColumns(path, 2);
    }
    // Only the initialisation's error text may tell of bad data: an
    // exception here is a finding.
    setUpWith(path);
    CCopasiMessage::clearDeque();
    korvelfuzz::removeScratchFile(path);
    return 0;
}
