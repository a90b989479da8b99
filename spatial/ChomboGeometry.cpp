/*
 * Holds the computational box and an ordered list of owned subdomains, each an implicit function
 * tied to a feature and a phase. A set of keys (feature, phase, kind, and expression text or file
 * name) keeps the same subdomain from being added twice. getFeature scans subdomains in insertion
 * order, so where they overlap the earlier one wins. All expressions bind to one lazily built x,
 * y, z symbol table shared by every subdomain.
 */
#include "ChomboGeometry.h"

#include "ChomboIF.h"
#include "ExpressionImpl.h"

#if CH_SPACEDIM == 2
namespace {
/// The coordinate handed to expressions for z in the two-dimensional build.
constexpr double PLANE_Z = 0.5;
} // namespace
#endif

SymbolTable* ChomboGeometry::geometrySymbolTable = nullptr;

ChomboGeometry::ChomboGeometry()
{
    for (int d = 0; d < SpaceDim; d++) {
        meshSize[d] = 0;
        domainSize[d] = 0;
        domainOrigin[d] = 0;
    }
}

ChomboGeometry::~ChomboGeometry()
{
    for (ChomboIF* subdomain : subdomains) {
        delete subdomain;
    }
}

SymbolTable* ChomboGeometry::getGeometrySymbolTable()
{
    if (geometrySymbolTable == nullptr) {
        // The order x, y, z must match the value arrays written by fillPointValues.
        std::string names[3] = {"x", "y", "z"};
        geometrySymbolTable = new SimpleSymbolTable(names, 3, nullptr);
    }
    return geometrySymbolTable;
}

void ChomboGeometry::addSubdomain(Feature* feature, int phase, Korvel::Expression* implicitFunction,
                                  Korvel::Expression* insideTest)
{
    SymbolTable* table = getGeometrySymbolTable();
    bool bHeld = false;
    try {
        implicitFunction->bindExpression(table);
        insideTest->bindExpression(table);
        // The key holds the infix text, so a separately parsed but textually equal pair counts as
        // already held and is deleted below.
        bHeld = !subdomainKeys.emplace(feature, phase, false, implicitFunction->infix(), insideTest->infix()).second;
    } catch (...) {
        // The subdomain was to own them; nothing else does.
        delete implicitFunction;
        delete insideTest;
        throw;
    }
    if (bHeld) {
        delete implicitFunction;
        delete insideTest;
        return;
    }
    subdomains.push_back(new ChomboIF(feature, phase, implicitFunction, insideTest));
}

void ChomboGeometry::addSubdomain(Feature* feature, int phase, std::string& distanceMapFile)
{
    // The key is checked before construction, so a repeated file is not read again. It is added
    // only after the constructor returns, so a failed read leaves no key behind.
    if (subdomainKeys.count(SubdomainKey(feature, phase, true, distanceMapFile, "")) > 0) {
        return;
    }
    ChomboIF* subdomain = new ChomboIF(feature, phase, distanceMapFile);
    subdomains.push_back(subdomain);
    subdomainKeys.emplace(feature, phase, true, distanceMapFile, "");
}

void ChomboGeometry::fillPointValues(double values[3], const RealVect& point)
{
    values[0] = point[0];
    values[1] = point[1];
#if CH_SPACEDIM == 3
    values[2] = point[2];
#else
    values[2] = PLANE_Z;
#endif
}

Feature* ChomboGeometry::getFeature(const RealVect& point, bool validate) const
{
    for (ChomboIF* subdomain : subdomains) {
        // Strictly negative counts as inside; with validate set, ChomboIF::value may throw instead
        // of returning.
        if (subdomain->value(point, validate) < 0) {
            return subdomain->getFeature();
        }
    }
    return nullptr;
}
