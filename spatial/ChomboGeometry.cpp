#include "ChomboGeometry.h"

#include "ChomboIF.h"
#include "ExpressionImpl.h"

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
        std::string names[3] = {"x", "y", "z"};
        geometrySymbolTable = new SimpleSymbolTable(names, 3, nullptr);
    }
    return geometrySymbolTable;
}

void ChomboGeometry::addSubdomain(Feature* feature, int phase, Korvel::Expression* implicitFunction,
                                  Korvel::Expression* insideTest)
{
    SymbolTable* table = getGeometrySymbolTable();
    try {
        implicitFunction->bindExpression(table);
        insideTest->bindExpression(table);
    } catch (...) {
        // The subdomain was to own them; nothing else does.
        delete implicitFunction;
        delete insideTest;
        throw;
    }
    subdomains.push_back(new ChomboIF(feature, phase, implicitFunction, insideTest));
}

void ChomboGeometry::addSubdomain(Feature* feature, int phase, std::string& distanceMapFile)
{
    ChomboIF* subdomain = new ChomboIF(feature, phase, distanceMapFile);
    subdomains.push_back(subdomain);
}

Feature* ChomboGeometry::getFeature(const RealVect& point, bool validate) const
{
    for (ChomboIF* subdomain : subdomains) {
        if (subdomain->value(point, validate) < 0) {
            return subdomain->getFeature();
        }
    }
    return nullptr;
}
