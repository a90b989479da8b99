#pragma once

#include <map>
#include <vector>

#include <hdf5.h>

#include "EbKitImpl.h"
#include "VarContext.h"

class ChomboGeometry;
class ChomboSpec;
class Feature;
class SimulationExpression;
struct MembraneElementMetrics;
#if CH_SPACEDIM == 3
struct Triangle;
struct SliceView;
#else
struct Segment;
#endif
class Variable;

/// One connected volume of one phase of the mesh.
struct ConnectedComponent {
    ConnectedComponent(int phase, int volumeIndexInPhase, const RefCountedPtr<EBIndexSpace>& volume)
        : phase(phase), volumeIndexInPhase(volumeIndexInPhase), volume(volume)
    {
    }
    int phase;                ///< 0 or 1
    int volumeIndexInPhase;   ///< the volume's number within its phase
    Feature* feature = nullptr; ///< not owned; set by the feature search
    RefCountedPtr<EBIndexSpace> volume; ///< the index space of this component
    /// The volumes of the other phase sharing membrane elements with this one (not owned).
    std::vector<ConnectedComponent*> adjacentVolumes;
};

/// Per level, the data of every box of the level.
template <class T>
using PerLevel = std::vector<T>;
/// Indexed [phase][volume][level].
template <class T>
using PerVolumeLevel = std::vector<std::vector<std::vector<T>>>;

/**
 * The refined mesh with its phases, volumes and membrane elements, and the
 * time stepping of its subclass. The simulation owns its scheduler and
 * deletes it through this type.
 *
 * Levels run from 0 (coarsest) to numLevels - 1; phase 0 is the union of the
 * phase-0 subdomains, phase 1 its complement; a volume is one connected
 * component of a phase. Everything per volume is indexed [phase][volume][level].
 */
class ChomboScheduler {
public:
    ChomboScheduler(SimulationExpression* simulation, ChomboSpec* settings);
    virtual ~ChomboScheduler();
    ChomboScheduler(const ChomboScheduler&) = delete;
    ChomboScheduler& operator=(const ChomboScheduler&) = delete;

    /// Sets the initial values and prepares the time stepping.
    virtual void initValues() = 0;
    /// Advances the solution by one time step.
    virtual void iterate() = 0;

    /**
     * The grid set-up: dimension check, domains and cell sizes of every
     * level, phases and volumes, the box and embedded-boundary layouts, tiny
     * cut cells, the feature of every volume, membrane elements and their
     * maps, structure sizes, and the printed summaries.
     */
    void initializeGrids();
    /// The box layouts of every level and the embedded-boundary layouts of every volume.
    void generateMesh();
    /// The two phases and their connected volumes.
    void generatePhasesAndVolumes();
    /// Tags the cells that the refinement regions ask to refine (tags[l]: cells of level l); whether any was tagged.
    bool tagROIs(std::vector<IntVectSet>& tags);
    /// Lists the uncovered cut cells whose volume fraction lies below the small-volume threshold.
    void generateTinyVolumeNeighbors();
    /// Finds the feature of every volume.
    void computeFeatures();
    /// Pairs the cut cells of the two phases and numbers the membrane elements.
    void generateMembraneIndexData();
    /// Per level, the map from a cell's volume index to its membrane element.
    void generateVolumeMembraneIndexMap();
    /// Adds every volume's size to its feature and every membrane element's area to its membrane.
    void computeStructureSizes();

    /// Whether the next finer level covers the cell of the level.
    bool isInNextFinerLevel(int level, const IntVect& cell) const;
    /// The cell's linear index in a level-wide array of numCells cells, x fastest.
    int getVolumeIndex(const IntVect& numCells, const IntVect& cell) const;
    /// The linear index of component comp of a cell (offsets from the box's low corner) in a box of size cells.
    int getChomboBoxLocalIndex(const IntVect& size, int comp, const IntVect& cell) const;
#if CH_SPACEDIM == 3
    int getChomboBoxLocalIndex(const IntVect& size, int comp, int i, int j, int k) const;
#else
    int getChomboBoxLocalIndex(const IntVect& size, int comp, int i, int j) const;
#endif
    /// The level whose domain is the given one, -1 for none.
    int findLevel(const ProblemDomain& domain) const;
    /// The constant of the slot in the variable's context (the feature is not used).
    double getExpressionConstantValue(Variable* var, ExpressionIndex slot, Feature* feature);

