/*
 * Classifies edges of a mesh cell or cell face against an implicit function that is negative
 * inside. edgeData2D and edgeData3D set the physical end points of four edges and pass each to
 * edgeData. edgeData evaluates both ends and, on a sign change, locates the crossing with
 * BrentRootFinder. It stores the inside part in cell-relative form and narrows the face flags.
 * BrentRootFinder works on the negated function and aborts unless the ends bracket a root.
 */
#include "ChomboGeometryShop.h"

#include <cmath>
#include <iostream>

namespace {
/// Relative machine precision term of Brent's convergence test.
constexpr Real BRENT_EPS = 3e-15;
/// Iterations of Brent's method before the current estimate is taken.
constexpr int BRENT_MAX_ITERATIONS = 100;
} // namespace

ChomboGeometryShop::ChomboGeometryShop(BaseIF* implicitFunction, RealVect& cellSize)
    : cellSize(cellSize), implicitFunction(implicitFunction)
{
}

ChomboGeometryShop::~ChomboGeometryShop() = default;

void ChomboGeometryShop::edgeType(bool& covered, bool& regular, bool& dontKnow, Real& signHi, Real& signLo) const
{
    covered = false;
    regular = false;
    dontKnow = false;
    // The inputs are negated values, so positive means inside: both ends positive is regular, both
    // at most zero is covered, and mixed signs are cut.
    if (signHi > 0 && signLo > 0) {
        regular = true;
    } else if (signHi <= 0 && signLo <= 0) {
        covered = true;
    } else {
        dontKnow = true;
    }
}

Real ChomboGeometryShop::BrentRootFinder(const RealVect& lo, const RealVect& hi, const int& range) const
{
    const Real tol = PolyGeom::getTolerance();
    RealVect aPt = lo;
    RealVect bPt = hi;
    Real a = lo[range];
    Real b = hi[range];
    Real fa = -implicitFunction->value(aPt);
    Real fb = -implicitFunction->value(bPt);
    // A zero at either end passes, since the product is then 0; the first iteration returns that
    // end.
    if (fa * fb > 0) {
        pout() << "fa " << fa << " fb " << fb << std::endl;
        MayDay::Abort("GeometryShop::BrentRootFinder. Root must be bracketed, but instead the supplied end points "
                      "have the same sign.");
    }
    Real c = 0;
    Real d = 0;
    Real e = 0;
    Real fc = fb;
    for (int iteration = 0; iteration < BRENT_MAX_ITERATIONS; iteration++) {
        // c is kept opposite in sign to b, so b and c always bracket the root. When they agree, c
        // falls back to the previous point a and the step history is reset to the whole interval.
        if (fb * fc > 0) {
            c = a;
            fc = fa;
            d = b - a;
            e = d;
        }
        // The swap makes b the end with the smaller residual, that is, the current best estimate.
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        Real tol1 = 2 * BRENT_EPS * std::fabs(b) + 0.5 * tol;
        Real xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0) {
            return b;
        }
        // Interpolation is tried only when the step before last was not tiny and the residual is
        // shrinking. It is a secant step when a == c, and inverse quadratic through a, b and c
        // otherwise.
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            Real s = fb / fa;
            Real p;
            Real q;
            if (a == c) {
                p = 2 * xm * s;
                q = 1 - s;
            } else {
                q = fa / fc;
                Real r = fb / fc;
                p = s * (2 * xm * q * (q - r) - (b - a) * (r - 1));
                q = (q - 1) * (r - 1) * (s - 1);
            }
            if (p > 0) {
                q = -q;
            }
            p = std::fabs(p);
            // The interpolated step is kept only if it lands well inside the bracket and is under
            // half the step before last; otherwise the method bisects.
            if (2 * p < std::fmin(3 * xm * q - std::fabs(tol1 * q), std::fabs(e * q))) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        // Steps shorter than tol1 are widened to tol1 toward c, so the new point differs from b
        // beyond rounding.
        if (std::fabs(d) > tol1) {
            b = b + d;
        } else if (xm < 0) {
            b = b - tol1;
        } else {
            b = b + tol1;
        }
        bPt[range] = b;
        fb = -implicitFunction->value(bPt);
    }
    // Running out of iterations returns the current estimate with a warning rather than aborting.
    std::cerr << "BrentRootFinder: exceeding maximum iterations: " << BRENT_MAX_ITERATIONS << std::endl;
    return b;
}

