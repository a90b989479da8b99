#include "DataSet.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ChomboGeometry.h"
#include "ChomboIF.h"
#include "ChomboSpec.h"
#include "EbKitImpl.h"
#include "Feature.h"
#include "Hdf5Impl.h"
#include "KorvelModel.h"
#include "MembraneVariable.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "Structure.h"
#include "VolumeVariable.h"

int DataSet::endian = -1;

namespace {
const char* const SOLUTION_GROUP = "/solution";
const char* const EXTRAPOLATED_GROUP = "/extrapolated_volumes";

std::string solutionName(Variable* variable) { return std::string(SOLUTION_GROUP) + "/" + variable->getName(); }

std::string extrapolatedName(Variable* variable)
{
    return std::string(EXTRAPOLATED_GROUP) + "/__" + variable->getName() + "_extrapolated__";
}

/// One variable's dataset with its "domain" and "variable type" attributes; the dataset stays open.
hid_t writeVariableDataset(hid_t file, Variable* variable, Variable* typeOf)
{
    hid_t dataset = -1;
    writeDoubleDataset(file, solutionName(variable), variable->getCurr(), static_cast<hsize_t>(variable->getSize()),
                       &dataset);
    if (variable->getStructure() != nullptr) {
        writeFixedStringAttribute(dataset, "domain", variable->getStructure()->getName());
    }
    int type = typeOf->getVarType();
    writeScalarAttribute(dataset, "variable type", H5T_NATIVE_INT, &type);
    return dataset;
}

void readWhole(hid_t file, const std::string& name, double* values)
{
    Hid dataset(H5Dopen2(file, name.c_str(), H5P_DEFAULT), H5Dclose);
    if (dataset.ok() && values != nullptr) {
        H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    }
}
} // namespace

