/*
 * Frees the run's settings and prints them to the output stream. The geometry, the
 * refinement-ratio array and every refinement region are owned and freed together on destruction,
 * and copying is deleted so only one object frees them.
 */
#include "ChomboSpec.h"

#include "ChomboGeometry.h"
#include "ChomboRefinementRoi.h"
#include "EbKitImpl.h"
#include "ExpressionImpl.h"

// The ratio array starts with a single entry, 2, which is enough for the default of one level.
ChomboSpec::ChomboSpec() : domainGeometry(new ChomboGeometry()), refRatios(new int[1]{2}) {}

ChomboSpec::~ChomboSpec()
{
    delete domainGeometry;
    delete[] refRatios;
    // Each region pointer in both lists is deleted here, so a region must not be placed in either
    // list twice or freed by anyone else.
    for (ChomboRefinementRoi* roi : membraneRegions) {
        delete roi;
    }
    for (ChomboRefinementRoi* roi : volumeRegions) {
        delete roi;
    }
}

namespace {
void printRoi(ChomboRefinementRoi* roi)
{
    pout() << "\tlevel:" << roi->getLevel() << "; tagsGrow:" << roi->getTagsGrow()
           << "; expression:" << roi->getExpression()->infix() << ";";
    // The constant is printed only when the region has one; a null pointer means the region has no
    // constant value.
    if (roi->getConstantValue() != nullptr) {
        pout() << "constant=" << *roi->getConstantValue() << ";";
    }
    pout() << std::endl;
}
} // namespace

void ChomboSpec::printSummary()
{
    pout() << "numLevels=" << numLevels << std::endl;
    pout() << "refRatios";
    // The loop reads numLevels ratios, so whoever raises numLevels above one must also give
    // refRatios that many entries.
    for (int i = 0; i < numLevels; i++) {
        pout() << " " << refRatios[i];
    }
    pout() << std::endl;
    pout() << "relTol=" << relTol << std::endl;
    pout() << "maxBoxSize=" << maxBoxSize << std::endl;
    pout() << "fillRatio=" << fillRatio << std::endl;
    pout() << "viewLevel=" << viewLevel << std::endl;
    pout() << "bSaveKorvelOutput=" << bSaveKorvelOutput << std::endl;
    pout() << "bSaveChomboOutput=" << bSaveChomboOutput << std::endl;
    pout() << "bActivateFeatureUnderDevelopment=" << bActivateFeatureUnderDevelopment << std::endl;
    pout() << "smallVolfracThreshold=" << smallVolfracThreshold << std::endl;
    pout() << "Membrane ROIs: " << membraneRegions.size() << std::endl;
    for (ChomboRefinementRoi* roi : membraneRegions) {
        printRoi(roi);
    }
    pout() << "Volume ROIs: " << volumeRegions.size() << std::endl;
    for (ChomboRefinementRoi* roi : volumeRegions) {
        printRoi(roi);
    }
}
