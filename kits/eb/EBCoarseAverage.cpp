/*
 * Averages fine data onto coarse cells, weighted by volume fraction, and fills fine ghost cells
 * outside the fine boxes by coarse quadratic interpolation. The interpolator's plan is a flat
 * table built once for each pair of layouts, geometry level, phase, component and ghost widths. It
 * lists the coarse cells read (sources), each coarse parent's stencil shape and cell list, and
 * every fine ghost's offset, parent and position inside that parent. The plan is cached on the
 * fine layout under a text key. interpolate then gathers the source values for each component and
 * evaluates each ghost as a weighted sum, with no geometry lookups in that loop.
 */
#include "EBCoarseAverage.h"

#include "CoarseQuadratic.h"
#include "MayDay.h"

#include <sstream>
#include <unordered_map>

EBCoarseAverage::EBCoarseAverage(const DisjointBoxLayout& fg, const DisjointBoxLayout& cg, const EBISLayout&,
                                 const EBISLayout&, const ProblemDomain&, const int& r, const int&,
                                 const EBIndexSpace*)
  : fineGrids(fg), coarseGrids(cg), ratio(r)
{
}

void EBCoarseAverage::average(LevelData<EBCellFAB>& coarse, const LevelData<EBCellFAB>& fine,
                              const Interval& vars) const
{
  // Every coarse box is paired with every fine box, and only the overlap of the coarsened fine box
  // with the coarse box is written, so coarse cells not under the fine level keep their values.
  for (DataIterator cit = coarseGrids.dataIterator(); cit.ok(); ++cit) {
    EBCellFAB& cfab = coarse[cit()];
    const Box& cbox = coarseGrids[cit()];
    for (DataIterator fit = fineGrids.dataIterator(); fit.ok(); ++fit) {
      const EBCellFAB& ffab = fine[fit()];
      const Box& fbox = fineGrids[fit()];
      for (BoxIterator bit(coarsen(fbox, ratio) & cbox); bit.ok(); ++bit) {
        for (int c = vars.begin(); c <= vars.end(); ++c) {
          Real num = 0.0, den = 0.0;
          // Computes the kappa-weighted mean of the children: with ratio 2 in 2D, children with
          // kappa 1, 1, 0.5, 0 and values 2, 2, 4, 9 give (2+2+2+0)/2.5 = 2.4.
          for (BoxIterator kid(refine(Box(bit(), bit()), ratio) & fbox); kid.ok(); ++kid) {
            Real k = ffab.getEBISBox().volFrac(VolIndex(kid(), 0));
            num += k * ffab.getFArrayBox()(kid(), c);
            den += k;
          }
          // When every child is covered the denominator is 0, and the coarse value is left as it
          // was instead of being divided by zero.
          if (den > 0.0) {
            cfab.getFArrayBox()(bit(), c) = num / den;
          }
        }
      }
    }
  }
}

/// What one fill does, for given layouts, coarse volume and ghost widths.
struct EBQuadCFInterp::Plan
{
  /// One coarse cell read by the fill: its box and its place in the box's data (component 0).
  struct Source
  {
    int box;
    long offset;
  };
  /// A coarse parent: its shape and its cells (in CoarseQuadratic::cells order) from first.
  struct Parent
  {
    unsigned shape;
    int first;
  };
  /// A fine ghost cell: its place in the box's data, its parent, and its place in the parent (8 bits a direction).
  struct Ghost
  {
    long offset;
    int parent;
    unsigned sub;
  };
  Vector<Source> sources;
  Vector<int> parentCells; ///< indices into sources
  Vector<Parent> parents;
  Vector<Ghost> ghosts;    ///< by fine box
  Vector<int> boxStart;    ///< per fine box its first ghost; one more entry at the end
  // A weak reference to the geometry the plan was built for; once it has expired, a cached plan
  // with the same key is rebuilt instead of reused.
  std::weak_ptr<const GeometryLevel> geometry;
};

EBQuadCFInterp::EBQuadCFInterp(const DisjointBoxLayout& fg, const DisjointBoxLayout& cg, const EBISLayout&,
                               const EBISLayout& cebisl, const ProblemDomain& cdom, const int& r, const int&,
                               const LayoutData<IntVectSet>&, const EBIndexSpace*, bool)
  : fineGrids(fg), coarseGrids(cg), coarseEBISL(cebisl), coarseDomain(cdom), ratio(r)
{
}

