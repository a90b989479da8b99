/*
 * Builds the multilevel embedded-boundary geometry from an implicit function and hands out views
 * of it for each phase. The finest level samples the function at the nodes, classifies each cell
 * by the signs at its corners, computes cut-cell moments and face apertures, and labels each
 * phase's connected volumes with union-find. Coarser levels are then made by repeated 2:1
 * averaging while the domain stays evenly divisible. EBIndexSpace pairs the shared PhaseGeometry
 * with a phase and a component, and fills EBISLayouts for a level found by its domain box.
 */
#include "EBIndexSpace.h"

#include "CutCellMomentsImpl.h"
#include "MayDay.h"
#include "parstream.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

const EBIndexSpace* Chombo_EBIS::current = nullptr;

namespace
{
/// Values of f >= 0 are raised to this fraction of the smallest cell size.
constexpr Real OUTSIDE_FLOOR = 1.0e-10;
/// Smallest volume fraction of either phase in a cut cell.
constexpr Real CUT_KAPPA_MIN = 1.0e-12;

constexpr int NUM_CORNERS = 1 << SpaceDim;

// Bit d of the corner number gives the offset in direction d: in 2D, corner 3 gives (1,1).
IntVect cornerOffset(int c)
{
  IntVect o;
  for (int d = 0; d < SpaceDim; ++d) { o[d] = (c >> d) & 1; }
  return o;
}

/// Union-find with path halving.
int findRoot(Vector<int>& parent, int i)
{
  while (parent[i] != i) {
    // Path halving points each visited node at its grandparent, which shortens later searches.
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

void unite(Vector<int>& parent, int a, int b)
{
  a = findRoot(parent, a);
  b = findRoot(parent, b);
  if (a != b) {
    // The smaller index becomes the root, so each set's root is its lowest-index cell whatever the
    // order of the unions.
    parent[std::max(a, b)] = std::min(a, b);
  }
}

/// Whether the phase has fluid at a node value (phase 0: negative).
bool nodeInPhase(Real phiValue, int phase) { return phase == 0 ? phiValue < 0.0 : phiValue >= 0.0; }

/**
 * Labels the connected components of one phase: cells with fluid joined
 * through faces that the phase touches. A face is judged by the signs of
 * its corner nodes, not by its aperture, so a sliver of fluid at a node
 * that lies on the boundary (aperture rounding to zero) stays joined to the
 * fluid around it instead of making a volume of its own.
 */
void labelComponents(GeometryLevel& g, int phase, const Vector<Real>& phi, const Box& nodes)
{
  const Box& dom = g.domain;
  long n = dom.numPts();
  Vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (BoxIterator bit(dom); bit.ok(); ++bit) {
    const IntVect& iv = bit();
    // Only the neighbour on the plus side in each direction is tested, which visits each interior
    // face once.
    if (g.kappa(iv, phase) <= 0.0) {
      continue;
    }
    for (int d = 0; d < SpaceDim; ++d) {
      IntVect nb = iv + IntVect::basis(d);
      if (!dom.contains(nb) || g.kappa(nb, phase) <= 0.0) {
        continue;
      }
      bool bOpen = g.alpha(d, nb, phase) > 0.0;
      // A face whose aperture is zero still joins the two cells if any node of the face lies in
      // the phase. The corners with bit d clear are the nodes of nb's lo face.
      for (int c = 0; c < NUM_CORNERS && !bOpen; ++c) {
        if (((c >> d) & 1) == 0) {
          IntVect node = nb + cornerOffset(c);
          bOpen = nodeInPhase(phi[nodes.index(node)], phase);
        }
      }
      if (bOpen) {
        unite(parent, static_cast<int>(g.cellIndex(iv)), static_cast<int>(g.cellIndex(nb)));
      }
    }
  }
  Vector<int>& lab = g.label[phase];
  lab.assign(n, -1);
  Vector<int> rootLabel(n, -1);
  int next = 0;
  for (long i = 0; i < n; ++i) {
    // kappa0 stores phase 0's fraction, and phase 1 takes the remainder.
    Real k = phase == 0 ? g.kappa0[i] : 1.0 - g.kappa0[i];
    if (k <= 0.0) {
      continue;
    }
    int r = findRoot(parent, static_cast<int>(i));
    if (rootLabel[r] < 0) {
      // Labels are numbered densely from 0, in scan order of the first cell of each volume.
      rootLabel[r] = next++;
    }
    lab[i] = rootLabel[r];
  }
  g.numComponents[phase] = next;
}

std::shared_ptr<GeometryLevel> buildFinest(const BaseIF& f, const Box& domain, const RealVect& origin,
                                           const RealVect& dx)
{
  auto g = std::make_shared<GeometryLevel>();
  g->domain = domain;
  g->dx = dx;
  g->origin = origin;
  // Samples that are non-negative or NaN are raised to at least 1e-10 of the smallest cell size,
  // so no node is exactly zero and phase-1 nodes are strictly positive.
  const Real floorValue = OUTSIDE_FLOOR * dx.min();

  // Nodes sit at origin + i*dx, the cell corners; n cells need n+1 nodes in each direction.
  Box nodes(domain.smallEnd(), domain.bigEnd() + 1);
  Vector<Real> phi(nodes.numPts());
  long idx = 0;
  for (BoxIterator bit(nodes); bit.ok(); ++bit, ++idx) {
    Real v = f.value(origin + RealVect(bit()) * dx);
    phi[idx] = v < 0.0 ? v : std::max(std::isnan(v) ? floorValue : v, floorValue);
  }

  long n = domain.numPts();
  g->kappa0.assign(n, 0.0);
  g->cutIndex.assign(n, -1);
  const Real cellVol = dx.product();
  Real corners[NUM_CORNERS];
  idx = 0;
  for (BoxIterator bit(domain); bit.ok(); ++bit, ++idx) {
    int nin = 0;
    for (int c = 0; c < NUM_CORNERS; ++c) {
      corners[c] = phi[nodes.index(bit() + cornerOffset(c))];
      nin += corners[c] < 0.0 ? 1 : 0;
    }
    // With every corner negative the cell is entirely phase 0. With none negative it is entirely
    // phase 1: kappa0 stays 0 and no cut record is made.
    if (nin == NUM_CORNERS) {
      g->kappa0[idx] = 1.0;
      continue;
    }
    if (nin == 0) {
      continue;
    }
    CellMoments m = cutCellMoments(corners, dx);
    RealVect lo = origin + RealVect(bit()) * dx;
    // A cut cell keeps some fluid of both phases even when one side is a
    // sliver below rounding, so that it is cut in both phases.
    g->kappa0[idx] = std::min(1.0 - CUT_KAPPA_MIN, std::max(CUT_KAPPA_MIN, m.volume / cellVol));
    CutCell cc;
    cc.area = m.bndryArea;
    cc.bndryCentroid = lo + m.bndryCentroid;
    cc.centroid0 = lo + m.volCentroid;
    Real len = m.bndryNormalSum.vectorLength();
    // The normal is the normalised sum from the moments, or zero when that sum vanishes.
    cc.normal = len > 0.0 ? m.bndryNormalSum / len : RealVect::Zero;
    g->cutIndex[idx] = static_cast<int>(g->cuts.size());
    g->cuts.push_back(cc);
  }

  for (int d = 0; d < SpaceDim; ++d) {
    Box faces = g->faceBox(d);
    g->area0[d].assign(faces.numPts(), 0.0);
    // The directions other than d span the face, and the face's 2^(D-1) nodes are offsets along
    // them.
    int others[SpaceDim - 1];
    int k = 0;
    for (int e = 0; e < SpaceDim; ++e) {
      if (e != d) {
        others[k++] = e;
      }
    }
    Real fc[NUM_CORNERS / 2];
    long fidx = 0;
    for (BoxIterator bit(faces); bit.ok(); ++bit, ++fidx) {
      int nin = 0;
      for (int c = 0; c < NUM_CORNERS / 2; ++c) {
        IntVect node = bit();
        for (int q = 0; q < SpaceDim - 1; ++q) {
          node[others[q]] += (c >> q) & 1;
        }
        fc[c] = phi[nodes.index(node)];
        nin += fc[c] < 0.0 ? 1 : 0;
      }
      // A face entirely in phase 0 is open (1), one with no node in phase 0 is closed (0), and
      // mixed faces get their fraction from the corner values.
      g->area0[d][fidx] = nin == NUM_CORNERS / 2 ? 1.0 : (nin == 0 ? 0.0 : cutFaceFraction(fc));
    }
  }
  labelComponents(*g, 0, phi, nodes);
  labelComponents(*g, 1, phi, nodes);
  return g;
}

std::shared_ptr<GeometryLevel> coarsenLevel(const GeometryLevel& fine)
{
  auto g = std::make_shared<GeometryLevel>();
  // Each coarse cell covers a 2^D block of fine cells, and the component counts carry over
  // unchanged.
  g->domain = coarsen(fine.domain, 2);
  g->dx = fine.dx * 2.0;
  g->origin = fine.origin;
  long n = g->domain.numPts();
  g->kappa0.assign(n, 0.0);
  g->cutIndex.assign(n, -1);
  g->label[0].assign(n, -1);
  g->label[1].assign(n, -1);
  g->numComponents[0] = fine.numComponents[0];
  g->numComponents[1] = fine.numComponents[1];
  const Box kids(IntVect::Zero, IntVect::Unit);
  const Real childVol = fine.dx.product();
  long idx = 0;
  for (BoxIterator bit(g->domain); bit.ok(); ++bit, ++idx) {
    Real ksum = 0.0;
    bool anyCut = false;
    CutCell cc;
    RealVect bcMoment, volMoment, nsum;
    for (BoxIterator kid(kids); kid.ok(); ++kid) {
      IntVect fiv = bit() * 2 + kid();
      Real k = fine.kappa(fiv, 0);
      ksum += k;
      RealVect centre = fine.origin + (RealVect(fiv) + RealVect::Unit * 0.5) * fine.dx;
      if (fine.isCut(fiv)) {
        const CutCell& f = fine.cut(fiv);
        anyCut = true;
        cc.area += f.area;
        bcMoment += f.bndryCentroid * f.area;
        nsum += f.normal * f.area;
        // Each child adds its centroid times its phase-0 volume, so the coarse centroid becomes
        // the volume-weighted mean.
        volMoment += f.centroid0 * (k * childVol);
      } else {
        volMoment += centre * (k * childVol);
      }
      for (int p = 0; p < 2; ++p) {
        // The coarse label is taken from the first labelled child. Each later child with a
        // different label counts once: children labelled 0, 1, 1 add two.
        int l = fine.label[p][fine.cellIndex(fiv)];
        int& cl = g->label[p][idx];
        if (l >= 0 && cl < 0) {
          cl = l;
        } else if (l >= 0 && cl != l) {
          ++g->multiValuedCells;
        }
      }
    }
    // kappa0 is the mean of the children's fractions: 1, 1, 0.5 and 0 in 2D give 0.625.
    g->kappa0[idx] = ksum / kids.numPts();
    if (anyCut) {
      Real len = nsum.vectorLength();
      cc.normal = len > 0.0 ? nsum / len : RealVect::Zero;
      RealVect centre = g->origin + (RealVect(bit()) + RealVect::Unit * 0.5) * g->dx;
      // With zero boundary area or zero volume, the centroid falls back to the coarse cell centre.
      cc.bndryCentroid = cc.area > 0.0 ? bcMoment / cc.area : centre;
      cc.centroid0 = ksum > 0.0 ? volMoment / (ksum * childVol) : centre;
      g->cutIndex[idx] = static_cast<int>(g->cuts.size());
      g->cuts.push_back(cc);
    }
  }
  for (int d = 0; d < SpaceDim; ++d) {
    Box faces = g->faceBox(d);
    g->area0[d].assign(faces.numPts(), 0.0);
    // These are the 2^(D-1) fine faces under one coarse face, and the coarse aperture is their
    // mean.
    Box sub(IntVect::Zero, IntVect::Unit - IntVect::basis(d));
    long fidx = 0;
    for (BoxIterator bit(faces); bit.ok(); ++bit, ++fidx) {
      Real s = 0.0;
      for (BoxIterator q(sub); q.ok(); ++q) {
        s += fine.alpha(d, bit() * 2 + q(), 0);
      }
      g->area0[d][fidx] = s / sub.numPts();
    }
  }
  return g;
}

bool canCoarsen(const Box& b)
{
  for (int d = 0; d < SpaceDim; ++d) {
    // A box coarsens only if each direction has an even, nonzero size that starts at an even
    // index, so the 2:1 map is exact.
    if (b.size(d) % 2 != 0 || b.size(d) < 2 || b.smallEnd(d) % 2 != 0) {
      return false;
    }
  }
  return true;
}
}

std::shared_ptr<const PhaseGeometry> EBIndexSpace::buildGeometry(const BaseIF& f, const Box& finest,
                                                                 const RealVect& origin, const RealVect& dx,
                                                                 int maxCoarsenings)
{
  auto pg = std::make_shared<PhaseGeometry>();
  std::shared_ptr<GeometryLevel> level = buildFinest(f, finest, origin, dx);
  pg->levels.push_back(level);
  int done = 0;
  // A negative maxCoarsenings means coarsening continues for as long as the domain allows.
  while (canCoarsen(level->domain) && (maxCoarsenings < 0 || done < maxCoarsenings)) {
    level = coarsenLevel(*level);
    if (level->multiValuedCells > 0) {
      std::ostringstream msg;
      msg << "EBIndexSpace: " << level->multiValuedCells << " cells of the level " << level->domain
          << " join two volumes of a phase; each keeps the first volume";
      MayDay::Warning(msg.str().c_str());
    }
    pg->levels.push_back(level);
    ++done;
  }
  return pg;
}

EBIndexSpace::EBIndexSpace(std::shared_ptr<const PhaseGeometry> geometry, int phase, int c)
  : geom(std::move(geometry)), phaseNo(phase), comp(c)
{
}

int EBIndexSpace::getLevel(const ProblemDomain& domain) const
{
  for (int l = 0; l < numLevels(); ++l) {
    // Levels are matched by their exact domain box, and -1 is returned when none matches.
    if (geom->levels[l]->domain == domain.domainBox()) {
      return l;
    }
  }
  return -1;
}

void EBIndexSpace::fillEBISLayout(EBISLayout& ebisl, const DisjointBoxLayout& grids, const ProblemDomain& domain,
                                  const int& nghost) const
{
  int l = getLevel(domain);
  if (l < 0) {
    std::ostringstream msg;
    msg << "EBIndexSpace::fillEBISLayout: no level on the domain " << domain.domainBox();
    MayDay::Error(msg.str().c_str());
  }
  ebisl.define(geom->levels[l], phaseNo, comp, grids, nghost);
}

EBISBox EBIndexSpace::levelBox(int level) const
{
  return EBISBox(geom->levels[level], phaseNo, comp, geom->levels[level]->domain);
}

IntVectSet EBIndexSpace::irregCells(int level) const
{
  return levelBox(level).getIrregIVS(geom->levels[level]->domain);
}

Vector<RefCountedPtr<EBIndexSpace>> EBIndexSpace::connectedComponents() const
{
  Vector<RefCountedPtr<EBIndexSpace>> out;
  // A view of one component returns just itself. A whole-phase view (component -1) splits into one
  // view for each labelled volume of the finest level.
  if (comp >= 0) {
    out.emplace_back(new EBIndexSpace(geom, phaseNo, comp));
    return out;
  }
  for (int c = 0; c < geom->levels[0]->numComponents[phaseNo]; ++c) {
    out.emplace_back(new EBIndexSpace(geom, phaseNo, c));
  }
  return out;
}
