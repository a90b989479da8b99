// Where the embedded boundary crosses the coarse-fine interface: a steady embedded-Dirichlet
// problem on two levels, errors and observed orders on each level over three meshes.

#include "TestProblem.h"

#include "PoissonDomainBC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace shapes;
using problem::Field;
using problem::FunctionDirichletEBBCFactory;

namespace
{
/// A harmonic cubic: x^3 - 3 x y^2 (+ z^3 - 3 z x^2 in 3D), in coordinates shifted off the centre.
Real harmonic(const RealVect& p)
{
  Real x = p[0] - 0.37, y = p[1] - 0.58;
  Real u = x * x * x - 3.0 * x * y * y;
  if (SpaceDim == 3) {
    Real z = p[SpaceDim - 1] - 0.44;
    u += z * z * z - 3.0 * z * x * x;
  }
  return u;
}

struct Norms
{
  Real l1 = 0.0;
  Real l2 = 0.0;
  Real max = 0.0;
};

/// How level 1 is placed.
enum class Refinement
{
  /// Over the coarse cells [n/2, n) in x and [n/4, 3n/4) in the other directions: the level's
  /// boundary cuts the sphere along the plane x = 1/2 and across the sides y, z = 1/4, 3/4.
  Slab,
  /// By the kit's refiner from the cut cells with x >= 1/2: a band along half of the sphere whose
  /// box corners (convex and concave) lie on the boundary, as a model's refined membrane region.
  TaggedHalf
};

void PrintTo(Refinement r, std::ostream* os) { *os << (r == Refinement::Slab ? "Slab" : "TaggedHalf"); }

/// A ball of [0,1]^D on n coarse cells per direction with a refined level (ratio 2, boxes of at most 16 or 8 cells).
struct CrossingLevels
{
  RefCountedPtr<EBIndexSpace> ebis;
  Vector<EBLevelGrid> eblgs;
  Vector<std::unique_ptr<LevelData<EBCellFAB>>> store;
  RealVect dx[2];

  CrossingLevels(const BaseIF& f, int n, Refinement how)
  {
    auto geom = build(f, 2 * n);
    ebis = EBIndexSpace(geom, 0, -1).connectedComponents().at(0);
    ProblemDomain d0(Box(IntVect::Zero, cells(n - 1)));
    ProblemDomain d1 = refine(d0, 2);
    IntVect lo = IntVect::Unit * (n / 4), hi = IntVect::Unit * (3 * n / 4 - 1);
    lo[0] = n / 2;
    hi[0] = n - 1;
    Vector<Box> b0, b1;
    domainSplit(d0, b0, 16, 4);
    if (how == Refinement::TaggedHalf) {
      IntVectSet tags;
      IntVectSet cut = ebis->irregCells(ebis->getLevel(d0));
      for (IVSIterator it(cut); it.ok(); ++it) {
        if (it()[0] >= n / 2) {
          tags |= it();
        }
      }
      BRMeshRefine refiner(d0, {2, 2}, 0.9, 8, 2, 16);
      Vector<Vector<Box>> refined;
      refiner.regrid(refined, {tags}, 0, 1, {b0});
      b1 = refined[1];
    } else {
      domainSplit(refine(Box(lo, hi), 2), b1, 8, 4);
    }
    mortonOrdering(b0);
    mortonOrdering(b1);
    Vector<Vector<Box>> boxes = {b0, b1};
    Vector<ProblemDomain> doms = {d0, d1};
    for (int l = 0; l < 2; ++l) {
      DisjointBoxLayout dbl(boxes[l], Vector<int>(boxes[l].size(), 0), doms[l]);
      EBISLayout e;
      ebis->fillEBISLayout(e, dbl, doms[l], 4);
      eblgs.emplace_back(dbl, e, doms[l]);
      dx[l] = fill(1.0 / (n << l));
    }
  }

  Vector<LevelData<EBCellFAB>*> make()
  {
    Vector<LevelData<EBCellFAB>*> out;
    for (int l = 0; l < 2; ++l) {
      store.emplace_back(new LevelData<EBCellFAB>(eblgs[l].getDBL(), 1, IntVect::Unit * 3,
                                                  EBCellFactory(eblgs[l].getEBISL())));
      for (DataIterator dit = store.back()->dataIterator(); dit.ok(); ++dit) {
        (*store.back())[dit()].setVal(0.0);
      }
      out.push_back(store.back().get());
    }
    return out;
  }

