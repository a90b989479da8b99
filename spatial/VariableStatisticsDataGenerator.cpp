#include "VariableStatisticsDataGenerator.h"

#include "SimulationExpression.h"
#include "Variable.h"

const std::string VariableStatisticsDataGenerator::VariableStatistics_Name = "VariableStatistics";

namespace {
/// Components of a variable without and with an exact solution.
constexpr int PLAIN_COMPONENTS = 4;
constexpr int ERROR_COMPONENTS = 2;
} // namespace

VariableStatisticsDataGenerator::VariableStatisticsDataGenerator() : DataGenerator(VariableStatistics_Name, nullptr) {}

VariableStatisticsDataGenerator::~VariableStatisticsDataGenerator() = default;

void VariableStatisticsDataGenerator::resolveReferences(SimulationExpression* simulation)
{
    numComponents = 0;
    for (int i = 0; i < simulation->getNumVariables(); i++) {
        Variable* variable = simulation->getVariable(i);
        numComponents += PLAIN_COMPONENTS + (variable->getErrorVariable() != nullptr ? ERROR_COMPONENTS : 0);
    }
    delete[] data;
    data = new double[numComponents]();
    rank = 1;
    dims.assign(1, static_cast<unsigned long long>(numComponents));
}

void VariableStatisticsDataGenerator::computePPData(SimulationExpression* simulation)
{
    for (int i = 0; i < numComponents; i++) {
        data[i] = 0;
    }
    int k = 0;
    for (int i = 0; i < simulation->getNumVariables() && k < numComponents; i++) {
        Variable* variable = simulation->getVariable(i);
        data[k++] = variable->getMean();
        data[k++] = variable->getTotalChombo();
        data[k++] = variable->getMinValue();
        data[k++] = variable->getMaxValue();
        if (variable->getErrorVariable() != nullptr) {
            data[k++] = variable->getL2Error();
            data[k++] = variable->getMaxError();
        }
    }
}
