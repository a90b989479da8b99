#include "TestShapes.h"

#include "ComplementIF.h"
#include "MFIndexSpace.h"
#include "UnionIF.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shapes;

namespace
{
constexpr Real EXACT_TOL = 1e-12;

/// Observed order from errors at h, h/2, h/4 (least-squares slope of log e against log h).
Real observedOrder(const Real e[3])
{
  return 0.5 * (std::log2(e[0] / e[1]) + std::log2(e[1] / e[2]));
}
}

struct PlaneCase
{
  Real normal[3];
  Real offset;
};

void PrintTo(const PlaneCase& c, std::ostream* os)
{
  *os << "normal (" << c.normal[0] << ", " << c.normal[1] << ", " << c.normal[2] << "), offset " << c.offset;
}

class PlaneGeometry : public ::testing::TestWithParam<PlaneCase>
{
};

// A plane is resolved exactly by the piecewise-linear boundary: every volume
// fraction, aperture and normal agrees with the clipped-cube geometry.
TEST_P(PlaneGeometry, FractionsAndNormalsAreExact)
{
  const PlaneCase& pc = GetParam();
  RealVect n;
  for (int d = 0; d < SpaceDim; ++d) { n[d] = pc.normal[d]; }
  n = n / n.vectorLength();
  Plane plane(n, pc.offset);
  const int N = 8;
  auto geom = build(plane, N);
  EBIndexSpace phase0(geom, 0, -1), phase1(geom, 1, -1);
  EBISBox b0 = phase0.levelBox(0), b1 = phase1.levelBox(0);
  const Real h = 1.0 / N;
  Real vol = 0.0;
  int cut = 0;
  for (BoxIterator bit(b0.getRegion()); bit.ok(); ++bit) {
    const IntVect& iv = bit();
    VolIndex v(iv, 0);
    // The two phases' cut cells coincide and their fractions add up to 1.
    EXPECT_EQ(b0.isIrregular(iv), b1.isIrregular(iv));
    EXPECT_NEAR(b0.volFrac(v) + b1.volFrac(v), 1.0, EXACT_TOL);
    vol += b0.volFrac(v) * std::pow(h, SpaceDim);
    if (!b0.isIrregular(iv)) {
      continue;
    }
    ++cut;
    RealVect n0 = b0.normal(v);
    RealVect n1 = b1.normal(v);
    for (int d = 0; d < SpaceDim; ++d) {
      // Phase 0 is n.x < offset: its fluid lies in the -n direction.
      EXPECT_NEAR(n0[d], -n[d], EXACT_TOL);
      EXPECT_NEAR(n1[d], n[d], EXACT_TOL);
    }
    // Divergence theorem per cell: sum over faces of aperture jumps equals the boundary's normal area.
    Real area = b0.bndryAreaPhysical(v);
    for (int d = 0; d < SpaceDim; ++d) {
      Real faceArea = std::pow(h, SpaceDim - 1);
      Real jump = (b0.areaFrac(iv, d, Side::Hi) - b0.areaFrac(iv, d, Side::Lo)) * faceArea;
      EXPECT_NEAR(jump, area * n0[d], 1e-13) << "cell " << iv << " dir " << d;
    }
    // The boundary centroid lies on the plane.
    RealVect centre = (RealVect(iv) + RealVect::Unit * 0.5) * h;
    RealVect bc = centre + b0.bndryCentroid(v) * h;
    EXPECT_NEAR(n.dotProduct(bc), pc.offset, EXACT_TOL);
  }
  EXPECT_GT(cut, 0);
  // An axis plane x = offset cuts off the volume offset.
  if (std::fabs(n[0] - 1.0) < 1e-15) {
    EXPECT_NEAR(vol, pc.offset, EXACT_TOL);
  }
}

