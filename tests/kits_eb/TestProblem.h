/*
 * Builds single-level embedded-boundary test setups. SingleLevel turns an implicit function into
 * geometry and keeps one connected component of one phase. It splits the domain into boxes and
 * makes one level grid, then hands out level data filled from a function of position.
 * FunctionDirichletEBBC and its factory let a solver apply boundary values taken from a function
 * at each cut cell's boundary point. They do this by wrapping the kit's Dirichlet condition and
 * resetting its value before each cell's flux. The factory gives each condition it creates its own
 * copy of the function.
 */
#ifndef KORVEL_TESTS_KITS_EB_TESTPROBLEM_H
#define KORVEL_TESTS_KITS_EB_TESTPROBLEM_H

#include "AMRMultiGrid.h"
#include "EBArith.h"
#include "EBIndexSpace.h"
#include "LevelData.h"
#include "MeshRefine.h"
#include "PoissonEBBC.h"
#include "TestShapes.h"

#include <functional>

namespace problem
{
/// A function of position.
using Field = std::function<Real(const RealVect&)>;

/**
 * Prescribed values on the embedded boundary from a function of position, applied cell by cell
 * through the kit's Dirichlet condition, as a model's boundary conditions do.
 */
class FunctionDirichletEBBC : public BaseEBBC
{
public:
  FunctionDirichletEBBC(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx, Field f)
    : inner(domain, layout, dx), field(std::move(f))
  {
    // Order 2 is set once, here; define and getFluxStencil pass straight through, so the solver's
    // stencils are those of the inner condition.
    inner.setOrder(2);
  }
  void define(const LayoutData<IntVectSet>& cfivs, const Real& factor) override { inner.define(cfivs, factor); }
  LayoutData<BaseIVFAB<VoFStencil>>* getFluxStencil(int ivar) override { return inner.getFluxStencil(ivar); }
  void applyEBFlux(EBCellFAB& lphi, const EBCellFAB& phi, VoFIterator& vofit, const LayoutData<IntVectSet>& cfivs,
                   const DataIndex& dit, const RealVect& probLo, const RealVect& h, const Real& factor,
                   const bool& useHomogeneous, const Real& time) override
  {
    // Resetting first makes the loop visit every VoF of the iterator, whatever position the caller
    // left it in.
    for (vofit.reset(); vofit.ok(); ++vofit) {
      const VolIndex& v = vofit();
      // The boundary centroid is in cell units, so it is scaled by h before being added to the
      // VoF's physical location.
      RealVect p = EBArith::getVofLocation(v, h, probLo) + phi.getEBISBox().bndryCentroid(v) * h;
      // The value is set just before this VoF's flux is applied, so each cut cell gets its own
      // boundary value; afterwards inner holds only the last one.
      inner.setValue(field(p));
      inner.applyEBFluxPoint(v, lphi, phi, vofit, cfivs, dit, probLo, h, factor, useHomogeneous, time);
    }
  }

private:
  DirichletPoissonEBBC inner;
  Field field;
};

// create ignores its two IntVect pointers and returns a new condition for the caller to own,
// carrying a copy of field.
class FunctionDirichletEBBCFactory : public BaseEBBCFactory
{
public:
  explicit FunctionDirichletEBBCFactory(Field f) : field(std::move(f)) {}
  BaseEBBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx, const IntVect*,
                   const IntVect*) override
  {
    return new FunctionDirichletEBBC(domain, layout, dx, field);
  }

private:
  Field field;
};

/// One volume of one phase on a single-level mesh of [0, L]^D with n cells per direction.
struct SingleLevel
{
  RefCountedPtr<EBIndexSpace> ebis;
  Vector<EBLevelGrid> eblgs;
  RealVect dx;
  // Owns every level data that make creates; make returns raw pointers into it, which stay valid
  // while this object lives, since the vector's growth moves only the unique_ptrs.
  Vector<std::unique_ptr<LevelData<EBCellFAB>>> store;

  SingleLevel(const BaseIF& f, int n, int phase, int component, int maxBox, Real length = 1.0)
  {
    auto geom = shapes::build(f, n, length);
    // phase picks the side of the implicit function and component picks one connected piece of it.
    auto comps = EBIndexSpace(geom, phase, -1).connectedComponents();
    ebis = comps.at(component);
    ProblemDomain domain(Box(IntVect::Zero, shapes::cells(n - 1)));
    Vector<Box> boxes;
    // Boxes are at most maxBox cells per side, blocked by 8: with n = 32 and maxBox 16, that is 4
    // boxes in 2D and 8 in 3D.
    domainSplit(domain, boxes, maxBox, 8);
    mortonOrdering(boxes);
    Vector<int> procs;
    LoadBalance(procs, boxes, 1);
    DisjointBoxLayout dbl(boxes, procs, domain);
    EBISLayout ebisl;
    // Geometry gets 4 ghost cells, one more than the 3 ghost cells of the data that make creates.
    ebis->fillEBISLayout(ebisl, dbl, domain, 4);
    eblgs.emplace_back(dbl, ebisl, domain);
    // The spacing is the same in every direction: length / n, so 1/32 for n = 32 and length 1.
    dx = shapes::fill(length / n);
  }

  /// A new one-component level data with 3 ghost cells, filled from a function of the cell centre.
  Vector<LevelData<EBCellFAB>*> make(const std::function<Real(const RealVect&)>& f = nullptr)
  {
    // Only one level is ever built, so make and forEach always use index 0.
    const EBLevelGrid& g = eblgs[0];
    store.emplace_back(new LevelData<EBCellFAB>(g.getDBL(), 1, IntVect::Unit * 3, EBCellFactory(g.getEBISL())));
    LevelData<EBCellFAB>& ld = *store.back();
    for (DataIterator dit = ld.dataIterator(); dit.ok(); ++dit) {
      EBCellFAB& fab = ld[dit()];
      fab.setVal(0.0);
      // An empty function leaves every value at 0.
      if (f) {
        // The whole fab box is filled, ghost cells included, so stencils that reach past the boxes
        // read the field rather than zeros.
        for (BoxIterator bit(fab.box()); bit.ok(); ++bit) {
          fab.getFArrayBox()(bit(), 0) = f(EBArith::getIVLocation(bit(), dx, RealVect::Zero));
        }
      }
    }
    // Returned as a one-entry vector, the per-level shape that level operations take.
    return {&ld};
  }

  /// Visits every valid VoF: (fab, vof, kappa, cell centre).
  void forEach(const Vector<LevelData<EBCellFAB>*>& data,
               const std::function<void(EBCellFAB&, const VolIndex&, Real, const RealVect&)>& visit)
  {
    LevelData<EBCellFAB>& ld = *data[0];
    for (DataIterator dit = ld.dataIterator(); dit.ok(); ++dit) {
      EBCellFAB& fab = ld[dit()];
      const EBISBox& e = fab.getEBISBox();
      // Only the valid cells of each box are visited. Covered cells are skipped, and only VoF
      // index 0 is taken, so a cell holding several VoFs is visited once.
      for (BoxIterator bit(ld.disjointBoxLayout()[dit()]); bit.ok(); ++bit) {
        if (e.isCovered(bit())) {
          continue;
        }
        VolIndex v(bit(), 0);
        visit(fab, v, e.volFrac(v), EBArith::getIVLocation(bit(), dx, RealVect::Zero));
      }
    }
  }
};
}

#endif
