#pragma once

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "EbKitImpl.h"

class ChomboIF;
class Feature;
class SymbolTable;
namespace Korvel {
class Expression;
}

/// The computational box and the ordered subdomains (owned) that assign
/// regions of space to features and phases.
class ChomboGeometry {
public:
    ChomboGeometry();
    virtual ~ChomboGeometry();
    ChomboGeometry(const ChomboGeometry&) = delete;
    ChomboGeometry& operator=(const ChomboGeometry&) = delete;

    /// The value array {x, y, z} of a point; z is 0.5 in the two-dimensional build.
    static void fillPointValues(double values[3], const RealVect& point);

    /// The class-wide table {x, y, z} of every geometry expression.
    static SymbolTable* getGeometrySymbolTable();

    /// Binds both expressions, then appends a subdomain that owns them. A subdomain the
    /// geometry holds already (the same feature, phase and expressions) changes neither
    /// the phases nor the first subdomain found at a point: it is deleted, not appended.
    void addSubdomain(Feature* feature, int phase, Korvel::Expression* implicitFunction,
                      Korvel::Expression* insideTest);
    /// Appends a subdomain read from a distance-map file; the same feature, phase and
    /// file name given again add nothing, as above.
    void addSubdomain(Feature* feature, int phase, std::string& distanceMapFile);
    /// The feature of the first subdomain that is strictly negative at the
    /// point, or none.
    Feature* getFeature(const RealVect& point, bool validate) const;

    int getNumSubdomains() const { return static_cast<int>(subdomains.size()); }
    ChomboIF* getSubdomain(int i) { return subdomains[i]; }

    int getDimension() const { return dimension; }
    void setDimension(int d) { dimension = d; }
    const IntVect& getMeshSize() const { return meshSize; }
    void setMeshSize(const IntVect& size) { meshSize = size; }
    const RealVect& getDomainSize() const { return domainSize; }
    void setDomainSize(const RealVect& size) { domainSize = size; }
    const RealVect& getDomainOrigin() const { return domainOrigin; }
    void setDomainOrigin(const RealVect& origin) { domainOrigin = origin; }

private:
    int dimension = 0;
    IntVect meshSize;
    RealVect domainSize;
    RealVect domainOrigin;
    std::vector<ChomboIF*> subdomains;
    /// What tells subdomains apart: feature, phase, whether a distance map, and the
    /// expressions' texts or the map's file name.
    typedef std::tuple<Feature*, int, bool, std::string, std::string> SubdomainKey;
    std::set<SubdomainKey> subdomainKeys;
    static SymbolTable* geometrySymbolTable;
};
