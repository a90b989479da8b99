/*
 * Implements a feature's per-membrane embedded-boundary condition types: setting one replaces and
 * logs it, lookups fall back to 0, and resolving references rejects a feature whose recorded types
 * disagree.
 */
#include "Feature.h"

#include <sstream>

#include "EbKitImpl.h"
#include "Membrane.h"
#include "VolumeVariable.h"

// Only the low eight bits of the handle are kept, so a handle of 300 becomes 44.
Feature::Feature(std::string& name, unsigned int handle) : Structure(name), handle(handle & 0xFFu) {}

Feature::~Feature() { delete ifVariable; }

void Feature::setEbBcType(Membrane* membrane, BoundaryType type)
{
    pout() << "Feature " << name << ", Membrane " << membrane->getName()
           << ", bcType=" << (type == BOUNDARY_VALUE ? "Dirichlet" : "Neumann") << std::endl;
    ebBcTypes[membrane] = type;
}

BoundaryType Feature::getEbBcType(Membrane* membrane)
{
    auto it = ebBcTypes.find(membrane);
    return it == ebBcTypes.end() ? 0 : it->second;
}

BoundaryType Feature::getEbBcType()
{
    // Once resolveReferences has passed, every entry holds the same type, so the first one stands
    // for all.
    return ebBcTypes.empty() ? 0 : ebBcTypes.begin()->second;
}

void Feature::resolveReferences(SimulationExpression* simulation)
{
    Structure::resolveReferences(simulation);
    if (ebBcTypes.empty()) {
        return;
    }
    BoundaryType first = ebBcTypes.begin()->second;
    for (const auto& entry : ebBcTypes) {
        if (entry.second != first) {
            std::stringstream ss;
            ss << "Different EB boundary condition types are defined in feature " << name
               << ". Please make correction before proceeding.";
            throw ss.str();
        }
    }
}
