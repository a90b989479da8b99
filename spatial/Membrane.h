#pragma once

#include <string>

#include "Structure.h"

class Feature;

/// A membrane: the structure between two features (not owned).
class Membrane : public Structure {
public:
    Membrane(std::string& name, Feature* feature1, Feature* feature2);
    ~Membrane() override;

    /// Whether the membrane lies between a and b, in either order.
    bool inBetween(Feature* a, Feature* b) const;
    Feature* getFeature1() { return feature1; }
    Feature* getFeature2() { return feature2; }

    /// Resolves the variables and the fast system, then lists the positions of
    /// this membrane's variables with both features.
    void resolveReferences(SimulationExpression* simulation) override;

private:
    Feature* feature1;
    Feature* feature2;
};