  /// Error norms over the valid VoFs of a level (the coarse cells under level 1 excluded), kappa-weighted.
  Norms errors(const Vector<LevelData<EBCellFAB>*>& phi, int level, const Field& exact) const
  {
    Norms e;
    Real volume = 0.0;
    const DisjointBoxLayout& dbl = eblgs[level].getDBL();
    for (DataIterator dit = dbl.dataIterator(); dit.ok(); ++dit) {
      const EBCellFAB& fab = (*phi[level])[dit()];
      for (BoxIterator bit(dbl[dit()]); bit.ok(); ++bit) {
        if (level == 0 && eblgs[1].getDBL().find(bit() * 2) >= 0) {
          continue;
        }
        VolIndex v(bit(), 0);
        Real kappa = fab.getEBISBox().volFrac(v);
        if (kappa <= 0.0) {
          continue;
        }
        Real err = std::fabs(fab(v, 0) - exact(EBArith::getIVLocation(bit(), dx[level], RealVect::Zero)));
        e.l1 += kappa * err;
        e.l2 += kappa * err * err;
        e.max = std::max(e.max, err);
        volume += kappa;
      }
    }
    e.l1 /= volume;
    e.l2 = std::sqrt(e.l2 / volume);
    return e;
  }
};

Real order(Real coarse, Real fine) { return std::log2(coarse / fine); }
}

class CoarseFineCrossingBoundary : public testing::TestWithParam<Refinement>
{
};

// -Lap u = 0 inside a ball, u prescribed on the sphere from the exact harmonic solution. The fine
// level keeps second order in L1 and L2 and at least first order in the maximum norm, as the
// coarse level does, although its coarse-fine interface crosses the boundary.
TEST_P(CoarseFineCrossingBoundary, SteadyDirichletConvergesOnBothLevels)
{
  Sphere ball(fill(0.5) + RealVect::basis(0) * 0.011 - RealVect::basis(1) * 0.007, 0.31);
  const int sizes[3] = {SpaceDim == 3 ? 8 : 24, SpaceDim == 3 ? 16 : 48, SpaceDim == 3 ? 32 : 96};
  Norms err[3][2];
  for (int k = 0; k < 3; ++k) {
    CrossingLevels p(ball, sizes[k], GetParam());
    // The finest mesh has several fine boxes, so stencils also meet box edges inside the level.
    ASSERT_GT(p.eblgs[1].getDBL().size(), k == 2 ? 1 : 0);
    auto dom = RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory());
    auto eb = RefCountedPtr<BaseEBBCFactory>(new FunctionDirichletEBBCFactory(harmonic));
    EBAMRPoissonOpFactory factory(p.eblgs, {2, 2}, {}, p.dx[0], RealVect::Zero, 4, 2, dom, eb, 0.0, -1.0, 0.0,
                                  IntVect::Unit * 3, IntVect::Zero, 2);
    auto phi = p.make();
    auto rhs = p.make();
    AMRMultiGrid<LevelData<EBCellFAB>> mg;
    BiCGStabSolver<LevelData<EBCellFAB>> bottom;
    mg.define(p.eblgs[0].getDomain(), factory, &bottom, 2);
    mg.setSolverParameters(3, 3, 3, 1, 400, 1e-12, 1e-15, 1e-30);
    mg.init(phi, rhs, 1, 0);
    SparseLinearSolver::Result r = mg.solve(phi, rhs, 1, 0, true, false);
    EXPECT_TRUE(r.bConverged) << r.iterations << " " << r.relativeResidual;
    for (int l = 0; l < 2; ++l) {
      err[k][l] = p.errors(phi, l, harmonic);
    }
  }
  std::string table;
  for (int l = 0; l < 2; ++l) {
    for (int k = 0; k < 3; ++k) {
      char line[200];
      std::snprintf(line, sizeof line, "level %d, %2d coarse cells: L1 %.3e L2 %.3e max %.3e", l, sizes[k],
                    err[k][l].l1, err[k][l].l2, err[k][l].max);
      table += line;
      if (k > 0) {
        std::snprintf(line, sizeof line, "  orders %.2f %.2f %.2f", order(err[k - 1][l].l1, err[k][l].l1),
                      order(err[k - 1][l].l2, err[k][l].l2), order(err[k - 1][l].max, err[k][l].max));
        table += line;
      }
      table += "\n";
    }
  }
  std::printf("%s", table.c_str());
  for (int l = 0; l < 2; ++l) {
    // Mean orders over the two refinements.
    EXPECT_GT(0.5 * order(err[0][l].l1, err[2][l].l1), 1.7) << "level " << l << "\n" << table;
    EXPECT_GT(0.5 * order(err[0][l].l2, err[2][l].l2), 1.7) << "level " << l << "\n" << table;
    EXPECT_GT(0.5 * order(err[0][l].max, err[2][l].max), 1.0) << "level " << l << "\n" << table;
    // Neither refinement may lose the maximum-norm order.
    for (int k = 1; k < 3; ++k) {
      EXPECT_GT(order(err[k - 1][l].max, err[k][l].max), 0.8) << "level " << l << "\n" << table;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Refinements, CoarseFineCrossingBoundary,
                         testing::Values(Refinement::Slab, Refinement::TaggedHalf),
                         [](const testing::TestParamInfo<Refinement>& info) {
                           return info.param == Refinement::Slab ? std::string("Slab") : std::string("TaggedHalf");
                         });
