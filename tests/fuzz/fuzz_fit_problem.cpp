// The estimation kit's problem document reader of libcopasiopt (OptXMLParser)
// on arbitrary text, as the bridge parses it before anything else, and then
// the estimation's set-up that follows, ending before the optimisation: the
// model imported, the method chosen and given its settings, the experiment's
// columns mapped to the model and the fit items checked (the task's
// initialisation). The files the document names are replaced by the fixed
// small fixtures of tests/kits_fit/data (a two-rate model and its data), so
// that the document's names, bounds, settings and rows reach the kit. Every
// document must read and set up, or be refused with a std::runtime_error (or
// one of the kit's exceptions) or an initialisation error that has a text;
// anything else is a finding.
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CCopasiDataModel.h"
#include "CCopasiMessage.h"
#include "CCopasiRootContainer.h"
#include "CFitTask.h"
#include "COptProblem.h"
#include "CopasiOptDriver.h"
#include "FuzzSupport.h"
#include "OptXMLParser.h"

namespace {
/// The estimation's set-up of a read document, up to the optimisation.
void setUp(OptInfo info)
{
    info.sbmlFile = KORVEL_FIT_FIXTURES "/modelA.xml";
    info.dataFile = KORVEL_FIT_FIXTURES "/modelA.txt";
    const CopasiOptDriver::KitObjects kit;
    CFitTask* task = CopasiOptDriver::setUp(info);
    if (!task->initialize(CCopasiTask::NO_OUTPUT, (*CCopasiRootContainer::getDatamodelList())[0], nullptr)) {
        korvelfuzz::expectText(static_cast<COptProblem*>(task->getProblem())->getInitializeError());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(korvelfuzz::inputText(data, size));
    try {
        OptXMLParser parser;
        parser.parse(in);
        setUp(parser.getOptInfo());
    } catch (const std::runtime_error& e) {
        korvelfuzz::expectText(e.what());
    } catch (const CCopasiException& e) {
        korvelfuzz::expectText(e.getMessage().getText());
    }
    CCopasiMessage::clearDeque();
    return 0;
}
