/*
 * Evaluates a feature's region as an implicit function, negative inside. The function comes from a
 * pair of bound expressions or from a sampled distance map read from a binary file. value uses the
 * map when one is loaded. Otherwise it evaluates the function expression at x, y and z and, on
 * request, checks the result against the inside test. Copies take their own map samples and
 * re-parse expressions from text, so every object deletes only what it owns.
 */
#include "ChomboIF.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "ChomboGeometry.h"
#include "DataSet.h"
#include "ExpressionImpl.h"
#include "Feature.h"

namespace {
/// Values in the header of a distance-map file, whatever its dimension.
constexpr int MAP_HEADER_VALUES = 10;
/// How far (in sample spacings) a query may lie outside the sampled range
/// and still be taken as lying on its edge.
constexpr double MAP_EDGE_TOLERANCE = 1e-9;

const std::string& helpText()
{
    static const std::string helpMessage =
        "Try rewriting geometry description without nested boolean expressions.";
    return helpMessage;
}

void setZero(RealVect& v)
{
    for (int d = 0; d < SpaceDim; d++) {
        v[d] = 0;
    }
}
} // namespace

ChomboIF::ChomboIF(Feature* feature, int phase, Korvel::Expression* implicitFunction, Korvel::Expression* insideTest)
    : feature(feature), phase(phase), implicitFunction(implicitFunction), insideTest(insideTest)
{
    setZero(mapSpacing);
    setZero(mapOrigin);
}

ChomboIF::ChomboIF(Feature* feature, int phase, std::string& distanceMapFile) : feature(feature), phase(phase)
{
    setZero(mapSpacing);
    setZero(mapOrigin);
    readDistanceMap(distanceMapFile);
}

ChomboIF::ChomboIF(const ChomboIF* other) : feature(other->feature), phase(other->phase)
{
    mapDimension = other->mapDimension;
    Nx = other->Nx;
    Ny = other->Ny;
    Nz = other->Nz;
    mapSpacing = other->mapSpacing;
    mapOrigin = other->mapOrigin;
    layerSize = other->layerSize;
    numSamples = other->numSamples;
    // An expression-based original has no map, so its copy keeps a null map and evaluates
    // expressions.
    if (other->distanceMap != nullptr) {
        distanceMap = new double[numSamples];
        for (long long i = 0; i < numSamples; i++) {
            distanceMap[i] = other->distanceMap[i];
        }
    }
    SymbolTable* table = ChomboGeometry::getGeometrySymbolTable();
    if (other->implicitFunction != nullptr) {
        // The copy rebuilds each expression from its infix text and binds it to the shared table,
        // because each destructor deletes its own expressions.
        implicitFunction = new Korvel::Expression(other->implicitFunction->infix());
        implicitFunction->bindExpression(table);
    }
    if (other->insideTest != nullptr) {
        insideTest = new Korvel::Expression(other->insideTest->infix());
        insideTest->bindExpression(table);
    }
}

ChomboIF::~ChomboIF()
{
    delete[] distanceMap;
    delete implicitFunction;
    delete insideTest;
}

BaseIF* ChomboIF::newImplicitFunction() const { return new ChomboIF(this); }

Real ChomboIF::value(const RealVect& point) const { return value(point, false); }

Real ChomboIF::value(const RealVect& point, bool validate) const
{
    // A loaded map takes precedence, and validate has no effect on it.
    if (distanceMap != nullptr) {
        return interpolateDistance(point);
    }
    double values[3];
    ChomboGeometry::fillPointValues(values, point);
    double f = implicitFunction->evaluateVector(values);
    if (!validate) {
        return f;
    }
    // A non-zero inside test means inside, and a function sign that disagrees is thrown as a
    // std::string. A function value of exactly 0 passes either way.
    double t = insideTest->evaluateVector(values);
    if (t != 0 && f > 0) {
        std::stringstream ss;
        ss << "In feature " << feature->getName() << ", point " << point
           << " is inside but IF function value is >0 (outside). " << helpText();
        throw ss.str();
    }
    if (t == 0 && f < 0) {
        std::stringstream ss;
        ss << "In feature " << feature->getName() << ", point " << point
           << " is outside but IF function value is <0 (inside). " << helpText();
        throw ss.str();
    }
    return f;
}

