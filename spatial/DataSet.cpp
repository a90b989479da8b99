/*
 * Writes the simulation's variables to an HDF5 file and reads membrane and extrapolated values
 * back. The solution group gets the time, the names and types of the output variables, and one
 * dataset per variable with its mean and error data. Reads and kit-file checks open each dataset
 * through openChecked, which refuses any dataset whose type, rank or length differs from what the
 * input defines, with a message that names the file and the dataset. checkKitFile compares an
 * existing multi-level file's boxes, offsets, domains and attributes against the grids.
 * readDoubles reads big-endian binary doubles on either kind of machine.
 */
#include "DataSet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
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

// -1 means the byte order has not been probed yet; isBigEndian then stores 1 for big endian and 0
// for little endian.
int DataSet::endian = -1;

namespace {
const char* const SOLUTION_GROUP = "/solution";
const char* const EXTRAPOLATED_GROUP = "/extrapolated_volumes";

// For example, a variable named "Ca" gets the path "/solution/Ca".
std::string solutionName(Variable* variable) { return std::string(SOLUTION_GROUP) + "/" + variable->getName(); }

std::string extrapolatedName(Variable* variable)
{
    // For example, "Ca" gives "/extrapolated_volumes/__Ca_extrapolated__"; readExtrapolatedValues
    // looks up the same path.
    return std::string(EXTRAPOLATED_GROUP) + "/__" + variable->getName() + "_extrapolated__";
}

/// One variable's dataset with its "domain" and "variable type" attributes; the dataset stays open.
hid_t writeVariableDataset(hid_t file, Variable* variable, Variable* typeOf)
{
    // The values come from variable, but the "variable type" comes from typeOf, so an error
    // dataset is tagged with the type of the variable it measures.
    hid_t dataset = -1;
    writeDoubleDataset(file, solutionName(variable), variable->getCurr(), static_cast<hsize_t>(variable->getSize()),
                       &dataset);
    // The "domain" attribute is written only when the variable has a structure.
    if (variable->getStructure() != nullptr) {
        writeFixedStringAttribute(dataset, "domain", variable->getStructure()->getName());
    }
    int type = typeOf->getVarType();
    writeScalarAttribute(dataset, "variable type", H5T_NATIVE_INT, &type);
    return dataset;
}

/// The name of an open file, as it was opened.
std::string fileNameOf(hid_t file)
{
    // Called first with a null buffer to get the name's length. One extra byte is allocated for
    // the terminating null, and the string is then trimmed back to that length. A name that cannot
    // be read gives an empty string.
    ssize_t length = H5Fget_name(file, nullptr, 0);
    if (length <= 0) {
        return std::string();
    }
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    H5Fget_name(file, &name[0], name.size());
    name.resize(static_cast<std::size_t>(length));
    return name;
}

/// The refusal of a kit file: the reader, the file and what is wrong with it.
std::string kitFailure(const char* where, const std::string& fileName, const std::string& what)
{
    // For example, where "R", file "a.h5" and what "x" give "R - kit file 'a.h5': x".
    return std::string(where) + " - kit file '" + fileName + "': " + what;
}

/// What a dataset must hold: values of one type class and width, in one dimension.
struct Shape {
    // The width is in bytes and is compared with the stored type's size, so a 32-bit float dataset
    // fails the DOUBLES shape.
    H5T_class_t typeClass;
    std::size_t width;
    const char* typeText; ///< e.g. "64-bit floating-point values"
    const char* noun;     ///< e.g. "values"
};

const Shape DOUBLES{H5T_FLOAT, sizeof(double), "64-bit floating-point values", "values"};
const Shape OFFSETS{H5T_INTEGER, sizeof(std::int64_t), "64-bit integers", "offsets"};
// A box is 2*SpaceDim ints, the low corner and then the high corner, matching boxMemoryType.
const Shape BOXES{H5T_COMPOUND, 2 * SpaceDim * sizeof(int), SpaceDim == 3 ? "boxes of three dimensions"
                                                                          : "boxes of two dimensions",
                  "boxes"};

/// Refuses an open dataset, naming the file and the dataset, unless it is a one-dimensional list of count entries of the shape's type.
void checkShape(hid_t dataset, const std::string& fileName, const std::string& path, const Shape& shape,
                long long count, const char* where)
{
    // The checks run in order: the element type first, then a simple one-dimensional dataspace,
    // then the exact entry count. The first one that fails throws.
    Hid type(H5Dget_type(dataset), H5Tclose);
    if (!type.ok() || H5Tget_class(type) != shape.typeClass || H5Tget_size(type) != shape.width) {
        throw kitFailure(where, fileName, "dataset '" + path + "' does not hold " + shape.typeText);
    }
    Hid space(H5Dget_space(dataset), H5Sclose);
    if (!space.ok() || H5Sget_simple_extent_type(space) != H5S_SIMPLE || H5Sget_simple_extent_ndims(space) != 1) {
        throw kitFailure(where, fileName, "dataset '" + path + "' is not a list of one dimension");
    }
    long long held = static_cast<long long>(H5Sget_simple_extent_npoints(space));
    if (held != count) {
        throw kitFailure(where, fileName,
                         "dataset '" + path + "' holds " + std::to_string(held) + " " + shape.noun +
                             ", the input defines " + std::to_string(count));
    }
}

/// Opens a dataset of an open file that passes checkShape; the caller closes it.
hid_t openChecked(hid_t file, const std::string& fileName, const std::string& path, const Shape& shape,
                  long long count, const char* where)
{
    hid_t dataset = -1;
    // HDF5's automatic error printing is switched off around the open, so a missing dataset
    // produces only the thrown message.
    H5E_BEGIN_TRY { dataset = H5Dopen2(file, path.c_str(), H5P_DEFAULT); }
    H5E_END_TRY;
    if (dataset < 0) {
        throw kitFailure(where, fileName, "dataset '" + path + "' is missing");
    }
    try {
        checkShape(dataset, fileName, path, shape, count, where);
    } catch (...) {
        H5Dclose(dataset);
        throw;
    }
    return dataset;
}

/// Reads a checked dataset whole into memory of the given type.
void readChecked(hid_t file, const std::string& fileName, const std::string& path, const Shape& shape,
                 long long count, hid_t memoryType, void* values, const char* where)
{
    Hid dataset(openChecked(file, fileName, path, shape, count, where), H5Dclose);
    // With count zero the read is skipped, but the dataset must still exist as an empty
    // one-dimensional list of the right type.
    if (count > 0 && H5Dread(dataset, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) < 0) {
        throw kitFailure(where, fileName, "dataset '" + path + "' cannot be read");
    }
}

/// The in-memory type of a box: SpaceDim ints lo_i, lo_j, lo_k, then SpaceDim ints hi_i, hi_j, hi_k.
hid_t boxMemoryType()
{
    const char* const directions[3] = {"i", "j", "k"};
    // In 2D the layout is lo_i, lo_j, hi_i, hi_j at int offsets 0 to 3. HDF5 matches compound
    // members by name when converting, so the file may store these fields in another order.
    hid_t type = H5Tcreate(H5T_COMPOUND, 2 * SpaceDim * sizeof(int));
    for (int d = 0; d < SpaceDim; d++) {
        H5Tinsert(type, (std::string("lo_") + directions[d]).c_str(), d * sizeof(int), H5T_NATIVE_INT);
        H5Tinsert(type, (std::string("hi_") + directions[d]).c_str(), (SpaceDim + d) * sizeof(int), H5T_NATIVE_INT);
    }
    return type;
}

// For example, in 3D lo {0,0,0} and hi {31,31,31} give "(0,0,0)-(31,31,31)".
std::string boxText(const int* lo, const int* hi)
{
    std::ostringstream text;
    for (int side = 0; side < 2; side++) {
        const int* corner = side == 0 ? lo : hi;
        text << (side == 0 ? "(" : "-(");
        for (int d = 0; d < SpaceDim; d++) {
            text << (d > 0 ? "," : "") << corner[d];
        }
        text << ")";
    }
    return text.str();
}

/// Whether the corners (SpaceDim low ints, then SpaceDim high ints) are those of the box.
bool sameBox(const int* corners, const Box& box)
{
    // Both the low and the high end must match in every direction; a single differing coordinate
    // gives false.
    for (int d = 0; d < SpaceDim; d++) {
        if (corners[d] != box.smallEnd(d) || corners[SpaceDim + d] != box.bigEnd(d)) {
            return false;
        }
    }
    return true;
}

std::string boxText(const Box& box)
{
    int lo[SpaceDim];
    int hi[SpaceDim];
    for (int d = 0; d < SpaceDim; d++) {
        lo[d] = box.smallEnd(d);
        hi[d] = box.bigEnd(d);
    }
    return boxText(lo, hi);
}

/// Opens an attribute of an object of the file; refused naming both when it is missing or not a single value.
/// The caller closes it.
hid_t openAttribute(hid_t file, const std::string& fileName, const std::string& object, const char* name,
                    const char* where)
{
    std::string what = "attribute '" + std::string(name) + "' of '" + object + "'";
    hid_t attribute = -1;
    // Error printing is suppressed so that a missing attribute produces only the thrown message.
    H5E_BEGIN_TRY { attribute = H5Aopen_by_name(file, object.c_str(), name, H5P_DEFAULT, H5P_DEFAULT); }
    H5E_END_TRY;
    if (attribute < 0) {
        throw kitFailure(where, fileName, what + " is missing");
    }
    hid_t space = H5Aget_space(attribute);
    // One element is required, and a scalar dataspace counts as one. The dataspace is closed
    // before the decision, so neither outcome leaves it open.
    bool bSingle = space >= 0 && H5Sget_simple_extent_npoints(space) == 1;
    if (space >= 0) {
        H5Sclose(space);
    }
    if (!bSingle) {
        H5Aclose(attribute);
        throw kitFailure(where, fileName, what + " is not a single value");
    }
    return attribute;
}

/// An int attribute of an object, refused unless it is the value that the input defines.
void expectIntAttribute(hid_t file, const std::string& fileName, const std::string& object, const char* name,
                        int expected, const char* where)
{
    Hid attribute(openAttribute(file, fileName, object, name, where), H5Aclose);
    Hid type(H5Aget_type(attribute), H5Tclose);
    int value = 0;
    std::string what = "attribute '" + std::string(name) + "' of '" + object + "'";
    // Any integer class is accepted, and the read converts it to a native int before the
    // comparison.
    if (!type.ok() || H5Tget_class(type) != H5T_INTEGER || H5Aread(attribute, H5T_NATIVE_INT, &value) < 0) {
        throw kitFailure(where, fileName, what + " is not an integer");
    }
    if (value != expected) {
        throw kitFailure(where, fileName,
                         what + " is " + std::to_string(value) + ", the input defines " + std::to_string(expected));
    }
}

/// A string attribute of the root, refused unless it is the text that the input defines.
void expectStringAttribute(hid_t file, const std::string& fileName, const std::string& name,
                           const std::string& expected, const char* where)
{
    Hid attribute(openAttribute(file, fileName, "/", name.c_str(), where), H5Aclose);
    Hid type(H5Aget_type(attribute), H5Tclose);
    std::string what = "attribute '" + name + "' of '/'";
    // Only fixed-length strings pass; a variable-length string attribute is refused as "not a
    // text".
    if (!type.ok() || H5Tget_class(type) != H5T_STRING || H5Tis_variable_str(type) != 0) {
        throw kitFailure(where, fileName, what + " is not a text");
    }
    std::size_t size = H5Tget_size(type);
    // The stored size must equal the expected text's length, except that an empty expected text
    // requires a one-byte attribute. A longer padded string is refused even when its leading text
    // matches.
    if (size != std::max<std::size_t>(expected.size(), 1)) {
        throw kitFailure(where, fileName, what + " is not '" + expected + "'");
    }
    Hid memory(H5Tcopy(H5T_C_S1), H5Tclose);
    // The memory type is one byte wider than the stored one, so the buffer always keeps a
    // terminating null. Comparing c_str() stops at the first null, so null padding in the file
    // does not matter.
    H5Tset_size(memory, size + 1);
    std::string value(size + 1, '\0');
    if (H5Aread(attribute, memory, &value[0]) < 0 || std::string(value.c_str()) != expected) {
        throw kitFailure(where, fileName, what + " is not '" + expected + "'");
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
    // A feature of several subdomains has one implicit-function variable, written once.
    for (int i = 0; i < geometry->getNumSubdomains(); i++) {
        Feature* feature = geometry->getSubdomain(i)->getFeature();
        if (feature != nullptr && feature->getIFVariable() != nullptr &&
            std::find(variables.begin(), variables.end(), feature->getIFVariable()) == variables.end()) {
            variables.push_back(feature->getIFVariable());
        }
    }
    // An empty list is only reported; the file and the solution group are still created.
    if (variables.empty()) {
        pout() << "DataSet::write() - no variables defined" << std::endl;
    }

    // H5F_ACC_TRUNC replaces any existing file of that name.
    Hid file(H5Fcreate(fileName, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    {
        Hid group(H5Gcreate2(file, SOLUTION_GROUP, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        double time = simulation->getTime_sec();
        writeScalarAttribute(group, "time", H5T_NATIVE_DOUBLE, &time);

        // The "variables" and "variable types" attributes share one dataspace of count entries.
        // With count zero, both are created empty and nothing is written to them.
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
                // getOutputVarTypes must provide count ints, one for each output name and in the
                // same order.
                H5Awrite(attribute, H5T_NATIVE_INT, simulation->getOutputVarTypes());
            }
        }

        for (Variable* variable : variables) {
            Hid dataset(writeVariableDataset(file, variable, variable), H5Dclose);
            double mean = variable->getMean();
            writeScalarAttribute(dataset, "mean", H5T_NATIVE_DOUBLE, &mean);
            // The error attributes and the absolute and relative error datasets are written only
            // for variables that have an error variable.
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
    // The extrapolated group is written only when the model has membranes.
    if (SimTool::getInstance()->getModel()->getNumMembranes() > 0) {
        writeExtrapolatedValues(simulation, file);
    }
}

void DataSet::writeMembraneSolution(SimulationExpression* simulation, hid_t file)
{
    pout() << "Entry " << "(DataSet::writeMembraneSolution)" << std::endl;
    // This creates the /solution group itself and then one dataset per membrane variable, without
    // time or list attributes.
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
        // A negative extrapolated size is written as an empty dataset. readExtrapolatedValues
        // clamps the size the same way, so the lengths agree.
        writeDoubleDataset(file, extrapolatedName(variable), variable->getExtrapolatedValues(),
                           static_cast<hsize_t>(variable->getExtrapolatedSize() > 0 ? variable->getExtrapolatedSize() : 0),
                           &dataset);
        Hid owner(dataset, H5Dclose);
        // These values sit on membrane points, so the dataset is tagged as a membrane variable
        // even though it belongs to a volume variable.
        int type = VARIABLE_TYPE_MEMBRANE;
        writeScalarAttribute(dataset, "variable type", H5T_NATIVE_INT, &type);
    }
    pout() << "Exit " << "(DataSet::writeExtrapolatedValues)" << std::endl;
}

void DataSet::readMembraneSolution(SimulationExpression* simulation, hid_t file)
{
    pout() << "Entry " << "(DataSet::readMembraneSolution)" << std::endl;
    std::string fileName = fileNameOf(file);
    for (int i = 0; i < simulation->getNumMembraneVariables(); i++) {
        Variable* variable = simulation->getMembraneVariable(i);
        // Each dataset must hold exactly getSize() doubles. Variables read before a refused one
        // keep their new values.
        readChecked(file, fileName, solutionName(variable), DOUBLES, variable->getSize(), H5T_NATIVE_DOUBLE,
                    variable->getCurr(), "DataSet::readMembraneSolution()");
    }
    pout() << "Exit " << "(DataSet::readMembraneSolution)" << std::endl;
}

void DataSet::readExtrapolatedValues(SimulationExpression* simulation, hid_t file)
{
    pout() << "Entry " << "(DataSet::readExtrapolatedValues)" << std::endl;
    std::string fileName = fileNameOf(file);
    for (int i = 0; i < simulation->getNumVolumeVariables(); i++) {
        VolumeVariable* variable = simulation->getVolumeVariable(i);
        // For example, an extrapolated size of -1 expects an empty dataset and reads nothing.
        long count = std::max(variable->getExtrapolatedSize(), 0L);
        readChecked(file, fileName, extrapolatedName(variable), DOUBLES, count, H5T_NATIVE_DOUBLE,
                    variable->getExtrapolatedValues(), "DataSet::readExtrapolatedValues()");
    }
    pout() << "Exit " << "(DataSet::readExtrapolatedValues)" << std::endl;
}

void DataSet::checkKitFile(const std::string& fileName, const std::vector<std::string>& variableNames,
                           const std::vector<DisjointBoxLayout>& grids, const std::vector<ProblemDomain>& domains,
                           const std::vector<int>& refRatios, int numLevels)
{
    const char* const where = "DataSet::checkKitFile()";
    hid_t opened = -1;
    H5E_BEGIN_TRY { opened = H5Fopen(fileName.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT); }
    H5E_END_TRY;
    // A file that cannot be opened is not checked, and the function returns without error.
    if (opened < 0) {
        return;
    }
    Hid file(opened, H5Fclose);
    // The components: the variables, the volume fraction, two area fractions
    // per direction, the normal and the distance.
    std::vector<std::string> components(variableNames);
    const char* const axes[3] = {"x", "y", "z"};
    components.push_back("fraction-0");
    for (int d = 0; d < SpaceDim; d++) {
        components.push_back(std::string(axes[d]) + "AreafractionLo-0");
        components.push_back(std::string(axes[d]) + "AreafractionHi-0");
    }
    for (int d = 0; d < SpaceDim; d++) {
        components.push_back(std::string(axes[d]) + "normal-0");
    }
    components.push_back("distance-0");
    const long long numComponents = static_cast<long long>(components.size());

    Hid boxType(boxMemoryType(), H5Tclose);
    // grids and domains must have numLevels entries each, and refRatios must have at least
    // numLevels - 1.
    for (int level = 0; level < numLevels; level++) {
        const DisjointBoxLayout& grid = grids[static_cast<std::size_t>(level)];
        std::string group = "/level_" + std::to_string(level);
        std::string boxesPath = group + "/boxes";
        // The buffer holds 2*SpaceDim ints per box, filled in the low-then-high layout of
        // boxMemoryType.
        std::vector<int> boxes(static_cast<std::size_t>(2 * SpaceDim * grid.size()));
        readChecked(file, fileName, boxesPath, BOXES, grid.size(), boxType, boxes.data(), where);
        std::vector<std::int64_t> expectedOffsets{0};
        for (int b = 0; b < grid.size(); b++) {
            const int* lo = &boxes[static_cast<std::size_t>(2 * SpaceDim * b)];
            const Box& box = grid.box(b);
            // The boxes must appear in the same order as in the grid; the same boxes in a
            // different order are refused.
            if (!sameBox(lo, box)) {
                throw kitFailure(where, fileName,
                                 "dataset '" + boxesPath + "' holds the box " + boxText(lo, lo + SpaceDim) +
                                     " at position " + std::to_string(b) + ", the input defines " + boxText(box));
            }
            // Each offset adds a box's cells times the number of components. For example, two
            // 8x8x8 boxes with 13 components give offsets 0, 6656 and 13312. The offsets list is
            // one entry longer than the boxes.
            expectedOffsets.push_back(expectedOffsets.back() + static_cast<std::int64_t>(box.numPts()) * numComponents);
        }
        std::string offsetsPath = group + "/data:offsets=0";
        std::vector<std::int64_t> offsets(expectedOffsets.size());
        readChecked(file, fileName, offsetsPath, OFFSETS, static_cast<long long>(offsets.size()), H5T_NATIVE_INT64,
                    offsets.data(), where);
        for (std::size_t b = 0; b < offsets.size(); b++) {
            if (offsets[b] != expectedOffsets[b]) {
                throw kitFailure(where, fileName,
                                 "dataset '" + offsetsPath + "' holds the offset " + std::to_string(offsets[b]) +
                                     " at position " + std::to_string(b) + ", the input defines " +
                                     std::to_string(expectedOffsets[b]));
            }
        }
        // The data dataset is opened only to check that it holds exactly the last offset's count
        // of doubles; its values are not read.
        Hid data(openChecked(file, fileName, group + "/data:datatype=0", DOUBLES, expectedOffsets.back(), where),
                 H5Dclose);

        Hid domain(openAttribute(file, fileName, group, "prob_domain", where), H5Aclose);
        Hid domainType(H5Aget_type(domain), H5Tclose);
        int corners[2 * SpaceDim];
        if (!domainType.ok() || H5Tget_class(domainType) != H5T_COMPOUND || H5Tget_size(domainType) != BOXES.width ||
            H5Aread(domain, boxType, corners) < 0) {
            throw kitFailure(where, fileName, "attribute 'prob_domain' of '" + group + "' is not a box");
        }
        const Box& domainBox = domains[static_cast<std::size_t>(level)].domainBox();
        if (!sameBox(corners, domainBox)) {
            throw kitFailure(where, fileName,
                             "attribute 'prob_domain' of '" + group + "' is " + boxText(corners, corners + SpaceDim) +
                                 ", the input defines " + boxText(domainBox));
        }
        // The finest level must have ref_ratio 1; every coarser level must have the ratio to the
        // next finer level.
        int ratio = level + 1 < numLevels ? refRatios[static_cast<std::size_t>(level)] : 1;
        expectIntAttribute(file, fileName, group, "ref_ratio", ratio, where);
    }
    expectIntAttribute(file, fileName, "/", "num_levels", numLevels, where);
    expectIntAttribute(file, fileName, "/", "num_components", static_cast<int>(numComponents), where);
    for (std::size_t c = 0; c < components.size(); c++) {
        expectStringAttribute(file, fileName, "component_" + std::to_string(c), components[c], where);
    }
}

bool DataSet::isBigEndian()
{
    if (endian < 0) {
        // The probe is a 16-bit 1. If its first byte in memory is 0, the most significant byte
        // comes first, which means the machine is big endian.
        const std::uint16_t probe = 1;
        unsigned char first;
        std::memcpy(&first, &probe, 1);
        endian = first == 0 ? 1 : 0;
        // The message is printed only once, on the first call that finds a little-endian machine,
        // because later calls skip the probe.
        if (endian == 0) {
            pout() << "**This is a " << "little" << " endian machine.**" << std::endl;
        }
    }
    return endian == 1;
}

void DataSet::readDoubles(FILE* file, double* values, long long count)
{
    // Zero or a negative count reads nothing and leaves values untouched.
    if (count <= 0) {
        return;
    }
    // The stream is big endian, so on a big-endian machine the doubles are read straight into
    // values in one call.
    if (isBigEndian()) {
        if (std::fread(values, sizeof(double), static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
            throw "DataSet::readDoubles() - error reading data (big endian)";
        }
        return;
    }
    unsigned char bytes[sizeof(double)];
    unsigned char reversed[sizeof(double)];
    // On a little-endian machine each value's 8 bytes are reversed before copying. A short read
    // throws, and the values already converted stay in the array.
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
