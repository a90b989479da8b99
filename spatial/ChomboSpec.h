#pragma once

#include <vector>

class ChomboGeometry;
class ChomboRefinementRoi;

/// The run's mesh, solver and output settings; owns the geometry and the
/// refinement regions.
class ChomboSpec {
public:
    ChomboSpec();
    virtual ~ChomboSpec();
    ChomboSpec(const ChomboSpec&) = delete;
    ChomboSpec& operator=(const ChomboSpec&) = delete;

    /// Prints the settings on the output stream.
    void printSummary();

    ChomboGeometry* getChomboGeometry() { return domainGeometry; }
    int getNumLevels() const { return numLevels; }
    const int* getRefRatios() const { return refRatios; }
    double getRelativeTolerance() const { return relTol; }
    int getMaxBoxSize() const { return maxBoxSize; }
    double getFillRatio() const { return fillRatio; }
    int getViewLevel() const { return viewLevel; }
    std::vector<ChomboRefinementRoi*>& getMembraneRefinementRois() { return membraneRegions; }
    std::vector<ChomboRefinementRoi*>& getVolumeRefinementRois() { return volumeRegions; }
    bool isSaveKorvelOutput() const { return bSaveKorvelOutput; }
    bool isSaveChomboOutput() const { return bSaveChomboOutput; }
    bool isActivateFeatureUnderDevelopment() const { return bActivateFeatureUnderDevelopment; }
    double getSmallVolfracThreshold() const { return smallVolfracThreshold; }

    /// The run control may override the two output switches (convert mode).
    void setSaveKorvelOutput(bool b) { bSaveKorvelOutput = b; }
    void setSaveChomboOutput(bool b) { bSaveChomboOutput = b; }

private:
    friend class FVSolver; // the settings block reader fills the fields

    ChomboGeometry* domainGeometry;
    int numLevels = 1;
    int* refRatios;
    double relTol = 1e-9;
    int maxBoxSize = 32;
    double fillRatio = 0.9;
    int viewLevel = 0;
    std::vector<ChomboRefinementRoi*> membraneRegions;
    std::vector<ChomboRefinementRoi*> volumeRegions;
    bool bSaveKorvelOutput = true;
    bool bSaveChomboOutput = false;
    bool bActivateFeatureUnderDevelopment = false;
    double smallVolfracThreshold = 0;
};
