#pragma once

#include <string>

class ChomboSpec;
class KorvelModel;
class PostProcessingHdf5Writer;
class SimulationExpression;

/// The spatial solver's run control: a process-wide singleton that holds the
/// model, the simulation and the settings (all owned), the base names, the
/// ending time and the storing switch.
class SimTool {
public:
    ~SimTool();
    SimTool(const SimTool&) = delete;
    SimTool& operator=(const SimTool&) = delete;

    /// Creates the singleton; a second creation fails.
    static void create();
    /// The singleton, or none before create and after its deletion.
    static SimTool* getInstance() { return instance; }

    /// Sets the base path, base name and base directory.
    void setBaseFilename(const char* name);
    /// Accepts only "CHOMBO_SEMIIMPLICIT_SOLVER".
    void setSolver(const std::string& name);
    void setEndTime(double t) { endTime = t; }
    void setStoring(bool b) { bStoring = b; }
    void setPrimaryDataDirectory(const std::string& dir) { primaryDataDirectory = dir; }

    KorvelModel* getModel() { return model; }
    SimulationExpression* getSimulation() { return simulation; }
    ChomboSpec* getChomboSpec() { return chomboSpec; }
    const char* getBasePath() const { return basePath.empty() ? nullptr : basePath.c_str(); }
    const char* getBaseName() const { return baseName.empty() ? nullptr : baseName.c_str(); }
    const char* getBaseDirectory() const { return bHasBaseDirectory ? baseDirectory.c_str() : nullptr; }
    const std::string& getPrimaryDataDirectory() const { return primaryDataDirectory; }
    const std::string& getSolverName() const { return solverName; }
    double getEndTime() const { return endTime; }
    bool isStoring() const { return bStoring; }

    /// Traces the call; the single process needs no lock file.
    void lockForReadWrite();
    /**
     * Runs the simulation: initial values, removal of an earlier run's
     * output, the mesh file and the first output, the time loop with its
     * outputs and progress markers, and the completion report. With convert
     * the outputs are rebuilt from saved kit files and nothing is solved.
     */
    void start(bool convert);
    /// Removes the mesh file (unless convert), archives 00 to 09, the log and the post-processing file.
    void cleanupLastRun(bool convert);
    /**
     * One output: the result file through the scheduler, its archiving and log
     * line, the post-processing file and the data marker. A failure to open
     * the log or to archive the file is thrown after the post-processing
     * file has been extended; the result file then stays in the working directory.
     */
    void writeData(double progress, double time, int iteration, bool convert);

    int getOutputCount() const { return outputCount; }
    int getArchiveIndex() const { return archiveIndex; }
    PostProcessingHdf5Writer* getPostProcessingWriter() { return postProcessingWriter; }

    /// An archive larger than this many bytes is followed by a new one.
    static constexpr long long ARCHIVE_SIZE_LIMIT = 1000000000LL;
    /// Seconds to wait before the second attempt to open the log or to archive.
    static constexpr unsigned RETRY_WAIT_SECONDS = 5;
    /// Test seams: a lower archive size limit and a shorter retry wait (negative / default restore them).
    static void setArchiveSizeLimitForTesting(long long limit);
    static void setRetryWaitForTesting(unsigned seconds);

    static const int rootRank = 0;

private:
    SimTool();
    /// Refuses an ending time that is not finite or that the time loop would not reach within INT_MAX steps.
    void checkStepCount();
    static SimTool* instance;

    KorvelModel* model;
    SimulationExpression* simulation;
    ChomboSpec* chomboSpec;
    double endTime = 0;
    double startTime = 0;
    bool bStoring = true;
    std::string basePath;
    int outputCount = 0;
    std::string baseName;
    std::string primaryDataDirectory;
    std::string baseDirectory;
    bool bHasBaseDirectory = false;
    int archiveIndex = 0;
    std::string solverName;
    [[maybe_unused]] int rank = rootRank;
    [[maybe_unused]] int numProcesses = 1;
    PostProcessingHdf5Writer* postProcessingWriter = nullptr; ///< owned

    static long long archiveSizeLimit;
    static unsigned retryWaitSeconds;
};
