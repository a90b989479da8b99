/*
 * Owns a simulation's data generators: the destructor deletes each one held, adding a generator
 * whose qualified name is already held deletes it instead, and resolveReferences passes the
 * simulation to each in the order added.
 */
#include "PostProcessingBlock.h"

#include "DataGenerator.h"

PostProcessingBlock::PostProcessingBlock(SimulationExpression* simulation) : simulation(simulation) {}

PostProcessingBlock::~PostProcessingBlock()
{
    for (DataGenerator* generator : dataGeneratorList) {
        delete generator;
    }
}

bool PostProcessingBlock::addDataGenerator(DataGenerator* generator)
{
    for (DataGenerator* held : dataGeneratorList) {
        if (held->getQualifiedName() == generator->getQualifiedName()) {
            delete generator;
            return false;
        }
    }
    dataGeneratorList.push_back(generator);
    return true;
}

void PostProcessingBlock::resolveReferences()
{
    for (DataGenerator* generator : dataGeneratorList) {
        generator->resolveReferences(simulation);
    }
}
