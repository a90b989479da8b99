// The estimation kit's SBML import (SbmlImporter) on arbitrary bytes: the
// bytes are written to a file of the scratch folder and imported into a
// model, which compiles it for simulation, as the bridge does; nothing is
// simulated. A refusal must be a CCopasiException with a text; anything else
// is a finding.
#include <cstdint>
#include <string>

#include "CCopasiMessage.h"
#include "CModel.h"
#include "FuzzSupport.h"
#include "SbmlImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = korvelfuzz::writeScratchFile("model.xml", data, size);
    try {
        CModel model("Model", nullptr);
        SbmlImporter::importFile(path, model);
    } catch (const CCopasiException& e) {
        korvelfuzz::expectText(e.getMessage().getText());
    }
    CCopasiMessage::clearDeque();
    korvelfuzz::removeScratchFile(path);
    return 0;
}
