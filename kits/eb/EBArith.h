#ifndef KORVEL_EB_EBARITH_H
#define KORVEL_EB_EBARITH_H

#include "EBISBox.h"
#include "EBAMRDataOps.h"
#include "VoFStencil.h"

/// Geometric helpers and interpolation stencils on EB data.
class EBArith
{
public:
  /// The cell centre: origin + (iv + 1/2) dx.
  static RealVect getIVLocation(const IntVect& iv, const RealVect& dx, const RealVect& origin);
  /// The centre of the VoF's cell.
  static RealVect getVofLocation(const VolIndex& vof, const RealVect& dx, const RealVect& origin);

  /**
   * Normal-line stencils of a cut VoF. From the boundary centroid the line
   * along the normal (into the fluid) crosses the planes of cell centres one
   * and two cells away in the normal's dominant direction; the value at each
   * crossing is interpolated (linearly in 2D, bilinearly in 3D) from the
   * four (two) surrounding cell centres. distances are the distances of the
   * crossings from the boundary centroid along the normal. dropOrder is set
   * when a needed cell is covered, outside the domain or the EB box's region,
   * or a coarse-fine cell; the stencils are then not usable. The cells lie
   * within 2 cells of the VoF along the dominant direction and 3 across it.
   */
  static void johanStencil(bool& dropOrder, Vector<VoFStencil>& pointStencils, Vector<Real>& distances,
                           const VolIndex& vof, const EBISBox& ebisBox, const RealVect& dx,
                           const IntVectSet& cfivs, int ivar = 0);

  /**
   * One crossing of johanStencil: the value where the normal line crosses the
   * plane of cell centres k cells away (k >= 1) and its distance from the
   * boundary centroid. False (stencil empty) when a needed cell is not usable
   * or the VoF has no normal. With bShift, when the surrounding cells of the
   * plane are not all usable, the value comes from the nearest square (pair
   * in 2D) of usable cells moved by one cell across the normal direction:
   * linear extrapolation, still exact for linear fields.
   */
  static bool normalLinePoint(VoFStencil& pointStencil, Real& distance, int k, const VolIndex& vof,
                              const EBISBox& ebisBox, const RealVect& dx, const IntVectSet& cfivs, int ivar = 0,
                              bool bShift = false);

  /**
   * Stencil for u(x_c + dist) = u_c + sum_d dist_d du/dx_d with the
   * derivatives from central differences of usable neighbours, one-sided
   * ones where only one side is usable, and left out where none is (or in
   * the excluded direction, -1 for none). Cells of cfivs (the coarse-fine
   * cells of the box) are not usable.
   */
  static void getExtrapolationStencil(VoFStencil& stencil, const RealVect& dist, const RealVect& dx,
                                      const VolIndex& vof, const EBISBox& ebisBox, int noExtrapThisDir,
                                      const IntVectSet& cfivs, int ivar = 0);

  /// The volume-weighted sum of one level (see EBLevelArith::volWeightedSum).
  static Real volWeightedSum(Real& volume, const LevelData<EBCellFAB>& data, const DisjointBoxLayout& grids,
                             const EBISLayout& ebisl, const RealVect& dx, const IntVectSet& exclude, int comp, int p,
                             int mode = EBNormType::OverBoth)
  {
    return EBLevelArith::volWeightedSum(volume, data, grids, ebisl, dx, exclude, comp, p, mode);
  }

  /// Whether a cell can supply a value to a stencil: in the region and domain, not covered, not coarse-fine.
  static bool usable(const IntVect& iv, const EBISBox& ebisBox, const IntVectSet* cfivs);
};

#endif
