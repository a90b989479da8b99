#include "PostProcessingBlock.h"

#include "DataGenerator.h"

PostProcessingBlock::PostProcessingBlock(SimulationExpression* simulation) : simulation(simulation) {}

PostProcessingBlock::~PostProcessingBlock()
{
    for (DataGenerator* generator : dataGeneratorList) {
        delete generator;
    }
}

void PostProcessingBlock::addDataGenerator(DataGenerator* generator) { dataGeneratorList.push_back(generator); }

void PostProcessingBlock::resolveReferences()
{
    for (DataGenerator* generator : dataGeneratorList) {
        generator->resolveReferences(simulation);
    }
}
