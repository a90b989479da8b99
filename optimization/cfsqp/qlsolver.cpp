#include "qlsolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

struct cmache_record cmache_ = {0.0};

namespace {

/// Relative size below which the part of a constraint normal outside the span of the
/// active normals counts as zero (the constraint is linearly dependent on them).
constexpr double DEPENDENCE_TOL = 1e-10;
/// A residual smaller than this many rounding units of the terms that make it up is
/// treated as rounding noise, not as a violation.
constexpr double SIGNIFICANCE_ULPS = 4.0;

/**
 * Goldfarb–Idnani dual active-set method on the problem
 *   min 1/2 x'Gx + grad'x,  n_k'x = r_k (k <= meq),  n_k'x >= r_k (otherwise),
 * where the normals n_k are the rows a_k, the unit vectors of the lower bounds and the
 * negated unit vectors of the upper bounds. With G = R'R the method keeps J = R^{-1}
 * transformed so that J'N = [T; 0] for the active normals N (T upper triangular); the
 * trailing columns of J span the null space of the active set in the metric of G.
 * Starting from the unconstrained minimiser it adds the most violated constraint,
 * taking dual steps that drop active inequalities whose multipliers would turn
 * negative, until no constraint is violated.
 */
class DualActiveSet {
public:
    DualActiveSet(int n, int m, int meq, int mmax, const double* a, const double* b,
                  const double* xl, const double* xu, double vsmall)
        : x(n, 0.0), n(n), m(m), meq(meq), mmax(mmax), a(a), b(b), xl(xl), xu(xu), vsmall(vsmall),
          J(static_cast<size_t>(n) * n, 0.0), T(static_cast<size_t>(n) * n, 0.0),
          scale(static_cast<size_t>(m + n), 1.0), isActive(static_cast<size_t>(m + 2 * n) + 1, 0),
          dvec(n), zvec(n), rvec(n)
    {
    }

    /// Factorises G (or takes its upper triangle as R); returns false when R is singular.
    bool factor(const double* g, int nmax, bool bFactorise, double& diagShift);
    /// Runs the method from the unconstrained minimiser; returns the core's info code.
    int solve(const double* grad, int maxit);

    std::vector<int> active;   ///< active constraint numbers, in active-set order
    std::vector<double> mult;  ///< their multipliers
    std::vector<double> x;     ///< the current point

private:
    double normalDot(int k, const double* v) const
    {
        if (k <= m) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) {
                s += a[(k - 1) + static_cast<size_t>(i) * mmax] * v[i];
            }
            return s;
        }
        if (k <= m + n) {
            return v[k - m - 1];
        }
        return -v[k - m - n - 1];
    }
    double rhs(int k) const
    {
        if (k <= m) {
            return b[k - 1];
        }
        if (k <= m + n) {
            return xl[k - m - 1];
        }
        return -xu[k - m - n - 1];
    }
    /// Sum of the magnitudes that make up the residual of constraint k at x.
    double magnitude(int k) const
    {
        double t = std::fabs(rhs(k));
        if (k <= m) {
            for (int i = 0; i < n; ++i) {
                t += std::fabs(a[(k - 1) + static_cast<size_t>(i) * mmax] * x[i]);
            }
        } else {
            t += std::fabs(x[(k - m - 1) % n]);
        }
        return t;
    }
    double scaleOf(int k) const { return k <= m ? scale[k - 1] : 1.0; }
    double& Jat(int i, int j) { return J[i + static_cast<size_t>(j) * n]; }
    double& Tat(int i, int j) { return T[i + static_cast<size_t>(j) * n]; }

    /// d = J'n_k, z = (trailing columns of J) d, r = T^{-1}(leading part of d); returns |d_tail|^2.
    double directions(int k);
    bool addConstraint(int k);
    void dropConstraint(int pos);
    void refine(const double* grad);
    void rotateColumns(int c1, int c2, double c, double s);

    int n, m, meq, mmax;
    const double *a, *b, *xl, *xu;
    double vsmall;
    std::vector<double> J, T, scale;
    std::vector<char> isActive;
    std::vector<double> dvec, zvec, rvec;
    double dnorm2 = 0.0;

public:
    /// Row scales; a zero row gets scale 0 and is ignored. Returns -k for an inconsistent
    /// zero row k that must stop the solve, else 0 (info may still be set to -k).
    int scaleRows(int& info)
    {
        for (int k = 1; k <= m; ++k) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) {
                double v = a[(k - 1) + static_cast<size_t>(i) * mmax];
                s += v * v;
            }
            if (s > 0.0) {
                scale[k - 1] = 1.0 / std::sqrt(s);
            } else {
                scale[k - 1] = 0.0;
                if (b[k - 1] != 0.0) {
                    info = -k;
                    if (k <= meq || b[k - 1] > 0.0) {
                        return -k;
                    }
                }
            }
        }
        return 0;
    }
};

