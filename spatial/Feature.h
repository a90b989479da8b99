#pragma once

#include <map>
#include <string>
#include <vector>

#include "Structure.h"

class Membrane;
class VolumeVariable;

/// A volume compartment: a structure with its handle, its mesh phase, its
/// embedded-boundary condition type towards each membrane, the positions of
/// the membrane variables on its membranes and its implicit-function variable.
class Feature : public Structure {
public:
    Feature(std::string& name, unsigned int handle);
    ~Feature() override;

    /// Records the condition type towards the membrane (replacing an earlier
    /// one) and logs it on the output stream.
    void setEbBcType(Membrane* membrane, BoundaryType type);
    /// The type recorded for the membrane, 0 when none.
    BoundaryType getEbBcType(Membrane* membrane);
    /// The feature's single embedded-boundary type; 0 when none was recorded.
    BoundaryType getEbBcType();

    unsigned int getHandle() const { return handle; }
    int getPhase() const { return phase; }
    void setPhase(int p) { phase = p; }
    VolumeVariable* getIFVariable() { return ifVariable; }
    /// Takes ownership.
    void setIFVariable(VolumeVariable* variable) { ifVariable = variable; }
    std::vector<int>& getMembraneVariableIndexes() { return membraneVariableIndexes; }

    /// Resolves the variables and the fast system, then requires every
    /// recorded embedded-boundary type to agree.
    void resolveReferences(SimulationExpression* simulation) override;

private:
    unsigned int handle;
    std::vector<int> membraneVariableIndexes;
    int phase = -1;
    std::map<Membrane*, BoundaryType> ebBcTypes;
    VolumeVariable* ifVariable = nullptr; ///< owned
};
