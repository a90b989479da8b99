/*
 * Drives one spatial run. start checks the time intervals and the ending time, adjusts the
 * settings for a conversion, creates the post-processing writer, initialises the simulation and
 * removes an earlier run's files. It then writes the mesh files and the first output before
 * stepping the time loop. Each output goes through writeData, which has the scheduler write a
 * numbered result file, zips it into the current archive, logs it, extends the post-processing
 * file and reports a data event. outputCount and archiveIndex name those files across calls, and
 * cleanupLastRun resets both.
 */
#include "SimTool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "ChomboScheduler.h"
#include "ChomboSpec.h"
#include "EbKitImpl.h"
#include "KorvelModel.h"
#include "PostProcessingHdf5Writer.h"
#include "SimulationExpression.h"
#include "SimulationMessaging.h"
#include "zip32.h"

namespace {
const char* const CHOMBO_SEMIIMPLICIT_SOLVER = "CHOMBO_SEMIIMPLICIT_SOLVER";
} // namespace

SimTool* SimTool::instance = nullptr;
long long SimTool::archiveSizeLimit = SimTool::ARCHIVE_SIZE_LIMIT;
unsigned SimTool::retryWaitSeconds = SimTool::RETRY_WAIT_SECONDS;

namespace {
/// Progress must grow by this fraction between two progress markers.
constexpr double PROGRESS_STEP = 0.01;
/// Archives with indices below this are removed at the start of a run.
constexpr int ARCHIVES_REMOVED = 10;

/// Text of the failure of an output, thrown as a character string.
std::string outputFailure;

/// The number with at least the given count of digits, zero-padded ("%.4d").
std::string padded(int number, int digits)
{
    // Precision on %d sets the minimum digit count: padded(7, 4) is "0007", and padded(12, 2) is
    // "12".
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.*d", digits, number);
    return buffer;
}

void sendEvent(WorkerEvent* event) { SimulationMessaging::getInstVar()->setWorkerEvent(event); }
} // namespace

void SimTool::setArchiveSizeLimitForTesting(long long limit)
{
    archiveSizeLimit = limit >= 0 ? limit : ARCHIVE_SIZE_LIMIT;
}

void SimTool::setRetryWaitForTesting(unsigned seconds) { retryWaitSeconds = seconds; }

SimTool::SimTool()
{
    model = new KorvelModel(this);
    simulation = new SimulationExpression(this);
    solverName = CHOMBO_SEMIIMPLICIT_SOLVER;
    chomboSpec = new ChomboSpec();
}