bool DualActiveSet::factor(const double* g, int nmax, bool bFactorise, double& diagShift)
{
    auto G = [&](int i, int j) { return g[i + static_cast<size_t>(j) * nmax]; };
    diagShift = 0.0;
    if (!bFactorise) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i <= j; ++i) {
                Tat(i, j) = G(i, j);  // T is scratch for R here
            }
            if (G(j, j) == 0.0) {
                return false;
            }
        }
    } else {
        // An estimate of the shift that makes G safely positive definite.
        double est = 0.0;
        for (int i = 0; i < n; ++i) {
            est = std::max(est, vsmall - G(i, i));
            for (int j = i + 1; j < n; ++j) {
                double den = std::fabs(G(i, i) - G(j, j)) + std::fabs(G(i, j));
                if (den > 0.0) {
                    est = std::max(est, G(i, j) * G(i, j) / den - std::min(G(i, i), G(j, j)));
                }
            }
        }
        double shift = est;
        for (int attempt = 0;; ++attempt) {
            if (shift > 0.0) {
                shift *= 2.0;
            }
            int failCol = -1;
            double failTemp = 0.0;
            for (int j = 0; j < n && failCol < 0; ++j) {
                for (int i = 0; i <= j; ++i) {
                    double temp = G(i, j) + (i == j ? shift : 0.0);
                    for (int k = 0; k < i; ++k) {
                        temp -= Tat(k, i) * Tat(k, j);
                    }
                    if (i < j) {
                        Tat(i, j) = temp / Tat(i, i);
                    } else if (temp < vsmall) {
                        failCol = j;
                        failTemp = temp;
                    } else {
                        Tat(j, j) = std::sqrt(temp);
                    }
                }
            }
            if (failCol < 0) {
                break;
            }
            // Direction of negative curvature of the leading block: raise the shift past it.
            std::vector<double> y(failCol + 1, 0.0);
            y[failCol] = 1.0;
            double sumx = 1.0;
            for (int k = failCol - 1; k >= 0; --k) {
                double s = 0.0;
                for (int l = k + 1; l <= failCol; ++l) {
                    s += Tat(k, l) * y[l];
                }
                y[k] = -s / Tat(k, k);
                sumx += y[k] * y[k];
            }
            shift = shift + vsmall - failTemp / sumx;
            if (attempt > 2000 || !std::isfinite(shift)) {
                return false;
            }
        }
        diagShift = shift;
    }
    // J = R^{-1}, upper triangular.
    for (int j = 0; j < n; ++j) {
        Jat(j, j) = 1.0 / Tat(j, j);
        for (int i = j - 1; i >= 0; --i) {
            double s = 0.0;
            for (int k = i + 1; k <= j; ++k) {
                s += Tat(i, k) * Jat(k, j);
            }
            Jat(i, j) = -s / Tat(i, i);
        }
    }
    std::fill(T.begin(), T.end(), 0.0);
    return true;
}

double DualActiveSet::directions(int k)
{
    const int q = static_cast<int>(active.size());
    dnorm2 = 0.0;
    for (int j = 0; j < n; ++j) {
        dvec[j] = normalDot(k, &J[static_cast<size_t>(j) * n]);
        dnorm2 += dvec[j] * dvec[j];
    }
    double tail = 0.0;
    std::fill(zvec.begin(), zvec.end(), 0.0);
    for (int j = q; j < n; ++j) {
        tail += dvec[j] * dvec[j];
        for (int i = 0; i < n; ++i) {
            zvec[i] += Jat(i, j) * dvec[j];
        }
    }
    for (int i = q - 1; i >= 0; --i) {
        double s = dvec[i];
        for (int l = i + 1; l < q; ++l) {
            s -= Tat(i, l) * rvec[l];
        }
        rvec[i] = s / Tat(i, i);
    }
    return tail;
}

void DualActiveSet::rotateColumns(int c1, int c2, double c, double s)
{
    for (int i = 0; i < n; ++i) {
        double u = Jat(i, c1);
        double v = Jat(i, c2);
        Jat(i, c1) = c * u + s * v;
        Jat(i, c2) = -s * u + c * v;
    }
}

bool DualActiveSet::addConstraint(int k)
{
    const int q = static_cast<int>(active.size());
    // Rotate the tail of d into its position q, carrying the columns of J along.
    for (int j = n - 1; j > q; --j) {
        if (dvec[j] == 0.0) {
            continue;
        }
        double h = std::hypot(dvec[j - 1], dvec[j]);
        double c = dvec[j - 1] / h;
        double s = dvec[j] / h;
        dvec[j - 1] = h;
        dvec[j] = 0.0;
        rotateColumns(j - 1, j, c, s);
    }
    if (std::fabs(dvec[q]) <= DEPENDENCE_TOL * std::sqrt(dnorm2)) {
        return false;
    }
    for (int i = 0; i <= q; ++i) {
        Tat(i, q) = dvec[i];
    }
    active.push_back(k);
    isActive[k] = 1;
    return true;
}