Real ChomboIF::interpolateDistance(const RealVect& point) const
{
    // Cell of the sample grid that holds the point, and the point's fraction
    // within it, per direction. A point on the last sample plane uses the
    // cell below it with fraction 1, so no sample beyond the map is read.
    const int counts[3] = {Nx, Ny, Nz};
    int index[3] = {0, 0, 0};
    double fraction[3] = {0, 0, 0};
    for (int d = 0; d < SpaceDim; d++) {
        // Example: Nx 5, origin 0, spacing 1 and x 4.0 give u 4. The index is clamped from 4 to
        // cell 3 with fraction 1, so samples 3 and 4 are read.
        double u = (point[d] - mapOrigin[d]) / mapSpacing[d];
        double last = counts[d] - 1;
        // The negated range test also refuses a NaN coordinate; points within the tolerance
        // outside are pulled onto the edge below.
        if (!(u >= -MAP_EDGE_TOLERANCE && u <= last + MAP_EDGE_TOLERANCE)) {
            std::stringstream ss;
            ss << "ChomboIF::interpolateDistance() - point " << point << " lies outside the distance map of feature "
               << feature->getName();
            throw ss.str();
        }
        u = std::min(std::max(u, 0.0), last);
        int i = static_cast<int>(std::floor(u));
        if (i > counts[d] - 2) {
            i = counts[d] - 2;
        }
        index[d] = i;
        fraction[d] = u - i;
    }
    const double fx = fraction[0];
    const double fy = fraction[1];
    // Samples run x fastest, then y, then z, with layerSize samples per z layer, so y neighbours
    // are Nx apart.
    long long base = index[0] + static_cast<long long>(index[1]) * Nx;
    // Bilinear blend of the cell's four samples in one z layer.
    auto layer = [&](long long b) {
        return (1 - fx) * (1 - fy) * distanceMap[b] + fx * (1 - fy) * distanceMap[b + 1] +
               (1 - fx) * fy * distanceMap[b + Nx] + fx * fy * distanceMap[b + Nx + 1];
    };
#if CH_SPACEDIM == 3
    base += static_cast<long long>(index[2]) * layerSize;
    const double fz = fraction[2];
    return layer(base) * (1 - fz) + layer(base + layerSize) * fz;
#else
    // In the two-dimensional build index[2] stays 0, so only the first z layer of a
    // three-dimensional map is read.
    return layer(base);
#endif
}

