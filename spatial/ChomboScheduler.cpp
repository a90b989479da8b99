#include "ChomboScheduler.h"

#include <hdf5.h>

#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>

#include "ChomboGeometry.h"
#include "ChomboIF.h"
#include "ChomboRefinementRoi.h"
#include "ChomboSpec.h"
#include "ExpressionImpl.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "SimTool.h"
#include "VarContext.h"
#include "Variable.h"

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
    double v = expression->evaluateVector(values);
    return v != 0.0; // also true for NaN
}

/// The irregular cells of a volume's layout inside each box of a level.
LayoutData<IntVectSet> irregularCellsPerBox(const DisjointBoxLayout& grids, const EBISLayout& ebisl)
{
    LayoutData<IntVectSet> sets(grids);
    for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
        sets[dit()] = ebisl[dit()].getIrregIVS(grids[dit()]);
    }
    return sets;
}

bool isPowerOfTwo(int r) { return r >= 2 && (r & (r - 1)) == 0; }
} // namespace

ChomboScheduler::ChomboScheduler(SimulationExpression* simulation, ChomboSpec* settings)
    : simulation(simulation), numLevels(settings->getNumLevels()), chomboSpec(settings),
      chomboGeometry(settings->getChomboGeometry())
{
    for (int i = 0; i < numLevels; i++) {
        vectRefRatios.push_back(settings->getRefRatios()[i]);
    }
    numGhostSoln = IntVect::Unit * SOLUTION_GHOSTS;
    H5dont_atexit();
}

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

bool ChomboScheduler::isInNextFinerLevel(int level, const IntVect& cell) const
{
    if (level >= numLevels - 1) {
        return false;
    }
    IntVect p = cell * vectRefRatios[level];
    return vectGrids[level + 1].find(p) >= 0;
}

int ChomboScheduler::getVolumeIndex(const IntVect& numCells, const IntVect& cell) const
{
#if CH_SPACEDIM == 3
    return cell[0] + numCells[0] * (cell[1] + numCells[1] * cell[2]);
#else
    return cell[0] + numCells[0] * cell[1];
#endif
}

int ChomboScheduler::getChomboBoxLocalIndex(const IntVect& size, int comp, const IntVect& cell) const
{
#if CH_SPACEDIM == 3
    return getChomboBoxLocalIndex(size, comp, cell[0], cell[1], cell[2]);
#else
    return getChomboBoxLocalIndex(size, comp, cell[0], cell[1]);
#endif
}

#if CH_SPACEDIM == 3
int ChomboScheduler::getChomboBoxLocalIndex(const IntVect& size, int comp, int i, int j, int k) const
{
    return i + size[0] * (j + size[1] * (k + comp * size[2]));
}
#else
int ChomboScheduler::getChomboBoxLocalIndex(const IntVect& size, int comp, int i, int j) const
{
    return i + size[0] * (j + comp * size[1]);
}
#endif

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

