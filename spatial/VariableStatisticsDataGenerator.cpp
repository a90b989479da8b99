/*
 * Produces one flat array of per-variable statistics for post-processing output and labels each
 * entry as attributes of an HDF5 group. resolveReferences must run first: it counts four entries
 * per variable, plus two for a variable that has an error variable, and sizes data, rank and dims
 * to that count. computePPData fills the same layout in variable order: mean, total, min and max,
 * then L2 and max error. detailGroup writes a name and a unit per entry in that same order, so
 * data entry k and the comp_k attributes describe one quantity. The three loops must stay in step,
 * or values get the wrong labels.
 */
#include "VariableStatisticsDataGenerator.h"

#include <algorithm>
#include <cstring>

#include "Hdf5Impl.h"
#include "SimulationExpression.h"
#include "Variable.h"

// The base class is constructed with this name.
const std::string VariableStatisticsDataGenerator::VariableStatistics_Name = "VariableStatistics";

namespace {
/// Components of a variable without and with an exact solution.
constexpr int PLAIN_COMPONENTS = 4;
// Slots per variable are 4, or 4 + 2 = 6 when the variable has an error variable.
constexpr int ERROR_COMPONENTS = 2;
/// Size of the fixed-length name and unit attributes.
constexpr std::size_t COMPONENT_TEXT_SIZE = 64;

// Writes text as a scalar string attribute of fixed length COMPONENT_TEXT_SIZE. The buffer is zero
// filled and then receives at most 64 bytes of text, so shorter text is zero padded and longer
// text is cut.
void writeComponentText(hid_t group, const std::string& attribute, const std::string& text)
{
    char buffer[COMPONENT_TEXT_SIZE];
    std::memset(buffer, 0, sizeof(buffer));
    std::memcpy(buffer, text.data(), std::min(text.size(), sizeof(buffer)));
    // The predefined C string type is copied so that its size can be set without changing the
    // predefined type.
    Hid type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, COMPONENT_TEXT_SIZE);
    writeScalarAttribute(group, attribute.c_str(), type, buffer);
}
} // namespace

VariableStatisticsDataGenerator::VariableStatisticsDataGenerator() : DataGenerator(VariableStatistics_Name, nullptr) {}

VariableStatisticsDataGenerator::~VariableStatisticsDataGenerator() = default;

// Recounts the slots on every call and replaces the buffer with a zero-initialised one of that
// size. For example, three variables of which only the second has an error variable give 4 + 6 + 4
// = 14 entries and dims {14}.
void VariableStatisticsDataGenerator::resolveReferences(SimulationExpression* simulation)
{
    numComponents = 0;
    for (int i = 0; i < simulation->getNumVariables(); i++) {
        Variable* variable = simulation->getVariable(i);
        numComponents += PLAIN_COMPONENTS + (variable->getErrorVariable() != nullptr ? ERROR_COMPONENTS : 0);
    }
    // Frees any buffer left by an earlier call before the new one is allocated.
    delete[] data;
    data = new double[numComponents]();
    rank = 1;
    dims.assign(1, static_cast<unsigned long long>(numComponents));
}

// Every entry is zeroed first, so trailing slots stay 0 when fewer variables are present than when
// the buffer was sized.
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
        // Error slots are filled only for variables with an error variable, which matches the
        // count made in resolveReferences.
        if (variable->getErrorVariable() != nullptr) {
            data[k++] = variable->getL2Error();
            data[k++] = variable->getMaxError();
        }
    }
}

// k is captured by reference, so each component call labels the next slot. The sequence of calls
// below must match the slot order used in computePPData.
void VariableStatisticsDataGenerator::detailGroup(hid_t, hid_t group, SimulationExpression* simulation)
{
    int k = 0;
    auto component = [&](Variable* variable, const char* word, const char* unit) {
        writeComponentText(group, "comp_" + std::to_string(k) + "_name", variable->getName() + "_" + word);
        writeComponentText(group, "comp_" + std::to_string(k) + "_unit", unit);
        k++;
    };
    for (int i = 0; i < simulation->getNumVariables(); i++) {
        Variable* variable = simulation->getVariable(i);
        VariableType type = variable->getVarType();
        // Membrane and membrane-region variables get a per-area unit for the mean, and all other
        // types get uM. The total is always labelled in molecules, and min and max are labelled uM
        // whatever the type.
        bool bMembrane = type == VARIABLE_TYPE_MEMBRANE || type == VARIABLE_TYPE_MEMBRANE_REGION;
        component(variable, "mean", bMembrane ? "molecules.um-2" : "uM");
        component(variable, "total", "molecules");
        component(variable, "min", "uM");
        component(variable, "max", "uM");
        if (variable->getErrorVariable() != nullptr) {
            component(variable, "L2Error", "molecules");
            component(variable, "maxError", "molecules");
        }
    }
}