std::shared_ptr<const EBQuadCFInterp::Plan> EBQuadCFInterp::plan(const IntVect& fineGhost,
                                                                 const IntVect& coarseGhost) const
{
  const EBISBox& whole = coarseEBISL.levelBox();
  std::ostringstream key;
  // The key names everything the plan depends on: the coarse layout serial, the coarse domain, the
  // ratio, both ghost widths, the geometry pointer, the phase and the component. The fine layout
  // is where the plan is stored.
  key << "coarse-fine fill " << coarseGrids.serial() << " " << coarseDomain.domainBox() << " " << ratio << " "
      << fineGhost << " " << coarseGhost << " " << whole.levelPtr().get() << " " << whole.phase() << " "
      << whole.component();
  auto p = std::static_pointer_cast<const Plan>(fineGrids.findDerived(key.str()));
  // A cached plan is reused only while its geometry still exists, so a new level that happens to
  // get the same address cannot match a stale plan.
  if (p && !p->geometry.expired()) {
    return p;
  }
  // Offsets inside a parent run from 0 to ratio-1 and are packed into 8 bits per direction below,
  // which bounds the ratio.
  if (ratio < 1 || ratio > 255) {
    MayDay::Error("EBQuadCFInterp: the refinement ratio must lie between 1 and 255");
  }
  auto out = std::make_shared<Plan>();
  out->geometry = whole.levelPtr();
  // A coarse cell can feed a quadratic only if it is in the coarse domain, is not covered and lies
  // in some coarse box, so that its value is valid data rather than a ghost.
  auto usable = [&](const IntVect& c) {
    return coarseDomain.contains(c) && !whole.isCovered(c) && coarseGrids.find(c) >= 0;
  };
  std::unordered_map<long, int> sourceOf;  ///< coarse cell (index in the domain) -> source
  std::unordered_map<long, int> parentOf;  ///< coarse cell -> parent
  const Box& cdom = coarseDomain.domainBox();
  // Deduplicates coarse cells by their index in the domain. A new cell records its box and its
  // offset in that box's data grown by the coarse ghost width, which matches the dataPtr layout
  // that interpolate reads.
  auto sourceIndex = [&](const IntVect& c) {
    auto it = sourceOf.emplace(cdom.index(c), static_cast<int>(out->sources.size()));
    if (it.second) {
      int b = coarseGrids.find(c);
      out->sources.push_back({b, Box(coarseGrids.box(b)).grow(coarseGhost).index(c)});
    }
    return it.first->second;
  };
  Vector<IntVect> cells;
  const Box fineDomain = refine(cdom, ratio);
  for (int fb = 0; fb < fineGrids.size(); ++fb) {
    out->boxStart.push_back(static_cast<int>(out->ghosts.size()));
    const Box& valid = fineGrids.box(fb);
    const Box data = Box(valid).grow(fineGhost);
    // Visits only the ghost cells inside the refined domain; cells in this box or in any other
    // fine box hold valid data and are skipped.
    for (BoxIterator bit(data & fineDomain); bit.ok(); ++bit) {
      const IntVect& iv = bit();
      if (valid.contains(iv) || fineGrids.find(iv) >= 0) {
        continue;
      }
      const IntVect C = iv.coarsen(ratio);
      // A ghost whose parent is not usable gets no entry, so interpolate leaves its value
      // untouched.
      if (!usable(C)) {
        continue;
      }
      // All ghost children of one parent share its entry, and the stencil shape and cell list are
      // computed only the first time that parent is seen.
      auto it = parentOf.emplace(cdom.index(C), static_cast<int>(out->parents.size()));
      if (it.second) {
        unsigned shape = CoarseQuadratic::shape(C, usable);
        CoarseQuadratic::cells(cells, C, shape);
        out->parents.push_back({shape, static_cast<int>(out->parentCells.size())});
        for (const IntVect& c : cells) {
          out->parentCells.push_back(sourceIndex(c));
        }
      }
      unsigned sub = 0;
      for (int d = 0; d < SpaceDim; ++d) {
        // Records the ghost's place in its parent: with ratio 4, fine index 9 and parent index 2
        // in one direction, the offset is 9 - 8 = 1.
        sub |= static_cast<unsigned>(iv[d] - C[d] * ratio) << (8 * d);
      }
      out->ghosts.push_back({data.index(iv), it.first->second, sub});
    }
  }
  // A closing entry, so that boxStart[fb+1] bounds the ghosts of the last box.
  out->boxStart.push_back(static_cast<int>(out->ghosts.size()));
  fineGrids.storeDerived(key.str(), out);
  return out;
}

void EBQuadCFInterp::interpolate(LevelData<EBCellFAB>& fine, const LevelData<EBCellFAB>& coarse,
                                 const Interval& vars, bool) const
{
  // The plan's offsets are tied to these box layouts, so data on any other layout would be indexed
  // wrongly.
  if (!fine.disjointBoxLayout().sameBoxes(fineGrids) || !coarse.disjointBoxLayout().sameBoxes(coarseGrids)) {
    MayDay::Error("EBQuadCFInterp::interpolate: the data are not on the interpolator's layouts");
  }
  std::shared_ptr<const Plan> p = plan(fine.ghostVect(), coarse.ghostVect());
  Vector<Real> values(p->sources.size());
  // Holds one parent's weights; numCells for any shape must fit within these 32 entries.
  Real w[32];
  for (int c = vars.begin(); c <= vars.end(); ++c) {
    // Coarse values are gathered once per component, so a source shared by many ghosts is read
    // only once.
    for (std::size_t s = 0; s < p->sources.size(); ++s) {
      const Plan::Source& src = p->sources[s];
      values[s] = coarse[DataIndex(src.box)].getFArrayBox().dataPtr(c)[src.offset];
    }
    for (int fb = 0; fb < fineGrids.size(); ++fb) {
      Real* out = fine[DataIndex(fb)].getFArrayBox().dataPtr(c);
      for (int i = p->boxStart[fb]; i < p->boxStart[fb + 1]; ++i) {
        const Plan::Ghost& g = p->ghosts[i];
        const Plan::Parent& parent = p->parents[g.parent];
        RealVect off;
        for (int d = 0; d < SpaceDim; ++d) {
          // Gives the ghost centre relative to the parent centre in coarse-cell units: with ratio
          // 2, offset 0 gives 0.5/2 - 0.5 = -0.25 and offset 1 gives 0.25.
          off[d] = (((g.sub >> (8 * d)) & 255u) + 0.5) / ratio - 0.5;
        }
        CoarseQuadratic::weights(w, parent.shape, off);
        const int n = CoarseQuadratic::numCells(parent.shape);
        const int* cells = &p->parentCells[parent.first];
        Real v = 0.0;
        for (int k = 0; k < n; ++k) {
          v += w[k] * values[cells[k]];
        }
        out[g.offset] = v;
      }
    }
  }
}
