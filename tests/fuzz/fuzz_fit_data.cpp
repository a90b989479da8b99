// The estimation kit's experiment data-file reader (CExperiment::read) on
// arbitrary bytes: the bytes are written to a file of the scratch folder and
// read as the bridge sets the experiment up (time course, header in row 1,
// every row), once with as many columns as the header line has cells and
// once with two (time and one dependent, the smallest problem). A refusal
// must come as read()'s error text; a thrown exception, a crash or a hang is
// a finding.
#include <algorithm>
#include <cstdint>
#include <string>

#include "CCopasiMessage.h"
#include "CCopasiTask.h"
#include "CExperiment.h"
#include "FuzzSupport.h"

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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = korvelfuzz::writeScratchFile("data.txt", data, size);
    const unsigned columns = headerColumns(data, size);
    readWithColumns(path, columns);
    if (columns != 2) {
        readWithColumns(path, 2);
    }
    CCopasiMessage::clearDeque();
    korvelfuzz::removeScratchFile(path);
    return 0;
}
