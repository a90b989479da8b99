#pragma once

#include <string>

class ChomboSpec;
class KorvelModel;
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
    /// Runs the simulation.
    void start(bool convert);

    static const int rootRank = 0;

private:
    SimTool();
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
    int rank = rootRank;
    int numProcesses = 1;
};
