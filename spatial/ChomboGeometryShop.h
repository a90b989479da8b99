#pragma once

#include "EbKitImpl.h"

/**
 * Finds where an implicit function (negative inside) crosses the edges of a
 * mesh cell: the four edges of one face of a three-dimensional cell, or the
 * four edges of a two-dimensional cell. Each edge is classified as regular
 * (wholly inside), covered (wholly outside) or cut; the crossing of a cut
 * edge is found by Brent's root finder. Edges are returned in cell-relative
 * coordinates (centre 0, faces at -0.5 and +0.5).
 */
class ChomboGeometryShop {
public:
    /// The function is not owned.
    ChomboGeometryShop(BaseIF* implicitFunction, RealVect& cellSize);
    ~ChomboGeometryShop();

    /// Classification of one edge from the negated function values (positive
    /// inside) at its ends.
    void edgeType(bool& covered, bool& regular, bool& dontKnow, Real& signHi, Real& signLo) const;
    /// The coordinate, in direction range, where the function is zero between
    /// lo and hi, which differ only in that coordinate.
    Real BrentRootFinder(const RealVect& lo, const RealVect& hi, const int& range) const;
    /// The four edges of the face of cell coord with normal faceNormal, on its
    /// low (hiLoFace 0) or high (1) side.
    void edgeData3D(edgeMo edges[4], bool& faceCovered, bool& faceRegular, bool& faceDontKnow, int hiLoFace,
                    int faceNormal, const Real& dx, const RealVect& vectDx, const IntVect& coord,
                    const ProblemDomain& domain, const RealVect& origin) const;
    /// The four edges of the two-dimensional cell coord.
    void edgeData2D(edgeMo edges[4], bool& faceCovered, bool& faceRegular, bool& faceDontKnow, const Real& dx,
                    const RealVect& vectDx, const IntVect& coord, const ProblemDomain& domain,
                    const RealVect& origin) const;

private:
    /// One edge along edgeDir whose other coordinates are fixed by the
    /// caller; fills the record and updates the face flags.
    void edgeData(edgeMo& edge, bool& faceCovered, bool& faceRegular, bool& faceDontKnow, RealVect lo, RealVect hi,
                  int edgeDir, const RealVect& vectDx, const IntVect& coord, const RealVect& origin,
                  const RealVect& cellRelative, bool bCheckRootRange) const;

    RealVect cellSize;
    BaseIF* implicitFunction; ///< not owned
};
