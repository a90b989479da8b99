/*
 * Keeps a model variable's values and its statistics for each output. reset clears the sums, the
 * solver accumulates totals and error terms through the adders, and computeFinalStatistics turns
 * them into the mean, scaled totals and relative L2 error. The destructor frees the values, the
 * context and both error variables.
 */
#include "Variable.h"

#include <cmath>
#include <limits>

#include "EbKitImpl.h"
#include "Structure.h"
#include "VarContext.h"

const double Variable::double_max = std::numeric_limits<double>::max();
const double Variable::double_min = std::numeric_limits<double>::lowest();

namespace {
/// Totals of the two sources that differ by more than this are reported.
constexpr double TOTAL_DIFF_TOLERANCE = 1e-5;
/// Volume totals are scaled by this factor (uM times um3 to molecules).
constexpr double VOLUME_TOTAL_FACTOR = 602;
} // namespace

Variable::Variable(std::string& name, Structure* structure, long size) : name(name), structure(structure), size(size) {}

Variable::~Variable()
{
    delete[] curr;
    delete varContext;
    delete errorVariable;
    delete relativeErrorVariable;
}

double* Variable::getCurr()
{
    if (curr == nullptr) {
        // A negative size allocates an empty array; the values stay uninitialized until reset or
        // the solver writes them.
        curr = new double[size > 0 ? size : 0];
    }
    return curr;
}

std::string Variable::getQualifiedName()
{
    if (structure == nullptr) {
        return name;
    }
    return structure->getName() + "::" + name;
}

void Variable::setVarContext(VarContext* context)
{
    if (varContext != context) {
        delete varContext;
    }
    varContext = context;
}

void Variable::updateMaxError(double x)
{
    if (x > maxError) {
        maxError = x;
    }
}

void Variable::reset(bool bResetValues)
{
    pout() << "Entry " << "(Variable::reset)" << ": " << getQualifiedName() << std::endl;
    mean = 0;
    totalChombo = 0;
    if (bResetValues) {
        double* values = getCurr();
        for (long i = 0; i < size; i++) {
            values[i] = UNSET_VALUE;
        }
        if (errorVariable != nullptr) {
            double* errors = errorVariable->getCurr();
            // relativeErrorVariable is taken to exist whenever errorVariable does; each error
            // array is cleared by its own size.
            double* relErrors = relativeErrorVariable->getCurr();
            for (long i = 0; i < errorVariable->getSize(); i++) {
                errors[i] = 0;
            }
            for (long i = 0; i < relativeErrorVariable->getSize(); i++) {
                relErrors[i] = 0;
            }
        }
    }
    maxError = 0;
    l2Error = 0;
    l2Exact = 0;
    // Starting from the extremes lets the first real value replace both bounds.
    minValue = double_max;
    maxValue = double_min;
    totalKorvel = 0;
    pout() << "Exit " << "(Variable::reset)" << std::endl;
}

void Variable::computeFinalStatistics()
{
    bool bVolume = getVarType() == VARIABLE_TYPE_VOLUME;
    // The mean is taken before the volume scaling, so it stays in the units of the accumulated
    // sums.
    mean = totalChombo / (structure != nullptr ? structure->size : 0.0);
    if (bVolume) {
        totalChombo *= VOLUME_TOTAL_FACTOR;
    }
    pout() << " !!!!!!!!!!!!Variable " << name << ": total=" << totalChombo << "!!!!!!!!!!!!!!!!" << std::endl;
    // Without allocated values, only the mean and totalChombo are finalized; totalKorvel and the
    // L2 error stay raw.
    if (curr == nullptr) {
        return;
    }
    if (bVolume) {
        totalKorvel *= VOLUME_TOTAL_FACTOR;
    }
    // With a nonzero exact sum the error becomes relative: for example, l2Error 0.04 and l2Exact 4
    // give sqrt(0.01) = 0.1.
    if (l2Exact != 0) {
        l2Error = l2Error / l2Exact;
    }
    l2Error = std::sqrt(l2Error);
    double diff = std::fabs(totalChombo - totalKorvel);
    // Both totals are compared after scaling, so for volumes the limit applies to the scaled
    // totals.
    if (diff > TOTAL_DIFF_TOLERANCE) {
        pout() << " !!!!!!!!!!!!Variable " << name << ": diff=" << diff << ", totalChombo(" << totalChombo
               << ") is different from totalKorvel(" << totalKorvel << ")!!!!!!!!!!!!! " << std::endl;
    }
}
