#pragma once

#include <string>

#include "DataGenerator.h"

/// Mean, total, minimum and maximum of every variable (and its errors when
/// it has an exact solution).
class VariableStatisticsDataGenerator : public DataGenerator {
public:
    VariableStatisticsDataGenerator();
    ~VariableStatisticsDataGenerator() override;

    void resolveReferences(SimulationExpression* simulation) override;
    void computePPData(SimulationExpression* simulation) override;

    static const std::string VariableStatistics_Name;
};
