/*
 * Builds a multi-level embedded-boundary mesh from the geometry's subdomain functions, ties its
 * cut cells to membranes, and turns solutions into simulation arrays and HDF5 files.
 * initializeGrids checks the input and derives each level's domain, spacing and cell count. It
 * then runs its steps in a fixed order: phase functions and connected volumes, box layouts with
 * per-volume layouts refined where regions tag cells, optional tiny-volume lists, one feature per
 * volume, membrane IDs and element numbers on paired cut cells, a cell-to-element map per level,
 * and structure sizes. Later, writeData fills variables from level data or kit files and writes
 * result files, and writeMembraneFiles builds membrane segments or triangles for writeMeshHdf5.
 * Most per-volume data is indexed [phase][volume][level], and each step reads what the steps
 * before it stored there.
 */
#include "ChomboScheduler.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>

#include "AMRIO.h"
#include "ChomboGeometry.h"
#include "ChomboGeometryShop.h"
#include "ChomboIF.h"
#include "ChomboRefinementRoi.h"
#include "ChomboSpec.h"
#include "DataSet.h"
#include "EBCoarseAverage.h"
#include "ExpressionImpl.h"
#include "Hdf5Impl.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "MembraneVariable.h"
#include "MeshRecords.h"
#include "SimTool.h"
#include "VarContext.h"
#include "SimulationExpression.h"
#include "Variable.h"
#include "VolumeVariable.h"

namespace {
/// Ghost cells of every embedded-boundary layout.
constexpr int numGhostEBISLayout = 4;
/// Ghost cells of the volume solution data.
constexpr int SOLUTION_GHOSTS = 3;
/// Cells per box edge are multiples of this where the domain allows.
constexpr int BLOCK_FACTOR = 8;
/// Cells of margin between a refined level and the edge of the level below it.
constexpr int BUFFER_SIZE = 2;
/// Irregular cells at or below this volume fraction do not decide a volume's feature.
constexpr double FEATURE_SEARCH_MIN_VOLFRAC = 0.001;
/// Membrane element index before the numbering.
constexpr int MEMBRANE_INDEX_UNSET = -100;
/// Membrane ID of a cut cell without a partner volume.
constexpr int NO_MEMBRANE = -1;
/// Whether a region's expression asks to refine at the point; NaN counts as non-zero.
bool isTagged(Korvel::Expression* expression, const RealVect& point)
{
    double values[3];
    ChomboGeometry::fillPointValues(values, point);
    // A non-constant region is evaluated here once per candidate point, so scanning a whole level
    // costs one evaluation per cell of that level.
    double v = expression->evaluateVector(values);
    return v != 0.0; // also true for NaN
}

/// The irregular cells of a volume's layout inside each box of a level.
LayoutData<IntVectSet> irregularCellsPerBox(const DisjointBoxLayout& grids, const EBISLayout& ebisl)
{
    // One set per box reached by the layout's data iterator, holding the cells of that box which
    // the volume's layout marks irregular; callers read the sets back with the same iterator.
    LayoutData<IntVectSet> sets(grids);
    for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
        sets[dit()] = ebisl[dit()].getIrregIVS(grids[dit()]);
    }
    return sets;
}

// True only for 2, 4, 8 and larger powers of two: 1 and non-positive values fail the first test,
// and 6 fails the bit test because 6 & 5 is 4.
bool isPowerOfTwo(int r) { return r >= 2 && (r & (r - 1)) == 0; }
} // namespace

// Copies one refinement ratio per level from the settings; initializeGrids checks only the ratios
// below the finest level. H5dont_atexit keeps the HDF5 library from registering its own exit-time
// cleanup.
ChomboScheduler::ChomboScheduler(SimulationExpression* simulation, ChomboSpec* settings)
    : simulation(simulation), numLevels(settings->getNumLevels()), chomboSpec(settings),
      chomboGeometry(settings->getChomboGeometry())
{
    for (int i = 0; i < numLevels; i++) {
        vectRefRatios.push_back(settings->getRefRatios()[i]);
    }
    // Three ghost cells in every direction for each volume's solution data; level data allocated
    // from kit files uses this width.
    numGhostSoln = IntVect::Unit * SOLUTION_GHOSTS;
    H5dont_atexit();
}

// Frees both phase functions and every connected-volume record, then empties the volume lists.
ChomboScheduler::~ChomboScheduler()
{
    for (int phase = 0; phase < 2; phase++) {
        delete phaseIFs[phase];
        phaseIFs[phase] = nullptr;
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            delete volume;
        }
        vectConnectedComponents[phase].clear();
    }
    // The subclass deletes the level data it created.
    volSoln.clear();
}

// A coarse cell counts as refined when the fine cell at its low corner, the cell scaled by the
// ratio, lies in a box of the next level: with ratio 2, cell (3,5) tests fine cell (6,10). The
// finest level is never refined, so it answers false at once.
bool ChomboScheduler::isInNextFinerLevel(int level, const IntVect& cell) const
{
    if (level >= numLevels - 1) {
        return false;
    }
    IntVect p = cell * vectRefRatios[level];
    return vectGrids[level + 1].find(p) >= 0;
}

// Linear index with x fastest over a whole level, used by the view-level arrays and the per-level
// element maps: with 4 by 3 by 2 cells, cell (1,2,1) gives 1 + 4 × (2 + 3 × 1) = 21. No range
// check is made, so the cell must lie inside numCells.
int ChomboScheduler::getVolumeIndex(const IntVect& numCells, const IntVect& cell) const
{
#if CH_SPACEDIM == 3
    return cell[0] + numCells[0] * (cell[1] + numCells[1] * cell[2]);
#else
    return cell[0] + numCells[0] * cell[1];
#endif
}

// Index into a box-local array whose components are stacked one after another, each a full copy of
// the box.
int ChomboScheduler::getChomboBoxLocalIndex(const IntVect& size, int comp, const IntVect& cell) const
{
#if CH_SPACEDIM == 3
    return getChomboBoxLocalIndex(size, comp, cell[0], cell[1], cell[2]);
#else
    return getChomboBoxLocalIndex(size, comp, cell[0], cell[1]);
#endif
}

#if CH_SPACEDIM == 3
// With a 4 by 4 by 4 box, component 1 of cell (1,0,0) is at 1 + 4 × (0 + 4 × (0 + 1 × 4)) = 65,
// because the first 64 entries hold component 0.
int ChomboScheduler::getChomboBoxLocalIndex(const IntVect& size, int comp, int i, int j, int k) const
{
    return i + size[0] * (j + size[1] * (k + comp * size[2]));
}
#else
// In two dimensions a 4 by 4 box puts component 1 of cell (1,0) at 1 + 4 × (0 + 1 × 4) = 17.
int ChomboScheduler::getChomboBoxLocalIndex(const IntVect& size, int comp, int i, int j) const
{
    return i + size[0] * (j + comp * size[1]);
}
#endif

// Finds the level whose domain box equals the given one. A single-level mesh answers 0 without
// comparing, and an unknown domain gives -1, which a caller must not use as an index.
int ChomboScheduler::findLevel(const ProblemDomain& domain) const
{
    if (numLevels == 1) {
        return 0;
    }
    for (int level = 0; level < static_cast<int>(vectDomains.size()); level++) {
        if (vectDomains[level].domainBox() == domain.domainBox()) {
            return level;
        }
    }
    return -1;
}

// The feature argument plays no part: the slot is evaluated as a constant in the variable's own
// context.
double ChomboScheduler::getExpressionConstantValue(Variable* var, ExpressionIndex slot, Feature*)
{
    return var->getVarContext()->evaluateConstantExpression(slot);
}

// The centroid is in cell units measured from the cell centre, so it is scaled by the spacing:
// with dx 0.1 and centroid (0.2, -0.1) the point lies 0.02 and -0.01 from the centre.
RealVect ChomboScheduler::vofPoint(const EBISBox& ebisBox, const VolIndex& vof, int level) const
{
    const RealVect& dx = vectDxes[level];
    RealVect centre = EBArith::getIVLocation(vof.gridIndex(), dx, chomboGeometry->getDomainOrigin());
    return centre + ebisBox.centroid(vof) * dx;
}

namespace {
/// Refuses a mesh whose cells cannot be numbered: cell numbers are ints, and
/// a direction keeps room for ghost cells and the growth of boxes. Nothing is
/// allocated for such a mesh.
void checkMeshSize(const IntVect& meshSize, const std::vector<int>& refRatios, int numLevels)
{
    // Limits are 2^30 cells along one direction and 2^31 - 1, the largest int, on one level. Each
    // level multiplies the counts of the level below by the ratio between them, so a 1000 cubed
    // mesh passes at level 0 with 10^9 cells, but with ratio 2 level 1 reaches 2000 × 2000 × 2000
    // = 8 × 10^9 cells and the check throws.
    const long long maxPerDirection = 1LL << 30;
    const long long maxCells = 2147483647LL;
    long long cells[SpaceDim];
    for (int d = 0; d < SpaceDim; d++) {
        cells[d] = meshSize[d];
    }
    for (int level = 0; level < numLevels; level++) {
        long long total = 1;
        for (int d = 0; d < SpaceDim; d++) {
            if (level > 0) {
                cells[d] *= refRatios[level - 1]; // both below 2^31
            }
            // A direction that passed at the level below holds at most 2^30, so scaling it by an
            // int ratio stays inside a long long before this test.
            if (cells[d] > maxPerDirection) {
                std::stringstream ss;
                ss << "the mesh size " << meshSize << " is too large: level " << level
                   << " would have " << cells[d] << " cells in one direction, at most " << maxPerDirection;
                // Errors here are thrown as std::string values, not exception objects; a few other
                // places in this class throw plain string literals.
                throw ss.str();
            }
            total *= cells[d]; // below 2^31 times 2^30
            if (total > maxCells) {
                std::stringstream ss;
                ss << "the mesh size " << meshSize << " is too large: level " << level
                   << " would have more than " << maxCells << " cells";
                throw ss.str();
            }
        }
    }
}
} // namespace

void ChomboScheduler::initializeGrids()
{
    int dimension = chomboGeometry->getDimension();
    // An executable is built for one dimension only, so a geometry of the other dimension is
    // refused before any grid is made.
    if (dimension != SpaceDim) {
        std::stringstream ss;
        ss << "Wrong executable (" << SpaceDim << "d) for this simulation (" << dimension << "d)" << std::endl;
        throw ss.str();
    }
    for (int d = 0; d < SpaceDim; d++) {
        // Written as not-greater-than so that a NaN domain size is refused as well; a zero cell
        // count would give an empty base box and an infinite spacing.
        if (chomboGeometry->getMeshSize()[d] < 1 || !(chomboGeometry->getDomainSize()[d] > 0)) {
            std::stringstream ss;
            ss << "the mesh size " << chomboGeometry->getMeshSize() << " and the domain size "
               << chomboGeometry->getDomainSize() << " must be positive in every direction";
            throw ss.str();
        }
    }
    // Only ratios between existing levels are checked; the finest level's entry never builds a
    // level.
    for (int level = 0; level + 1 < numLevels; level++) {
        if (!isPowerOfTwo(vectRefRatios[level])) {
            std::stringstream ss;
            ss << "the refinement ratio " << vectRefRatios[level] << " of level " << level
               << " must be a power of 2 (2, 4, 8, ...)";
            throw ss.str();
        }
    }
    // Runs before any level vector is sized, so an oversized mesh throws without allocating.
    checkMeshSize(chomboGeometry->getMeshSize(), vectRefRatios, numLevels);
    pout() << "Entry " << "(ChomboScheduler::initializeGrids)" << std::endl;

    const IntVect& meshSize = chomboGeometry->getMeshSize();
    // Level 0 covers cells 0 to meshSize - 1 in each direction and is not periodic in any
    // direction.
    Box baseBox(IntVect::Zero, meshSize - 1);
    ProblemDomain baseDomain(baseBox);
    for (int d = 0; d < SpaceDim; d++) {
        baseDomain.setPeriodic(d, false);
    }
    RealVect baseDx;
    for (int d = 0; d < SpaceDim; d++) {
        // Spacing can differ by direction: a domain 10 long with 50 cells gives 0.2, while 4 long
        // with 50 cells gives 0.08.
        baseDx[d] = chomboGeometry->getDomainSize()[d] / meshSize[d];
    }
    vectDomains.resize(numLevels);
    vectDxes.resize(numLevels);
    vectNxes.resize(numLevels);
    vectDomains[0] = baseDomain;
    vectDxes[0] = baseDx;
    vectNxes[0] = meshSize;
    // Each finer level divides the spacing and multiplies the cell count by the ratio below it: 64
    // base cells with ratios 2 and 4 give 128 and then 512 cells.
    for (int level = 1; level < numLevels; level++) {
        int r = vectRefRatios[level - 1];
        vectDxes[level] = vectDxes[level - 1] / r;
        vectNxes[level] = vectNxes[level - 1] * r;
        vectDomains[level] = refine(vectDomains[level - 1], r);
    }

    // Order matters: the volumes need the finest spacing set above, the mesh needs the volumes,
    // tiny-volume lists and features need the per-volume layouts, the element map needs the
    // membrane indexes, and structure sizes need features and volume adjacency.
    generatePhasesAndVolumes();
    generateMesh();
    // generateTinyVolumeNeighbors also returns early on a non-positive threshold, so this test
    // only saves the call.
    if (chomboSpec->getSmallVolfracThreshold() > 0) {
        generateTinyVolumeNeighbors();
    }
    computeFeatures();
    generateMembraneIndexData();
    generateVolumeMembraneIndexMap();

    pout() << "Features summary" << std::endl;
    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            pout() << "iphase " << phase << ", ivol " << volume->volumeIndexInPhase << ", feature "
                   << volume->feature->getName() << std::endl;
        }
    }

    computeStructureSizes();

    pout() << "Printing summary" << std::endl;
    for (int phase = 0; phase < 2; phase++) {
        for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[phase].size()); ivol++) {
            for (int level = 0; level < numLevels; level++) {
                long computationCells = 0;
                long irregularCells = 0;
                const DisjointBoxLayout& grids = vectGrids[level];
                // Counts every box of the layout, not only this process's boxes, with irregular
                // cells taken from the volume's layout for that box.
                for (LayoutIterator lit = grids.layoutIterator(); lit.ok(); ++lit) {
                    const Box& box = grids[lit()];
                    pout() << "phase " << phase << ":volume " << ivol << ":level " << level << ":" << " Box "
                           << box << std::endl;
                    computationCells += box.numPts();
                    irregularCells += vectEbisl[phase][ivol][level][lit()].getIrregIVS(box).numPts();
                }
                pout() << "phase " << phase << ":volume " << ivol << ":level " << level << ":" << std::endl;
                std::ostream& out = pout();
                // The stream's format state is saved and restored so that setw and right do not
                // carry over into later output.
                std::ios::fmtflags flags = out.flags();
                std::streamsize width = out.width();
                std::streamsize precision = out.precision();
                out << "  Total computation cells: " << std::setw(10) << std::right << computationCells << std::endl;
                out << "  Total irregular cells:   " << std::setw(10) << std::right << irregularCells << std::endl;
                out << std::endl;
                out.flags(flags);
                out.width(width);
                out.precision(precision);
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::initializeGrids)" << std::endl;
}