INSTANTIATE_TEST_SUITE_P(Planes, PlaneGeometry,
                         ::testing::Values(PlaneCase{{1.0, 0.0, 0.0}, 0.37}, PlaneCase{{1.0, 1.0, 0.0}, 0.81},
                                           PlaneCase{{1.0, 2.0, 3.0}, 1.3}, PlaneCase{{-0.3, 1.0, 0.7}, 0.33}),
                         ([](const ::testing::TestParamInfo<PlaneCase>& info) {
                           static const char* const names[] = {"AxisX", "DiagonalXY", "Oblique123", "ObliqueNegativeX"};
                           return std::string(names[info.index]);
                         }));

// An axis plane: the volume fraction of each cut cell is the cut position, the face apertures 0 or 1.
TEST(PlaneGeometryAxis, CellFractionsEqualTheCutPosition)
{
  Plane plane(RealVect::basis(0), 0.3);
  auto geom = build(plane, 10);
  EBISBox b = EBIndexSpace(geom, 0, -1).levelBox(0);
  for (BoxIterator bit(b.getRegion()); bit.ok(); ++bit) {
    const IntVect& iv = bit();
    // x = 0.3 falls on the nodes between cells 2 and 3: cell 2 is full up to a sliver, cell 3 is covered.
    Real expected = iv[0] <= 2 ? 1.0 : 0.0;
    EXPECT_NEAR(b.volFrac(VolIndex(iv, 0)), expected, 1e-9);
  }
  Plane offNode(RealVect::basis(0), 0.325);
  auto g2 = build(offNode, 10);
  EBISBox b2 = EBIndexSpace(g2, 0, -1).levelBox(0);
  IntVect iv = IntVect::basis(0) * 3;
  EXPECT_NEAR(b2.volFrac(VolIndex(iv, 0)), 0.25, EXACT_TOL);
  EXPECT_NEAR(b2.areaFrac(iv, 0, Side::Lo), 1.0, EXACT_TOL);
  EXPECT_NEAR(b2.areaFrac(iv, 0, Side::Hi), 0.0, EXACT_TOL);
  EXPECT_NEAR(b2.areaFrac(iv, 1, Side::Lo), 0.25, EXACT_TOL);
  EXPECT_NEAR(b2.bndryArea(VolIndex(iv, 0)), 1.0, EXACT_TOL);
  EXPECT_NEAR(b2.centroid(VolIndex(iv, 0))[0], -0.375, EXACT_TOL);
}

// Total volume and surface of a ball converge at second order to the analytic values.
TEST(SphereGeometry, VolumeAndAreaConvergeAtSecondOrder)
{
  const Real R = 0.31;
  Sphere s(fill(0.5) + RealVect::basis(0) * 0.0123, R);
  Real ev[3], ea[3];
  const int sizes[3] = {16, 32, 64};
  for (int i = 0; i < 3; ++i) {
    auto geom = build(s, sizes[i]);
    Totals t = totals(EBIndexSpace(geom, 0, -1), 0);
    ev[i] = std::fabs(t.volume - ballVolume(R));
    ea[i] = std::fabs(t.area - ballSurface(R));
    Totals out = totals(EBIndexSpace(geom, 1, -1), 0);
    EXPECT_NEAR(out.volume + t.volume, 1.0, 1e-12);
    EXPECT_NEAR(out.area, t.area, 1e-12);
  }
  EXPECT_GT(observedOrder(ev), 1.7);
  EXPECT_GT(observedOrder(ea), 1.7);
  EXPECT_LT(ev[2], 3e-3 * ballVolume(R));
}

// Coarser levels aggregate the finest one: totals of every level agree to round-off.
TEST(SphereGeometry, CoarseLevelTotalsEqualFineTotals)
{
  Sphere s(fill(0.5), 0.3);
  auto geom = build(s, 32);
  EBIndexSpace ebis(geom, 0, -1);
  ASSERT_GE(ebis.numLevels(), 3);
  Totals fine = totals(ebis, 0);
  for (int l = 1; l < ebis.numLevels(); ++l) {
    Totals t = totals(ebis, l);
    EXPECT_NEAR(t.volume, fine.volume, 1e-13);
    EXPECT_NEAR(t.area, fine.area, 1e-13);
    EXPECT_EQ(ebis.getLevel(ProblemDomain(Box(IntVect::Zero, cells((32 >> l) - 1)))), l);
  }
}