double ChomboScheduler::getExpressionConstantValue(Variable* var, ExpressionIndex slot, Feature*)
{
    return var->getVarContext()->evaluateConstantExpression(slot);
}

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
            if (cells[d] > maxPerDirection) {
                std::stringstream ss;
                ss << "the mesh size " << meshSize << " is too large: level " << level
                   << " would have " << cells[d] << " cells in one direction, at most " << maxPerDirection;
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
    if (dimension != SpaceDim) {
        std::stringstream ss;
        ss << "Wrong executable (" << SpaceDim << "d) for this simulation (" << dimension << "d)" << std::endl;
        throw ss.str();
    }
    for (int d = 0; d < SpaceDim; d++) {
        if (chomboGeometry->getMeshSize()[d] < 1 || !(chomboGeometry->getDomainSize()[d] > 0)) {
            std::stringstream ss;
            ss << "the mesh size " << chomboGeometry->getMeshSize() << " and the domain size "
               << chomboGeometry->getDomainSize() << " must be positive in every direction";
            throw ss.str();
        }
    }
    for (int level = 0; level + 1 < numLevels; level++) {
        if (!isPowerOfTwo(vectRefRatios[level])) {
            std::stringstream ss;
            ss << "the refinement ratio " << vectRefRatios[level] << " of level " << level
               << " must be a power of 2 (2, 4, 8, ...)";
            throw ss.str();
        }
    }
    checkMeshSize(chomboGeometry->getMeshSize(), vectRefRatios, numLevels);
    pout() << "Entry " << "(ChomboScheduler::initializeGrids)" << std::endl;

    const IntVect& meshSize = chomboGeometry->getMeshSize();
    Box baseBox(IntVect::Zero, meshSize - 1);
    ProblemDomain baseDomain(baseBox);
    for (int d = 0; d < SpaceDim; d++) {
        baseDomain.setPeriodic(d, false);
    }
    RealVect baseDx;
    for (int d = 0; d < SpaceDim; d++) {
        baseDx[d] = chomboGeometry->getDomainSize()[d] / meshSize[d];
    }
    vectDomains.resize(numLevels);
    vectDxes.resize(numLevels);
    vectNxes.resize(numLevels);
    vectDomains[0] = baseDomain;
    vectDxes[0] = baseDx;
    vectNxes[0] = meshSize;
    for (int level = 1; level < numLevels; level++) {
        int r = vectRefRatios[level - 1];
        vectDxes[level] = vectDxes[level - 1] / r;
        vectNxes[level] = vectNxes[level - 1] * r;
        vectDomains[level] = refine(vectDomains[level - 1], r);
    }

    generatePhasesAndVolumes();
    generateMesh();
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
                for (LayoutIterator lit = grids.layoutIterator(); lit.ok(); ++lit) {
                    const Box& box = grids[lit()];
                    pout() << "phase " << phase << ":volume " << ivol << ":level " << level << ":" << " Box "
                           << box << std::endl;
                    computationCells += box.numPts();
                    irregularCells += vectEbisl[phase][ivol][level][lit()].getIrregIVS(box).numPts();
                }
                pout() << "phase " << phase << ":volume " << ivol << ":level " << level << ":" << std::endl;
                std::ostream& out = pout();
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
    domainSplit(vectDomains[0], baseBoxes, maxBoxSize, BLOCK_FACTOR);
    mortonOrdering(baseBoxes);
    Vector<int> procs;
    LoadBalance(procs, baseBoxes, numProc());
    vectGrids.resize(numLevels);
    vectGrids[0] = DisjointBoxLayout(baseBoxes, procs, vectDomains[0]);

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
        BRMeshRefine refiner(vectDomains[0], vectRefRatios, chomboSpec->getFillRatio(), BLOCK_FACTOR, BUFFER_SIZE,
                             maxBoxSize);
        std::vector<IntVectSet> tags(numLevels);
        bool bTagged = tagROIs(tags);
        for (int level = 0; level < numLevels - 1; level++) {
            pout() << " Number of tagged points at level " << level << " is " << tags[level].numPts() << std::endl;
        }
        if (!bTagged) {
            throw "No cells tagged for refinement";
        }
        pout() << "Re-griding and fill EBISLayout for each level" << std::endl;
        Vector<Vector<Box>> oldBoxes(1, baseBoxes);
        Vector<Vector<Box>> newBoxes;
        refiner.regrid(newBoxes, tags, 0, numLevels - 1, oldBoxes);
        ProblemDomain domain = vectDomains[0];
        for (int level = 1; level < numLevels; level++) {
            domain.refine(vectRefRatios[level - 1]);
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

    Vector<BaseIF*> phase0Functions;
    for (int i = 0; i < chomboGeometry->getNumSubdomains(); i++) {
        ChomboIF* subdomain = chomboGeometry->getSubdomain(i);
        if (subdomain->getPhase() == phase0) {
            phase0Functions.push_back(subdomain);
        }
    }
    phaseIFs[phase0] = new UnionIF(phase0Functions);
    phaseIFs[phase1] = new ComplementIF(*phaseIFs[phase0], true);

    int finest = numLevels - 1;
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
        Chombo_EBIS::alias(mfIndexSpace.EBIS(phase));
        Vector<RefCountedPtr<EBIndexSpace>> components = Chombo_EBIS::instance()->connectedComponents();
        for (int k = 0; k < static_cast<int>(components.size()); k++) {
            vectConnectedComponents[phase].push_back(new ConnectedComponent(phase, k, components[k]));
        }
    }
    // The multi-phase index space ends here; the components live on in their records.
    Chombo_EBIS::alias(nullptr);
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
        bool bAll = constant != nullptr && *constant != 0.0; // NaN counts as non-zero
        pout() << "Membrane ROI; " << roi->getExpression()->infix()
               << (bAll ? ", tagging all irregular points at level " : ", tagging irregular points at level ")
               << level << std::endl;
        IntVectSet regionTags;
        for (int phase = 0; phase < 2; phase++) {
            for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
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
                        if (isInNextFinerLevel(level, cell) || !ebisBox.isRegular(cell)) {
                            continue;
                        }
                        RealVect point = EBArith::getIVLocation(cell, vectDxes[level], origin);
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
                    if (partner < 0) {
                        if (!bCovered) {
                            throw pointError("membrane cannot be resolved.", phase0, iu, level, box, vof, ebisBox,
                                             "no matching point in the other phase");
                        }
                        uIds(vof, 0) = NO_MEMBRANE;
                        uIndexes(vof, 0) = MEMBRANE_INDEX_IN_FINER_LEVEL;
                        continue;
                    }
                    int id = iu * numConnectedComponents + partner;
                    BaseIVFAB<int>& wIds = (*irregularPointMembraneIDs[phase1][partner][level])[dit()];
                    BaseIVFAB<int>& wIndexes = (*irregularPointMembraneIndex[phase1][partner][level])[dit()];
                    uIds(vof, 0) = id;
                    wIds(vof, 0) = id;
                    bAdjacent[partner] = true;
                    int index;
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
        for (int iw = 0; iw < numPhase1; iw++) {
            if (bAdjacent[iw]) {
                ConnectedComponent* w = vectConnectedComponents[phase1][iw];
                u->adjacentVolumes.push_back(w);
                w->adjacentVolumes.push_back(u);
            }
        }
    }
    pout() << "numMembranePoints=" << numMembranePoints << std::endl;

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
                    int key = getVolumeIndex(vectNxes[level], vof.gridIndex());
                    int index = indexes(vof, 0);
                    auto found = indexMap.find(key);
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
                        numPoints++;
                        if (isInNextFinerLevel(level, cell)) {
                            continue;
                        }
                        double fraction = ebisBox.isRegular(cell) ? 1.0 : ebisBox.volFrac(VolIndex(cell, 0));
                        finestCells += weight * fraction;
                    }
                    if (phase != phase0) {
                        continue;
                    }
                    const BaseIVFAB<int>& ids = (*irregularPointMembraneIDs[phase][ivol][level])[dit()];
                    const BaseIVFAB<int>& indexes = (*irregularPointMembraneIndex[phase][ivol][level])[dit()];
                    for (ConnectedComponent* a : v->adjacentVolumes) {
                        int id = ivol * numConnectedComponents + a->volumeIndexInPhase;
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
                            if (ids(vof, 0) == id && indexes(vof, 0) != MEMBRANE_INDEX_IN_FINER_LEVEL) {
                                membrane->numPoints++;
                                membrane->size += ebisBox.bndryArea(vof) * areaScale;
                            }
                        }
                    }
                }
                if (level < finest) {
                    ratio /= vectRefRatios[level];
                }
            }
            v->feature->numPoints += numPoints;
            v->feature->size += finestCells * finestCellVolume;
        }
    }
    pout() << "Exit " << "(ChomboScheduler::computeStructureSizes)" << std::endl;
}