void ChomboScheduler::generateMesh()
{
    pout() << "Entry " << "(ChomboScheduler::generateMesh)" << std::endl;
    pout() << "Fill EBISLayout for coarsest level" << std::endl;
    int maxBoxSize = chomboSpec->getMaxBoxSize();

    Vector<Box> baseBoxes;
    // The base domain is cut into boxes no larger than the maximum box size; Morton ordering keeps
    // nearby boxes next to each other before the load balancer deals them out over the processes.
    domainSplit(vectDomains[0], baseBoxes, maxBoxSize, BLOCK_FACTOR);
    mortonOrdering(baseBoxes);
    Vector<int> procs;
    LoadBalance(procs, baseBoxes, numProc());
    vectGrids.resize(numLevels);
    vectGrids[0] = DisjointBoxLayout(baseBoxes, procs, vectDomains[0]);

    // Layouts are stored [phase][volume][level]; each volume's own index space fills its layout on
    // the level's shared box layout, with numGhostEBISLayout ghost cells.
    vectEbisl.resize(2);
    for (int phase = 0; phase < 2; phase++) {
        vectEbisl[phase].resize(vectConnectedComponents[phase].size());
        for (std::size_t ivol = 0; ivol < vectConnectedComponents[phase].size(); ivol++) {
            vectEbisl[phase][ivol].resize(numLevels);
            vectConnectedComponents[phase][ivol]->volume->fillEBISLayout(vectEbisl[phase][ivol][0], vectGrids[0],
                                                                         vectDomains[0], numGhostEBISLayout);
        }
    }

    if (numLevels > 1) {
        pout() << "Starting mesh refinement (BRMeshRefine)" << std::endl;
        // The refiner is built on the base domain with all ratios, and the fill ratio,
        // BLOCK_FACTOR, BUFFER_SIZE and the box limit shape the boxes it makes.
        BRMeshRefine refiner(vectDomains[0], vectRefRatios, chomboSpec->getFillRatio(), BLOCK_FACTOR, BUFFER_SIZE,
                             maxBoxSize);
        // One tag set per level; only levels below the finest receive tags, since a tag on level l
        // asks the refiner to cover that place with level l + 1.
        std::vector<IntVectSet> tags(numLevels);
        bool bTagged = tagROIs(tags);
        for (int level = 0; level < numLevels - 1; level++) {
            pout() << " Number of tagged points at level " << level << " is " << tags[level].numPts() << std::endl;
        }
        // With several levels but no tagged cell there is nothing to refine, so the run stops;
        // this one is thrown as a string literal, not as std::string.
        if (!bTagged) {
            throw "No cells tagged for refinement";
        }
        pout() << "Re-griding and fill EBISLayout for each level" << std::endl;
        // The regrid starts from the base boxes only, so every finer level is made new.
        Vector<Vector<Box>> oldBoxes(1, baseBoxes);
        Vector<Vector<Box>> newBoxes;
        refiner.regrid(newBoxes, tags, 0, numLevels - 1, oldBoxes);
        ProblemDomain domain = vectDomains[0];
        for (int level = 1; level < numLevels; level++) {
            // The domain is refined step by step, so at each level it equals vectDomains for that
            // level.
            domain.refine(vectRefRatios[level - 1]);
            // The refiner may return fewer levels than asked for; a missing level gets an empty
            // box list and so an empty layout.
            Vector<Box> boxes = level < static_cast<int>(newBoxes.size()) ? newBoxes[level] : Vector<Box>();
            mortonOrdering(boxes);
            Vector<int> levelProcs;
            LoadBalance(levelProcs, boxes, numProc());
            vectGrids[level] = DisjointBoxLayout(boxes, levelProcs, domain);
            for (int phase = 0; phase < 2; phase++) {
                for (std::size_t ivol = 0; ivol < vectConnectedComponents[phase].size(); ivol++) {
                    vectConnectedComponents[phase][ivol]->volume->fillEBISLayout(
                        vectEbisl[phase][ivol][level], vectGrids[level], domain, numGhostEBISLayout);
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::generateMesh)" << std::endl;
}

void ChomboScheduler::generatePhasesAndVolumes()
{
    pout() << "Entry " << "(ChomboScheduler::generatePhasesAndVolumes)" << std::endl;
    pout() << "EB Mesh processing: MFIndexSpace" << std::endl;

    // Phase 0 is the union of every subdomain function whose phase is phase0; the functions
    // themselves stay with the geometry.
    Vector<BaseIF*> phase0Functions;
    for (int i = 0; i < chomboGeometry->getNumSubdomains(); i++) {
        ChomboIF* subdomain = chomboGeometry->getSubdomain(i);
        if (subdomain->getPhase() == phase0) {
            phase0Functions.push_back(subdomain);
        }
    }
    phaseIFs[phase0] = new UnionIF(phase0Functions);
    // Phase 1 is the complement of phase 0, so the two phases meet along the same boundary.
    phaseIFs[phase1] = new ComplementIF(*phaseIFs[phase0], true);

    int finest = numLevels - 1;
    // Both shops work at the finest spacing, so the index space is built on the finest domain and
    // the coarser layouts are later filled from it.
    GeometryShop shop0(*phaseIFs[phase0], 0, vectDxes[finest], 0);
    shop0.m_phase = phase0;
    GeometryShop shop1(*phaseIFs[phase1], 0, vectDxes[finest], 0);
    shop1.m_phase = phase1;
    Vector<GeometryService*> services{&shop0, &shop1};
    // The cell size of every direction is passed, so that cells that are not
    // cubes sit where the mesh puts them.
    MFIndexSpace mfIndexSpace;
    mfIndexSpace.define(vectDomains[finest].domainBox(), chomboGeometry->getDomainOrigin(), vectDxes[finest],
                        services, chomboSpec->getMaxBoxSize(), -1);

    pout() << "Collecting Connected Components from MFIndexSpace" << std::endl;
    for (int phase = 0; phase < 2; phase++) {
        // The global index-space instance is pointed at each phase in turn so its connected
        // components can be listed; each component becomes a record numbered by its position k
        // within the phase.
        Chombo_EBIS::alias(mfIndexSpace.EBIS(phase));
        Vector<RefCountedPtr<EBIndexSpace>> components = Chombo_EBIS::instance()->connectedComponents();
        for (int k = 0; k < static_cast<int>(components.size()); k++) {
            vectConnectedComponents[phase].push_back(new ConnectedComponent(phase, k, components[k]));
        }
    }
    // The multi-phase index space ends here; the components live on in their records.
    Chombo_EBIS::alias(nullptr);
    // The total over both phases is the multiplier of every membrane ID: ID = phase-0 volume ×
    // total + phase-1 volume.
    numConnectedComponents =
        static_cast<int>(vectConnectedComponents[phase0].size() + vectConnectedComponents[phase1].size());
    pout() << "Exit " << "(ChomboScheduler::generatePhasesAndVolumes)" << ", numConnectedComponents="
           << numConnectedComponents << std::endl;
}

bool ChomboScheduler::tagROIs(std::vector<IntVectSet>& tags)
{
    pout() << "Entry " << "(ChomboScheduler::tagROIs)" << std::endl;
    bool bTagged = false;
    const RealVect& origin = chomboGeometry->getDomainOrigin();
    // A region's level L names the level to create, and its tags go on level L - 1, the level the
    // refiner covers with level L. With three levels L may be 1 or 2; 0 or 3 throws.
    auto regionLevel = [&](ChomboRefinementRoi* roi) {
        int level = roi->getLevel() - 1;
        if (level < 0 || level >= numLevels - 1) {
            std::stringstream ss;
            ss << "refinement region " << roi->getExpression()->infix() << " asks for level " << roi->getLevel()
               << "; levels 1 to " << numLevels - 1 << " can be refined";
            throw ss.str();
        }
        return level;
    };
    // Tags grow by the region's margin but stay inside the level's domain box, and bTagged becomes
    // true only if some tag survives.
    auto addTags = [&](IntVectSet& regionTags, ChomboRefinementRoi* roi, int level) {
        regionTags.grow(roi->getTagsGrow(), vectDomains[level].domainBox());
        if (!regionTags.isEmpty()) {
            bTagged = true;
        }
        tags[level] |= regionTags;
    };

    pout() << "Starting tagging membrane ROIs..." << std::endl;
    for (ChomboRefinementRoi* roi : chomboSpec->getMembraneRefinementRois()) {
        int level = regionLevel(roi);
        const double* constant = roi->getConstantValue();
        // A constant non-zero region tags every cut cell, a constant zero leaves both branches
        // false and tags nothing, and a non-constant region is evaluated at each cut cell's
        // centre.
        bool bAll = constant != nullptr && *constant != 0.0; // NaN counts as non-zero
        pout() << "Membrane ROI; " << roi->getExpression()->infix()
               << (bAll ? ", tagging all irregular points at level " : ", tagging irregular points at level ")
               << level << std::endl;
        IntVectSet regionTags;
        for (int phase = 0; phase < 2; phase++) {
            for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
                // Cut cells come from each volume's own index space at the level matching this
                // mesh level's domain, so the cells of every volume of both phases are tested.
                int ebisLevel = volume->volume->getLevel(vectDomains[level]);
                IntVectSet irregular = volume->volume->irregCells(ebisLevel);
                for (IVSIterator it(irregular); it.ok(); ++it) {
                    if (bAll) {
                        regionTags |= it();
                    } else if (constant == nullptr &&
                               isTagged(roi->getExpression(),
                                        EBArith::getIVLocation(it(), vectDxes[level], origin))) {
                        regionTags |= it();
                    }
                }
            }
        }
        addTags(regionTags, roi, level);
    }

    pout() << "Starting tagging volume ROIs..." << std::endl;
    for (ChomboRefinementRoi* roi : chomboSpec->getVolumeRefinementRois()) {
        int level = regionLevel(roi);
        pout() << "Volume ROI: " << roi->getExpression()->infix() << ", tagging points at level " << level
               << std::endl;
        const double* constant = roi->getConstantValue();
        IntVectSet regionTags;
        // A constant non-zero region tags the whole level and zero tags nothing; otherwise each
        // cell centre of the level is evaluated, one evaluation per cell.
        if (constant != nullptr) {
            if (*constant != 0.0) {
                regionTags |= vectDomains[level].domainBox();
            }
        } else {
            for (BoxIterator bit(vectDomains[level].domainBox()); bit.ok(); ++bit) {
                if (isTagged(roi->getExpression(), EBArith::getIVLocation(bit(), vectDxes[level], origin))) {
                    regionTags |= bit();
                }
            }
        }
        addTags(regionTags, roi, level);
    }
    pout() << "Exit " << "(ChomboScheduler::tagROIs)" << std::endl;
    return bTagged;
}

void ChomboScheduler::generateTinyVolumeNeighbors()
{
    double threshold = chomboSpec->getSmallVolfracThreshold();
    if (threshold <= 0) {
        return;
    }
    pout() << "Entry " << "(ChomboScheduler::generateTinyVolumeNeighbors)" << std::endl;
    // The lists are rebuilt from scratch on each call, nested [phase][volume][level][box].
    tinyVolumes.assign(2, {});
    hasTinyVols = false;
    for (int phase = 0; phase < 2; phase++) {
        int numVolumes = static_cast<int>(vectConnectedComponents[phase].size());
        tinyVolumes[phase].resize(numVolumes);
        for (int ivol = 0; ivol < numVolumes; ivol++) {
            tinyVolumes[phase][ivol].resize(numLevels);
            for (int level = 0; level < numLevels; level++) {
                const DisjointBoxLayout& grids = vectGrids[level];
                int numBoxes = 0;
                // Only boxes owned by this process are counted; the box number used below follows
                // the same data-iterator order, so each list lines up with one local box.
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    if (grids.procID(dit()) == procID()) {
                        numBoxes++;
                    }
                }
                pout() << "(iphase, ivol, ilev)=(" << phase << "," << ivol << "," << level
                       << "), numBoxes=" << numBoxes << std::endl;
                std::vector<std::vector<VolIndex>>& lists = tinyVolumes[phase][ivol][level];
                lists.assign(numBoxes, {});
                int ibox = 0;
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    pout() << "(iphase, ivol, ilev)=(" << phase << "," << ivol << "," << level << "), ibox=" << ibox
                           << std::endl;
                    const EBISBox& ebisBox = vectEbisl[phase][ivol][level][dit()];
                    IntVectSet irregular = ebisBox.getIrregIVS(grids[dit()]);
                    for (VoFIterator vit(irregular, ebisBox.getEBGraph()); vit.ok(); ++vit) {
                        const VolIndex& vof = vit();
                        double volFrac = ebisBox.volFrac(vof);
                        // A cut cell is tiny when its volume fraction is below the threshold and
                        // no finer level covers it: with threshold 0.01, a finest-level cell of
                        // fraction 0.004 is listed, while the same place on a level covered by a
                        // finer one is not.
                        if (volFrac < threshold && !isInNextFinerLevel(level, vof.gridIndex())) {
                            lists[ibox].push_back(vof);
                            hasTinyVols = true;
                            pout() << "(iphase, ivol, ilev, ibox)=(" << phase << "," << ivol << "," << level << ","
                                   << ibox << "), tiny vol " << vof << ", volFrac=" << volFrac << std::endl;
                        }
                    }
                    ibox++;
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::generateTinyVolumeNeighbors)" << ", hasTinyVols=" << (hasTinyVols ? 1 : 0)
           << std::endl;
}

void ChomboScheduler::computeFeatures()
{
    pout() << "Entry " << "(ChomboScheduler::computeFeatures)" << std::endl;
    const RealVect& origin = chomboGeometry->getDomainOrigin();
    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            int ivol = volume->volumeIndexInPhase;
            // Regular cells are searched first; cut cells are used only when the volume has no
            // regular cell outside finer levels.
            bool bFoundRegular = false;
            for (int level = 0; level < numLevels; level++) {
                const DisjointBoxLayout& grids = vectGrids[level];
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    const Box& box = grids[dit()];
                    pout() << "Searching for feature (regular points), iphase: " << phase << ", ivol: " << ivol
                           << " , box smallEnd: " << box.smallEnd() << " ; size: " << box.size() << std::endl;
                    const EBISBox& ebisBox = vectEbisl[phase][ivol][level][dit()];
                    for (BoxIterator bit(box); bit.ok(); ++bit) {
                        const IntVect& cell = bit();
                        // Cells under a finer level, and cut or covered cells, do not take part in
                        // this pass.
                        if (isInNextFinerLevel(level, cell) || !ebisBox.isRegular(cell)) {
                            continue;
                        }
                        RealVect point = EBArith::getIVLocation(cell, vectDxes[level], origin);
                        // Every regular cell assigns the volume's feature and marks that feature
                        // with the phase, though the message is printed for the first one only. A
                        // point in no subdomain throws.
                        Feature* feature = chomboGeometry->getFeature(point, true);
                        if (feature == nullptr) {
                            std::stringstream ss;
                            ss << "no subdomain holds the point " << point << " of iphase " << phase << ", ivol "
                               << ivol;
                            throw ss.str();
                        }
                        volume->feature = feature;
                        feature->setPhase(phase);
                        if (!bFoundRegular) {
                            pout() << "Found feature (regular) for iphase " << phase << ", ivol " << ivol
                                   << ", Feature (name, index)=(" << feature->getName() << "," << feature->getHandle()
                                   << ")" << std::endl;
                            bFoundRegular = true;
                        }
                    }
                }
            }
            // The fallback for volumes with no uncovered regular cell: cut cells with a volume
            // fraction above FEATURE_SEARCH_MIN_VOLFRAC vote at their centroids, and two different
            // answers throw.
            if (!bFoundRegular) {
                for (int level = 0; level < numLevels; level++) {
                    const DisjointBoxLayout& grids = vectGrids[level];
                    for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                        const Box& box = grids[dit()];
                        pout() << "Searching for feature (irregular points) , iphase: " << phase << ", ivol: " << ivol
                               << " , box smallEnd: " << box.smallEnd() << " ; size: " << box.size() << std::endl;
                        const EBISBox& ebisBox = vectEbisl[phase][ivol][level][dit()];
                        IntVectSet irregular = ebisBox.getIrregIVS(box);
                        for (VoFIterator vit(irregular, ebisBox.getEBGraph()); vit.ok(); ++vit) {
                            const VolIndex& vof = vit();
                            if (isInNextFinerLevel(level, vof.gridIndex()) ||
                                ebisBox.volFrac(vof) <= FEATURE_SEARCH_MIN_VOLFRAC) {
                                continue;
                            }
                            // The centroid is tested rather than the cell centre, since the centre
                            // of a cut cell may lie in the other phase.
                            RealVect point = vofPoint(ebisBox, vof, level);
                            Feature* feature = chomboGeometry->getFeature(point, false);
                            if (feature == nullptr) {
                                // Outside every subdomain: says nothing about the volume.
                                continue;
                            }
                            if (volume->feature == nullptr) {
                                volume->feature = feature;
                                feature->setPhase(phase);
                                pout() << "Found feature (irregular) for iphase " << phase << ", ivol " << ivol
                                       << ", Feature (name, index)=(" << feature->getName() << ","
                                       << feature->getHandle() << ")" << std::endl;
                            } else if (feature != volume->feature) {
                                std::stringstream ss;
                                ss << "Found inconsistent features for two irregular vof. Try refining mesh around "
                                   << point;
                                throw ss.str();
                            }
                        }
                    }
                }
            }
            // A volume that ends without a feature stops the run, because later steps read every
            // volume's feature.
            if (volume->feature == nullptr) {
                std::stringstream ss;
                ss << "did not find feature for iphase " << phase << ", ivol " << ivol;
                throw ss.str();
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::computeFeatures)" << std::endl;
}

void ChomboScheduler::generateMembraneIndexData()
{
    pout() << "Entry " << "(ChomboScheduler::generateMembraneIndexData)" << std::endl;
    pout() << "Initializing membrane ID level data" << std::endl;
    // Irregular cells of every volume inside every box, [phase][volume][level].
    PerVolumeLevel<LayoutData<IntVectSet>> irregularCells(2);
    irregularPointMembraneIDs.assign(2, {});
    irregularPointMembraneIndex.assign(2, {});
    for (int phase = 0; phase < 2; phase++) {
        int numVolumes = static_cast<int>(vectConnectedComponents[phase].size());
        irregularCells[phase].resize(numVolumes);
        irregularPointMembraneIDs[phase].resize(numVolumes);
        irregularPointMembraneIndex[phase].resize(numVolumes);
        for (int ivol = 0; ivol < numVolumes; ivol++) {
            irregularCells[phase][ivol].resize(numLevels);
            irregularPointMembraneIDs[phase][ivol].resize(numLevels);
            irregularPointMembraneIndex[phase][ivol].resize(numLevels);
            for (int level = 0; level < numLevels; level++) {
                const EBISLayout& ebisl = vectEbisl[phase][ivol][level];
                irregularCells[phase][ivol][level] = irregularCellsPerBox(vectGrids[level], ebisl);
                BaseIVFactory<int> factory(ebisl, irregularCells[phase][ivol][level]);
                // One ID and one element index per cut cell of the volume in each box, held
                // through reference-counted pointers that take ownership. IDs start at NO_MEMBRANE
                // and indexes at MEMBRANE_INDEX_UNSET, so vofs nobody has visited can be told
                // apart.
                auto* ids = new LevelData<BaseIVFAB<int>>(vectGrids[level], 1, IntVect::Zero, factory);
                auto* indexes = new LevelData<BaseIVFAB<int>>(vectGrids[level], 1, IntVect::Zero, factory);
                for (DataIterator dit = vectGrids[level].dataIterator(); dit.ok(); ++dit) {
                    (*ids)[dit()].setVal(NO_MEMBRANE);
                    (*indexes)[dit()].setVal(MEMBRANE_INDEX_UNSET);
                }
                irregularPointMembraneIDs[phase][ivol][level] = RefCountedPtr<LevelData<BaseIVFAB<int>>>(ids);
                irregularPointMembraneIndex[phase][ivol][level] = RefCountedPtr<LevelData<BaseIVFAB<int>>>(indexes);
            }
        }
    }

    // The text of an unresolved or multi-valued point.
    auto pointError = [&](const char* what, int phase, int ivol, int level, const Box& box, const VolIndex& vof,
                          const EBISBox& ebisBox, const char* error) {
        // Builds the message only; each caller throws the returned string.
        RealVect point = vofPoint(ebisBox, vof, level);
        std::stringstream ss;
        ss << "At point " << point << ", " << what << " Use finer mesh or refine near that point." << "{phase:" << phase
           << ", vol:" << ivol << ", lev:" << level << ", box:" << box << ", vof:" << vof << ", coordinate:" << point
           << ", volumeFraction:" << ebisBox.volFrac(vof) << ", areaFraction:" << ebisBox.bndryArea(vof)
           << ", error:" << error << "}.";
        return ss.str();
    };

    pout() << "Computing membrane ID , adjacent volumes, membrane local indexes" << std::endl;
    numMembranePoints = 0;
    int numPhase1 = static_cast<int>(vectConnectedComponents[phase1].size());
    // Pairing walks phase 0 only: each cut cell of a phase-0 volume looks for the first phase-1
    // volume whose cut cells in the same box contain the same cell.
    for (ConnectedComponent* u : vectConnectedComponents[phase0]) {
        int iu = u->volumeIndexInPhase;
        std::vector<bool> bAdjacent(numPhase1, false);
        for (int level = 0; level < numLevels; level++) {
            const DisjointBoxLayout& grids = vectGrids[level];
            for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                const Box& box = grids[dit()];
                const EBISBox& ebisBox = vectEbisl[phase0][iu][level][dit()];
                BaseIVFAB<int>& uIds = (*irregularPointMembraneIDs[phase0][iu][level])[dit()];
                BaseIVFAB<int>& uIndexes = (*irregularPointMembraneIndex[phase0][iu][level])[dit()];
                const IntVectSet& uCells = irregularCells[phase0][iu][level][dit()];
                for (VoFIterator vit(uCells, ebisBox.getEBGraph()); vit.ok(); ++vit) {
                    const VolIndex& vof = vit();
                    const IntVect& cell = vof.gridIndex();
                    int partner = -1;
                    for (int iw = 0; iw < numPhase1; iw++) {
                        if (irregularCells[phase1][iw][level][dit()].contains(cell)) {
                            partner = iw;
                            break;
                        }
                    }
                    bool bCovered = isInNextFinerLevel(level, cell);
                    // A cell without a partner is allowed only under a finer level, which resolves
                    // the membrane there; the cell then gets no ID and is marked as handled by the
                    // finer level.
                    if (partner < 0) {
                        if (!bCovered) {
                            throw pointError("membrane cannot be resolved.", phase0, iu, level, box, vof, ebisBox,
                                             "no matching point in the other phase");
                        }
                        uIds(vof, 0) = NO_MEMBRANE;
                        uIndexes(vof, 0) = MEMBRANE_INDEX_IN_FINER_LEVEL;
                        continue;
                    }
                    // IDs pack the pair: with 2 phase-0 and 3 phase-1 volumes the total is 5, so
                    // volume 1 against partner 2 gives 1 × 5 + 2 = 7, and 7 % 5 gives back the
                    // partner. Both sides of the cell carry the same ID.
                    int id = iu * numConnectedComponents + partner;
                    BaseIVFAB<int>& wIds = (*irregularPointMembraneIDs[phase1][partner][level])[dit()];
                    BaseIVFAB<int>& wIndexes = (*irregularPointMembraneIndex[phase1][partner][level])[dit()];
                    uIds(vof, 0) = id;
                    wIds(vof, 0) = id;
                    bAdjacent[partner] = true;
                    int index;
                    // Element numbers are given only on uncovered cells, counting up from 0 in
                    // visit order, and a vof that already holds a number is reported as
                    // multi-valued. Both sides share the number, so phase-1 data indexes the same
                    // elements.
                    if (bCovered) {
                        index = MEMBRANE_INDEX_IN_FINER_LEVEL;
                    } else {
                        if (uIndexes(vof, 0) >= 0) {
                            throw pointError("multi-valued point found.", phase0, iu, level, box, vof, ebisBox,
                                             "mulit-valued point");
                        }
                        index = numMembranePoints++;
                    }
                    uIndexes(vof, 0) = index;
                    wIndexes(vof, 0) = index;
                    const EBISBox& wBox = vectEbisl[phase1][partner][level][dit()];
                    // When a covered cell has several vofs on the phase-1 side, all of them get
                    // the finer-level mark, so none is left unset for the sweep below.
                    if (index == MEMBRANE_INDEX_IN_FINER_LEVEL && wBox.numVoFs(cell) > 1) {
                        for (const VolIndex& other : wBox.getVoFs(cell)) {
                            wIndexes(other, 0) = MEMBRANE_INDEX_IN_FINER_LEVEL;
                            pout() << "setting value of same point multi-valued in phase 1 to "
                                      "MEMBRANE_INDEX_IN_FINER_LEVEL "
                                   << "{phase:1, vol:" << partner << ", lev:" << level << ", vof:" << other
                                   << ", box:" << box << "}" << std::endl;
                        }
                    }
                }
            }
        }
        // Adjacency is recorded both ways, once per volume pair, in partner order.
        for (int iw = 0; iw < numPhase1; iw++) {
            if (bAdjacent[iw]) {
                ConnectedComponent* w = vectConnectedComponents[phase1][iw];
                u->adjacentVolumes.push_back(w);
                w->adjacentVolumes.push_back(u);
            }
        }
    }
    pout() << "numMembranePoints=" << numMembranePoints << std::endl;

    // Phase-1 cut cells that are still unset found no phase-0 partner; as on the phase-0 side,
    // they are accepted only under a finer level.
    for (ConnectedComponent* w : vectConnectedComponents[phase1]) {
        int iw = w->volumeIndexInPhase;
        for (int level = 0; level < numLevels; level++) {
            const DisjointBoxLayout& grids = vectGrids[level];
            for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                const EBISBox& ebisBox = vectEbisl[phase1][iw][level][dit()];
                BaseIVFAB<int>& wIndexes = (*irregularPointMembraneIndex[phase1][iw][level])[dit()];
                for (VoFIterator vit(irregularCells[phase1][iw][level][dit()], ebisBox.getEBGraph()); vit.ok();
                     ++vit) {
                    const VolIndex& vof = vit();
                    if (wIndexes(vof, 0) != MEMBRANE_INDEX_UNSET) {
                        continue;
                    }
                    if (!isInNextFinerLevel(level, vof.gridIndex())) {
                        throw pointError("membrane cannot be resolved.", phase1, iw, level, grids[dit()], vof,
                                         ebisBox, "no matching point in the other phase");
                    }
                    wIndexes(vof, 0) = MEMBRANE_INDEX_IN_FINER_LEVEL;
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::generateMembraneIndexData)" << std::endl;
}

void ChomboScheduler::generateVolumeMembraneIndexMap()
{
    pout() << "Entry " << "(ChomboScheduler::generateVolumeMembraneIndexMap)" << std::endl;
    // One map per level, from a cell's linear index over the whole level to the element index of
    // the phase-0 cut cell there, finer-level marks included.
    volMemIndexMaps.assign(numLevels, {});
    for (ConnectedComponent* u : vectConnectedComponents[phase0]) {
        int iu = u->volumeIndexInPhase;
        for (int level = 0; level < numLevels; level++) {
            std::map<int, int>& indexMap = volMemIndexMaps[level];
            const DisjointBoxLayout& grids = vectGrids[level];
            for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                const EBISBox& ebisBox = vectEbisl[phase0][iu][level][dit()];
                const BaseIVFAB<int>& indexes = (*irregularPointMembraneIndex[phase0][iu][level])[dit()];
                IntVectSet irregular = ebisBox.getIrregIVS(grids[dit()]);
                for (VoFIterator vit(irregular, ebisBox.getEBGraph()); vit.ok(); ++vit) {
                    const VolIndex& vof = vit();
                    // With 8 by 8 cells on a level, cell (3,2) gives key 3 + 8 × 2 = 19.
                    int key = getVolumeIndex(vectNxes[level], vof.gridIndex());
                    int index = indexes(vof, 0);
                    auto found = indexMap.find(key);
                    // Several phase-0 volumes or vofs may report the same cell. Equal values are
                    // accepted, but different ones throw, since the cell would map to two
                    // elements.
                    if (found == indexMap.end()) {
                        indexMap[key] = index;
                    } else if (found->second != index) {
                        std::stringstream ss;
                        ss << "Vol->Mem mapping @ " << vof.gridIndex() << " already set to  " << found->second
                           << " and now another mapping set to " << index << " again." << std::endl;
                        throw ss.str();
                    }
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::generateVolumeMembraneIndexMap)" << std::endl;
}

void ChomboScheduler::computeStructureSizes()
{
    pout() << "Entry " << "(ChomboScheduler::computeStructureSizes)" << std::endl;
    KorvelModel* model = SimTool::getInstance()->getModel();
    int finest = numLevels - 1;
    // coarsestRatio is the product of all ratios below the finest level: ratios 2 and 4 over three
    // levels give 8, so a level-0 cell spans 8 finest cells in each direction.
    int coarsestRatio = 1;
    for (int level = 0; level < finest; level++) {
        coarsestRatio *= vectRefRatios[level];
    }
    double finestCellVolume = vectDxes[finest].product();

    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* v : vectConnectedComponents[phase]) {
            int ivol = v->volumeIndexInPhase;
            double finestCells = 0;
            int numPoints = 0;
            int ratio = coarsestRatio;
            for (int level = 0; level < numLevels; level++) {
                // weight is the number of finest cells inside one cell of this level: in 3D, 8
                // cubed is 512 on level 0, 4 cubed is 64 on level 1, and 1 on the finest level.
                long weight = 1;
                for (int d = 0; d < SpaceDim; d++) {
                    weight *= ratio;
                }
                const DisjointBoxLayout& grids = vectGrids[level];
                double areaScale = std::pow(vectDxes[level].max(), SpaceDim - 1);
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    const Box& box = grids[dit()];
                    const EBISBox& ebisBox = vectEbisl[phase][ivol][level][dit()];
                    for (BoxIterator bit(box); bit.ok(); ++bit) {
                        const IntVect& cell = bit();
                        if (ebisBox.isCovered(cell)) {
                            continue;
                        }
                        // numPoints counts every non-covered cell, those under a finer level
                        // included, while the volume counts only cells that are not refined
                        // further.
                        numPoints++;
                        if (isInNextFinerLevel(level, cell)) {
                            continue;
                        }
                        // A cut cell's fraction is taken from its first vof only.
                        double fraction = ebisBox.isRegular(cell) ? 1.0 : ebisBox.volFrac(VolIndex(cell, 0));
                        finestCells += weight * fraction;
                    }
                    // Membrane sizes are gathered from the phase-0 side only, so each membrane
                    // element is counted from one side.
                    if (phase != phase0) {
                        continue;
                    }
                    const BaseIVFAB<int>& ids = (*irregularPointMembraneIDs[phase][ivol][level])[dit()];
                    const BaseIVFAB<int>& indexes = (*irregularPointMembraneIndex[phase][ivol][level])[dit()];
                    // Runs inside the box loop, so each box adds the points and areas of its own
                    // vofs that carry this pair's ID.
                    for (ConnectedComponent* a : v->adjacentVolumes) {
                        int id = ivol * numConnectedComponents + a->volumeIndexInPhase;
                        // Two touching volumes with one feature mean the mesh is too coarse to
                        // keep them apart, so this throws; touching features with no membrane
                        // between them in the model also throw.
                        if (a->feature == v->feature) {
                            std::stringstream ss;
                            ss << "2 adjacent volumes are in the same feature " << v->feature->getName() << ", [iphase="
                               << 0 << ", ivol=" << ivol << "]" << ",[jphase=" << a->phase
                               << ", jvol=" << a->volumeIndexInPhase << "]. "
                               << "Mesh is too coarse to resolve. Refine the mesh.";
                            throw ss.str();
                        }
                        Membrane* membrane = model->getMembrane(v->feature, a->feature);
                        if (membrane == nullptr) {
                            std::stringstream ss;
                            ss << "the volumes of features " << v->feature->getName() << " and "
                               << a->feature->getName() << " touch, but the model has no membrane between them";
                            throw ss.str();
                        }
                        for (const VolIndex& vof : ids.getVoFs()) {
                            // Only elements not handled by a finer level count. The boundary area
                            // in cell units is scaled by the largest spacing to the power
                            // dimension minus one, for example 0.01 for dx 0.1 in 3D.
                            if (ids(vof, 0) == id && indexes(vof, 0) != MEMBRANE_INDEX_IN_FINER_LEVEL) {
                                membrane->numPoints++;
                                membrane->size += ebisBox.bndryArea(vof) * areaScale;
                            }
                        }
                    }
                }
                // Moving one level finer divides the coarse-to-finest ratio by that level's ratio.
                if (level < finest) {
                    ratio /= vectRefRatios[level];
                }
            }
            v->feature->numPoints += numPoints;
            // The feature's size is finest cells times the finest cell volume, summed over every
            // volume of the feature.
            v->feature->size += finestCells * finestCellVolume;
        }
    }
    pout() << "Exit " << "(ChomboScheduler::computeStructureSizes)" << std::endl;
}

// ---------------------------------------------------------------------------
// Outputs: solution transfer, totals, result and kit files.

namespace {
/// Value-weighted cells at or below this weight do not enter a volume variable's maximum error.
constexpr double MAX_ERROR_MIN_WEIGHT = 0.001;
/// Ghost cells of the embedded-boundary layouts filled from kit files.
constexpr int KIT_FILE_LAYOUT_GHOSTS = 4;

/// The simulation's value array for an expression at a point and time: t, x, y, z, the rest zero.
void fillValueArray(std::vector<double>& values, double time, const RealVect& point)
{
    // The array is zeroed first so that symbols after t, x, y and z read 0; it needs at least four
    // entries, which the callers ensure by sizing it to at least 4.
    std::fill(values.begin(), values.end(), 0.0);
    values[0] = time;
    ChomboGeometry::fillPointValues(&values[1], point);
}

std::string kitFileName(const char* basePath, int iteration, const std::string& featureName, int volume)
{
    char number[32];
    // Iteration numbers are padded to six digits: base path sim, iteration 42, feature cyt and
    // volume 0 give sim000042_cyt_vol0.hdf5. A null base path counts as empty.
    std::snprintf(number, sizeof(number), "%06d", iteration);
    return std::string(basePath != nullptr ? basePath : "") + number + "_" + featureName + "_vol" +
           std::to_string(volume) + ".hdf5";
}
} // namespace

void ChomboScheduler::writeData(char* simFileName, bool convert)
{
    pout() << "Entry " << "(ChomboScheduler::writeData)" << std::endl;
    // convert reads existing kit files back in; otherwise the solution comes from the level data
    // in memory.
    if (convert) {
        updateSolutionFromChomboOutputFile();
    } else {
        updateSolutionFromLevelData();
    }
    if (chomboSpec->isSaveKorvelOutput()) {
        DataSet::write(simulation, simFileName);
    }
    if (chomboSpec->isSaveChomboOutput()) {
        std::string firstFile;
        const char* basePath = SimTool::getInstance()->getBasePath();
        for (int phase = 0; phase < 2; phase++) {
            for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
                int ivol = volume->volumeIndexInPhase;
                Feature* feature = volume->feature;
                // Volumes without a feature or without variables get no kit file.
                if (feature == nullptr || feature->getNumDefinedVariables() == 0) {
                    pout() << "(ChomboScheduler::writeData)" << " feature not found or no variables defined in feature "
                           << (feature != nullptr ? feature->getName() : std::string()) << std::endl;
                    continue;
                }
                std::string fileName =
                    kitFileName(basePath, simulation->getIteration(), feature->getName(), ivol);
                pout() << "(ChomboScheduler::writeData)" << " writeEBHDF5, [iphase, ivol]=[" << phase << "," << ivol
                       << "] to " << fileName << std::endl;
                // The first kit file written, with phase-0 volumes first, also receives the
                // membrane solution and the extrapolated values.
                if (firstFile.empty()) {
                    firstFile = fileName;
                }
                Vector<std::string> names;
                for (int k = 0; k < feature->getNumDefinedVariables(); k++) {
                    names.push_back(feature->getDefinedVariable(k)->getName());
                }
                Vector<DisjointBoxLayout> grids(vectGrids.begin(), vectGrids.end());
                Vector<LevelData<EBCellFAB>*> data(volSoln[phase][ivol].begin(), volSoln[phase][ivol].end());
                Vector<int> ratios(vectRefRatios.begin(), vectRefRatios.end());
                // Only the x spacing of level 0 is passed as the file's cell size.
                Real dx = vectDxes[0][0];
                Real dt = simulation->getTimeStep();
                Real time = simulation->getTime_sec();
                writeEBHDF5(fileName, grids, data, names, vectDomains[0].domainBox(), dx, dt, time, ratios, numLevels,
                            false, Vector<Real>(), IntVect::Zero);
            }
        }
        pout() << "(ChomboScheduler::writeData)" << "firstHdf5File=" << firstFile << std::endl;
        if (!firstFile.empty()) {
            // The kit file is reopened read-write so the membrane data is added to it, with
            // H5Fclose given to Hid for the handle.
            Hid file(H5Fopen(firstFile.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose);
            pout() << "(ChomboScheduler::writeData)" << " writing membrane solution to first hdf5 file " << firstFile
                   << std::endl;
            DataSet::writeMembraneSolution(simulation, file);
            pout() << "(ChomboScheduler::writeData)" << " writing extrapolated valuesto first hdf5 file " << firstFile
                   << std::endl;
            DataSet::writeExtrapolatedValues(simulation, file);
        }
    }
    pout() << "Exit " << "(ChomboScheduler::writeData)" << std::endl;
}

void ChomboScheduler::updateSolutionFromLevelData()
{
    pout() << "Entry " << "(ChomboScheduler::updateSolutionFromLevelData)" << std::endl;
    bool bSaveKorvelOutput = chomboSpec->isSaveKorvelOutput();
    // Variables are reset first, because each populate step below adds extremes, totals and errors
    // into them.
    for (int i = 0; i < simulation->getNumVariables(); i++) {
        simulation->getVariable(i)->reset(bSaveKorvelOutput);
    }
    // Volume arrays and implicit-function arrays are filled only when the simulation's own output
    // is saved.
    if (bSaveKorvelOutput) {
        populateVolumeSolution();
        populateImplicitFunctions();
    }
    populateMembraneSolution();
    populateExtrapolatedValues();
    computeTotal();
    for (int i = 0; i < simulation->getNumVariables(); i++) {
        simulation->getVariable(i)->computeFinalStatistics();
    }
    pout() << "Exit " << "(ChomboScheduler::updateSolutionFromLevelData)" << std::endl;
}

void ChomboScheduler::updateSolutionFromChomboOutputFile()
{
    pout() << "Entry " << "(ChomboScheduler::updateSolutionFromChomboOutputFile)" << std::endl;
    pout() << std::endl;
    pout() << "time = " << simulation->getTime_sec() << std::endl;
    bool bSaveKorvelOutput = chomboSpec->isSaveKorvelOutput();
    for (int i = 0; i < simulation->getNumVariables(); i++) {
        simulation->getVariable(i)->reset(bSaveKorvelOutput);
    }
    const char* basePath = SimTool::getInstance()->getBasePath();
    volSoln.resize(2);
    int firstPhase = -1;
    int firstVolume = -1;
    for (int phase = 0; phase < 2; phase++) {
        // Volumes without variables are skipped and get no level data here.
        volSoln[phase].resize(vectConnectedComponents[phase].size());
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            int ivol = volume->volumeIndexInPhase;
            Feature* feature = volume->feature;
            int n = feature != nullptr ? feature->getNumDefinedVariables() : 0;
            if (n == 0) {
                pout() << "(ChomboScheduler::updateSolutionFromChomboOutputFile)" << "no variables defined in feature "
                       << (feature != nullptr ? feature->getName() : std::string()) << std::endl;
                continue;
            }
            // Records the first volume that has a file; that file later supplies the membrane
            // solution and the extrapolated values.
            if (firstPhase < 0) {
                firstPhase = phase;
                firstVolume = ivol;
            }
            std::string fileName = kitFileName(basePath, simulation->getIteration(), feature->getName(), ivol);
            pout() << "(ChomboScheduler::updateSolutionFromChomboOutputFile)" << " readEBHDF5, [iphase, ivol]=["
                   << phase << "," << ivol << "] from " << fileName << std::endl;
            // The file must hold this input's hierarchy before it replaces the solution data.
            std::vector<std::string> names;
            for (int k = 0; k < n; k++) {
                names.push_back(feature->getDefinedVariable(k)->getName());
            }
            // The file is checked against this run's grids, domains, ratios and variable names
            // before anything is replaced.
            DataSet::checkKitFile(fileName, names, vectGrids, vectDomains, vectRefRatios, numLevels);
            Vector<DisjointBoxLayout> grids;
            Vector<LevelData<FArrayBox>*> fileData;
            Box domainBox;
            Vector<int> ratios;
            int levels = 0;
            // On a failed read, the partly filled level list is freed before the string literal is
            // thrown.
            if (ReadAMRHierarchyHDF5(fileName, grids, fileData, domainBox, ratios, levels) != 0) {
                for (LevelData<FArrayBox>* level : fileData) {
                    delete level;
                }
                throw "ReadAMRHierarchyHDF5 failed";
            }
            // The file's hierarchy replaces the shared level count, box layouts and ratios, and
            // each later volume's file replaces them again.
            numLevels = levels;
            vectGrids.assign(grids.begin(), grids.end());
            vectRefRatios.assign(ratios.begin(), ratios.end());
            vectEbisl[phase][ivol].resize(numLevels);
            volSoln[phase][ivol].resize(numLevels, nullptr);
            for (int level = 0; level < numLevels; level++) {
                // Layouts are rebuilt on the file's boxes with KIT_FILE_LAYOUT_GHOSTS ghost cells,
                // and for each level new level data takes the place of the old pointer, which is
                // freed.
                volume->volume->fillEBISLayout(vectEbisl[phase][ivol][level], vectGrids[level], vectDomains[level],
                                               KIT_FILE_LAYOUT_GHOSTS);
            }
            for (int level = 0; level < numLevels; level++) {
                delete volSoln[phase][ivol][level];
                EBCellFactory factory(vectEbisl[phase][ivol][level]);
                auto* data = new LevelData<EBCellFAB>(vectGrids[level], n, numGhostSoln, factory);
                volSoln[phase][ivol][level] = data;
                for (DataIterator dit = vectGrids[level].dataIterator(); dit.ok(); ++dit) {
                    FArrayBox& target = (*data)[dit()].getFArrayBox();
                    const FArrayBox& source = (*fileData[level])[dit()];
                    // Only cells inside both the target box, ghosts included, and the file box are
                    // copied, component by component; other cells are not written.
                    Box region = target.box() & source.box();
                    for (BoxIterator bit(region); bit.ok(); ++bit) {
                        for (int k = 0; k < n; k++) {
                            target(bit(), k) = source(bit(), k);
                        }
                    }
                }
            }
            // The file's level data belongs to this method and is freed once copied.
            for (LevelData<FArrayBox>* level : fileData) {
                delete level;
            }
            // Totals use the level data just built, before the volume arrays are filled from it.
            computeTotal(phase, ivol);
            populateVolumeSolution(phase, ivol);
        }
    }
    populateImplicitFunctions();
    pout() << "(ChomboScheduler::updateSolutionFromChomboOutputFile)" << "firstFilePhase=" << firstPhase
           << ", firstFileVol=" << firstVolume << std::endl;
    if (firstPhase >= 0) {
        Feature* feature = vectConnectedComponents[firstPhase][firstVolume]->feature;
        std::string fileName = kitFileName(basePath, simulation->getIteration(), feature->getName(), firstVolume);
        Hid file(H5Fopen(fileName.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        // Membrane and extrapolated values come only from the first file; with no volume files
        // they keep the values they were reset to.
        DataSet::readMembraneSolution(simulation, file);
        DataSet::readExtrapolatedValues(simulation, file);
        // The membrane values come from the file; their statistics (extremes, total, mean, errors)
        // are those a solving run gathers from the same values.
        populateMembraneSolution(true);
    }
    for (int i = 0; i < simulation->getNumVariables(); i++) {
        simulation->getVariable(i)->computeFinalStatistics();
    }
    pout() << "Exit " << "(ChomboScheduler::updateSolutionFromChomboOutputFile)" << std::endl;
}

void ChomboScheduler::populateVolumeSolution()
{
    // Does nothing unless the simulation's own output is saved; the per-volume overload makes the
    // same test.
    if (!chomboSpec->isSaveKorvelOutput()) {
        return;
    }
    pout() << "Entry " << "(ChomboScheduler::populateVolumeSolution)" << std::endl;
    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            populateVolumeSolution(phase, volume->volumeIndexInPhase);
        }
    }
    pout() << "Exit " << "(ChomboScheduler::populateVolumeSolution)" << std::endl;
}