void ChomboIF::readDistanceMap(std::string& fileName)
{
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        char message[1024];
        std::snprintf(message, sizeof(message), "ChomboIF::readDistanceMap() - could not open file '%s'.",
                      fileName.c_str());
        throw std::string(message);
    }
    auto refuse = [&](const std::string& why) {
        throw std::string("ChomboIF::readDistanceMap() - file '") + fileName + "': " + why;
    };
    try {
        // The header and the samples are compared with the file's size
        // before anything is read or allocated.
        long end = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) {
            end = std::ftell(file);
        }
        // A failed seek to the end, an unknown position or a failed seek back refuses the file.
        if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
            refuse("the size of the file cannot be determined");
        }
        const long long headerBytes = MAP_HEADER_VALUES * static_cast<long long>(sizeof(double));
        if (end < headerBytes) {
            std::stringstream ss;
            ss << "the header takes " << headerBytes << " bytes but the file holds only " << end;
            refuse(ss.str());
        }
        double header[MAP_HEADER_VALUES];
        // The header order is dimension, three counts, three spacings and three origin
        // coordinates; each value is logged.
        DataSet::readDoubles(file, header, MAP_HEADER_VALUES);
        static const char* const names[MAP_HEADER_VALUES] = {"dimension", "Nx", "Ny", "Nz", "Dx",
                                                             "Dy",        "Dz", "firstX", "firstY", "firstZ"};
        for (int i = 0; i < MAP_HEADER_VALUES; i++) {
            pout() << names[i] << " " << header[i] << std::endl;
        }

        auto count = [&](double v) {
            // A whole number of samples that can describe a grid.
            if (!(v >= 2 && v < 2147483647.0)) {
                refuse("every sample count must be at least 2");
            }
            if (v != std::floor(v)) {
                refuse("every sample count must be a whole number");
            }
            return static_cast<int>(v);
        };
        if (!(header[0] == 2 || header[0] == 3)) {
            refuse("the dimension must be 2 or 3");
        }
        mapDimension = static_cast<int>(header[0]);
        // A three-dimensional map is accepted by the two-dimensional build, but a two-dimensional
        // map is refused by the three-dimensional build.
        if (mapDimension < SpaceDim) {
            refuse("a map of dimension 2 cannot describe a three-dimensional geometry");
        }
        Nx = count(header[1]);
        Ny = count(header[2]);
        // A two-dimensional map has one z layer, so the sample arithmetic below serves both kinds.
        Nz = mapDimension > 2 ? count(header[3]) : 1;
        int directions = mapDimension > 2 ? 3 : 2;
        const int counts[3] = {Nx, Ny, Nz};
        for (int d = 0; d < directions; d++) {
            if (!(header[4 + d] > 0) || !std::isfinite(header[4 + d]) || !std::isfinite(header[7 + d])) {
                refuse("sample spacings must be positive and the origin finite");
            }
            // The last sample's position, and every position between, must be finite.
            if (!std::isfinite(header[7 + d] + (counts[d] - 1) * header[4 + d])) {
                refuse("the samples must cover a finite range");
            }
        }
        setZero(mapSpacing);
        setZero(mapOrigin);
        // Only the build's directions are copied, so the two-dimensional build drops a map's z
        // spacing and origin.
        for (int d = 0; d < SpaceDim; d++) {
            mapSpacing[d] = header[4 + d];
            mapOrigin[d] = header[7 + d];
        }

        // A damaged header must not make us allocate more than the file
        // holds; the announced count is compared before it is multiplied out,
        // since three counts below 2^31 need not have a 64-bit product.
        const long long sampleBytes = end - headerBytes;
        // Samples are eight-byte doubles; a trailing partial sample is dropped here and then
        // refused by the exact-size check.
        const long long available = sampleBytes / 8;
        const double announced = static_cast<double>(Nx) * Ny * Nz;
        if (announced > static_cast<double>(available)) {
            std::stringstream ss;
            // The exact product fits a long long below 9e18, so it is printed exactly; larger
            // values print as a double.
            if (announced < 9e18) {
                ss << static_cast<long long>(Nx) * Ny * Nz;
            } else {
                ss << announced;
            }
            ss << " samples are announced but the file holds only " << available;
            refuse(ss.str());
        }
        layerSize = static_cast<long long>(Nx) * Ny;
        numSamples = layerSize * Nz;
        // After the check above the product fits. The samples must then fill the file exactly,
        // with no trailing bytes.
        if (sampleBytes != numSamples * 8) {
            std::stringstream ss;
            ss << "the file holds " << sampleBytes - numSamples * 8 << " bytes after the last of its " << numSamples
               << " samples";
            refuse(ss.str());
        }
        distanceMap = new double[numSamples];
        DataSet::readDoubles(file, distanceMap, numSamples);
        for (long long i = 0; i < numSamples; i++) {
            if (!std::isfinite(distanceMap[i])) {
                std::stringstream ss;
                // i, j and k follow the x-fastest layout: i % Nx, (i / Nx) % Ny and i / layerSize.
                ss << "sample " << i << " (i " << i % Nx << ", j " << (i / Nx) % Ny << ", k " << i / layerSize
                   << ") is " << distanceMap[i] << ", not a finite distance";
                refuse(ss.str());
            }
        }
    } catch (...) {
        // This catches the refusals above as well as read failures. It closes the file and frees
        // and nulls any partial map before the exception propagates.
        std::fclose(file);
        delete[] distanceMap;
        distanceMap = nullptr;
        throw;
    }
    std::fclose(file);
}
