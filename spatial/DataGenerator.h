#pragma once

#include <string>
#include <vector>

class Feature;
class SimulationExpression;

/// One kind of values that the post-processing file records per output.
class DataGenerator {
public:
    DataGenerator(const std::string& name, Feature* feature);
    virtual ~DataGenerator();
    DataGenerator(const DataGenerator&) = delete;
    DataGenerator& operator=(const DataGenerator&) = delete;

    virtual void resolveReferences(SimulationExpression* simulation) = 0;
    virtual void computePPData(SimulationExpression* simulation) = 0;

    /// Feature name, "::" and the name; the name alone without a feature.
    std::string getQualifiedName();
    double* getData() { return data; }
    int getNumComponents() const { return numComponents; }
    int getRank() const { return rank; }
    const std::vector<unsigned long long>& getDims() const { return dims; }

protected:
    double* data = nullptr; ///< owned
    int numComponents = 0;
    std::string name;
    Feature* feature;
    int rank = 0;
    std::vector<unsigned long long> dims;
};