SimTool::~SimTool()
{
    delete postProcessingWriter;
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
    // Only one SimTool may exist: the constructor is private, so create is the only way to make
    // one, and the destructor clears instance so that create can run again.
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
    // The name is split at the last slash: "/a/b/run" gives baseName "run" and baseDirectory
    // "/a/b/", while "run" alone has no base directory.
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

void SimTool::cleanupLastRun(bool convert)
{
    pout() << "Entry " << "(cleanupLastRun)" << ", removing log and zip files" << std::endl;
    startTime = 0;
    outputCount = 0;
    archiveIndex = 0;
    if (!convert) {
        std::remove((basePath + ".mesh.hdf5").c_str());
    }
    // Only archives 00 to 09 are removed, named exactly as writeData names them.
    for (int i = 0; i < ARCHIVES_REMOVED; i++) {
        std::remove((basePath + padded(i, 2) + ".hdf5.zip").c_str());
    }
    std::remove((basePath + ".log").c_str());
    std::remove((basePath + ".hdf5").c_str());
    pout() << "Exit " << "(cleanupLastRun)" << std::endl;
}

void SimTool::writeData(double progress, double time, int iteration, bool convert)
{
    pout() << "Entry " << "(SimTool::writeData)" << std::endl;
    lockForReadWrite();
    // The result file is named from baseName without the directory, so the fourth output is
    // "run0003.sim.hdf5". The archive and the log use the full base path.
    std::string simFileName = baseName + padded(outputCount, 4) + ".sim.hdf5";
    simulation->getScheduler()->writeData(&simFileName[0], convert);

    bool bFailed = false;
    if (chomboSpec->isSaveKorvelOutput()) {
        std::string logPath = basePath + ".log";
        pout() << "Entry " << "(openFileWithRetry)" << std::endl;
        FILE* log = std::fopen(logPath.c_str(), "a");
        if (log == nullptr) {
            pout() << "SimTool, error opening log file <" << logPath << ">, trying again" << std::endl;
            sleep(retryWaitSeconds);
            log = std::fopen(logPath.c_str(), "a");
        }
        pout() << "Exit " << "(openFileWithRetry)" << std::endl;
        if (log == nullptr) {
            bFailed = true;
            outputFailure = "(SimTool::writeData) - error opening log file <" + logPath + ">";
        } else {
            std::string archiveName = basePath + padded(archiveIndex, 2) + ".hdf5.zip";
            pout() << "Entry " << "(zipUnzipWithRetry)" << std::endl;
            bool bArchived = false;
            // There are at most two attempts. A nonzero return code ends the loop at once with no
            // retry, while an exception on the first attempt waits retryWaitSeconds and tries
            // again.
            for (int attempt = 0; attempt < 2 && !bArchived; attempt++) {
                bool bThrown = false;
                try {
                    int code = zip32(1, archiveName.c_str(), simFileName.c_str());
                    if (code == 0) {
                        bArchived = true;
                    } else {
                        outputFailure = "Writing zip file <" + archiveName + "> failed, return code is " + std::to_string(code);
                        break;
                    }
                } catch (const char* text) {
                    bThrown = true;
                    outputFailure = text != nullptr ? text : "";
                } catch (...) {
                    bThrown = true;
                    outputFailure = "(zipUnzipWithRetry), adding .sim to .zip failed.";
                }
                if (bThrown && attempt == 0) {
                    sleep(retryWaitSeconds);
                    pout() << "(zipUnzipWithRetry)" << ", adding .sim to .zip failed, trying again" << std::endl;
                }
            }
            pout() << "Exit " << "(zipUnzipWithRetry)" << std::endl;
            if (bArchived) {
                // Once archived, the result file is removed and the log gets one line: the
                // iteration in four columns, the result file name, the archive file name, and the
                // time to 15 significant digits.
                std::remove(simFileName.c_str());
                std::string archiveFileName = baseName + padded(archiveIndex, 2) + ".hdf5.zip";
                std::fprintf(log, "%4d %s %s %.15lg\n", iteration, simFileName.c_str(), archiveFileName.c_str(), time);
                struct stat info;
                bool bSized = stat(archiveName.c_str(), &info) == 0 || stat(archiveName.c_str(), &info) == 0;
                // Once an archive has grown past the limit, later outputs go to the next numbered
                // archive, for example from run00 to run01; the output just written stays in the
                // older one.
                if (bSized && static_cast<long long>(info.st_size) > archiveSizeLimit) {
                    archiveIndex++;
                }
            } else {
                bFailed = true;
            }
            std::fclose(log);
        }
    }
    // The post-processing output is written before any failure is thrown, so it gets one time per
    // attempted output.
    if (postProcessingWriter != nullptr) {
        postProcessingWriter->writeOutput();
    }
    if (bFailed) {
        // After a throw, no data event is sent and outputCount does not advance, so the next
        // output reuses the same number.
        throw outputFailure.c_str();
    }
    sendEvent(new WorkerEvent(EVENT_DATA, progress, time));
    outputCount++;
    pout() << "Exit " << "(SimTool::writeData)" << std::endl;
}

void SimTool::checkStepCount()
{
    // Every interval's steps, then those the last interval goes on with up to
    // an ending time beyond its end: at most one more than the run takes.
    double steps = 0;
    for (int i = 0; i < simulation->getNumTimeIntervals(); i++) {
        steps += simulation->getTimeInterval(i).numSteps;
    }
    const TimeInterval& last = simulation->getTimeInterval(simulation->getNumTimeIntervals() - 1);
    // For example, a last interval ending at 10 with dt 0.5 and an endTime of 12 adds floor(4) + 1
    // = 5 steps.
    if (endTime > last.end) {
        steps += std::floor((endTime - last.end) / last.dt) + 1;
    }
    // An infinite endTime fails the isfinite test, and the negated comparison also refuses a step
    // count that is NaN.
    if (!std::isfinite(endTime) || !(steps <= INT_MAX)) {
        std::ostringstream text;
        text << "SimTool::start(), the ending time " << endTime << " is not reached within " << INT_MAX
             << " steps";
        throw text.str();
    }
}

void SimTool::start(bool convert)
{
    // Refused before anything is written or removed.
    if (simulation->getNumTimeIntervals() == 0) {
        throw "SimTool::start(), the input defines no time interval";
    }
    // checkStepCount reads the last interval, so it must come after the check for no intervals.
    checkStepCount();
    if (convert) {
        // A conversion saves Korvel output only.
        chomboSpec->setSaveChomboOutput(false);
        chomboSpec->setSaveKorvelOutput(true);
    }
    // The writer is made once, before initialisation and cleanup. cleanupLastRun removes basePath
    // + ".hdf5", which is the file this writer creates at its first output.
    if (simulation->getPostProcessingBlock() != nullptr && postProcessingWriter == nullptr) {
        postProcessingWriter = new PostProcessingHdf5Writer(basePath + ".hdf5", simulation->getPostProcessingBlock());
    }
    simulation->initSimulation();
    cleanupLastRun(convert);
    if (bStoring && basePath.empty()) {
        throw "Invalid base file name for dataset";
    }
    sendEvent(new WorkerEvent(EVENT_NOTICE, 0, 0, "simulation [" + baseName + "] started"));
    // The membrane files are written only when solving; a conversion also keeps the mesh file,
    // which cleanupLastRun left in place.
    if (bStoring) {
        if (!convert) {
            simulation->getScheduler()->writeMembraneFiles();
        }
        writeData(0, 0, 0, convert);
    } else {
        sendEvent(new WorkerEvent(EVENT_DATA, 0, 0));
    }

    double lastProgress = 0;
    double progress = 0;
    // nextStepEndsBy is asked before each step, so the loop stops after the last step that does
    // not pass endTime.
    while (simulation->nextStepEndsBy(endTime)) {
        simulation->iterate(!convert);
        TimeInterval& interval = simulation->getCurrentTimeInterval();
        double t = simulation->getTime_sec();
        // The step after which the loop ends writes the final output, by the same test that ends the loop.
        bool bOutput = (interval.keepEvery > 0 && interval.stepsDone % interval.keepEvery == 0) ||
                       !simulation->nextStepEndsBy(endTime);
        if (bOutput && bStoring) {
            writeData(progress, t, simulation->getIteration(), convert);
        }
        // Progress is measured from startTime, which cleanupLastRun sets to 0. With an endTime of
        // 10, a marker is sent each time t has moved at least 0.1 past the last marker.
        progress = (t - startTime) / (endTime - startTime);
        if (progress - lastProgress >= PROGRESS_STEP) {
            sendEvent(new WorkerEvent(EVENT_PROGRESS, progress, t));
            lastProgress = progress;
        }
    }
    double t = simulation->getTime_sec();
    // Completion reports progress 1 first, then the completed event with the last computed
    // progress.
    sendEvent(new WorkerEvent(EVENT_PROGRESS, 1, t));
    sendEvent(new WorkerEvent(EVENT_COMPLETED, progress, t));
}
