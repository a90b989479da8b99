// The OdeSolverInput reader on arbitrary text: the text is read by both
// drivers, CVODE's and IDA's, as libodeopt does before a solve; no solve is
// run. Every text must read or be refused with a text (an expression
// exception, a character string or a standard string); anything else is a
// finding.
#include <cstdint>
#include <sstream>
#include <string>

#include "Exception.h"
#include "FuzzSupport.h"
#include "KorvelCVodeSolver.h"
#include "KorvelIDASolver.h"

namespace {
template <class Driver>
void readWith(const std::string& text)
{
    try {
        Driver driver;
        std::istringstream in(text);
        driver.readInput(in);
    } catch (Korvel::Exception& e) {
        korvelfuzz::expectText(e.getMessage());
    } catch (const char* text) {
        korvelfuzz::expectText(text != nullptr ? text : "");
    } catch (const std::string& text) {
        korvelfuzz::expectText(text);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = korvelfuzz::inputText(data, size);
    readWith<KorvelCVodeSolver>(text);
    readWith<KorvelIDASolver>(text);
    return 0;
}
