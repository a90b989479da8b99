#pragma once

#include <hdf5.h>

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
    /// Writes the name ("<variable>_<component>") and unit of every component as
    /// 64-character string attributes "comp_<k>_name" and "comp_<k>_unit" of the group.
    void detailGroup(hid_t file, hid_t group, SimulationExpression* simulation);

    static const std::string VariableStatistics_Name;
};
