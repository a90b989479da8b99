#pragma once

#include <string>

#include "EbKitImpl.h"

class Feature;
namespace Korvel {
class Expression;
}

/// The implicit function of one subdomain: negative inside, zero on the
/// boundary, positive outside. Given either by an expression of x, y, z with
/// an inside test, or by a signed-distance map read from a file.
class ChomboIF : public BaseIF {
public:
    /// Takes ownership of both expressions, which are bound to the geometry
    /// symbol table already.
    ChomboIF(Feature* feature, int phase, Korvel::Expression* implicitFunction, Korvel::Expression* insideTest);
    /// Reads the subdomain from a distance-map file.
    ChomboIF(Feature* feature, int phase, std::string& distanceMapFile);
    /// A deep copy: own samples, or new expressions parsed from the source's text.
    explicit ChomboIF(const ChomboIF* other);
    ~ChomboIF() override;
    ChomboIF(const ChomboIF&) = delete;
    ChomboIF& operator=(const ChomboIF&) = delete;

    Real value(const RealVect& point) const override;
    /// With validate, an inside test that contradicts the implicit function fails.
    Real value(const RealVect& point, bool validate) const;
    BaseIF* newImplicitFunction() const override;
    /// The distance map interpolated at the point.
    Real interpolateDistance(const RealVect& point) const;
    /// Fills the map fields and the samples from a distance-map file.
    void readDistanceMap(std::string& fileName);

    Feature* getFeature() const { return feature; }
    int getPhase() const { return phase; }
    bool isDistanceMap() const { return distanceMap != nullptr; }

private:
    Feature* feature; ///< not owned
    int phase;
    Korvel::Expression* implicitFunction = nullptr; ///< owned
    Korvel::Expression* insideTest = nullptr;       ///< owned
    int mapDimension = 0;
    int Nx = 0;
    int Ny = 0;
    int Nz = 1;
    RealVect mapSpacing;
    RealVect mapOrigin;
    double* distanceMap = nullptr; ///< owned samples, x fastest
    long long layerSize = 0;
    long long numSamples = 0;
};