    /// Cells per direction of every level, filled by the grid set-up.
    const std::vector<IntVect>& getVectNxes() const { return vectNxes; }
    /// Number of membrane elements, final after the grid set-up.
    int getNumMembranePoints() const { return numMembranePoints; }
    int getNumLevels() const { return numLevels; }
    const std::vector<ProblemDomain>& getVectDomains() const { return vectDomains; }
    const std::vector<RealVect>& getVectDxes() const { return vectDxes; }
    const std::vector<DisjointBoxLayout>& getVectGrids() const { return vectGrids; }
    const PerVolumeLevel<EBISLayout>& getVectEbisl() const { return vectEbisl; }
    /// The volumes of a phase.
    const std::vector<ConnectedComponent*>& getConnectedComponents(int phase) const
    {
        return vectConnectedComponents[phase];
    }
    int getNumConnectedComponents() const { return numConnectedComponents; }
    const PerVolumeLevel<RefCountedPtr<LevelData<BaseIVFAB<int>>>>& getIrregularPointMembraneIDs() const
    {
        return irregularPointMembraneIDs;
    }
    const PerVolumeLevel<RefCountedPtr<LevelData<BaseIVFAB<int>>>>& getIrregularPointMembraneIndex() const
    {
        return irregularPointMembraneIndex;
    }
    const std::vector<std::map<int, int>>& getVolMemIndexMaps() const { return volMemIndexMaps; }
    /// Tiny cut cells, indexed [phase][volume][level][box].
    const PerVolumeLevel<std::vector<std::vector<VolIndex>>>& getTinyVolumes() const { return tinyVolumes; }
    bool getHasTinyVols() const { return hasTinyVols; }
    /// The volume solution of every volume and level (entries created by the time-stepping subclass).
    const PerVolumeLevel<LevelData<EBCellFAB>*>& getVolSoln() const { return volSoln; }
    /// Every volume variable at the membrane point of every cut cell, [phase][volume][level].
    const PerVolumeLevel<RefCountedPtr<LevelData<BaseIVFAB<double>>>>& getExtrapValues() const { return extrapValues; }
    /// The membrane-variable values on the cut cells of phase-0 volumes, [volume][level].
    const std::vector<std::vector<RefCountedPtr<LevelData<BaseIVFAB<double>>>>>& getMemSoln() const { return memSoln; }
    ChomboGeometry* getChomboGeometry() { return chomboGeometry; }
    SimulationExpression* getSimulation() { return simulation; }

    // One output: the solution moved into the variables with their statistics,
    // the result file and the per-volume kit files.

    /**
     * One output: copies the mesh data into the variables (or, with convert,
     * reads them from the kit files of the current iteration), writes the
     * result file when "SAVE_KORVEL_OUTPUT" is on and one kit file per volume
     * (with the membrane solution and extrapolated values added to the first)
     * when "SAVE_CHOMBO_OUTPUT" is on.
     */
    void writeData(char* simFileName, bool convert);
    /// Resets the statistics, then fills every variable from the level data and finishes the statistics.
    void updateSolutionFromLevelData();
    /// The convert path: the level data and the variables from the kit files of the current iteration.
    void updateSolutionFromChomboOutputFile();
    /**
     * Copies one volume's level data into its feature's variables at the view
     * level V (finer levels averaged down first; a level-l cell fills R^D view
     * cells, R the ratio from l to V) and gathers minimum, maximum, the
     * view-level total sum(R^D f u c_V) and, with an exact solution, the errors.
     */
    void populateVolumeSolution(int phase, int volume);
    /// Every volume of phase 0, then of phase 1.
    void populateVolumeSolution();
    /// Makes and fills the implicit-function variable "zzz_IF_<feature>" of every subdomain's feature, once.
    void populateImplicitFunctions();
    /// Membrane variables per membrane element, with total sum(A u dx^(D-1)) and errors.
    void populateMembraneSolution();
    /// Every volume variable's values at the membrane elements.
    void populateExtrapolatedValues();
    /// The sum over all levels of value x volume fraction x cell volume, each cell counted on the finest level covering it.
    double computeSum(const std::vector<LevelData<EBCellFAB>*>& data, const std::vector<EBISLayout>& layouts,
                      int component);
    /// Adds computeSum of each of the volume's variables to its total.
    void computeTotal(int phase, int volume);
    /// Every volume of phase 0, then of phase 1.
    void computeTotal();

    // The mesh file.

