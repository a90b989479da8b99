// The estimation kit's problem document reader of libcopasiopt (OptXMLParser)
// on arbitrary text, as the bridge parses it before anything else; the files
// it names are not opened. Every document must read or be refused with a
// std::runtime_error (or one of the kit's exceptions) that has a text;
// anything else is a finding.
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CCopasiMessage.h"
#include "FuzzSupport.h"
#include "OptXMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(korvelfuzz::inputText(data, size));
    try {
        OptXMLParser parser;
        parser.parse(in);
    } catch (const std::runtime_error& e) {
        korvelfuzz::expectText(e.what());
    } catch (const CCopasiException& e) {
        korvelfuzz::expectText(e.getMessage().getText());
    }
    CCopasiMessage::clearDeque();
    return 0;
}