void DataSet::write(SimulationExpression* simulation, const char* fileName)
{
    std::vector<Variable*> variables;
    for (int i = 0; i < simulation->getNumVariables(); i++) {
        variables.push_back(simulation->getVariable(i));
    }
    ChomboGeometry* geometry = SimTool::getInstance()->getChomboSpec()->getChomboGeometry();
    for (int i = 0; i < geometry->getNumSubdomains(); i++) {
        Feature* feature = geometry->getSubdomain(i)->getFeature();
        if (feature != nullptr && feature->getIFVariable() != nullptr) {
            variables.push_back(feature->getIFVariable());
        }
    }
    if (variables.empty()) {
        pout() << "DataSet::write() - no variables defined" << std::endl;
    }

    Hid file(H5Fcreate(fileName, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    {
        Hid group(H5Gcreate2(file, SOLUTION_GROUP, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        double time = simulation->getTime_sec();
        writeScalarAttribute(group, "time", H5T_NATIVE_DOUBLE, &time);

        hsize_t count = static_cast<hsize_t>(simulation->getOutputVarCount());
        std::string* names = simulation->getOutputVarNames();
        std::vector<const char*> namePointers;
        for (hsize_t i = 0; i < count; i++) {
            namePointers.push_back(names[i].c_str());
        }
        Hid listSpace(H5Screate_simple(1, &count, nullptr), H5Sclose);
        Hid stringType(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(stringType, H5T_VARIABLE);
        {
            Hid attribute(H5Acreate2(group, "variables", stringType, listSpace, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
            if (count > 0) {
                H5Awrite(attribute, stringType, namePointers.data());
            }
        }
        {
            Hid attribute(H5Acreate2(group, "variable types", H5T_NATIVE_INT, listSpace, H5P_DEFAULT, H5P_DEFAULT),
                          H5Aclose);
            if (count > 0) {
                H5Awrite(attribute, H5T_NATIVE_INT, simulation->getOutputVarTypes());
            }
        }

        for (Variable* variable : variables) {
            Hid dataset(writeVariableDataset(file, variable, variable), H5Dclose);
            double mean = variable->getMean();
            writeScalarAttribute(dataset, "mean", H5T_NATIVE_DOUBLE, &mean);
            if (variable->getErrorVariable() != nullptr) {
                double maxError = variable->getMaxError();
                double l2Error = variable->getL2Error();
                writeScalarAttribute(dataset, "max error", H5T_NATIVE_DOUBLE, &maxError);
                writeScalarAttribute(dataset, "relative L2 error", H5T_NATIVE_DOUBLE, &l2Error);
                Hid error(writeVariableDataset(file, variable->getErrorVariable(), variable), H5Dclose);
                Hid relative(writeVariableDataset(file, variable->getRelativeErrorVariable(), variable), H5Dclose);
            }
        }
    }
    if (SimTool::getInstance()->getModel()->getNumMembranes() > 0) {
        writeExtrapolatedValues(simulation, file);
    }
}

void DataSet::writeMembraneSolution(SimulationExpression* simulation, hid_t file)
{
    pout() << "Entry " << "(DataSet::writeMembraneSolution)" << std::endl;
    Hid group(H5Gcreate2(file, SOLUTION_GROUP, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    for (int i = 0; i < simulation->getNumMembraneVariables(); i++) {
        Variable* variable = simulation->getMembraneVariable(i);
        Hid dataset(writeVariableDataset(file, variable, variable), H5Dclose);
    }
    pout() << "Exit " << "(DataSet::writeMembraneSolution)" << std::endl;
}

void DataSet::writeExtrapolatedValues(SimulationExpression* simulation, hid_t file)
{
    pout() << "Entry " << "(DataSet::writeExtrapolatedValues)" << std::endl;
    Hid group(H5Gcreate2(file, EXTRAPOLATED_GROUP, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    for (int i = 0; i < simulation->getNumVolumeVariables(); i++) {
        VolumeVariable* variable = simulation->getVolumeVariable(i);
        hid_t dataset = -1;
        writeDoubleDataset(file, extrapolatedName(variable), variable->getExtrapolatedValues(),
                           static_cast<hsize_t>(variable->getExtrapolatedSize() > 0 ? variable->getExtrapolatedSize() : 0),
                           &dataset);
        Hid owner(dataset, H5Dclose);
        int type = VARIABLE_TYPE_MEMBRANE;
        writeScalarAttribute(dataset, "variable type", H5T_NATIVE_INT, &type);
    }
    pout() << "Exit " << "(DataSet::writeExtrapolatedValues)" << std::endl;
}

void DataSet::readMembraneSolution(SimulationExpression* simulation, hid_t file)
{
    pout() << "Entry " << "(DataSet::readMembraneSolution)" << std::endl;
    for (int i = 0; i < simulation->getNumMembraneVariables(); i++) {
        Variable* variable = simulation->getMembraneVariable(i);
        readWhole(file, solutionName(variable), variable->getCurr());
    }
    pout() << "Exit " << "(DataSet::readMembraneSolution)" << std::endl;
}

void DataSet::readExtrapolatedValues(SimulationExpression* simulation, hid_t file)
{
    pout() << "Entry " << "(DataSet::readExtrapolatedValues)" << std::endl;
    for (int i = 0; i < simulation->getNumVolumeVariables(); i++) {
        VolumeVariable* variable = simulation->getVolumeVariable(i);
        readWhole(file, extrapolatedName(variable), variable->getExtrapolatedValues());
    }
    pout() << "Exit " << "(DataSet::readExtrapolatedValues)" << std::endl;
}

bool DataSet::isBigEndian()
{
    if (endian < 0) {
        const std::uint16_t probe = 1;
        unsigned char first;
        std::memcpy(&first, &probe, 1);
        endian = first == 0 ? 1 : 0;
        if (endian == 0) {
            pout() << "**This is a " << "little" << " endian machine.**" << std::endl;
        }
    }
    return endian == 1;
}

void DataSet::readDoubles(FILE* file, double* values, long long count)
{
    if (count <= 0) {
        return;
    }
    if (isBigEndian()) {
        if (std::fread(values, sizeof(double), static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
            throw "DataSet::readDoubles() - error reading data (big endian)";
        }
        return;
    }
    unsigned char bytes[sizeof(double)];
    unsigned char reversed[sizeof(double)];
    for (long long i = 0; i < count; i++) {
        if (std::fread(bytes, 1, sizeof(double), file) != sizeof(double)) {
            throw "DataSet::readDoubles() - could not read double value (little endian)";
        }
        for (size_t b = 0; b < sizeof(double); b++) {
            reversed[b] = bytes[sizeof(double) - 1 - b];
        }
        std::memcpy(&values[i], reversed, sizeof(double));
    }
}
