/*
 * Owns the model's features and membranes in the order they were added, finds them by index, by
 * name or by feature pair with a linear scan, and resolves every expression, features first.
 */
#include "KorvelModel.h"

#include "Feature.h"
#include "Membrane.h"
#include "SimTool.h"

KorvelModel::KorvelModel(SimTool* simTool) : simTool(simTool) {}

KorvelModel::~KorvelModel()
{
    for (Membrane* membrane : membranes) {
        delete membrane;
    }
    for (Feature* feature : features) {
        delete feature;
    }
}

Feature* KorvelModel::addFeature(std::string& name)
{
    // The handle wraps at 256: the feature added when 256 already exist gets handle 0, the same as
    // the first feature.
    unsigned int handle = static_cast<unsigned int>(features.size()) % 256u;
    Feature* feature = new Feature(name, handle);
    features.push_back(feature);
    return feature;
}

Membrane* KorvelModel::addMembrane(std::string& name, std::string& feature1Name, std::string& feature2Name)
{
    // A name that matches no feature leaves that side null; Membrane::resolveReferences throws for
    // such a membrane later.
    Membrane* membrane = new Membrane(name, getFeatureFromName(feature1Name), getFeatureFromName(feature2Name));
    membranes.push_back(membrane);
    return membrane;
}

Feature* KorvelModel::getFeatureFromIndex(int index)
{
    // An out-of-range index throws a C string literal rather than returning null.
    if (index < 0 || index >= getNumFeatures()) {
        throw "KorvelModel: getFeature(index) : index out of bounds";
    }
    return features[index];
}

Membrane* KorvelModel::getMembraneFromIndex(int index)
{
    if (index < 0 || index >= getNumMembranes()) {
        throw "KorvelModel: getMembrane(index) : index out of bounds";
    }
    return membranes[index];
}

Feature* KorvelModel::getFeatureFromName(std::string const& name)
{
    for (Feature* feature : features) {
        if (feature->getName() == name) {
            return feature;
        }
    }
    return nullptr;
}

Membrane* KorvelModel::getMembraneFromName(std::string const& name)
{
    for (Membrane* membrane : membranes) {
        if (membrane->getName() == name) {
            return membrane;
        }
    }
    return nullptr;
}

Membrane* KorvelModel::getMembrane(Feature* a, Feature* b)
{
    for (Membrane* membrane : membranes) {
        if (membrane->inBetween(a, b)) {
            return membrane;
        }
    }
    return nullptr;
}

void KorvelModel::resolveReferences()
{
    // Takes the simulation from the run-control singleton, not from the stored simTool.
    SimulationExpression* simulation = SimTool::getInstance()->getSimulation();
    // Features resolve first; each membrane then appends its variable positions to both of its
    // features' index lists.
    for (Feature* feature : features) {
        feature->resolveReferences(simulation);
    }
    for (Membrane* membrane : membranes) {
        membrane->resolveReferences(simulation);
    }
}
