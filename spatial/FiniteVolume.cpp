// Process entry of the spatial solver programs: banner, usage, command line,
// the input reader and the run, and the single failure report with the exit
// status.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "EbKitImpl.h"
#include "ExpressionImpl.h"
#include "FVSolver.h"
#include "SimTool.h"
#include "SimulationMessaging.h"

#ifndef KORVEL_BUILD_ID
#define KORVEL_BUILD_ID "korvel (unversioned build)"
#endif

namespace {
bool bNormalReturn = false;
/// Size of the buffer that makes standard error fully buffered.
constexpr size_t STDERR_BUFFER_SIZE = 1024;
} // namespace

/// Standard error's buffer; a non-zero first byte means it has been written.
char stdErrBuffer[STDERR_BUFFER_SIZE];

/// Prints the usage text on the output stream.
void printUsage()
{
    pout() << "To run a simulation:" << std::endl;
    pout() << "\tArguments: " << " fvInputFile" << std::endl;
    pout() << "To generate korvel output (serial) from chombo output (parallel):" << std::endl;
    pout() << "\tArguments: -ccd fvInputFile" << std::endl;
}

namespace {
/// Whether the text holds a line that is neither blank nor a '#' line; the
/// stream is put back at its start.
bool holdsKeywordLine(std::istream& input)
{
    bool bFound = false;
    std::string line;
    while (!bFound && std::getline(input, line)) {
        std::istringstream words(line);
        std::string keyword;
        bFound = (words >> keyword) && keyword[0] != '#';
    }
    input.clear();
    input.seekg(0);
    return bFound;
}
} // namespace

/// Reports the message as a failure when code is non-zero, then deletes the
/// messaging and run-control singletons.
void korvelExit(int code, const std::string& message)
{
    SimulationMessaging* messaging = SimulationMessaging::getInstVar();
    if (code != 0) {
        if (messaging != nullptr) {
            messaging->setWorkerEvent(new WorkerEvent(EVENT_FAILURE, 0, 0, message));
        } else {
            std::cerr << message << std::endl;
        }
    }
    delete SimulationMessaging::getInstVar();
    delete SimTool::getInstance();
}

/// Exit hook for an exit that did not come through main.
void onExit()
{
    if (!bNormalReturn && stdErrBuffer[0] != 0) {
        korvelExit(1, "");
    }
}

int main(int argc, char* argv[])
{
#if CH_SPACEDIM == 3
    const char* const dimensionText = "3D version ";
#else
    const char* const dimensionText = "2D version ";
#endif
    pout() << "Chombo solver " << "(Serial)" << dimensionText << KORVEL_BUILD_ID << std::endl;
    printUsage();
    pout() << "********** CH_TIMER is " << (std::getenv("CH_TIMER") != nullptr ? "on" : "off") << " **********"
           << std::endl;

    int returnCode = 0;
    std::string errorMessage = "Exception : ";
    std::ifstream inputStream;
    try {
        if (argc < 2) {
            throw "Missing arguments";
        }
        bool bConvert = false;
        std::string inputPath;
        bool bHasInputPath = false;
        for (int i = 1; i < argc; i++) {
            std::string argument = argv[i];
            if (argument == "-ccd") {
                bConvert = true;
            } else if (!argument.empty() && argument[0] == '-') {
                throw std::string("Wrong argument : ") + argument + "\n";
            } else {
                inputPath = argument;
                bHasInputPath = true;
            }
        }
        if (!bHasInputPath) {
            throw "Missing arguments";
        }

        std::atexit(onExit);
        stdErrBuffer[0] = '\0';
        std::setvbuf(stderr, stdErrBuffer, _IOFBF, STDERR_BUFFER_SIZE);

        if (inputPath.size() >= 2 && inputPath.front() == '"' && inputPath.back() == '"') {
            inputPath = inputPath.substr(1, inputPath.size() - 2);
        }
        inputStream.open(inputPath.c_str());
        if (!inputStream.is_open()) {
            throw std::string("Solver input file fvinput doesn't exist: ") + inputPath + "\n";
        }
        // A directory or a device opens as well but holds no input text.
        struct stat status;
        if (stat(inputPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            throw std::string("Solver input file fvinput is not a regular file: ") + inputPath + "\n";
        }
        if (!holdsKeywordLine(inputStream)) {
            throw std::string("Solver input file fvinput is empty: ") + inputPath + "\n";
        }
        FVSolver solver(inputStream, -1);
        inputStream.close();

        pout() << "start solve" << std::endl;
        solver.solve(bConvert);
        pout() << "end solve" << std::endl;
        returnCode = 0;
    } catch (const char* text) {
        errorMessage += text;
        returnCode = 1;
    } catch (const std::string& text) {
        errorMessage += text;
        returnCode = 1;
    } catch (Korvel::Exception& e) {
        errorMessage += e.getMessage();
        returnCode = 1;
    } catch (...) {
        errorMessage += "unknown error";
        returnCode = 1;
    }
    if (inputStream.is_open()) {
        inputStream.close();
    }
    korvelExit(returnCode, errorMessage);
    bNormalReturn = true;
    return returnCode;
}
