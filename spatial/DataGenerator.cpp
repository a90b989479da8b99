/*
 * Keeps a name and feature for each kind of post-processing value and frees its owned data array
 * when destroyed.
 */
#include "DataGenerator.h"

#include "Feature.h"

DataGenerator::DataGenerator(const std::string& name, Feature* feature) : name(name), feature(feature) {}

DataGenerator::~DataGenerator() { delete[] data; }

std::string DataGenerator::getQualifiedName()
{
    if (feature == nullptr) {
        return name;
    }
    return feature->getName() + "::" + name;
}