    /**
     * Computes the element records and the membrane's vertices with, in 3D,
     * its triangles and slice views or, in 2D, its segments, and writes the
     * mesh file.
     */
    void writeMembraneFiles();
#if CH_SPACEDIM == 3
    /// Writes the mesh file "<base path>.mesh.hdf5" (numMembranePoints element records and slice views).
    void writeMeshHdf5(MembraneElementMetrics* metrics, int vertexCount, RealVect* vertices, int triangleCount,
                       Triangle* triangles, SliceView* sliceViews);
    /**
     * Where the line through p1 and p2 (on the face of normal faceNormal at
     * side -1 or +1) meets the plane x_axis = centre_axis within the face.
     */
    bool computeOneFaceCross(int axis, int faceNormal, int side, RealVect& dx, RealVect& centre, RealVect& p1,
                             RealVect& p2, RealVect& out);
    /// Marks edge slot edge of the element in cell with the vertex index value (see writeMembraneFiles).
    bool assignEdgeVertArray(int level, IntVect& cell, bool atCorner, int edge, int value,
                             std::vector<int>& edgeSlots);
#else
    /// Writes the mesh file "<base path>.mesh.hdf5" (numMembranePoints element records and segments).
    void writeMeshHdf5(MembraneElementMetrics* metrics, int vertexCount, RealVect* vertices, Segment* segments);
    /**
     * The membrane element across edge iedge (2 d + side: 0 x-low, 1 x-high,
     * 2 y-low, 3 y-high) of the cell on the level, where the membrane crosses
     * that edge at crossing (cell units from the centre), physically at
     * vertex; also across a corner and into the next finer level. -1 when the
     * edge lies on the domain wall, -10 when no element is found.
     * neighborEdge comes in as iedge ^ 1 and leaves as the neighbour's edge
     * holding the same vertex.
     */
    int findNeighborMembraneIndex2D(int iphase, int ilev, const IntVect& cell, int iedge, const RealVect& crossing,
                                    const RealVect& vertex, int& neighborEdge);
#endif
    /// {"i", "j", "k"} ints; the caller closes the type.
    static hid_t createIntVectDataType();
    /// {"x", "y", "z"} doubles; the caller closes the type.
    static hid_t createRealVectDataType();

    static constexpr int phase0 = 0;
    static constexpr int phase1 = 1;
    /// Membrane element index of a cut cell covered by the next finer level.
    static constexpr int MEMBRANE_INDEX_IN_FINER_LEVEL = -1;

protected:
    SimulationExpression* simulation; ///< not owned
    int numLevels;
    std::vector<int> vectRefRatios;
    ChomboSpec* chomboSpec;           ///< not owned
    ChomboGeometry* chomboGeometry;   ///< not owned
    BaseIF* phaseIFs[2] = {nullptr, nullptr}; ///< owned
    std::vector<DisjointBoxLayout> vectGrids;
    PerVolumeLevel<EBISLayout> vectEbisl;
    std::vector<ProblemDomain> vectDomains;
    std::vector<RealVect> vectDxes;
    std::vector<IntVect> vectNxes;
    PerVolumeLevel<RefCountedPtr<LevelData<BaseIVFAB<int>>>> irregularPointMembraneIDs;
    PerVolumeLevel<RefCountedPtr<LevelData<BaseIVFAB<int>>>> irregularPointMembraneIndex;
    /// Created and deleted by the time-stepping subclass.
    PerVolumeLevel<LevelData<EBCellFAB>*> volSoln;
    /// [phase-0 volume][level]
    std::vector<std::vector<RefCountedPtr<LevelData<BaseIVFAB<double>>>>> memSoln;
    IntVect numGhostSoln;
    PerVolumeLevel<RefCountedPtr<LevelData<BaseIVFAB<double>>>> extrapValues;
    double* valueArray = nullptr; ///< allocated by the time-stepping subclass
    int valueArraySize = 0;
    std::vector<ConnectedComponent*> vectConnectedComponents[2]; ///< records owned
    int numConnectedComponents = 0;
    int numMembranePoints = 0;
    PerVolumeLevel<std::vector<std::vector<VolIndex>>> tinyVolumes;
    bool hasTinyVols = false;
    std::vector<std::map<int, int>> volMemIndexMaps;
    /// The implicit-function variables are made and filled once per run.
    bool bIFVariableUpdated = false;

private:
    /// The VoF's centroid in space: cell centre plus centroid times the cell size.
    RealVect vofPoint(const EBISBox& ebisBox, const VolIndex& vof, int level) const;
};
