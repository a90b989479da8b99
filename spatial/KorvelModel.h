#pragma once

#include <string>
#include <vector>

class Feature;
class Membrane;
class SimTool;

/// The spatial model: the features and the membranes in input order (owned).
class KorvelModel {
public:
    explicit KorvelModel(SimTool* simTool);
    ~KorvelModel();
    KorvelModel(const KorvelModel&) = delete;
    KorvelModel& operator=(const KorvelModel&) = delete;

    /// Appends a feature whose handle is the number of earlier features modulo 256.
    Feature* addFeature(std::string& name);
    /// Appends a membrane between the first features of the two names (none
    /// for a name that matches no feature).
    Membrane* addMembrane(std::string& name, std::string& feature1Name, std::string& feature2Name);

    int getNumFeatures() const { return static_cast<int>(features.size()); }
    int getNumMembranes() const { return static_cast<int>(membranes.size()); }
    Feature* getFeatureFromIndex(int index);
    Membrane* getMembraneFromIndex(int index);
    /// The first feature with exactly this name, or none.
    Feature* getFeatureFromName(std::string const& name);
    /// The first membrane with exactly this name, or none.
    Membrane* getMembraneFromName(std::string const& name);
    /// The first membrane between a and b (either order), or none.
    Membrane* getMembrane(Feature* a, Feature* b);

    /// Binds every expression of the model: all features, then all membranes.
    void resolveReferences();

private:
    [[maybe_unused]] SimTool* simTool; ///< the run control that made the model
    std::vector<Feature*> features;
    std::vector<Membrane*> membranes;
};
