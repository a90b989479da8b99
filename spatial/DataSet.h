#pragma once

#include <hdf5.h>

#include <cstdio>
#include <string>
#include <vector>

class DisjointBoxLayout;
class ProblemDomain;
class SimulationExpression;

/// Readers and writers of the spatial solver's data files.
class DataSet {
public:
    /**
     * Writes the result file of one output: group "/solution" with the
     * attributes "time", "variables" and "variable types", one dataset per
     * variable (then one per implicit-function variable of the geometry's
     * subdomains) with "domain", "variable type", "mean" and, for a variable
     * with an exact solution, "max error", "relative L2 error" and its two
     * error datasets; "/extrapolated_volumes" when the model has membranes.
     * An existing file of the name is replaced.
     */
    static void write(SimulationExpression* simulation, const char* fileName);
    /// Writes "/solution" with every membrane variable into an open file.
    static void writeMembraneSolution(SimulationExpression* simulation, hid_t file);
    /// Writes "/extrapolated_volumes" with every volume variable's values at the membrane elements.
    static void writeExtrapolatedValues(SimulationExpression* simulation, hid_t file);
    /**
     * Reads every membrane variable from "/solution" of an open kit file.
     * Each dataset must hold one 64-bit floating-point value per membrane
     * element of the input's mesh; anything else (a missing dataset too) is
     * refused with a standard string that names the file and the dataset.
     */
    static void readMembraneSolution(SimulationExpression* simulation, hid_t file);
    /// Reads every volume variable's extrapolated values from "/extrapolated_volumes", refused as above.
    static void readExtrapolatedValues(SimulationExpression* simulation, hid_t file);
    /**
     * Refuses a per-volume kit file that does not hold the hierarchy the
     * input defines, with a standard string naming the file and the dataset
     * or attribute: per level, the boxes of the grid in layout order, the
     * data of the variables (the names given, in order) and of the geometry
     * components as 64-bit floating-point values, the offsets of each box's
     * data, the problem domain and the refinement ratio; and the number of
     * levels and the components. A file that cannot be opened passes, for
     * the hierarchy reader to report.
     */
    static void checkKitFile(const std::string& fileName, const std::vector<std::string>& variableNames,
                             const std::vector<DisjointBoxLayout>& grids, const std::vector<ProblemDomain>& domains,
                             const std::vector<int>& refRatios, int numLevels);
    /// Whether doubles are stored big-endian; the first call reports the byte order.
    static bool isBigEndian();
    /// Reads count big-endian IEEE doubles from the file.
    static void readDoubles(FILE* file, double* values, long long count);

    /// -1 until the first question, then 0 (little-endian) or 1 (big-endian).
    static int endian;
};
