#pragma once

#include <string>

class Structure;
class VarContext;

/// Kind code of a variable, written as "variable type" into the result files.
typedef int VariableType;
constexpr VariableType VARIABLE_TYPE_NONE = 0;
constexpr VariableType VARIABLE_TYPE_VOLUME = 1;
constexpr VariableType VARIABLE_TYPE_MEMBRANE = 2;
constexpr VariableType VARIABLE_TYPE_VOLUME_REGION = 4;
constexpr VariableType VARIABLE_TYPE_MEMBRANE_REGION = 5;

/// Marker of a point that holds no value yet.
constexpr double UNSET_VALUE = 1.23456789e300;

/// One quantity of the spatial model: a named value array of one structure
/// with its flags, its equation context (owned), its error variables (owned)
/// and the statistics of the current output.
class Variable {
public:
    Variable(std::string& name, Structure* structure, long size);
    virtual ~Variable();
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

    virtual VariableType getVarType() { return VARIABLE_TYPE_NONE; }
    /// Creates "<name>__error" and "<name>__relative_error" once.
    virtual void createErrorVariables() = 0;

    /// The value array, allocated on the first call.
    double* getCurr();
    /// Structure name, "::" and the name; the name alone without a structure.
    std::string getQualifiedName();
    /// Starts the statistics of a new output; with bResetValues also marks
    /// every value unset and clears the error arrays.
    void reset(bool bResetValues);
    void addTotal(double x) { totalChombo += x; }
    void addTotalKorvel(double x) { totalKorvel += x; }
    void addL2Error(double x) { l2Error += x; }
    void addL2Exact(double x) { l2Exact += x; }
    void updateMaxError(double x);
    /// Turns the gathered sums into mean, totals and the relative L2 error.
    void computeFinalStatistics();

    const std::string& getName() const { return name; }
    Structure* getStructure() { return structure; }
    long getSize() const { return size; }
    bool isDiffusing() const { return bDiffusing; }
    void setDiffusing(bool b) { bDiffusing = b; }
    bool isElliptic() const { return bElliptic; }
    void setElliptic(bool b) { bElliptic = b; }
    VarContext* getVarContext() { return varContext; }
    /// Takes ownership; a context set earlier is deleted.
    void setVarContext(VarContext* context);
    Variable* getErrorVariable() { return errorVariable; }
    Variable* getRelativeErrorVariable() { return relativeErrorVariable; }
    double getMean() const { return mean; }
    double getTotalChombo() const { return totalChombo; }
    double getTotalKorvel() const { return totalKorvel; }
    double getL2Error() const { return l2Error; }
    double getL2Exact() const { return l2Exact; }
    double getMaxError() const { return maxError; }
    double getMinValue() const { return minValue; }
    double getMaxValue() const { return maxValue; }

    static const double double_max;
    static const double double_min;

    /// Smallest and largest value of the current output, kept by the solver core.
    double minValue = 0;
    double maxValue = 0;

protected:
    std::string name;
    Structure* structure; ///< not owned; none for implicit-function variables
    double* curr = nullptr;
    long size;
    bool bDiffusing = false;
    bool bElliptic = false;
    VarContext* varContext = nullptr;
    Variable* errorVariable = nullptr;
    Variable* relativeErrorVariable = nullptr;
    double l2Error = 0;
    double maxError = 0;
    double l2Exact = 0;
    double totalKorvel = 0;
    double mean = 0;
    double totalChombo = 0;
};