void ChomboScheduler::populateVolumeSolution(int phase, int ivol)
{
    if (!chomboSpec->isSaveKorvelOutput()) {
        return;
    }
    pout() << "Entry " << "(ChomboScheduler::populateVolumeSolution(iphase, ivol))" << std::endl;
    ConnectedComponent* volume = vectConnectedComponents[phase][ivol];
    Feature* feature = volume->feature;
    int n = feature->getNumDefinedVariables();
    if (n == 0) {
        pout() << " no variables defined in feature " << feature->getName() << std::endl;
        return;
    }
    // The view level is the resolution of the output arrays, and every level's data is mapped onto
    // its cells.
    int viewLevel = chomboSpec->getViewLevel();
    double viewCellVolume = vectDxes[viewLevel].product();
    const RealVect& origin = chomboGeometry->getDomainOrigin();
    std::vector<LevelData<EBCellFAB>*>& data = volSoln[phase][ivol];

    // Finer levels are averaged into coarser ones, finest first, down to the view level,
    // overwriting the coarser level data; data above the view level then reaches the arrays only
    // through these averages.
    for (int level = numLevels - 1; level > viewLevel; level--) {
        EBCoarseAverage average(vectGrids[level], vectGrids[level - 1], vectEbisl[phase][ivol][level],
                                vectEbisl[phase][ivol][level - 1], vectDomains[level - 1], vectRefRatios[level - 1], n,
                                &*volume->volume);
        average.average(*data[level - 1], *data[level], Interval(0, n - 1));
    }

    // At least four entries, for t, x, y and z.
    std::vector<double> values(static_cast<std::size_t>(std::max(simulation->getNumSymbols(), 4)), 0.0);
    double time = simulation->getTime_sec();
    for (int k = 0; k < n; k++) {
        Variable* variable = feature->getDefinedVariable(k);
        double* curr = variable->getCurr();
        Variable* errorVariable = variable->getErrorVariable();
        double* errors = errorVariable != nullptr ? errorVariable->getCurr() : nullptr;
        double* relErrors = errorVariable != nullptr ? variable->getRelativeErrorVariable()->getCurr() : nullptr;
        for (int level = 0; level <= viewLevel; level++) {
            // ratio is the product of the ratios from this level up to the view level, and weight
            // is ratio to the power of the dimension: in 2D with ratio 2 between level 0 and view
            // level 1, a level-0 cell has weight 4.
            int ratio = 1;
            for (int l = level; l < viewLevel; l++) {
                ratio *= vectRefRatios[l];
            }
            int weight = 1;
            for (int d = 0; d < SpaceDim; d++) {
                weight *= ratio;
            }
            const DisjointBoxLayout& grids = vectGrids[level];
            for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                const Box& box = grids[dit()];
                const EBISBox& ebisBox = vectEbisl[phase][ivol][level][dit()];
                const FArrayBox& fab = (*data[level])[dit()].getFArrayBox();
                for (BoxIterator bit(box); bit.ok(); ++bit) {
                    const IntVect& cell = bit();
                    // On the view level no finer-cover test is made, because finer data has been
                    // averaged into it; below it, cells under a finer level are left to that
                    // level.
                    if (ebisBox.isCovered(cell) || (level < viewLevel && isInNextFinerLevel(level, cell))) {
                        continue;
                    }
                    double fraction = ebisBox.isIrregular(cell) ? ebisBox.volFrac(VolIndex(cell, 0)) : 1.0;
                    double u = fab(cell, k);
                    variable->minValue = std::min(variable->minValue, u);
                    variable->maxValue = std::max(variable->maxValue, u);
                    // The total adds value times weight times fraction times the view cell volume,
                    // so a regular level-0 cell with weight 4 adds the worth of 4 view cells.
                    variable->addTotalKorvel(weight * fraction * u * viewCellVolume);
                    double error = 0;
                    double relError = 0;
                    if (errorVariable != nullptr) {
                        fillValueArray(values, time, EBArith::getIVLocation(cell, vectDxes[level], origin));
                        double exact = variable->getVarContext()->evaluateExpression(EXACT_EXP, values.data());
                        // Volume error is exact minus computed, and the relative error is 0 where
                        // the exact value is 0.
                        error = exact - u;
                        relError = exact != 0 ? std::fabs(error / exact) : 0.0;
                        double w = weight * fraction;
                        // Cells under the weight limit still enter the L2 sums below.
                        if (w > MAX_ERROR_MIN_WEIGHT) {
                            variable->updateMaxError(std::fabs(error));
                        }
                        variable->addL2Error(error * error * w);
                        variable->addL2Exact(exact * exact * w);
                    }
                    // The value is spread over every view-level cell the cell covers: with ratio
                    // 2, cell (3,1) fills cells (6,2) to (7,3).
                    IntVect base = cell * ratio;
                    for (BoxIterator sub(Box(base, base + IntVect::Unit * (ratio - 1))); sub.ok(); ++sub) {
                        int index = getVolumeIndex(vectNxes[viewLevel], sub());
                        curr[index] = u;
                        if (errorVariable != nullptr) {
                            errors[index] = error;
                            relErrors[index] = relError;
                        }
                    }
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::populateVolumeSolution(iphase, ivol))" << std::endl;
}

void ChomboScheduler::populateImplicitFunctions()
{
    if (!chomboSpec->isSaveKorvelOutput()) {
        return;
    }
    pout() << "Entry " << "(ChomboScheduler::populateImplicitFunctions)" << std::endl;
    // Runs once per scheduler, so later calls print only the entry and exit lines.
    if (!bIFVariableUpdated) {
        int viewLevel = chomboSpec->getViewLevel();
        const IntVect& cells = vectNxes[viewLevel];
        long size = 1;
        for (int d = 0; d < SpaceDim; d++) {
            size *= cells[d];
        }
        int numSubdomains = chomboGeometry->getNumSubdomains();
        for (int i = 0; i < numSubdomains; i++) {
            Feature* feature = chomboGeometry->getSubdomain(i)->getFeature();
            if (feature != nullptr && feature->getIFVariable() == nullptr) {
                std::string name = "zzz_IF_" + feature->getName();
                // Each subdomain's feature gets one array of view-level cells, named with the
                // zzz_IF_ prefix, made only if the feature has none yet.
                feature->setIFVariable(new VolumeVariable(name, nullptr, size, 0));
            }
        }
        const RealVect& origin = chomboGeometry->getDomainOrigin();
        for (BoxIterator bit(vectDomains[viewLevel].domainBox()); bit.ok(); ++bit) {
            RealVect point = EBArith::getIVLocation(bit(), vectDxes[viewLevel], origin);
            int index = getVolumeIndex(cells, bit());
            // Each subdomain's function is sampled at every view-level cell centre; subdomains
            // that share a feature write the same array, so the last of them in order stays.
            for (int i = 0; i < numSubdomains; i++) {
                ChomboIF* subdomain = chomboGeometry->getSubdomain(i);
                if (subdomain->getFeature() != nullptr) {
                    subdomain->getFeature()->getIFVariable()->getCurr()[index] = subdomain->value(point);
                }
            }
        }
        bIFVariableUpdated = true;
    }
    pout() << "Exit " << "(ChomboScheduler::populateImplicitFunctions)" << std::endl;
}

void ChomboScheduler::populateMembraneSolution(bool fromArrays)
{
    pout() << "Entry " << "(ChomboScheduler::populateMembraneSolution)" << std::endl;
    KorvelModel* model = SimTool::getInstance()->getModel();
    std::vector<double> values(static_cast<std::size_t>(std::max(simulation->getNumSymbols(), 4)), 0.0);
    double time = simulation->getTime_sec();
    const RealVect& origin = chomboGeometry->getDomainOrigin();
    for (ConnectedComponent* volume : vectConnectedComponents[phase0]) {
        int ivol = volume->volumeIndexInPhase;
        Feature* feature = volume->feature;
        const std::vector<int>& memberIndexes = feature->getMembraneVariableIndexes();
        // With fromArrays, the values already in the variables' arrays are used; otherwise a
        // volume or level without membrane solution data is skipped.
        if (memberIndexes.empty() || (!fromArrays && ivol >= static_cast<int>(memSoln.size()))) {
            continue;
        }
        for (int level = 0; level < numLevels; level++) {
            if (!fromArrays &&
                (level >= static_cast<int>(memSoln[ivol].size()) || memSoln[ivol][level].isNull())) {
                continue;
            }
            double areaScale = std::pow(vectDxes[level].max(), SpaceDim - 1);
            const DisjointBoxLayout& grids = vectGrids[level];
            for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                const EBISBox& ebisBox = vectEbisl[phase0][ivol][level][dit()];
                const BaseIVFAB<int>& indexes = (*irregularPointMembraneIndex[phase0][ivol][level])[dit()];
                const BaseIVFAB<int>& ids = (*irregularPointMembraneIDs[phase0][ivol][level])[dit()];
                const BaseIVFAB<double>* solution = fromArrays ? nullptr : &(*memSoln[ivol][level])[dit()];
                for (const VolIndex& vof : indexes.getVoFs()) {
                    int index = indexes(vof, 0);
                    int id = ids(vof, 0);
                    // Vofs without an element number or without a partner volume are skipped.
                    if (index < 0 || id < 0) {
                        continue;
                    }
                    double area = ebisBox.bndryArea(vof);
                    // The ID's remainder by numConnectedComponents is the partner phase-1 volume:
                    // ID 7 with 5 volumes gives volume 2.
                    Feature* other = vectConnectedComponents[phase1][id % numConnectedComponents]->feature;
                    Membrane* membrane = model->getMembrane(feature, other);
                    if (membrane == nullptr) {
                        continue;
                    }
                    for (int p = 0; p < simulation->getNumMembraneVariables(); p++) {
                        // Membrane variable p must be one of the feature's; its position k in that
                        // list is the component read from the solution data.
                        auto found = std::find(memberIndexes.begin(), memberIndexes.end(), p);
                        if (found == memberIndexes.end()) {
                            continue;
                        }
                        int k = static_cast<int>(found - memberIndexes.begin());
                        Variable* variable = simulation->getMembraneVariable(p);
                        if (!membrane->isVariableDefined(variable)) {
                            continue;
                        }
                        // With fromArrays the value is read from and written back to the same
                        // array, so only the statistics change.
                        double u = fromArrays ? variable->getCurr()[index] : (*solution)(vof, k);
                        variable->getCurr()[index] = u;
                        variable->minValue = std::min(variable->minValue, u);
                        variable->maxValue = std::max(variable->maxValue, u);
                        // The total weights each value by the boundary area scaled to physical
                        // units.
                        variable->addTotal(area * u * areaScale);
                        if (variable->getErrorVariable() != nullptr) {
                            RealVect centre = EBArith::getVofLocation(vof, vectDxes[level], origin);
                            // The exact value is taken at the vof's boundary centroid, and
                            // membrane error is computed minus exact, the opposite sign of the
                            // volume error.
                            fillValueArray(values, time, centre + ebisBox.bndryCentroid(vof) * vectDxes[level]);
                            double exact = variable->getVarContext()->evaluateExpression(EXACT_EXP, values.data());
                            double error = u - exact;
                            variable->getErrorVariable()->getCurr()[index] = error;
                            variable->getRelativeErrorVariable()->getCurr()[index] = std::fabs(error / exact);
                            variable->updateMaxError(std::fabs(error));
                            variable->addL2Error(error * error * area);
                            variable->addL2Exact(exact * exact * area);
                        }
                    }
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::populateMembraneSolution)" << std::endl;
}

void ChomboScheduler::populateExtrapolatedValues()
{
    pout() << "Entry " << "(ChomboScheduler::populateExtrapolatedValues)" << std::endl;
    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            int ivol = volume->volumeIndexInPhase;
            Feature* feature = volume->feature;
            int n = feature->getNumDefinedVariables();
            if (n == 0) {
                pout() << "(ChomboScheduler::populateExtrapolatedValues)" << "no variables defined in feature "
                       << feature->getName() << std::endl;
                continue;
            }
            // Volumes, levels and vofs without extrapolated data are skipped, and writes stay
            // below each variable's extrapolated size.
            if (phase >= static_cast<int>(extrapValues.size()) ||
                ivol >= static_cast<int>(extrapValues[phase].size())) {
                continue;
            }
            for (int level = 0; level < numLevels; level++) {
                if (level >= static_cast<int>(extrapValues[phase][ivol].size()) ||
                    extrapValues[phase][ivol][level].isNull()) {
                    continue;
                }
                const DisjointBoxLayout& grids = vectGrids[level];
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    // Phase-1 volumes read their own index data, which carries the element numbers
                    // of the phase-0 side, so both sides of an element write the same slot of
                    // their own variables.
                    const BaseIVFAB<int>& indexes = (*irregularPointMembraneIndex[phase][ivol][level])[dit()];
                    const BaseIVFAB<double>& extrapolated = (*extrapValues[phase][ivol][level])[dit()];
                    for (const VolIndex& vof : indexes.getVoFs()) {
                        int index = indexes(vof, 0);
                        if (index < 0 || !extrapolated.contains(vof)) {
                            continue;
                        }
                        for (int k = 0; k < n; k++) {
                            auto* variable = dynamic_cast<VolumeVariable*>(feature->getDefinedVariable(k));
                            if (variable != nullptr && variable->getExtrapolatedValues() != nullptr &&
                                index < variable->getExtrapolatedSize()) {
                                variable->getExtrapolatedValues()[index] = extrapolated(vof, k);
                            }
                        }
                    }
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboScheduler::populateExtrapolatedValues)" << std::endl;
}

double ChomboScheduler::computeSum(const std::vector<LevelData<EBCellFAB>*>& data,
                                   const std::vector<EBISLayout>& layouts, int component)
{
    double sum = 0;
    for (int level = 0; level < numLevels; level++) {
        // Cells under the next finer level are excluded so that each place is summed once: a finer
        // box (8,8) to (15,15) with ratio 2 excludes coarse cells (4,4) to (7,7).
        IntVectSet exclude;
        if (level < numLevels - 1) {
            const DisjointBoxLayout& finer = vectGrids[level + 1];
            for (LayoutIterator lit = finer.layoutIterator(); lit.ok(); ++lit) {
                exclude |= coarsen(finer[lit()], vectRefRatios[level]);
            }
        }
        Real volume = 0;
        // Each level's sum is weighted by cell volumes at that level's spacing, and the sums of
        // all levels are added.
        sum += EBArith::volWeightedSum(volume, *data[level], vectGrids[level], layouts[level], vectDxes[level],
                                       exclude, component, -2, EBNormType::OverBoth);
    }
    return sum;
}

void ChomboScheduler::computeTotal()
{
    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            computeTotal(phase, volume->volumeIndexInPhase);
        }
    }
}

void ChomboScheduler::computeTotal(int phase, int ivol)
{
    pout() << "Entry " << "(ChomboScheduler::computeTotal)" << "(iphase, ivol)=" << "(" << phase << "," << ivol << ")"
           << std::endl;
    Feature* feature = vectConnectedComponents[phase][ivol]->feature;
    int n = feature->getNumDefinedVariables();
    // Returns without work for a volume that has no volume variables and, on phase 0, no membrane
    // variables either.
    if (n == 0 && (phase == phase1 || feature->getMembraneVariableIndexes().empty())) {
        return;
    }
    for (int k = 0; k < n; k++) {
        Variable* variable = feature->getDefinedVariable(k);
        pout() << "(ChomboScheduler::computeTotal)" << " computeSum: volume variable " << variable->getName() << " in "
               << feature->getName() << std::endl;
        // Each volume variable's integral over all levels of this volume is added to its running
        // total.
        variable->addTotal(computeSum(volSoln[phase][ivol], vectEbisl[phase][ivol], k));
    }
    pout() << "Exit " << "(ChomboScheduler::computeTotal)" << std::endl;
}

// ---------------------------------------------------------------------------
// The mesh file.

namespace {
/// Width of the string fields of the mesh file's records.
constexpr int MESH_STRING_SIZE = 128;
// Each build uses the constants of its own dimension.
/// Marker of the triangles' neighbour and of the slice views' vertex ints.
[[maybe_unused]] constexpr int TRIANGLE_NO_NEIGHBOR = -10;
[[maybe_unused]] constexpr int SLICE_VIEW_NO_VERTEX = -100;
/// Edge slots of a three-dimensional cell.
[[maybe_unused]] constexpr int EDGES_PER_CELL = 12;
/// A crossing whose cell-relative coordinates all lie this close to +-1/2 is at a corner.
[[maybe_unused]] constexpr double CORNER_TOLERANCE = 1e-12;
/// Below this ratio of the in-plane change to the other change a face segment is parallel to the plane.
[[maybe_unused]] constexpr double PARALLEL_TOLERANCE = 1e-8;
/// Edges of a two-dimensional cell: 2 d + side, d the edge's normal direction.
[[maybe_unused]] constexpr int EDGES_PER_CELL_2D = 4;
/// Neighbour of a segment end on the domain wall, and of an end whose neighbour was not found.
[[maybe_unused]] constexpr int SEGMENT_WALL = -1;
[[maybe_unused]] constexpr int SEGMENT_NO_NEIGHBOR = -10;
/// A crossing this close to +-1/2 along its edge lies at a corner of the cell.
[[maybe_unused]] constexpr double SEGMENT_CORNER_LIMIT = 0.499999999999;

// The records are written byte for byte through HDF5 compound types built with offsetof, so their
// layout must stay as asserted below.
struct StructureRecord {
    char name[MESH_STRING_SIZE];
    char type[MESH_STRING_SIZE];
    double size;
    int numPoints;
};
struct FeaturePhaseVolumeRecord {
    char feature[MESH_STRING_SIZE];
    int iphase;
    int ivol;
};
struct MembraneIdRecord {
    int id;
    char membrane[MESH_STRING_SIZE];
};
// Two 128-byte names, a double and an int make 268 bytes, padded to 272; the other two records
// come to 136 and 132 bytes with no padding.
static_assert(sizeof(StructureRecord) == 272, "structure record layout");
static_assert(sizeof(FeaturePhaseVolumeRecord) == 136, "feature-phase-volume record layout");
static_assert(sizeof(MembraneIdRecord) == 132, "membrane-ID record layout");

void copyName(char* field, const std::string& text)
{
    // Zero-fills the whole field and copies at most 127 characters, so the field always ends in a
    // zero byte and longer names are cut: a 200-character name keeps its first 127.
    std::memset(field, 0, MESH_STRING_SIZE);
    std::strncpy(field, text.c_str(), MESH_STRING_SIZE - 1);
}

hid_t meshStringType()
{
    // A fixed 128-byte C string type, which the caller must close.
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, MESH_STRING_SIZE);
    return type;
}

template <class T>
void writeRecords(hid_t group, const std::string& name, hid_t type, const std::vector<T>& records)
{
    // A dataset is created even for zero records, so every name exists in the file; only the write
    // is skipped.
    hsize_t count = records.size();
    Hid space(H5Screate_simple(1, &count, nullptr), H5Sclose);
    Hid dataset(H5Dcreate2(group, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
    if (count > 0) {
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.data());
    }
}

template <class T>
void writeRecordArray(hid_t group, const std::string& name, hid_t type, const T* records, hsize_t count)
{
    // Like writeRecords for a raw array; a null array also skips the write.
    Hid space(H5Screate_simple(1, &count, nullptr), H5Sclose);
    Hid dataset(H5Dcreate2(group, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
    if (count > 0 && records != nullptr) {
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, records);
    }
}

#if CH_SPACEDIM == 3
/// The four edges of each face in the order the geometry shop returns them.
constexpr int FACE_EDGES[6][4] = {{0, 2, 4, 8}, {1, 3, 5, 9}, {0, 1, 6, 10}, {2, 3, 7, 11}, {4, 5, 6, 7}, {8, 9, 10, 11}};

/// Where an edge of a high face is also an edge of the cell above and of a diagonal cell.
struct EdgeHandOver {
    int face;
    int position; ///< 1 second, 3 fourth edge of the face
    IntVect above;
    int aboveEdge;
    bool bDiagonal;
    IntVect diagonal;
    int diagonalEdge;
};
// Only high faces 1, 3 and 5 and their second and fourth edges hand a vertex on: face 1 gives it
// to the cell at +x on its edges 2 and 8, while face 3's second edge and face 5's second and
// fourth edges also reach a diagonal cell.
const EdgeHandOver EDGE_HAND_OVERS[] = {
    {1, 1, IntVect(1, 0, 0), 2, false, IntVect::Zero, -1},
    {1, 3, IntVect(1, 0, 0), 8, false, IntVect::Zero, -1},
    {3, 1, IntVect(0, 1, 0), 1, true, IntVect(1, 1, 0), 0},
    {3, 3, IntVect(0, 1, 0), 10, false, IntVect::Zero, -1},
    {5, 1, IntVect(0, 0, 1), 5, true, IntVect(1, 0, 1), 4},
    {5, 3, IntVect(0, 0, 1), 7, true, IntVect(0, 1, 1), 6},
};

void storeSlicePoint(SliceView& view, int axis, int slot, const RealVect& point)
{
    // For a slice normal to axis, the two other coordinates go into slot 0 or 1: axis 0 keeps y
    // and z, axis 1 keeps x and z, axis 2 keeps x and y.
    double* first[3][2] = {{&view.x_y1, &view.x_y2}, {&view.y_x1, &view.y_x2}, {&view.z_x1, &view.z_x2}};
    double* second[3][2] = {{&view.x_z1, &view.x_z2}, {&view.y_z1, &view.y_z2}, {&view.z_y1, &view.z_y2}};
    int a = axis == 0 ? 1 : 0;
    int b = axis == 2 ? 1 : 2;
    *first[axis][slot] = point[a];
    *second[axis][slot] = point[b];
}
#endif
} // namespace

hid_t ChomboScheduler::createIntVectDataType()
{
    // A compound of SpaceDim native ints named i, j and k in order; the caller closes the type.
    hid_t type = H5Tcreate(H5T_COMPOUND, SpaceDim * sizeof(int));
    const char* names[3] = {"i", "j", "k"};
    for (int d = 0; d < SpaceDim; d++) {
        H5Tinsert(type, names[d], d * sizeof(int), H5T_NATIVE_INT);
    }
    return type;
}

hid_t ChomboScheduler::createRealVectDataType()
{
    // A compound of SpaceDim native doubles named x, y and z in order, matching the flattened
    // vertex array written later; the caller closes the type.
    hid_t type = H5Tcreate(H5T_COMPOUND, SpaceDim * sizeof(double));
    const char* names[3] = {"x", "y", "z"};
    for (int d = 0; d < SpaceDim; d++) {
        H5Tinsert(type, names[d], d * sizeof(double), H5T_NATIVE_DOUBLE);
    }
    return type;
}

void ChomboScheduler::writeMembraneFiles()
{
    pout() << "Entry " << "(ChomboScheduler::writeMembraneFiles)" << std::endl;
    // Value-initialised: every member, padding included, starts at zero.
    std::vector<MembraneElementMetrics> metrics(static_cast<std::size_t>(numMembranePoints), MembraneElementMetrics());
    const RealVect& origin = chomboGeometry->getDomainOrigin();
#if CH_SPACEDIM == 3
    // Per element: one slice view, three slice-point counters and twelve edge slots holding vertex
    // numbers, all sized by numMembranePoints.
    std::vector<SliceView> sliceViews(static_cast<std::size_t>(numMembranePoints), SliceView());
    std::vector<int> slicePointCounts(static_cast<std::size_t>(numMembranePoints) * 3, 0);
    std::vector<Triangle> triangles;
    std::vector<RealVect> vertices;
    std::vector<int> edgeSlots(static_cast<std::size_t>(numMembranePoints) * EDGES_PER_CELL, -1);
    // Unset slice coordinates are marked with a value below every origin coordinate: origin (0,
    // -5, 2) gives -6.
    double unset = std::min(origin[0], std::min(origin[1], origin[2])) - 1;
#else
    std::vector<Segment> segments(static_cast<std::size_t>(numMembranePoints));
    // Segments start with no vertices and no known neighbours, and an element never visited keeps
    // these values.
    for (std::size_t i = 0; i < segments.size(); i++) {
        Segment& segment = segments[i];
        segment.index = static_cast<int>(i);
        segment.vertex_1 = segment.vertex_2 = -1;
        segment.neighbor_1 = segment.neighbor_2 = SEGMENT_NO_NEIGHBOR;
    }
    // Four edge slots per element, each holding a vertex number once that edge's vertex exists,
    // possibly set from the element across the edge.
    std::vector<int> edgeVertices(static_cast<std::size_t>(numMembranePoints) * EDGES_PER_CELL_2D, -1);
    std::vector<RealVect> vertices;
    vertices.reserve(2 * static_cast<std::size_t>(numMembranePoints));
#endif
    pout() << "(ChomboScheduler::writeMembraneFiles)" << " computing segments/triangles and vertices" << std::endl;
    for (ConnectedComponent* volume : vectConnectedComponents[phase0]) {
        int ivol = volume->volumeIndexInPhase;
        for (int level = 0; level < numLevels; level++) {
            RealVect dx = vectDxes[level];
            // A geometry shop on phase 0's function at this level's spacing finds again where the
            // boundary crosses each cell edge.
            ChomboGeometryShop shop(phaseIFs[phase0], dx);
            const DisjointBoxLayout& grids = vectGrids[level];
            for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                const EBISBox& ebisBox = vectEbisl[phase0][ivol][level][dit()];
                const BaseIVFAB<int>& indexes = (*irregularPointMembraneIndex[phase0][ivol][level])[dit()];
                const BaseIVFAB<int>& ids = (*irregularPointMembraneIDs[phase0][ivol][level])[dit()];
                for (VoFIterator vit(ebisBox.getIrregIVS(grids[dit()]), ebisBox.getEBGraph()); vit.ok(); ++vit) {
                    const VolIndex& vof = vit();
                    int g = indexes(vof, 0);
                    // Only element numbers from 0 to numMembranePoints - 1 are drawn; any other
                    // mark skips the vof.
                    if (g < 0 || g >= numMembranePoints) {
                        continue;
                    }
                    IntVect cell = vof.gridIndex();
                    RealVect centre = EBArith::getVofLocation(vof, dx, origin);
                    RealVect centroid = ebisBox.bndryCentroid(vof) * dx + centre;
                    RealVect normal = ebisBox.normal(vof);
                    MembraneElementMetrics& record = metrics[g];
                    record.index = g;
                    record.level = level;
                    record.i = cell[0];
                    record.j = cell[1];
                    record.x = centroid[0];
                    record.y = centroid[1];
                    record.normalX = normal[0];
                    record.normalY = normal[1];
#if CH_SPACEDIM == 3
                    record.k = cell[2];
                    record.z = centroid[2];
                    record.normalZ = normal[2];
#endif
                    record.volumeFraction = ebisBox.volFrac(vof);
                    record.areaFraction = ebisBox.bndryArea(vof);
                    record.membraneId = ids(vof, 0);
                    record.cornerPhaseMask = 0;
                    // One bit per cell corner, with bit index equal to the sum of corner[d] << d,
                    // set where phase 0's function is positive: in 2D corner (1,0) is bit 1, (0,1)
                    // bit 2 and (1,1) bit 3.
                    for (BoxIterator corner(Box(IntVect::Zero, IntVect::Unit)); corner.ok(); ++corner) {
                        RealVect point = centre;
                        int bit = 0;
                        for (int d = 0; d < SpaceDim; d++) {
                            point[d] += (corner()[d] == 0 ? -0.5 : 0.5) * dx[d];
                            bit += corner()[d] << d;
                        }
                        if (phaseIFs[phase0]->value(point) > 0) {
                            record.cornerPhaseMask |= static_cast<unsigned short>(1u << bit);
                        }
                    }
#if CH_SPACEDIM == 3
                    SliceView& view = sliceViews[g];
                    view.index = g;
                    for (double* coordinate : {&view.x_y1, &view.x_z1, &view.x_y2, &view.x_z2, &view.y_x1, &view.y_z1,
                                               &view.y_x2, &view.y_z2, &view.z_x1, &view.z_y1, &view.z_x2, &view.z_y2}) {
                        *coordinate = unset;
                    }
                    view.x_v1 = view.x_v2 = view.y_v1 = view.y_v2 = view.z_v1 = view.z_v2 = SLICE_VIEW_NO_VERTEX;
                    // The element's centroid is pushed first; each triangle below starts at this
                    // point.
                    vertices.push_back(centroid);
                    int* slots = &edgeSlots[static_cast<std::size_t>(g) * EDGES_PER_CELL];
                    for (int face = 0; face < 2 * SpaceDim; face++) {
                        int normalDir = face / 2;
                        int side = face % 2;
                        edgeMo edges[4];
                        bool bCovered = false;
                        bool bRegular = false;
                        bool bDontKnow = false;
                        // Face numbers are 2 × normal direction + side, so face 5 is the high z
                        // face.
                        shop.edgeData3D(edges, bCovered, bRegular, bDontKnow, side, normalDir, dx[0], dx, cell,
                                        vectDomains[level], origin);
                        int crossings = 0;
                        RealVect points[2] = {RealVect::Zero, RealVect::Zero};
                        for (int position = 0; position < 4; position++) {
                            const edgeMo& edge = edges[position];
                            // Only edges the boundary crosses carry a vertex; the crossing is
                            // given in cell units from the centre.
                            if (!edge.dontKnow()) {
                                continue;
                            }
                            RealVect crossing = edge.getIntersectLo() ? edge.getLo() : edge.getHi();
                            RealVect point = crossing * dx + centre;
                            if (crossings < 2) {
                                points[crossings] = point;
                            }
                            crossings++;
                            int edgeId = FACE_EDGES[face][position];
                            // An edge whose slot was filled from a neighbouring cell already has
                            // its vertex.
                            if (slots[edgeId] >= 0) {
                                continue;
                            }
                            bool bAtCorner = true;
                            bool bPlusCorner = true;
                            for (int d = 0; d < SpaceDim; d++) {
                                bAtCorner = bAtCorner && std::fabs(std::fabs(crossing[d]) - 0.5) < CORNER_TOLERANCE;
                                bPlusCorner = bPlusCorner && std::fabs(crossing[d] - 0.5) < CORNER_TOLERANCE;
                            }
                            // A crossing at a cell corner is shared by several cells; only the
                            // all-plus corner pushes a vertex, and crossings at other corners push
                            // none.
                            if (!bAtCorner || bPlusCorner) {
                                vertices.push_back(point);
                                slots[edgeId] = static_cast<int>(vertices.size()) - 1;
                            }
                            // On the second and fourth edges of a high face, when a cell lies
                            // beyond that face, the newest vertex number is also stored in the
                            // matching edge slots of the cells listed in EDGE_HAND_OVERS, so those
                            // cells skip making it again.
                            if (side == 1 && (position == 1 || position == 3) &&
                                cell[normalDir] + 1 < vectNxes[level][normalDir]) {
                                int newest = static_cast<int>(vertices.size()) - 1;
                                for (const EdgeHandOver& handOver : EDGE_HAND_OVERS) {
                                    if (handOver.face != face || handOver.position != position) {
                                        continue;
                                    }
                                    IntVect above = cell + handOver.above;
                                    assignEdgeVertArray(level, above, bAtCorner, handOver.aboveEdge, newest, edgeSlots);
                                    if (handOver.bDiagonal) {
                                        IntVect diagonal = cell + handOver.diagonal;
                                        assignEdgeVertArray(level, diagonal, bAtCorner, handOver.diagonalEdge, newest,
                                                            edgeSlots);
                                    }
                                }
                            }
                        }
                        // More than two crossings on one face means several boundary pieces meet
                        // that face; it is only logged and draws no triangle.
                        if (crossings > 2) {
                            pout() << "Point " << cell << " has " << crossings
                                   << " cross edge points; it is a multi-valued cell." << std::endl;
                        } else if (crossings > 0) {
                            // A face with one or two crossings adds a triangle from the centroid
                            // to its first two crossing points.
                            Triangle triangle;
                            triangle.index = g;
                            triangle.face = face;
                            triangle.neighborIndex = TRIANGLE_NO_NEIGHBOR;
                            triangle.x0 = centroid[0];
                            triangle.y0 = centroid[1];
                            triangle.z0 = centroid[2];
                            triangle.x1 = points[0][0];
                            triangle.y1 = points[0][1];
                            triangle.z1 = points[0][2];
                            triangle.x2 = points[1][0];
                            triangle.y2 = points[1][1];
                            triangle.z2 = points[1][2];
                            triangles.push_back(triangle);
                            for (int axis = 0; axis < SpaceDim; axis++) {
                                RealVect out;
                                // Where the face's boundary segment crosses the slice plane
                                // through the cell centre normal to axis, the point goes into the
                                // element's slice view; only the first two per axis are kept, and
                                // later ones are just counted.
                                if (computeOneFaceCross(axis, normalDir, side == 1 ? 1 : -1, dx, centre, points[0],
                                                        points[1], out)) {
                                    int& count = slicePointCounts[static_cast<std::size_t>(g) * 3 + axis];
                                    if (count < 2) {
                                        storeSlicePoint(view, axis, count, out);
                                    }
                                    count++;
                                }
                            }
                        }
                    }
#else
                    segments[g].index = g;
                    edgeMo edges[EDGES_PER_CELL_2D];
                    bool bCovered = false;
                    bool bRegular = false;
                    bool bDontKnow = false;
                    shop.edgeData2D(edges, bCovered, bRegular, bDontKnow, dx[0], dx, cell, vectDomains[level], origin);
                    int* slots = &edgeVertices[static_cast<std::size_t>(g) * EDGES_PER_CELL_2D];
                    int crossings = 0;
                    for (int e = 0; e < EDGES_PER_CELL_2D; e++) {
                        if (slots[e] >= 0) {
                            // The element across the edge has set the vertex for both.
                            crossings++;
                            continue;
                        }
                        if (!edges[e].dontKnow()) {
                            continue;
                        }
                        crossings++;
                        // Only the first two crossings of a cell make vertices; more mean a
                        // multi-valued cell, which is not drawn.
                        if (crossings > 2) {
                            continue;
                        }
                        RealVect crossing = edges[e].getIntersectLo() ? edges[e].getLo() : edges[e].getHi();
                        RealVect point = crossing * dx + centre;
                        // The opposite edge in the same direction, so 0 pairs with 1 and 2 with 3;
                        // the neighbour search may change it at corners.
                        int neighborEdge = e ^ 1;
                        int q = findNeighborMembraneIndex2D(phase0, level, cell, e, crossing, point, neighborEdge);
                        if (q == SEGMENT_NO_NEIGHBOR) {
                            pout() << "did not find neighbor at edge " << neighborEdge
                                   << " for membrane point (not next to wall) globalMemIndex=" << g
                                   << ", gridIndex=" << cell << std::endl;
                            continue;
                        }
                        int w = static_cast<int>(vertices.size());
                        RealVect ahead = centroid - point;
                        // h is the offset from the crossing to the centroid along the tangent
                        // (-ny, nx): with normal (0,1), a crossing left of the centroid gives
                        // ahead (a, 0) with a > 0 and h = -a, so it becomes vertex 2, while a
                        // crossing to the right becomes vertex 1.
                        double h = ahead[0] * -normal[1] + ahead[1] * normal[0];
                        bool bFirst = h > 0; // also false for NaN
                        Segment& segment = segments[g];
                        (bFirst ? segment.vertex_1 : segment.vertex_2) = w;
                        (bFirst ? segment.neighbor_1 : segment.neighbor_2) = q;
                        // The vertex number is the index the point gets when it is pushed at the
                        // end of this pass.
                        slots[e] = w;
                        if (q != SEGMENT_WALL) {
                            if (q < 0 || q >= numMembranePoints) {
                                pout() << " for membrane index " << g << ", neighbor " << q << " is not in my domain"
                                       << std::endl;
                            } else {
                                // The neighbour takes the same vertex in its opposite slot and
                                // records this element as its neighbour there, and its edge slot
                                // is filled so it does not make the vertex again.
                                Segment& other = segments[q];
                                (bFirst ? other.vertex_2 : other.vertex_1) = w;
                                (bFirst ? other.neighbor_2 : other.neighbor_1) = g;
                                edgeVertices[static_cast<std::size_t>(q) * EDGES_PER_CELL_2D + neighborEdge] = w;
                            }
                        }
                        vertices.push_back(point);
                    }
#endif
                }
            }
        }
    }
#if CH_SPACEDIM == 3
    writeMeshHdf5(metrics.data(), static_cast<int>(vertices.size()), vertices.data(), static_cast<int>(triangles.size()),
                  triangles.data(), sliceViews.data());
#else
    pout() << "(ChomboScheduler::writeMembraneFiles)" << " release edgeVertices" << std::endl;
    // Swapping with an empty vector releases the edge slots' memory before the file is written.
    std::vector<int>().swap(edgeVertices);
    writeMeshHdf5(metrics.data(), static_cast<int>(vertices.size()), vertices.data(), segments.data());
    pout() << "(ChomboScheduler::writeMembraneFiles)" << " release segmentList" << std::endl;
#endif
    pout() << "(ChomboScheduler::writeMembraneFiles)" << " release metricsData" << std::endl;
    pout() << "(ChomboScheduler::writeMembraneFiles)" << " release vertexList" << std::endl;
    pout() << "Exit " << "(ChomboScheduler::writeMembraneFiles)" << std::endl;
}

#if CH_SPACEDIM == 2
int ChomboScheduler::findNeighborMembraneIndex2D(int iphase, int ilev, const IntVect& cell, int iedge,
                                                 const RealVect& crossing, const RealVect& vertex, int& neighborEdge)
{
    // d is the edge's normal direction, side its low or high side, and o the direction along the
    // edge.
    const int d = iedge / 2;
    const int side = iedge % 2;
    const int o = 1 - d;
    const RealVect& dx = vectDxes[ilev];
    const IntVect& cells = vectNxes[ilev];
    auto sign = [](double v) { return v >= 0 ? 1 : -1; };

    // By default the neighbour is the cell across the edge in direction d.
    IntVect offset = IntVect::Zero;
    offset[d] = side == 0 ? -1 : 1;
    // An edge on the domain's outer wall has no neighbour.
    if ((side == 0 && cell[d] == 0) || (side == 1 && cell[d] == cells[d] - 1)) {
        return SEGMENT_WALL;
    }
    if (std::fabs(crossing[o]) >= SEGMENT_CORNER_LIMIT) {
        // The membrane passes through a corner: the function's signs around
        // it tell across which edge, or across the corner, it goes on.
        RealVect probes[4] = {vertex, vertex, vertex, vertex};
        probes[0][1] -= 0.25 * crossing[1] * dx[1];
        probes[1][1] += 0.25 * crossing[1] * dx[1];
        probes[2][0] -= 0.25 * crossing[0] * dx[0];
        probes[3][0] += 0.25 * crossing[0] * dx[0];
        bool negative[4];
        for (int i = 0; i < 4; i++) {
            negative[i] = phaseIFs[iphase]->value(probes[i]) < 0;
        }
        // Equal signs at probes 0 and 2 give no way on. A sign change between probes 2 and 1 sends
        // the membrane across y and one between probes 0 and 3 across x, keeping the edge number
        // when that step runs along the edge; otherwise it crosses the corner into the diagonal
        // cell.
        if (negative[0] == negative[2]) {
            return SEGMENT_NO_NEIGHBOR;
        }
        if (negative[2] != negative[1]) {
            offset = IntVect::Zero;
            offset[1] = sign(crossing[1]);
            if (d == 0) {
                neighborEdge = iedge;
            }
        } else if (negative[0] != negative[3]) {
            offset = IntVect::Zero;
            offset[0] = sign(crossing[0]);
            if (d == 1) {
                neighborEdge = iedge;
            }
        } else {
            offset[d] = sign(crossing[d]);
            offset[o] = sign(crossing[o]);
            // A crossing on the + side of o enters the diagonal cell through its low o edge, and
            // one on the - side through its high o edge.
            neighborEdge = crossing[o] > 0 ? 2 * o : 2 * o + 1;
        }
    }
    // The final offset may point outside the domain, which also counts as a wall.
    for (int k = 0; k < SpaceDim; k++) {
        if ((cell[k] == 0 && offset[k] == -1) || (cell[k] == cells[k] - 1 && offset[k] == 1)) {
            return SEGMENT_WALL;
        }
    }
    const std::map<int, int>& lookup = volMemIndexMaps[ilev];
    // The coarse neighbour's entry gives its element, and a cell the boundary does not cut has no
    // entry.
    auto found = lookup.find(getVolumeIndex(cells, cell + offset));
    if (found == lookup.end()) {
        return SEGMENT_NO_NEIGHBOR;
    }
    if (found->second != MEMBRANE_INDEX_IN_FINER_LEVEL) {
        return found->second;
    }
    // The cell is marked as refined but no finer level exists, so there is no neighbour.
    if (ilev + 1 >= numLevels) {
        return SEGMENT_NO_NEIGHBOR;
    }

    // The cell across is refined: the fine cell beside the crossing.
    const int r = vectRefRatios[ilev];
    // Example: cell (3,5), edge 1 (high x), ratio 2, crossing (0.5, -0.2): the fine cell starts at
    // (6,10) and moves to x = 8; t is 0.6, so y stays 10, and the fallback tries (8,11).
    IntVect fine = cell * r;
    // Along d, a step across the edge takes the first fine cell beyond it (cell × r + r on the
    // high side, cell × r - 1 on the low side); for a step along o only, the fine cell stays in
    // this coarse cell, in its last row on the high side.
    if (offset[d] != 0) {
        fine[d] += side == 1 ? r : -1;
    } else if (side == 1) {
        fine[d] += r - 1;
    }
    // t is the crossing's place along the edge, in fine cells: with ratio 4 and crossing 0.1 it is
    // 2.4, so fine cell 2 along o; a diagonal step instead goes one fine cell past the coarse
    // cell's low or high end.
    const double t = (0.5 + crossing[o]) * r;
    const int along = static_cast<int>(t);
    if (offset[o] == 0) {
        fine[o] += std::min(along, r - 1);
    } else if (offset[o] == -1) {
        fine[o] -= 1;
    } else {
        fine[o] += r;
    }
    const IntVect& fineCells = vectNxes[ilev + 1];
    const std::map<int, int>& fineLookup = volMemIndexMaps[ilev + 1];
    // Cells outside the fine level's domain have no element (their linear
    // index would name another cell).
    auto fineElement = [&](const IntVect& c) {
        for (int k = 0; k < SpaceDim; k++) {
            if (c[k] < 0 || c[k] >= fineCells[k]) {
                return fineLookup.end();
            }
        }
        return fineLookup.find(getVolumeIndex(fineCells, c));
    };
    auto fineFound = fineElement(fine);
    if (fineFound != fineLookup.end()) {
        return fineFound->second;
    }
    // If that fine cell has no element, the fine cell on the nearer side of the crossing is tried:
    // t 2.4 has fraction 0.4, so the one below.
    fine[o] += t - along > 0.5 ? 1 : -1;
    fineFound = fineElement(fine);
    return fineFound != fineLookup.end() ? fineFound->second : SEGMENT_NO_NEIGHBOR;
}
#endif

#if CH_SPACEDIM == 3
bool ChomboScheduler::computeOneFaceCross(int axis, int faceNormal, int side, RealVect& dx, RealVect& centre,
                                          RealVect& p1, RealVect& p2, RealVect& out)
{
    if (axis == faceNormal) {
        return false;
    }
    int other = 3 - axis - faceNormal; // the plane's coordinate that is not the face normal
    RealVect delta = p2 - p1;
    // A segment nearly parallel to the plane, or of zero length, has no single crossing; the
    // not-greater form also rejects NaN.
    if (!(std::fabs(delta[axis]) > PARALLEL_TOLERANCE * std::fabs(delta[other]))) {
        return false;
    }
    // Example: axis 0, face normal 2, centre at the origin, dx 1, p1 (-0.5, 0.1, 0.5) and p2 (0.5,
    // 0.3, 0.5) give y = 0.2 / 1 × 0.5 + 0.1 = 0.2, inside the half cell, so the point is (0, 0.2,
    // 0.5) on the high face.
    double y = delta[other] / delta[axis] * (centre[axis] - p1[axis]) + p1[other];
    // A crossing beyond the face's half width lies outside this cell.
    if (std::fabs(y - centre[other]) > dx[other] / 2) {
        return false;
    }
    out[axis] = centre[axis];
    out[faceNormal] = centre[faceNormal] + side * dx[faceNormal] / 2;
    out[other] = y;
    return true;
}

bool ChomboScheduler::assignEdgeVertArray(int level, IntVect& cell, bool atCorner, int edge, int value,
                                          std::vector<int>& edgeSlots)
{
    // Cells outside the level have no slot; the call still answers true, as it does on every path.
    for (int d = 0; d < SpaceDim; d++) {
        if (cell[d] < 0 || cell[d] >= vectNxes[level][d]) {
            return true;
        }
    }
    int key = getVolumeIndex(vectNxes[level], cell);
    auto found = volMemIndexMaps[level].find(key);
    // A cell with no entry in the element map gets nothing; away from corners this is logged.
    if (found == volMemIndexMaps[level].end()) {
        if (!atCorner) {
            pout() << "volIndex" << key << " in level" << level << "should be irregular, should have a membrane element"
                   << std::endl;
        }
        return true;
    }
    int index = found->second;
    // The slot is set only for an element number in range, so finer-level marks are never used as
    // indexes.
    if (index >= 0 && index < numMembranePoints) {
        edgeSlots[static_cast<std::size_t>(index) * EDGES_PER_CELL + edge] = value;
    }
    return true;
}
#endif

namespace {
std::string meshFileName()
{
    // The mesh file is the base path plus .mesh.hdf5, or just .mesh.hdf5 when the base path is
    // null.
    const char* basePath = SimTool::getInstance()->getBasePath();
    return std::string(basePath != nullptr ? basePath : "") + ".mesh.hdf5";
}
} // namespace

#if CH_SPACEDIM == 3
void ChomboScheduler::writeMeshHdf5(MembraneElementMetrics* metrics, int vertexCount, RealVect* vertices,
                                    int triangleCount, Triangle* triangles, SliceView* sliceViews)
#else
void ChomboScheduler::writeMeshHdf5(MembraneElementMetrics* metrics, int vertexCount, RealVect* vertices,
                                    Segment* segments)
#endif
{
    pout() << "Entry " << "(ChomboScheduler::writeMeshHdf5)" << std::endl;
    KorvelModel* model = SimTool::getInstance()->getModel();
    std::string fileName = meshFileName();
    pout() << "creating file " << fileName << std::endl;
    // H5F_ACC_TRUNC replaces any existing mesh file.
    Hid file(H5Fcreate(fileName.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    pout() << "creating group " << "/mesh" << std::endl;
    Hid group(H5Gcreate2(file, "/mesh", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    // The cell counts and spacing written are those of the view level, the grid of the output
    // arrays.
    int viewLevel = chomboSpec->getViewLevel();

    pout() << "writing attributes " << std::endl;
    {
        Hid realVectType(createRealVectDataType(), H5Tclose);
        Hid intVectType(createIntVectDataType(), H5Tclose);
        int dimension = chomboGeometry->getDimension();
        pout() << "writing attribute " << "dimension" << "=" << dimension << std::endl;
        writeScalarAttribute(group, "dimension", H5T_NATIVE_INT, &dimension);
        // SpaceDim coordinates are copied into a plain buffer for the compound type; in 2D only
        // two of its three slots are written.
        double buffer[3];
        auto realVect = [&](const char* name, const RealVect& value) {
            pout() << "writing attribute " << name << "=" << value << std::endl;
            for (int d = 0; d < SpaceDim; d++) {
                buffer[d] = value[d];
            }
            writeScalarAttribute(group, name, realVectType, buffer);
        };
        realVect("origin", chomboGeometry->getDomainOrigin());
        realVect("extent", chomboGeometry->getDomainSize());
        int cells[3];
        for (int d = 0; d < SpaceDim; d++) {
            cells[d] = vectNxes[viewLevel][d];
        }
        pout() << "writing attribute " << "Nx" << "=" << vectNxes[viewLevel] << std::endl;
        writeScalarAttribute(group, "Nx", intVectType, cells);
        realVect("Dx", vectDxes[viewLevel]);
        pout() << "writing attribute " << "numLevels" << "=" << numLevels << std::endl;
        writeScalarAttribute(group, "numLevels", H5T_NATIVE_INT, &numLevels);
        pout() << "writing attribute " << "viewLevel" << "=" << viewLevel << std::endl;
        writeScalarAttribute(group, "viewLevel", H5T_NATIVE_INT, &viewLevel);
        pout() << "writing attribute " << "refineRatios" << "=";
        // One ratio per level, numLevels in all, the finest level's entry included.
        std::vector<int> ratios(vectRefRatios.begin(), vectRefRatios.begin() + numLevels);
        for (int ratio : ratios) {
            pout() << ratio << " ";
        }
        pout() << std::endl;
        hsize_t count = ratios.size();
        Hid space(H5Screate_simple(1, &count, nullptr), H5Sclose);
        Hid attribute(H5Acreate2(group, "refineRatios", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
        H5Awrite(attribute, H5T_NATIVE_INT, ratios.data());
    }

    pout() << "writing group " << "/mesh/boxes" << std::endl;
    {
        Hid boxes(H5Gcreate2(file, "/mesh/boxes", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        Hid boxType(MeshBox::createH5Type(), H5Tclose);
        // One dataset per level under /mesh/boxes, listing every box of the layout, not only this
        // process's boxes.
        for (int level = 0; level < numLevels; level++) {
            std::vector<MeshBox> records;
            const DisjointBoxLayout& grids = vectGrids[level];
            for (LayoutIterator lit = grids.layoutIterator(); lit.ok(); ++lit) {
                const Box& box = grids[lit()];
                MeshBox record;
                record.lo_i = box.smallEnd(0);
                record.lo_j = box.smallEnd(1);
                record.hi_i = box.bigEnd(0);
                record.hi_j = box.bigEnd(1);
#if CH_SPACEDIM == 3
                record.lo_k = box.smallEnd(2);
                record.hi_k = box.bigEnd(2);
#endif
                records.push_back(record);
            }
            std::string name = "/mesh/boxes/level_" + std::to_string(level);
            pout() << "writing dataset " << name << std::endl;
            writeRecords(file, name, boxType, records);
        }
    }

    {
        std::vector<StructureRecord> records;
        // Each record is zeroed first, so the rest of each name and the struct padding are written
        // as zeros.
        auto add = [&](Structure* structure, const char* type) {
            StructureRecord record;
            std::memset(&record, 0, sizeof(record));
            copyName(record.name, structure->getName());
            copyName(record.type, type);
            record.size = structure->size;
            record.numPoints = structure->numPoints;
            records.push_back(record);
        };
        // Features come first, then membranes, each with the size and point count gathered by
        // computeStructureSizes.
        for (int i = 0; i < model->getNumFeatures(); i++) {
            add(model->getFeatureFromIndex(i), "feature");
        }
        for (int i = 0; i < model->getNumMembranes(); i++) {
            add(model->getMembraneFromIndex(i), "membrane");
        }
        Hid stringType(meshStringType(), H5Tclose);
        Hid type(H5Tcreate(H5T_COMPOUND, sizeof(StructureRecord)), H5Tclose);
        H5Tinsert(type, "name", offsetof(StructureRecord, name), stringType);
        H5Tinsert(type, "type", offsetof(StructureRecord, type), stringType);
        H5Tinsert(type, "size", offsetof(StructureRecord, size), H5T_NATIVE_DOUBLE);
        H5Tinsert(type, "numPoints", offsetof(StructureRecord, numPoints), H5T_NATIVE_INT);
        pout() << "creating dataset " << "/mesh/structures" << std::endl;
        pout() << "writing dataset " << "/mesh/structures" << std::endl;
        writeRecords(file, "/mesh/structures", type, records);
    }
    {
        std::vector<FeaturePhaseVolumeRecord> records;
        for (int phase = 0; phase < 2; phase++) {
            for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
                FeaturePhaseVolumeRecord record;
                std::memset(&record, 0, sizeof(record));
                copyName(record.feature, volume->feature != nullptr ? volume->feature->getName() : std::string());
                record.iphase = phase;
                record.ivol = volume->volumeIndexInPhase;
                records.push_back(record);
            }
        }
        Hid stringType(meshStringType(), H5Tclose);
        Hid type(H5Tcreate(H5T_COMPOUND, sizeof(FeaturePhaseVolumeRecord)), H5Tclose);
        H5Tinsert(type, "feature", offsetof(FeaturePhaseVolumeRecord, feature), stringType);
        H5Tinsert(type, "iphase", offsetof(FeaturePhaseVolumeRecord, iphase), H5T_NATIVE_INT);
        H5Tinsert(type, "ivol", offsetof(FeaturePhaseVolumeRecord, ivol), H5T_NATIVE_INT);
        pout() << "creating dataset " << "/mesh/featurephasevols" << std::endl;
        pout() << "writing dataset " << "/mesh/featurephasevols" << std::endl;
        writeRecords(file, "/mesh/featurephasevols", type, records);
    }
    {
        std::vector<MembraneIdRecord> records;
        for (ConnectedComponent* volume : vectConnectedComponents[phase0]) {
            for (ConnectedComponent* adjacent : volume->adjacentVolumes) {
                MembraneIdRecord record;
                std::memset(&record, 0, sizeof(record));
                // Packed like the membrane IDs on cut cells, so each element's ID maps to a
                // membrane name; a pair with no membrane gets an empty name.
                record.id = volume->volumeIndexInPhase * numConnectedComponents + adjacent->volumeIndexInPhase;
                Membrane* membrane = model->getMembrane(volume->feature, adjacent->feature);
                copyName(record.membrane, membrane != nullptr ? membrane->getName() : std::string());
                records.push_back(record);
            }
        }
        Hid stringType(meshStringType(), H5Tclose);
        Hid type(H5Tcreate(H5T_COMPOUND, sizeof(MembraneIdRecord)), H5Tclose);
        H5Tinsert(type, "id", offsetof(MembraneIdRecord, id), H5T_NATIVE_INT);
        H5Tinsert(type, "membrane", offsetof(MembraneIdRecord, membrane), stringType);
        pout() << "creating dataset " << "/mesh/membraneids" << std::endl;
        pout() << "writing dataset " << "/mesh/membraneids" << std::endl;
        writeRecords(file, "/mesh/membraneids", type, records);
    }

    {
        Hid type(MembraneElementMetrics::createH5Type(), H5Tclose);
        pout() << "writing dataset " << "/mesh/membrane elements" << ", count=" << numMembranePoints << std::endl;
        // One metrics record per element number, in element order.
        writeRecordArray(file, "/mesh/membrane elements", type, metrics, static_cast<hsize_t>(numMembranePoints));
    }
    {
        std::vector<double> points;
        // Vertices are flattened to SpaceDim doubles each, the layout of the real-vector compound
        // type.
        for (int i = 0; i < vertexCount; i++) {
            for (int d = 0; d < SpaceDim; d++) {
                points.push_back(vertices[i][d]);
            }
        }
        Hid type(createRealVectDataType(), H5Tclose);
        pout() << "writing dataset " << "/mesh/vertices" << ", count=" << vertexCount << std::endl;
        writeRecordArray(file, "/mesh/vertices", type, points.data(), static_cast<hsize_t>(vertexCount));
    }
#if CH_SPACEDIM == 3
    {
        Hid type(Triangle::createH5Type(), H5Tclose);
        pout() << "writing dataset " << "/mesh/surface triangles" << std::endl;
        writeRecordArray(file, "/mesh/surface triangles", type, triangles, static_cast<hsize_t>(triangleCount));
    }
    {
        Hid type(SliceView::createH5Type(), H5Tclose);
        pout() << "writing dataset " << "/mesh/slice view" << std::endl;
        // One slice view per element, in element order.
        writeRecordArray(file, "/mesh/slice view", type, sliceViews, static_cast<hsize_t>(numMembranePoints));
    }
#else
    {
        Hid type(Segment::createH5Type(), H5Tclose);
        pout() << "writing dataset " << "/mesh/segments" << ", count=" << numMembranePoints << std::endl;
        // One segment per element, so segment g describes element g.
        writeRecordArray(file, "/mesh/segments", type, segments, static_cast<hsize_t>(numMembranePoints));
    }
#endif
    pout() << "closing group " << "/mesh" << " and file." << std::endl;
    pout() << "Exit " << "(ChomboScheduler::writeMeshHdf5)" << std::endl;
}