// Every cell whose corners change sign is cut in both phases.
TEST(SphereGeometry, SignChangeCellsAreIrregularInBothPhases)
{
  Sphere s(fill(0.5), 0.3);
  const int N = 16;
  auto geom = build(s, N);
  EBISBox b0 = EBIndexSpace(geom, 0, -1).levelBox(0), b1 = EBIndexSpace(geom, 1, -1).levelBox(0);
  for (BoxIterator bit(b0.getRegion()); bit.ok(); ++bit) {
    int neg = 0;
    for (BoxIterator c(Box(bit(), bit() + 1)); c.ok(); ++c) {
      neg += s.value(RealVect(c()) / N) < 0.0 ? 1 : 0;
    }
    bool mixed = neg > 0 && neg < (1 << SpaceDim);
    EXPECT_EQ(b0.isIrregular(bit()), mixed);
    EXPECT_EQ(b1.isIrregular(bit()), mixed);
  }
}

struct ComponentCase
{
  const char* name;
  int phase0;
  int phase1;
};

// Connected volumes: two disjoint balls give two inside volumes and one outside, a shell three in all.
TEST(ConnectedComponents, CountsFollowTheTopology)
{
  Sphere a(fill(0.3), 0.15), b(fill(0.7), 0.15);
  UnionIF two({&a, &b});
  Shell shell(fill(0.5), 0.2, 0.35);
  struct
  {
    const BaseIF* f;
    int n0, n1;
  } cases[] = {{&a, 1, 1}, {&two, 2, 1}, {&shell, 1, 2}};
  for (const auto& c : cases) {
    GeometryShop shop0(*c.f, 0, fill(1.0 / 32));
    ComplementIF comp(*c.f);
    GeometryShop shop1(comp, 0, fill(1.0 / 32));
    shop0.m_phase = 0;
    shop1.m_phase = 1;
    MFIndexSpace mf;
    mf.define(Box(IntVect::Zero, cells(31)), RealVect::Zero, 1.0 / 32, {&shop0, &shop1}, 32, -1, false);
    auto comps0 = mf.EBIS(0)->connectedComponents();
    auto comps1 = mf.EBIS(1)->connectedComponents();
    EXPECT_EQ(static_cast<int>(comps0.size()), c.n0);
    EXPECT_EQ(static_cast<int>(comps1.size()), c.n1);
    // The volumes of the components add up to the phase's volume, on every level.
    for (int l = 0; l < mf.EBIS(0)->numLevels(); ++l) {
      Real sum = 0.0;
      for (auto& e : comps0) { sum += totals(*e, l).volume; }
      EXPECT_NEAR(sum, totals(*mf.EBIS(0), l).volume, 1e-12);
    }
  }
  // Components are numbered by their first cell in scan order: the ball near the origin comes first.
  auto geom = build(two, 32);
  auto comps = EBIndexSpace(geom, 0, -1).connectedComponents();
  ASSERT_EQ(comps.size(), 2u);
  EXPECT_FALSE(comps[0]->levelBox(0).isCovered(IntVect::Unit * 9));
  EXPECT_TRUE(comps[1]->levelBox(0).isCovered(IntVect::Unit * 9));
  EXPECT_NEAR(totals(*comps[0], 0).volume, totals(*comps[1], 0).volume, 1e-12);
  // The shell: the inner ball of phase 1 is numbered after the outside (which holds the first cell).
  auto sg = build(shell, 32);
  auto sc = EBIndexSpace(sg, 1, -1).connectedComponents();
  ASSERT_EQ(sc.size(), 2u);
  EXPECT_FALSE(sc[0]->levelBox(0).isCovered(IntVect::Zero));
  EXPECT_FALSE(sc[1]->levelBox(0).isCovered(IntVect::Unit * 16));
  EXPECT_NEAR(totals(*sc[1], 0).volume, ballVolume(0.2), 0.05 * ballVolume(0.2));
}
