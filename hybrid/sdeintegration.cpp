/*
 * Provides the SDE side of the hybrid propagator for the reactions currently classed as fast. It
 * keeps a Brownian tree of Wiener increments that can be halved when a step is refused, updates
 * species by Euler-Maruyama or Milstein, computes the Milstein double-integral terms, and tests
 * whether a step is accepted. State is shared through globals: brownian_paths with pathsize and
 * max_tree_row, the tree position tree_row and branch, and the pair list ito2dindex, whose terms
 * sde_milstein_2dterms sums into ito2dsumterms. sde_callonclassifyfast_common reshapes the tree
 * and the pair list when the fast set changes.
 */
#include "sdeintegration.h"

#include <cmath>

#include "randomgen.h"

namespace veltrane {

namespace {
/// pi and sqrt(2) as the Milstein series takes them.
constexpr double PI_SINGLE = static_cast<double>(3.14159265358979f);
constexpr double SQRT2 = 1.4142135623730951;
/// Terms of the truncated double-integral series.
constexpr int SERIES_TERMS = 10;

// Entry 0 of a flags vector is not a reaction and is skipped.
int countfast(const flags& fast)
{
    int k = 0;
    for (size_t j = 1; j < fast.size(); ++j) {
        if (fast[j]) {
            ++k;
        }
    }
    return k;
}

/// Draws `count` standard normal deviates in one call, numbered from 1; the
/// result lives until the next call.
const std::vector<double>& normals(int count)
{
    // Both buffers are static, so the next call overwrites the deviates that an earlier call
    // returned. Each caller here uses its deviates before drawing again. The mask selects entries
    // 1..count.
    static std::vector<double> z;
    static flags all;
    z.assign(static_cast<size_t>(count) + 1, 0.0);
    all.assign(static_cast<size_t>(count) + 1, 1);
    all[0] = 0;
    normal_rand(z, all);
    return z;
}

// Lists the terms of the Milstein correction. For each fast reaction j2, each species s it
// changes, each fast reaction j1 and each dependency e of j2 that j1 changes, it adds one row (j1,
// j2, coeff of s in j2, coeff of e in j1, s, e). Example: fast reactions j1 = A->B and j2 = B->C
// give the rows (j1, j2, -1, +1, B, B) and (j1, j2, +1, +1, C, B). Only the first entry of e in
// j1's list is used.
void buildpairlist(int nreactions, const flags& fast)
{
    std::vector<int> rows;
    for (int j2 = 1; j2 <= nreactions; ++j2) {
        const rxnrecord& r2 = rxndata[j2];
        if (!fast[j2] || r2.stoich_list_len <= 0) {
            continue;
        }
        for (int s = 1; s <= r2.stoich_list_len; ++s) {
            for (int j1 = 1; j1 <= nreactions; ++j1) {
                if (!fast[j1]) {
                    continue;
                }
                const rxnrecord& r1 = rxndata[j1];
                for (int d = 1; d <= r2.dlist_len; ++d) {
                    const int e = r2.dep_list[d];
                    for (int q = 1; q <= r1.stoich_list_len; ++q) {
                        if (r1.stoich_species[q] == e) {
                            rows.insert(rows.end(), {j1, j2, r2.stoich_coeff[s], r1.stoich_coeff[q],
                                                     r2.stoich_species[s], e});
                            break;
                        }
                    }
                }
            }
        }
    }
    const int npairs = static_cast<int>(rows.size() / 6);
    ito2dindex.resize(npairs, 6);
    for (int t = 1; t <= npairs; ++t) {
        for (int c = 1; c <= 6; ++c) {
            ito2dindex(t, c) = rows[static_cast<size_t>(t - 1) * 6 + c - 1];
        }
    }
    // Every row starts enabled; entry 0 of the mask is not a row.
    ito2dindexmask.assign(static_cast<size_t>(npairs) + 1, 1);
    ito2dindexmask[0] = 0;
}
}  // namespace

// Row r holds nfast * 2^(r-1) increments, stored branch by branch: fast reaction c of branch b is
// at (b-1)*nfast + c-1. Row 0 is unused.
std::vector<std::vector<double>> brownian_paths;
// pathsize is the number of rows allocated, and max_tree_row is the deepest row filled.
int pathsize = 0;
int max_tree_row = 0;
// tree_row and branch start at row 1, branch 1, and are set back there when the first reactions
// become fast.
int tree_row = 1;
int branch = 1;
table1<int> ito2dindex;
flags ito2dindexmask;
std::vector<double> ito2dsumterms;
// Scales the tail of the ten-term series that the off-diagonal double integrals leave out.
double sqrtrop = 0.0;

// An exponent out of range gives 0 instead of an undefined shift.
int pow2(int k)
{
    if (k < 0 || k > 31) {
        return 0;
    }
    return static_cast<int>(1u << k);
}

// The sum of 1/r^2 over all r is pi^2/6, which would make 1/12 - sum/(2 pi^2) zero. Ten terms
// leave the tail: 1/12 - 1.549768/19.7392 is about 0.00482, so sqrtrop is about 0.0694. Setting
// pathsize to 0 makes the next generation resize its rows.
void sde_init_common(bool first, bool milstein)
{
    pathsize = 0;
    if (first && milstein) {
        double s = 0.0;
        for (int r = 1; r <= SERIES_TERMS; ++r) {
            s += 1.0 / (static_cast<double>(r) * static_cast<double>(r));
        }
        const double c = 2.0 * PI_SINGLE * PI_SINGLE;
        sqrtrop = std::sqrt(1.0 / 12.0 - s / c);
        ito2dsumterms.assign(static_cast<size_t>(n > 0 ? n : 0) + 1, 0.0);
    }
}

void sde_final_common(bool first, bool milstein)
{
    if (first && milstein) {
        ito2dindex.clear();
        ito2dindexmask.clear();
        ito2dsumterms.clear();
    }
    sde_brownianpath_deallocatetree();
    pathsize = 0;
    max_tree_row = 0;
}

void sde_brownianpath_deallocatetree()
{
    brownian_paths.clear();
    pathsize = 0;
    max_tree_row = 0;
}

// Frees rows r..pathsize and makes row r-1 the deepest; r = 1 empties the tree.
void sde_brownianpath_deallocaterows(int r)
{
    for (int k = r; k <= pathsize && k < static_cast<int>(brownian_paths.size()); ++k) {
        if (k >= 1) {
            brownian_paths[k].clear();
        }
    }
    pathsize = r - 1;
    max_tree_row = r - 1;
}

bool intersect(int k, const std::vector<int>& list)
{
    for (int v : list) {
        if (v == k) {
            return true;
        }
    }
    return false;
}

void sde_brownianpath_generate(const flags& fast, int oldrow, int newrow, bool newpath)
{
    const int nfast = countfast(fast);
    if (nfast == 0) {
        return;
    }
    if (pathsize < newrow) {
        brownian_paths.resize(static_cast<size_t>(newrow) + 1);
        for (int r = 1; r <= newrow; ++r) {
            brownian_paths[r].resize(static_cast<size_t>(nfast) * static_cast<size_t>(pow2(r - 1)));
        }
        pathsize = newrow;
    }
    int from = oldrow;
    if (oldrow == 0) {
        const std::vector<double>& z = normals(nfast);
        std::vector<double>& row1 = brownian_paths[1];
        for (int c = 1; c <= nfast; ++c) {
            row1[c - 1] = z[c];
        }
        max_tree_row = 1;
        from = 1;
    }
    // Rows from+1..newrow are drawn again only when newpath asks for it or newrow lies deeper than
    // max_tree_row; otherwise the filled rows are kept.
    if (from < newrow && (max_tree_row < newrow || newpath)) {
        for (int r = from + 1; r <= newrow; ++r) {
            const int parents = pow2(r - 2);
            const std::vector<double>& z = normals(nfast * parents);
            const double f = 1.0 / std::sqrt(static_cast<double>(pow2(r)));
            const std::vector<double>& up = brownian_paths[r - 1];
            std::vector<double>& row = brownian_paths[r];
            for (int i = 1; i <= parents; ++i) {
                for (int c = 1; c <= nfast; ++c) {
                    const size_t e = static_cast<size_t>(i - 1) * nfast + c;
                    const double p = up[e - 1];
                    const double w = z[e] * f;
                    row[static_cast<size_t>(2 * i - 2) * nfast + c - 1] = 0.5 * p + w;
                    row[static_cast<size_t>(2 * i - 1) * nfast + c - 1] = 0.5 * p - w;
                }
            }
        }
        max_tree_row = newrow;
    }
}

// Moves through the halving tree. A refused step goes one row deeper, to the first half of the
// same interval (branch 2br-1). An accepted first half moves to its sibling, and an accepted
// second half climbs to the parent row's next branch br/2+1. Example: row 3, branch 4, accepted,
// goes to row 2, branch 3. At row 1 an accepted even branch stays where it is.
void sde_adaptive_time_stepping(bool accepted, int& row, int& br)
{
    if (!accepted) {
        row = row + 1;
        br = 2 * br - 1;
    } else if (br % 2 == 0) {
        if (row > 1) {
            row = row - 1;
            br = br / 2 + 1;
        }
    } else {
        br = br + 1;
    }
}

// Rebuilds the tree at the same depth when the fast set changes. A reaction fast both before and
// after keeps its path, moved from its old column beforefastindex[j] to fastindex[j]. A newly fast
// reaction gets a fresh path by the same halving as sde_brownianpath_generate, and reactions no
// longer fast drop out. tree_row and branch are kept, unless there were no fast reactions before;
// then the walk restarts at row 1, branch 1 with a fresh one-row tree.
void sde_callonclassifyfast_common(int nreactions, const std::vector<int>& fastindex,
                                   const std::vector<int>& beforefastindex, const flags& fasttemp, const flags& fast,
                                   bool buildPairs)
{
    bool same = true;
    for (int i = 1; i <= nreactions; ++i) {
        if (fasttemp[i] != fast[i]) {
            same = false;
            break;
        }
    }
    if (same) {
        return;
    }
    if (buildPairs) {
        buildpairlist(nreactions, fast);
    }
    const int nfastold = countfast(fasttemp);
    if (nfastold == 0) {
        tree_row = 1;
        branch = 1;
        sde_brownianpath_deallocatetree();
        sde_brownianpath_generate(fast, 0, 1, true);
        return;
    }
    const int nfast = countfast(fast);
    std::vector<std::vector<double>> tree(static_cast<size_t>(max_tree_row) + 1);
    for (int r = 1; r <= max_tree_row; ++r) {
        tree[r].assign(static_cast<size_t>(nfast) * static_cast<size_t>(pow2(r - 1)), 0.0);
    }
    for (int j = 1; j <= nreactions; ++j) {
        if (!fast[j]) {
            continue;
        }
        const int c = fastindex[j];
        if (fasttemp[j]) {
            const int cold = beforefastindex[j];
            for (int r = 1; r <= max_tree_row; ++r) {
                const int nb = pow2(r - 1);
                for (int b = 1; b <= nb; ++b) {
                    tree[r][static_cast<size_t>(b - 1) * nfast + c - 1] =
                        brownian_paths[r][static_cast<size_t>(b - 1) * nfastold + cold - 1];
                }
            }
        } else {
            if (max_tree_row < 1) {
                continue;
            }
            // Two deviates are drawn and only the first is used; the deeper rows also draw at
            // least two.
            tree[1][c - 1] = normals(2)[1];
            for (int r = 2; r <= max_tree_row; ++r) {
                const int parents = pow2(r - 2);
                const std::vector<double>& z = normals(parents > 2 ? parents : 2);
                const double f = 1.0 / std::sqrt(static_cast<double>(pow2(r)));
                for (int i = 1; i <= parents; ++i) {
                    const double p = tree[r - 1][static_cast<size_t>(i - 1) * nfast + c - 1];
                    const double w = z[i] * f;
                    tree[r][static_cast<size_t>(2 * i - 2) * nfast + c - 1] = 0.5 * p + w;
                    tree[r][static_cast<size_t>(2 * i - 1) * nfast + c - 1] = 0.5 * p - w;
                }
            }
        }
    }
    brownian_paths.swap(tree);
    pathsize = max_tree_row;
}

// Sets rxnem[j] = a dt + sqrt(a) dW, the number of firings of fast reaction j over the step,
// taking dW by the reaction's fast index. Entries of slow reactions are left as they were.
void sde_driftdiffusion(const flags& fast, const std::vector<int>& fastindex, const std::vector<double>& a, double dt,
                        const std::vector<double>& dW, std::vector<double>& rxnem)
{
    const int nr = static_cast<int>(fast.size()) - 1;
    for (int j = 1; j <= nr; ++j) {
        if (fast[j]) {
            rxnem[j] = dt * a[j] + std::sqrt(a[j]) * dW[fastindex[j]];
        }
    }
}

void sde_explicit_eulermaruyama(const flags& fast, int nreactions, const std::vector<double>& rxnem,
                                std::vector<double>& dX)
{
    std::fill(dX.begin(), dX.end(), 0.0);
    double change[MAXSTOICHLIST + 1];
    for (int j = 1; j <= nreactions; ++j) {
        if (!fast[j]) {
            continue;
        }
        const rxnrecord& r = rxndata[j];
        // Every entry is evaluated before any is stored.
        for (int i = 1; i <= r.stoich_list_len; ++i) {
            // For a species listed twice in one reaction, both entries read the value from before
            // this reaction, so the later entry's store is the one kept.
            change[i] = dX[r.stoich_species[i]] + static_cast<double>(r.stoich_coeff[i]) * rxnem[j];
        }
        for (int i = 1; i <= r.stoich_list_len; ++i) {
            dX[r.stoich_species[i]] = change[i];
        }
    }
}

// Adds ito2dsumterms as the last sde_milstein_2dterms call left it, so that call must come first
// for the same dW and dt.
void sde_explicit_milstein(const flags& fast, const flags& fastspecies, int nspecies, const std::vector<double>& rxnem,
                           std::vector<double>& dX)
{
    sde_explicit_eulermaruyama(fast, static_cast<int>(fast.size()) - 1, rxnem, dX);
    for (int i = 1; i <= nspecies; ++i) {
        if (fastspecies[i]) {
            dX[i] += ito2dsumterms[i];
        }
    }
}

// xi = dW/sqrt(dt) are the standard normals behind the fast increments. A further 21*nfast
// deviates feed the series: one mu block, ten eta blocks and ten zeta blocks. Each enabled pair
// row gives a term c * I(f1, f2), which is added to ito2dsumterms for the row's species when that
// species is fast.
void sde_milstein_2dterms(const flags& fast, const flags& fastspecies, const std::vector<int>& fastindex,
                          const std::vector<double>& a, const matrix& der_a, double dt, const std::vector<double>& dW)
{
    const int nfast = countfast(fast);
    const int nterms = ito2dindex.rows();
    std::fill(ito2dsumterms.begin(), ito2dsumterms.end(), 0.0);
    if (nfast == 0) {
        return;
    }
    const double sqdt = std::sqrt(dt);
    // Work arrays reused from step to step.
    static std::vector<double> xi, term;
    static table1<double> cache;
    static table1<char> known;
    xi.resize(static_cast<size_t>(nfast) + 1);
    for (int f = 1; f <= nfast; ++f) {
        xi[f] = dW[f] / sqdt;
    }
    const std::vector<double>& z = normals(21 * nfast);
    auto mu = [&](int f) { return z[f]; };
    auto eta = [&](int r, int f) { return z[nfast + (r - 1) * nfast + f]; };
    auto zeta = [&](int r, int f) { return z[11 * nfast + (r - 1) * nfast + f]; };

    cache.resize(nfast, nfast);
    known.resize(nfast, nfast);
    auto integral = [&](int f1, int f2) {
        if (known(f1, f2)) {
            return cache(f1, f2);
        }
        double v;
        if (f1 == f2) {
            // For one shared noise the integral is 0.5 (dW^2 - dt), since xi^2 dt = dW^2. Example:
            // dW = 0.3 and dt = 0.1 give 0.5 (0.09 - 0.1) = -0.005.
            v = 0.5 * (xi[f1] * dt * xi[f1] - dt);
        } else {
            double s = 0.0;
            for (int r = 1; r <= SERIES_TERMS; ++r) {
                s += (1.0 / r) * (zeta(r, f1) * (SQRT2 * xi[f2] - eta(r, f2)) - zeta(r, f2) * (SQRT2 * xi[f1] - eta(r, f1)));
            }
            // For two different noises the integral is the ten-term series in zeta and eta, plus
            // the sqrtrop term that stands in for the tail it leaves out.
            v = dt * (0.5 * xi[f1] * xi[f2] + sqrtrop * (mu(f1) * xi[f2] - mu(f2) * xi[f1]) + 0.5 * s / PI_SINGLE);
        }
        known(f1, f2) = 1;
        cache(f1, f2) = v;
        return v;
    };

    term.assign(static_cast<size_t>(nterms) + 1, 0.0);
    for (int t = 1; t <= nterms; ++t) {
        if (!ito2dindexmask[t]) {
            continue;
        }
        const int j1 = ito2dindex(t, 1);
        const int j2 = ito2dindex(t, 2);
        const double nu_i = ito2dindex(t, 3);
        const double nu_k = ito2dindex(t, 4);
        const int k = ito2dindex(t, 6);
        const int f1 = fastindex[j1];
        const int f2 = fastindex[j2];
        double c;
        if (f1 != f2) {
            // A fast reaction without propensity (lambda 0 or below lets one
            // be fast) has no noise, and so no correction of it.
            c = a[j2] > 0.0 ? nu_k * 0.5 * nu_i * std::sqrt(a[j1]) * der_a(j2, k) / std::sqrt(a[j2]) : 0.0;
        } else {
            // j1 and j2 share one fast index here, so the square-root ratio of their propensities
            // is left out.
            c = nu_k * 0.5 * nu_i * der_a(j2, k);
        }
        term[t] = c * integral(f1, f2);
    }
    for (int t = 1; t <= nterms; ++t) {
        if (!ito2dindexmask[t]) {
            continue;
        }
        const int i = ito2dindex(t, 5);
        if (fastspecies[i]) {
            ito2dsumterms[i] += term[t];
        }
    }
}

// Accepts the step only when both error estimates are below tolerance. e1 = max|T1| * max|T2| / 6.
// Per species, T1 sums g * dW^3 and T2 sums g * sqrt(a) * max|coeff| over fast reactions, where g
// = coeff * der_a / (2 sqrt(a)). e2 is the largest value, over all reactions, of the sum of 0.5 dt
// |coeff * (D at Y - der_a at X)|, where Y is X moved by dt * hsum.
void sde_check_criteria(const flags& fast, const flags& /*fastspecies*/, const std::vector<double>& X, double dt,
                        const std::vector<double>& dW, const std::vector<double>& a, const matrix& der_a, double vdim,
                        double tolerance, bool& accepted)
{
    const int nr = static_cast<int>(fast.size()) - 1;
    const int ns = static_cast<int>(X.size()) - 1;
    // Per reaction, the distinct species of its stoichiometry list and the
    // list entry that holds each (the later entry of a repeated species).
    static std::vector<double> T1, T2, hsum, Y;
    T1.assign(static_cast<size_t>(ns) + 1, 0.0);
    T2.assign(static_cast<size_t>(ns) + 1, 0.0);
    hsum.assign(static_cast<size_t>(ns) + 1, 0.0);
    auto lastentry = [](const rxnrecord& r, int q) {
        for (int p = r.stoich_list_len; p > q; --p) {
            if (r.stoich_species[p] == r.stoich_species[q]) {
                return false;
            }
        }
        return true;
    };
    // k counts fast reactions in reaction order and picks each one's dW entry.
    int k = 0;
    for (int j = 1; j <= nr; ++j) {
        const rxnrecord& r = rxndata[j];
        if (fast[j]) {
            ++k;
            double maxc = 0.0;
            for (int q = 1; q <= r.stoich_list_len; ++q) {
                const double c = std::fabs(static_cast<double>(r.stoich_coeff[q]));
                if (c > maxc) {
                    maxc = c;
                }
            }
            const double sa = std::sqrt(a[j]);
            const double b = sa * maxc;
            const double c3 = dW[k] * dW[k] * dW[k];
            for (int q = 1; q <= r.stoich_list_len; ++q) {
                if (!lastentry(r, q)) {
                    continue;
                }
                const int s = r.stoich_species[q];
                // A fast reaction with zero propensity adds nothing instead of dividing by zero.
                const double g = sa > 0.0 ? r.stoich_coeff[q] * der_a(j, s) / (2.0 * sa) : 0.0;
                T1[s] += g * c3;
                T2[s] += g * b;
            }
        }
        // hsum takes every reaction, fast or slow, and reads der_a as it was last written for that
        // reaction.
        for (int q = 1; q <= r.stoich_list_len; ++q) {
            if (lastentry(r, q)) {
                const int s = r.stoich_species[q];
                hsum[s] += r.stoich_coeff[q] * der_a(j, s);
            }
        }
    }
    double max1 = 0.0, max2 = 0.0;
    for (int s = 1; s <= ns; ++s) {
        max1 = std::fmax(max1, std::fabs(T1[s]));
        max2 = std::fmax(max2, std::fabs(T2[s]));
    }
    const double e1 = max1 * max2 / 6.0;

    Y.assign(static_cast<size_t>(ns) + 1, 0.0);
    for (int s = 1; s <= ns; ++s) {
        Y[s] = X[s] + dt * hsum[s];
    }
    double e2 = 0.0;
    double d[MAXDEPLIST + 1];
    for (int j = 1; j <= nr; ++j) {
        const rxnrecord& r = rxndata[j];
        if (r.stoich_list_len <= 0) {
            continue;
        }
        // Derivatives are evaluated again at Y; a law with none, such as law 1, gives D = 0.
        const int nd = propensity_derivatives(r, Y, vdim, d);
        double t3 = 0.0;
        for (int q = 1; q <= r.stoich_list_len; ++q) {
            if (!lastentry(r, q)) {
                continue;
            }
            const int s = r.stoich_species[q];
            // D(j, s): the derivative written last for species s, else 0.
            double dval = 0.0;
            for (int i = 1; i <= nd; ++i) {
                if (r.dep_list[i] == s) {
                    dval = d[i];
                }
            }
            const double kk = r.stoich_coeff[q] * dval;
            const double hh = r.stoich_coeff[q] * der_a(j, s);
            t3 += std::fabs(0.5 * dt * (kk - hh));
        }
        if (t3 > e2) {
            e2 = t3;
        }
    }
    accepted = !(e1 >= tolerance || e2 >= tolerance);
}

}  // namespace veltrane
