#pragma once

#include <vector>

class DataGenerator;
class SimulationExpression;

/// The data generators (owned) of a simulation's post-processing file.
class PostProcessingBlock {
public:
    explicit PostProcessingBlock(SimulationExpression* simulation);
    virtual ~PostProcessingBlock();
    PostProcessingBlock(const PostProcessingBlock&) = delete;
    PostProcessingBlock& operator=(const PostProcessingBlock&) = delete;

    /// Appends the generator, which the block then owns. The file holds one group per
    /// qualified name: a generator whose name the block holds already is deleted, not
    /// added (false), and the one of that name that came first records the values.
    bool addDataGenerator(DataGenerator* generator);
    int getNumDataGenerators() const { return static_cast<int>(dataGeneratorList.size()); }
    DataGenerator* getDataGenerator(int i) { return dataGeneratorList[i]; }
    /// Resolves every generator in order.
    void resolveReferences();
    SimulationExpression* getSimulation() { return simulation; }

private:
    SimulationExpression* simulation;
    std::vector<DataGenerator*> dataGeneratorList;
};
