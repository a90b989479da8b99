/*
 * Computes the propensity of one reaction under its numbered rate law, and the partial derivatives
 * of that propensity. Both read the reaction's rate constants and the species counts named by its
 * dependency list. fun_calca and derivatives_propensities apply these two to every masked reaction
 * of the global rxndata, writing into a and der_a. convertkineticparameters rescales the constants
 * and the matching perturbation values by volume times Avogadro's number, in place. The laws read
 * the constants as they stand, and divide only by v where they need it.
 */
#include "ratelaws.h"

#include <cmath>

namespace veltrane {

namespace {
/// One third as the simulator holds it (single precision).
constexpr double ONE_THIRD = static_cast<double>(1.0f / 3.0f);
}  // namespace

// c[k] and x(i) are numbered from 1, and x(i) is the count of the species in the i-th
// dependency-list entry. Laws 2 and 5 share one first-order form. Example, law 4 with c[1] = 2,
// x(1) = 10 and v = 1: 0.5 * 2 * 10 * 9 = 90, which is the rate times the number of distinct
// pairs.
double propensity(const rxnrecord& r, const std::vector<double>& X, double v, double unchanged)
{
    const double* c = r.rate_constants;
    auto x = [&](int i) { return X[r.dep_list[i]]; };
    switch (r.rate_law) {
    case 1:
        return c[1];
    case 2:
    case 5:
        return c[1] * x(1);
    case 3:
        return c[1] * x(1) * x(2) / v;
    case 4:
        return 0.5 * c[1] * x(1) * (x(1) - 1.0) / v;
    case 6:
        return c[1] * x(1) * x(2) / (x(1) + c[2]);
    case 7: {
        const double e = 1.0 + x(2) / c[3];
        const double d = c[2] * e + x(1);
        return c[1] * x(1) * x(3) / d;
    }
    case 8: {
        const double e = 1.0 + x(2) / c[3];
        const double d = (x(1) + c[2]) * e;
        return c[1] * x(1) * x(3) / d;
    }
    case 9: {
        const double f = 1.0 + x(2) / c[2];
        const double d = x(1) * f + c[2];
        return c[1] * x(1) * x(3) / d;
    }
    case 10: {
        const double d = 1.0 + x(1) / c[2] + x(3) / c[3] + x(4) / c[4];
        return (c[1] * x(1) * x(2) / c[2]) / d;
    }
    case 11:
    case 12:
    case 13: {
        // Each factor x(i) is raised to its own exponent c[i + 1], so for law 12 (k = 4) the
        // exponents are c[2]..c[5].
        const int k = r.rate_law - 8;  // 3, 4 or 5 factors
        double p = c[1];
        for (int i = 1; i <= k; ++i) {
            p *= std::pow(x(i), c[i + 1]);
        }
        return p;
    }
    case 14:
        // The count of distinct triples drawn from x(1), times c[1]: with x(1) = 4 this gives 4 *
        // 3 * 2 / 6 = 4.
        return c[1] * x(1) * (x(1) - 1.0) * (x(1) - 2.0) / 6.0;
    case 15:
        return 0.5 * c[1] * x(1) * (x(1) - 1.0) * x(2);
    case 16:
        return c[1] * x(1) * x(2) * x(3);
    default:
        return unchanged;
    }
}

// Writes d[i], the derivative with respect to x(i), for i = 1..k in dependency-list order, and
// returns k. Law 1 depends on no species, so it returns 0 and leaves d untouched. Each case is the
// analytic derivative of the matching propensity. For law 6, the derivative of c1 x1 x2 / (x1 +
// c2) with respect to x1 is c1 c2 x2 / (x1 + c2)^2.
int propensity_derivatives(const rxnrecord& r, const std::vector<double>& X, double v, double d[MAXDEPLIST + 1])
{
    const double* c = r.rate_constants;
    auto x = [&](int i) { return X[r.dep_list[i]]; };
    switch (r.rate_law) {
    case 2:
    case 5:
        d[1] = c[1];
        return 1;
    case 3:
        d[1] = c[1] * x(2) / v;
        d[2] = c[1] * x(1) / v;
        return 2;
    case 4:
        d[1] = 0.5 * c[1] * (2.0 * x(1) - 1.0) / v;
        return 1;
    case 6: {
        const double s = x(1) + c[2];
        d[1] = c[1] * c[2] * x(2) / (s * s);
        d[2] = c[1] * x(1) / s;
        return 2;
    }
    case 7: {
        const double e = 1.0 + x(2) / c[3];
        const double dd = c[2] * e + x(1);
        d[1] = c[1] * c[2] * x(3) * e / (dd * dd);
        d[2] = -c[1] * c[2] * x(1) * x(3) / (c[3] * dd * dd);
        d[3] = c[1] * x(1) / dd;
        return 3;
    }
    case 8: {
        const double e = 1.0 + x(2) / c[3];
        const double dd = (x(1) + c[2]) * e;
        d[1] = c[1] * c[2] * x(3) * e / (dd * dd);
        d[2] = -c[1] * x(1) * x(3) * (x(1) + c[2]) / (c[3] * dd * dd);
        d[3] = c[1] * x(1) / dd;
        return 3;
    }
    case 9: {
        const double f = 1.0 + x(2) / c[2];
        const double dd = x(1) * f + c[2];
        d[1] = c[1] * c[2] * x(3) / (dd * dd);
        d[2] = -c[1] * x(1) * x(1) * x(3) / (c[2] * dd * dd);
        d[3] = c[1] * x(1) / dd;
        return 3;
    }
    case 10: {
        const double dd = 1.0 + x(1) / c[2] + x(3) / c[3] + x(4) / c[4];
        d[1] = c[1] * x(2) * (1.0 + x(3) / c[3] + x(4) / c[4]) / (c[2] * dd * dd);
        d[2] = c[1] * x(1) / (c[2] * dd);
        d[3] = -c[1] * x(1) * x(2) / (c[2] * c[3] * dd * dd);
        d[4] = -c[1] * x(1) * x(2) / (c[2] * c[4] * dd * dd);
        return 4;
    }
    case 11:
    case 12:
    case 13: {
        const int k = r.rate_law - 8;
        for (int i = 1; i <= k; ++i) {
            // Product rule for a power law: only factor i is differentiated, with its exponent
            // brought down and the power lowered by one; the other factors stay as they are.
            double p = c[1] * c[i + 1] * std::pow(x(i), c[i + 1] - 1.0);
            for (int q = 1; q <= k; ++q) {
                if (q != i) {
                    p *= std::pow(x(q), c[q + 1]);
                }
            }
            d[i] = p;
        }
        return k;
    }
    case 14:
        // The derivative of x(x - 1)(x - 2)/6 is (3x^2 - 6x + 2)/6 = 0.5x^2 - x + 1/3.
        d[1] = c[1] * (0.5 * x(1) * x(1) - x(1) + ONE_THIRD);
        return 1;
    case 15:
        d[1] = c[1] * x(2) * (x(1) - 0.5);
        d[2] = 0.5 * c[1] * x(1) * (x(1) - 1.0);
        return 2;
    case 16:
        d[1] = c[1] * x(2) * x(3);
        d[2] = c[1] * x(1) * x(3);
        d[3] = c[1] * x(1) * x(2);
        return 3;
    default:
        return 0;
    }
}

// Unmasked reactions, and any whose law is outside the switch, keep the value a[j] already held,
// because that value is passed in as `unchanged`. Entry 0 of rxndata is not a reaction.
void fun_calca(const flags& mask, const std::vector<double>& X, std::vector<double>& a, double vdim)
{
    const int nr = static_cast<int>(rxndata.size()) - 1;
    for (int j = 1; j <= nr; ++j) {
        if (mask[j]) {
            a[j] = propensity(rxndata[j], X, vdim, a[j]);
        }
    }
}

// Only the columns named in each masked reaction's dependency list are written. Every other entry
// of der_a, including each row of an unmasked reaction, keeps its earlier value. A species listed
// twice gets the derivative written later.
void derivatives_propensities(const flags& mask, const std::vector<double>& X, matrix& der_a, double vdim)
{
    const int nr = static_cast<int>(rxndata.size()) - 1;
    double d[MAXDEPLIST + 1];
    for (int j = 1; j <= nr; ++j) {
        if (!mask[j]) {
            continue;
        }
        const rxnrecord& r = rxndata[j];
        const int k = propensity_derivatives(r, X, vdim, d);
        for (int i = 1; i <= k; ++i) {
            der_a(j, r.dep_list[i]) = d[i];
        }
    }
}

// Rescales rate constants in place by vn = volume * AVOGADRO. Zeroth-order rates (law 1) and the
// saturation constants of laws 6 to 10 are multiplied by vn; bimolecular rates (laws 3 and 4) are
// divided by it. Example: a volume of 1e-15 gives vn of about 6.022e8, so a law-1 rate of 1e-9
// becomes about 0.6. A second call scales everything a second time.
void convertkineticparameters(std::vector<rxnrecord>& rxns, double volume, int nperturbations,
                              const table1<int>& pids, table1<double>& pdata)
{
    const double vn = volume * AVOGADRO;
    const int nr = static_cast<int>(rxns.size()) - 1;
    for (int j = 1; j <= nr; ++j) {
        double* c = rxns[j].rate_constants;
        switch (rxns[j].rate_law) {
        case 1:
            c[1] = c[1] * vn;
            break;
        case 3:
            c[1] = c[1] / volume / AVOGADRO;
            break;
        case 4:
            // The extra factor 2 cancels the 0.5 in the law-4 propensity.
            c[1] = c[1] * 2.0 / volume / AVOGADRO;
            break;
        case 6:
        case 9:
            c[2] = c[2] * vn;
            break;
        case 7:
        case 8:
            c[2] = c[2] * vn;
            c[3] = c[3] * vn;
            break;
        case 10:
            c[2] = c[2] * vn;
            c[3] = c[3] * vn;
            c[4] = c[4] * vn;
            break;
        default:
            break;
        }
    }
    // Only perturbation rows whose first id is 0 and whose second id names a reaction 1..nr are
    // converted, in pdata(k, 2), by the target's law. All other rows are left as read.
    for (int k = 1; k <= nperturbations; ++k) {
        if (pids(k, 1) != 0) {
            continue;
        }
        const int target = pids(k, 2);
        if (target < 1 || target > nr) {
            continue;
        }
        double& value = pdata(k, 2);
        switch (rxns[target].rate_law) {
        case 1:
        case 6:
        case 7:
        case 8:
        case 9:
            value = value * vn;
            break;
        case 3:
            value = value / volume / AVOGADRO;
            break;
        case 4:
            value = value * 2.0 / volume / AVOGADRO;
            break;
        default:
            break;
        }
    }
}

}  // namespace veltrane