void DualActiveSet::dropConstraint(int pos)
{
    const int q = static_cast<int>(active.size());
    isActive[active[pos]] = 0;
    for (int j = pos; j < q - 1; ++j) {
        for (int i = 0; i <= j + 1; ++i) {
            Tat(i, j) = Tat(i, j + 1);
        }
    }
    for (int i = 0; i < n; ++i) {
        Tat(i, q - 1) = 0.0;
    }
    active.erase(active.begin() + pos);
    mult.erase(mult.begin() + pos);
    // Restore the triangle: the columns from pos on carry one subdiagonal element.
    for (int j = pos; j < q - 1; ++j) {
        double aa = Tat(j, j);
        double bb = Tat(j + 1, j);
        if (bb == 0.0) {
            continue;
        }
        double h = std::hypot(aa, bb);
        double c = aa / h;
        double s = bb / h;
        for (int l = j; l < q - 1; ++l) {
            double r1 = Tat(j, l);
            double r2 = Tat(j + 1, l);
            Tat(j, l) = c * r1 + s * r2;
            Tat(j + 1, l) = -s * r1 + c * r2;
        }
        Tat(j + 1, j) = 0.0;
        rotateColumns(j, j + 1, c, s);
    }
}

/**
 * Computes the point and the multipliers from the active set alone,
 *   x = J1 T^{-T} r_A - J2 J2' grad,   u = T^{-1} (T^{-T} r_A + J1' grad),
 * (J1: the first nact columns of J, J2: the others). With an empty active set this is the
 * unconstrained minimiser; at the end it removes the rounding that the many small steps
 * from the unconstrained minimiser have accumulated.
 */
void DualActiveSet::refine(const double* grad)
{
    const int q = static_cast<int>(active.size());
    std::vector<double> v(q, 0.0);  // T^{-T} r_A: forward substitution with T'
    for (int i = 0; i < q; ++i) {
        double s = rhs(active[i]);
        for (int l = 0; l < i; ++l) {
            s -= Tat(l, i) * v[l];
        }
        v[i] = s / Tat(i, i);
    }
    std::vector<double> jg(n, 0.0);  // J' grad
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            jg[j] += Jat(i, j) * grad[i];
        }
    }
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < q; ++j) {
            s += Jat(i, j) * v[j];
        }
        for (int j = q; j < n; ++j) {
            s -= Jat(i, j) * jg[j];
        }
        x[i] = s;
    }
    for (int i = q - 1; i >= 0; --i) {
        double s = v[i] + jg[i];
        for (int l = i + 1; l < q; ++l) {
            s -= Tat(i, l) * mult[l];
        }
        mult[i] = s / Tat(i, i);
        if (active[i] > meq && mult[i] < 0.0) {
            mult[i] = 0.0;
        }
    }
}