void ChomboGeometryShop::edgeData(edgeMo& edge, bool& faceCovered, bool& faceRegular, bool& faceDontKnow,
                                  RealVect lo, RealVect hi, int edgeDir, const RealVect& vectDx,
                                  const IntVect& coord, const RealVect& origin, const RealVect& cellRelative,
                                  bool bCheckRootRange) const
{
    Real fHi = implicitFunction->value(hi);
    Real fLo = implicitFunction->value(lo);
    bool covered = false;
    bool regular = false;
    bool dontKnow = false;
    bool bLoCrossing = false;
    bool bHiCrossing = false;
    // Here inside is negative: a regular edge rules out a covered face, and a covered edge rules
    // out a regular one.
    if (fHi < 0 && fLo < 0) {
        regular = true;
        faceCovered = false;
    } else if (fHi >= 0 && fLo >= 0) {
        covered = true;
        faceRegular = false;
        // A covered edge shrinks to zero length at the cell centre. Both ends move to the middle
        // and are marked as crossings, so both relative ends become 0.
        Real middle = origin[edgeDir] + (coord[edgeDir] + 0.5) * vectDx[edgeDir];
        lo[edgeDir] = middle;
        hi[edgeDir] = middle;
        bLoCrossing = true;
        bHiCrossing = true;
    } else {
        dontKnow = true;
        faceRegular = false;
        faceCovered = false;
        faceDontKnow = true;
        Real root = BrentRootFinder(lo, hi, edgeDir);
        // Only the two-dimensional path checks the root; one outside the edge is replaced by the
        // cell's midpoint in that direction.
        if (bCheckRootRange && (root < lo[edgeDir] || root > hi[edgeDir])) {
            root = origin[edgeDir] + (coord[edgeDir] + 0.5) * vectDx[edgeDir];
            pout() << "GeometryShop::edgeData: Ill-conditioned edge data" << std::endl;
        }
        // The end at or above zero lies outside, so it moves to the root and the edge keeps its
        // inside part.
        if (fHi >= 0 && fHi * fLo <= 0) {
            hi[edgeDir] = root;
            bHiCrossing = true;
        } else if (fLo >= 0 && fHi * fLo <= 0) {
            lo[edgeDir] = root;
            bLoCrossing = true;
        } else {
            MayDay::Abort("Bogus intersection calculated");
        }
    }

    RealVect loRelative = cellRelative;
    RealVect hiRelative = cellRelative;
    // Relative position is (pos - origin)/dx - (coord + 0.5). For example, origin 0, dx 0.1, coord
    // 4 and root 0.47 give 4.7 - 4.5 = 0.2; uncrossed ends stay at -0.5 and +0.5.
    loRelative[edgeDir] =
        bLoCrossing ? (lo[edgeDir] - origin[edgeDir]) / vectDx[edgeDir] - (coord[edgeDir] + 0.5) : -0.5;
    hiRelative[edgeDir] =
        bHiCrossing ? (hi[edgeDir] - origin[edgeDir]) / vectDx[edgeDir] - (coord[edgeDir] + 0.5) : 0.5;
    edge.define(loRelative, hiRelative, bLoCrossing, edgeDir, covered, regular, dontKnow);
}

void ChomboGeometryShop::edgeData3D(edgeMo edges[4], bool& faceCovered, bool& faceRegular, bool& faceDontKnow,
                                    int hiLoFace, int faceNormal, const Real&, const RealVect& vectDx,
                                    const IntVect& coord, const ProblemDomain&, const RealVect& origin) const
{
#if CH_SPACEDIM == 3
    // Both flags start set and edges only clear them, so the face ends covered only if all four
    // edges are covered, and regular only if all four are regular.
    faceCovered = true;
    faceRegular = true;
    faceDontKnow = false;
    int k = 0;
    for (int dom = 0; dom < 3; dom++) {
        if (dom == faceNormal) {
            continue;
        }
        // edgeDir is the direction that is neither faceNormal nor dom; for example, faceNormal 2
        // and dom 0 give 1.
        int edgeDir = 3 - faceNormal - dom;
        for (int side = 0; side < 2; side++) {
            RealVect lo;
            RealVect hi;
            lo[faceNormal] = origin[faceNormal] + (coord[faceNormal] + hiLoFace) * vectDx[faceNormal];
            lo[dom] = origin[dom] + (coord[dom] + side) * vectDx[dom];
            lo[edgeDir] = origin[edgeDir] + coord[edgeDir] * vectDx[edgeDir];
            hi = lo;
            hi[edgeDir] = origin[edgeDir] + (coord[edgeDir] + 1) * vectDx[edgeDir];
            RealVect cellRelative;
            cellRelative[faceNormal] = hiLoFace == 1 ? 0.5 : -0.5;
            cellRelative[dom] = side == 1 ? 0.5 : -0.5;
            cellRelative[edgeDir] = 0;
            edgeData(edges[k++], faceCovered, faceRegular, faceDontKnow, lo, hi, edgeDir, vectDx, coord, origin,
                     cellRelative, false);
        }
    }
#else
    (void)edges;
    (void)faceCovered;
    (void)faceRegular;
    (void)faceDontKnow;
    (void)hiLoFace;
    (void)faceNormal;
    (void)vectDx;
    (void)coord;
    (void)origin;
    MayDay::Abort("ChomboGeometryShop::edgeData3D is used in the three-dimensional build only");
#endif
}

void ChomboGeometryShop::edgeData2D(edgeMo edges[4], bool& faceCovered, bool& faceRegular, bool& faceDontKnow,
                                    const Real&, const RealVect& vectDx, const IntVect& coord,
                                    const ProblemDomain&, const RealVect& origin) const
{
#if CH_SPACEDIM == 2
    faceCovered = true;
    faceRegular = true;
    faceDontKnow = false;
    int k = 0;
    for (int d = 0; d < 2; d++) {
        // Edges 0 and 1 run along y at the low and high x sides; edges 2 and 3 run along x at the
        // low and high y sides.
        int edgeDir = 1 - d;
        for (int side = 0; side < 2; side++) {
            RealVect lo;
            RealVect hi;
            lo[d] = origin[d] + (coord[d] + side) * vectDx[d];
            lo[edgeDir] = origin[edgeDir] + coord[edgeDir] * vectDx[edgeDir];
            hi = lo;
            hi[edgeDir] = origin[edgeDir] + (coord[edgeDir] + 1) * vectDx[edgeDir];
            RealVect cellRelative;
            cellRelative[d] = side == 1 ? 0.5 : -0.5;
            cellRelative[edgeDir] = 0;
            edgeData(edges[k++], faceCovered, faceRegular, faceDontKnow, lo, hi, edgeDir, vectDx, coord, origin,
                     cellRelative, true);
        }
    }
#else
    (void)edges;
    (void)faceCovered;
    (void)faceRegular;
    (void)faceDontKnow;
    (void)vectDx;
    (void)coord;
    (void)origin;
    MayDay::Abort("ChomboGeometryShop::edgeData2D is used in the two-dimensional build only");
#endif
}
