// The optProblemDescription reader of libodeopt (OptXmlReader2) on arbitrary
// text: the document is parsed into a problem and the problem is released,
// as the estimation does before it optimises; no optimisation is run. Every
// document must read or be refused with a text (an expression exception, a
// character string or a standard string); anything else is a finding.
#include <cstdint>
#include <string>

#include "Exception.h"
#include "FuzzSupport.h"
#include "OptProblemDescription.h"
#include "OptXmlReader2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = korvelfuzz::inputText(data, size);
    try {
        OptProblemDescription* problem = OptXmlReader2::parseOptProblemDescription(text.c_str());
        deleteOptProblemDescription(problem);
    } catch (Korvel::Exception& e) {
        korvelfuzz::expectText(e.getMessage());
    } catch (const char* message) {
        korvelfuzz::expectText(message != nullptr ? message : "");
    } catch (const std::string& message) {
        korvelfuzz::expectText(message);
    }
    return 0;
}