int DualActiveSet::solve(const double* grad, int maxit)
{
    refine(grad);  // with no active constraint: the unconstrained minimiser -J J' grad
    const double tol2 = DEPENDENCE_TOL * DEPENDENCE_TOL;
    auto significant = [&](int k, double res) {
        return std::fabs(res) > SIGNIFICANCE_ULPS * DBL_EPSILON * magnitude(k);
    };

    // Equalities first; each one must join the active set.
    for (int k = 1; k <= meq; ++k) {
        if (scale[k - 1] <= 0.0) {
            continue;
        }
        double tail = directions(k);
        double res = normalDot(k, x.data()) - rhs(k);
        if (tail <= tol2 * dnorm2) {
            if (significant(k, res) && std::fabs(res) * scale[k - 1] > vsmall) {
                return -k;
            }
            continue;  // redundant with the equalities already active
        }
        double t = -res / tail;
        const int q = static_cast<int>(active.size());
        for (int i = 0; i < n; ++i) {
            x[i] += t * zvec[i];
        }
        for (int j = 0; j < q; ++j) {
            mult[j] -= t * rvec[j];
        }
        if (!addConstraint(k)) {
            return 2;
        }
        mult.push_back(t);
    }

    int iterations = 0;
    bool refined = false;
    for (;;) {
        // The most violated constraint, by scaled residual.
        int p = 0;
        double cvmax = 0.0;
        for (int k = meq + 1; k <= m + 2 * n; ++k) {
            if (isActive[k] || (k <= m && scale[k - 1] <= 0.0)) {
                continue;
            }
            double res = normalDot(k, x.data()) - rhs(k);
            double viol = -res * scaleOf(k);
            if (viol > cvmax && significant(k, res)) {
                cvmax = viol;
                p = k;
            }
        }
        if (cvmax <= vsmall) {
            if (refined || active.empty()) {
                return 0;
            }
            refine(grad);
            refined = true;
            continue;
        }
        refined = false;
        double up = 0.0;
        for (;;) {
            if (++iterations > maxit) {
                return 1;
            }
            double tail = directions(p);
            const int q = static_cast<int>(active.size());
            double t1 = std::numeric_limits<double>::infinity();
            int drop = -1;
            for (int j = 0; j < q; ++j) {
                if (active[j] > meq && rvec[j] > 0.0) {
                    double ratio = mult[j] / rvec[j];
                    if (ratio < t1) {
                        t1 = ratio;
                        drop = j;
                    }
                }
            }
            double t2 = std::numeric_limits<double>::infinity();
            if (tail > tol2 * dnorm2) {
                double res = normalDot(p, x.data()) - rhs(p);
                t2 = std::max(0.0, -res / tail);
            }
            if (drop < 0 && !std::isfinite(t2)) {
                return -p;  // no dual step can satisfy constraint p
            }
            if (!std::isfinite(t2)) {
                for (int j = 0; j < q; ++j) {
                    mult[j] -= t1 * rvec[j];
                    if (active[j] > meq && mult[j] < 0.0) {
                        mult[j] = 0.0;
                    }
                }
                up += t1;
                dropConstraint(drop);
                continue;
            }
            double t = std::min(t1, t2);
            for (int i = 0; i < n; ++i) {
                x[i] += t * zvec[i];
            }
            for (int j = 0; j < q; ++j) {
                mult[j] -= t * rvec[j];
                if (active[j] > meq && mult[j] < 0.0) {
                    mult[j] = 0.0;
                }
            }
            up += t;
            if (t2 <= t1) {
                if (!addConstraint(p)) {
                    return 2;
                }
                mult.push_back(up);
                break;
            }
            dropConstraint(drop);
        }
    }
}

}  // namespace

extern "C" void ql0002_(int* n, int* m, int* meq, int* mmax, int* /*mn*/, int* /*mnn*/, int* nmax,
                        long* lql, double* a, double* b, double* grad, double* g, double* xl,
                        double* xu, double* x, int* nact, int* iact, int* maxit, double* vsmall,
                        int* info, double* diag, double* w)
{
    *nact = 0;
    *diag = 0.0;
    *info = 0;
    DualActiveSet qp(*n, *m, *meq, *mmax, a, b, xl, xu, *vsmall);
    int stop = qp.scaleRows(*info);
    if (stop != 0) {
        return;
    }
    if (!qp.factor(g, *nmax, *lql != 0, *diag)) {
        *info = 2;
        return;
    }
    *info = qp.solve(grad, *maxit);
    for (int i = 0; i < *n; ++i) {
        x[i] = qp.x[i];
    }
    *nact = static_cast<int>(qp.active.size());
    for (int i = 0; i < *nact; ++i) {
        iact[i] = qp.active[i];
        w[i] = qp.mult[i];
    }
}

extern "C" void ql0001_(int* m, int* me, int* mmax, int* n, int* nmax, int* mnn, double* c,
                        double* d, double* a, double* b, double* xl, double* xu, double* x,
                        double* u, int* /*iout*/, int* ifail, int* /*iprint*/, double* war,
                        int* lwar, int* iwar, int* liwar, double* eps)
{
    cmache_.eps = *eps;
    double& cLast = c[(*nmax - 1) + static_cast<size_t>(*nmax - 1) * *nmax];
    if (cLast == 0.0) {
        cLast = *eps;
    }
    long lql = (iwar[0] == 1) ? 1 : 0;
    int maxit = 40 * (*m + *n);
    int lw = 3 * *nmax * *nmax / 2 + 10 * *nmax + *m;
    if (lw + *mmax + 1 > *lwar || *liwar < *n || *mnn < *m + 2 * *n) {
        *ifail = 5;
        return;
    }
    for (int k = 0; k < *m; ++k) {
        war[k] = -b[k];
    }
    int mn = *m + *n;
    int nact = 0;
    int info = 0;
    double diag = 0.0;
    ql0002_(n, m, me, mmax, &mn, mnn, nmax, &lql, a, war, d, c, xl, xu, x, &nact, iwar, &maxit,
            eps, &info, &diag, war + *mmax);
    if (info == 1) {
        *ifail = 1;
    } else if (info == 2) {
        *ifail = 2;
    } else if (info < 0) {
        *ifail = 10 - info;
    } else {
        *ifail = 0;
        for (int i = 0; i < *mnn; ++i) {
            u[i] = 0.0;
        }
        for (int i = 0; i < nact; ++i) {
            u[iwar[i] - 1] = war[*mmax + i];
        }
    }
}
