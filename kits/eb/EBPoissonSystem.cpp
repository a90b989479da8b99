#include "EBPoissonSystem.h"

#include "CoarseQuadratic.h"
#include "MayDay.h"
#include "VoFStencil.h"
#include "parstream.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
/// Relative size below which an asymmetry or a row sum counts as round-off.
constexpr Real ROUND_OFF = 1.0e-11;
/// Cache key of the steady operator (time steps are positive).
constexpr Real STEADY_KEY = -1.0;
}

EBPoissonSystem::EBPoissonSystem(const Vector<EBLevelGrid>& eblgs, const Vector<int>& refRatios,
                                 const RealVect& dxCoarse, const RealVect& o, BaseDomainBCFactory& domainBC,
                                 BaseEBBCFactory& ebBC, Real a, Real b, int numLevels)
  : grids(eblgs), ratios(refRatios), origin(o), alpha(a), beta(b), nlevels(numLevels)
{
  if (nlevels < 0 || nlevels > static_cast<int>(eblgs.size())) {
    nlevels = static_cast<int>(eblgs.size());
  }
  dxs.push_back(dxCoarse);
  for (int l = 1; l < nlevels; ++l) {
    dxs.push_back(dxs.back() / static_cast<Real>(ratios[l - 1]));
  }
  for (int l = 0; l < nlevels; ++l) {
    const EBLevelGrid& g = grids[l];
    domainBCs.emplace_back(domainBC.create(g.getDomain(), g.getEBISL(), dxs[l]));
    ebBCs.emplace_back(ebBC.create(g.getDomain(), g.getEBISL(), dxs[l]));
    ebBCs.back()->define(*g.getCFIVS(), beta);
  }
  assemble();
}

EBPoissonSystem::~EBPoissonSystem() = default;

bool EBPoissonSystem::coveredByFiner(int level, const IntVect& iv) const
{
  if (level + 1 >= nlevels) {
    return false;
  }
  const DisjointBoxLayout& dbl = grids[level].getDBL();
  int b = dbl.find(iv);
  if (b >= 0 && !underFiner[level].empty()) {
    return underFiner[level][b][dbl.box(b).index(iv)] != 0;
  }
  const DisjointBoxLayout& fine = grids[level + 1].getDBL();
  for (BoxIterator bit(refine(Box(iv, iv), ratios[level])); bit.ok(); ++bit) {
    if (fine.find(bit()) >= 0) {
      return true;
    }
  }
  return false;
}

int EBPoissonSystem::idOf(int level, const IntVect& iv) const
{
  const DisjointBoxLayout& dbl = grids[level].getDBL();
  int b = dbl.find(iv);
  if (b < 0) {
    return -1;
  }
  return ids[level][b][dbl.box(b).index(iv)];
}

void EBPoissonSystem::addEntry(Vector<Eigen::Triplet<Real>>& t, int row, int level, const IntVect& iv, Real w) const
{
  int id = idOf(level, iv);
  if (id >= 0) {
    t.emplace_back(row, id, w);
    return;
  }
  if (level + 1 < nlevels && coveredByFiner(level, iv)) {
    Vector<int> kids;
    for (BoxIterator bit(refine(Box(iv, iv), ratios[level])); bit.ok(); ++bit) {
      int k = idOf(level + 1, bit());
      if (k >= 0) {
        kids.push_back(k);
      }
    }
    for (int k : kids) {
      t.emplace_back(row, k, w / kids.size());
    }
    if (!kids.empty()) {
      return;
    }
  }
  // A stencil reached a cell that holds no unknown: the operator would silently lose a term.
  const Unknown& u = unknowns[row];
  std::ostringstream msg;
  msg << "EBPoissonSystem: the stencil of cell " << u.iv << " on level " << u.level << " uses cell " << iv
      << " on level " << level << ", which is covered or lies outside the level";
  MayDay::Error(msg.str().c_str());
}

bool EBPoissonSystem::usableCoarse(int level, const IntVect& iv) const
{
  if (!grids[level].getDomain().contains(iv) || grids[level].getEBISL().levelBox().isCovered(iv)) {
    return false;
  }
  return idOf(level, iv) >= 0 || coveredByFiner(level, iv);
}

void EBPoissonSystem::addCoarseFineFlux(Vector<Eigen::Triplet<Real>>& t, int row, int l, int box, const IntVect& iv,
                                        int d, Side::LoHiSide side, Real weight)
{
  // The ghost value at the fine cell across the face: quadratic along d through the next inner
  // fine cell, this cell and the coarse value at the coarse centre plane, which is interpolated
  // across d quadratically from usable coarse cells (CoarseQuadratic). Its flux enters the fine and
  // the coarse row alike.
  const int r = ratios[l - 1];
  const IntVect ghost = iv + IntVect::basis(d) * sign(side);
  const IntVect J = ghost.coarsen(r);
  const int Jid = idOf(l - 1, J);
  if (Jid < 0) {
    std::ostringstream msg;
    msg << "EBPoissonSystem: the coarse cell " << J << " across the coarse-fine face of cell " << iv << " on level "
        << l << " holds no unknown (the levels are not properly nested)";
    MayDay::Error(msg.str().c_str());
  }
  const Real h = dxs[l][d];
  const Real X = 0.5 * (h + dxs[l - 1][d]);
  const IntVect inner = iv - IntVect::basis(d) * sign(side);
  const bool bInner = grids[l].getDBL().box(box).contains(inner) ? ids[l][box][grids[l].getDBL().box(box).index(inner)] >= 0
                                                                  : idOf(l, inner) >= 0;
  Real w0 = 0.0, w1 = 1.0 - h / X, w2 = h / X;
  if (bInner) {
    w0 = (h - X) / (h + X);
    w1 = -2.0 * (h - X) / X;
    w2 = 2.0 * h * h / (X * (X + h));
  }
  struct Term
  {
    int level;
    IntVect iv;
    Real w;
  };
  Vector<Term> terms;
  if (bInner) {
    terms.push_back({l, inner, w0});
  }
  terms.push_back({l, iv, w1 - 1.0});
  RealVect off = RealVect::Zero;
  for (int e = 0; e < SpaceDim; ++e) {
    if (e != d) {
      off[e] = ((ghost[e] + 0.5) / r) - (J[e] + 0.5);
    }
  }
  const unsigned shape = CoarseQuadratic::shape(J, [&](const IntVect& c) { return usableCoarse(l - 1, c); }, d);
  Vector<IntVect> cells;
  CoarseQuadratic::cells(cells, J, shape);
  Real w[32];
  CoarseQuadratic::weights(w, shape, off);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (w[k] != 0.0) {
      terms.push_back({l - 1, cells[k], w[k] * w2});
    }
  }
  const Real c = weight / h;
  for (const Term& term : terms) {
    addEntry(t, row, term.level, term.iv, c * term.w);
    addEntry(t, Jid, term.level, term.iv, -c * term.w);
  }
}

void EBPoissonSystem::assemble()
{
  ids.assign(nlevels, {});
  underFiner.assign(nlevels, {});
  unknowns.clear();
  for (int l = 0; l < nlevels; ++l) {
    const DisjointBoxLayout& dbl = grids[l].getDBL();
    const EBISLayout& ebisl = grids[l].getEBISL();
    ids[l].resize(dbl.size());
    underFiner[l].resize(dbl.size());
    for (DataIterator dit = dbl.dataIterator(); dit.ok(); ++dit) {
      const Box& box = dbl[dit()];
      Vector<char>& under = underFiner[l][dit().intCode()];
      under.assign(box.numPts(), 0);
      if (l + 1 < nlevels) {
        const DisjointBoxLayout& fine = grids[l + 1].getDBL();
        for (int f = 0; f < fine.size(); ++f) {
          for (BoxIterator bit(coarsen(fine.box(f), ratios[l]) & box); bit.ok(); ++bit) {
            under[box.index(bit())] = 1;
          }
        }
      }
      Vector<int>& idv = ids[l][dit().intCode()];
      idv.assign(box.numPts(), -1);
      const EBISBox& ebis = ebisl[dit()];
      long c = 0;
      for (BoxIterator bit(box); bit.ok(); ++bit, ++c) {
        if (!under[c] && !ebis.isCovered(bit())) {
          idv[c] = static_cast<int>(unknowns.size());
          unknowns.push_back({l, dit().intCode(), bit()});
        }
      }
    }
  }
  irregular.assign(nlevels, {});
  for (int l = 0; l < nlevels; ++l) {
    const DisjointBoxLayout& dbl = grids[l].getDBL();
    for (DataIterator dit = dbl.dataIterator(); dit.ok(); ++dit) {
      irregular[l].push_back(grids[l].getEBISL()[dit()].getIrregIVS(dbl[dit()]));
    }
  }
  domainFaces.clear();
  const int n = numUnknowns();
  kappaVolume.resize(n);
  volumeFraction.resize(n);
  cellVolume.resize(n);
  Vector<Eigen::Triplet<Real>> t;
  for (int i = 0; i < n; ++i) {
    const Unknown& u = unknowns[i];
    const int l = u.level;
    const DataIndex dit(u.box);
    const EBISBox& ebis = grids[l].getEBISL()[dit];
    const ProblemDomain& domain = grids[l].getDomain();
    const RealVect& h = dxs[l];
    const Real V = h.product();
    const VolIndex vof(u.iv, 0);
    cellVolume[i] = V;
    volumeFraction[i] = ebis.volFrac(vof);
    kappaVolume[i] = volumeFraction[i] * V;
    for (int d = 0; d < SpaceDim; ++d) {
      const Real faceArea = V / h[d];
      for (SideIterator sit; sit.ok(); ++sit) {
        Side::LoHiSide side = sit();
        Real af = ebis.areaFrac(u.iv, d, side);
        if (af <= 0.0) {
          continue;
        }
        IntVect nb = u.iv + IntVect::basis(d) * sign(side);
        if (!domain.contains(nb)) {
          domainFaces.push_back({i, l, u.box, u.iv, d, side, beta * af * faceArea * sign(side)});
          VoFStencil st;
          domainBCs[l]->getFluxStencil(st, vof, 0, h, d, side, ebis);
          for (int k = 0; k < st.size(); ++k) {
            addEntry(t, i, l, st.vof(k).gridIndex(), beta * af * faceArea * sign(side) * st.weight(k));
          }
          continue;
        }
        const DisjointBoxLayout& dbl = grids[l].getDBL();
        int nbBox = dbl.box(u.box).contains(nb) ? u.box : dbl.find(nb);
        if (nbBox >= 0) {
          long c = dbl.box(nbBox).index(nb);
          if (underFiner[l][nbBox][c]) {
            continue; // the finer level supplies this flux
          }
          int j = ids[l][nbBox][c];
          if (j < 0) {
            continue;
          }
          Real c2 = beta * af * faceArea / h[d];
          t.emplace_back(i, j, c2);
          t.emplace_back(i, i, -c2);
          continue;
        }
        if (l == 0) {
          continue;
        }
        addCoarseFineFlux(t, i, l, u.box, u.iv, d, side, beta * af * faceArea);
      }
    }
    if (ebis.isIrregular(u.iv)) {
      LayoutData<BaseIVFAB<VoFStencil>>* sts = ebBCs[l]->getFluxStencil(0);
      if (sts && (*sts)[dit].contains(vof)) {
        const VoFStencil& st = (*sts)[dit](vof, 0);
        for (int k = 0; k < st.size(); ++k) {
          addEntry(t, i, l, st.vof(k).gridIndex(), beta * V * st.weight(k));
        }
      }
    }
  }
  K.resize(n, n);
  K.setFromTriplets(t.begin(), t.end());
  K.makeCompressed();
  diagonalSumK = K.diagonal().sum();
  SparseMatrixR Kt = K.transpose();
  Real knorm = K.norm();
  bSymmetricK = (K - Kt).norm() <= ROUND_OFF * std::max(knorm, 1.0e-300);
  Eigen::VectorXd rowSums = K * Eigen::VectorXd::Ones(n);
  Real maxDiag = 0.0;
  for (int i = 0; i < n; ++i) {
    maxDiag = std::max(maxDiag, std::fabs(K.coeff(i, i)));
  }
  bSingularK = n > 0 && rowSums.cwiseAbs().maxCoeff() <= ROUND_OFF * std::max(maxDiag, 1.0e-300);
}

Eigen::VectorXd EBPoissonSystem::inhomogeneous(const LevelDataPtrs& phi, Real time)
{
  Eigen::VectorXd b = Eigen::VectorXd::Zero(numUnknowns());
  for (const DomainFace& f : domainFaces) {
    Real flux = 0.0;
    const DataIndex dit(f.box);
    domainBCs[f.level]->getInhomFaceFlux(flux, VolIndex(f.iv, 0), 0, (*phi[f.level])[dit], origin, dxs[f.level],
                                         f.dir, f.side, dit, time);
    b[f.unknown] += f.weight * flux;
  }
  for (int l = 0; l < nlevels; ++l) {
    const DisjointBoxLayout& dbl = grids[l].getDBL();
    const Real V = dxs[l].product();
    for (DataIterator dit = dbl.dataIterator(); dit.ok(); ++dit) {
      const IntVectSet& irreg = irregular[l][dit().intCode()];
      if (irreg.isEmpty()) {
        continue;
      }
      const Box& box = dbl[dit()];
      const EBISBox& ebis = grids[l].getEBISL()[dit()];
      const Vector<int>& idv = ids[l][dit().intCode()];
      // Only the cut cells matter: work on their bounding box.
      Box region = irreg.minBox();
      EBCellFAB lphi(ebis, region, 1);
      EBCellFAB zero(ebis, region, 1);
      VoFIterator vofit(irreg, ebis.getEBGraph());
      ebBCs[l]->applyEBFlux(lphi, zero, vofit, *grids[l].getCFIVS(), dit(), origin, dxs[l], beta, false, time);
      for (vofit.reset(); vofit.ok(); ++vofit) {
        int i = idv[box.index(vofit().gridIndex())];
        if (i >= 0) {
          b[i] += V * lphi(vofit(), 0);
        }
      }
    }
  }
  return b;
}

Eigen::VectorXd EBPoissonSystem::gather(const LevelDataPtrs& data, bool bKappaWeight) const
{
  Eigen::VectorXd v(numUnknowns());
  for (int i = 0; i < numUnknowns(); ++i) {
    const Unknown& u = unknowns[i];
    const EBCellFAB& fab = (*data[u.level])[DataIndex(u.box)];
    Real k = bKappaWeight ? volumeFraction[i] : 1.0;
    v[i] = k * fab.getFArrayBox()(u.iv, 0);
  }
  return v;
}

void EBPoissonSystem::scatter(LevelDataPtrs& data, const Eigen::VectorXd& x) const
{
  for (int i = 0; i < numUnknowns(); ++i) {
    const Unknown& u = unknowns[i];
    (*data[u.level])[DataIndex(u.box)].getFArrayBox()(u.iv, 0) = x[i];
  }
  averageDown(data);
  for (int l = 0; l < nlevels; ++l) {
    data[l]->exchange(Interval(0, 0));
  }
}

void EBPoissonSystem::averageDown(LevelDataPtrs& phi) const
{
  for (int l = nlevels - 2; l >= 0; --l) {
    const DisjointBoxLayout& dbl = grids[l].getDBL();
    const DisjointBoxLayout& fine = grids[l + 1].getDBL();
    for (DataIterator dit = dbl.dataIterator(); dit.ok(); ++dit) {
      EBCellFAB& cfab = (*phi[l])[dit()];
      const Box& box = dbl[dit()];
      for (int f = 0; f < fine.size(); ++f) {
        const EBCellFAB& ffab = (*phi[l + 1])[DataIndex(f)];
        for (BoxIterator bit(coarsen(fine.box(f), ratios[l]) & box); bit.ok(); ++bit) {
          Real num = 0.0, den = 0.0;
          for (BoxIterator kid(refine(Box(bit(), bit()), ratios[l]) & fine.box(f)); kid.ok(); ++kid) {
            Real k = ffab.getEBISBox().volFrac(VolIndex(kid(), 0));
            num += k * ffab.getFArrayBox()(kid(), 0);
            den += k;
          }
          if (den > 0.0) {
            cfab.getFArrayBox()(bit(), 0) = num / den;
          }
        }
      }
    }
  }
}

SparseLinearSolver& EBPoissonSystem::solverFor(Real key, Real massCoeff, Real opCoeff)
{
  auto it = solvers.find(key);
  if (it != solvers.end()) {
    return *it->second;
  }
  const int n = numUnknowns();
  SparseMatrixR A = K * opCoeff;
  Eigen::VectorXd diag = kappaVolume * massCoeff;
  for (int i = 0; i < n; ++i) {
    A.coeffRef(i, i) += diag[i];
  }
  // Keep the diagonal positive so a symmetric matrix is positive definite.
  Real diagSum = 0.0;
  for (int i = 0; i < n; ++i) {
    diagSum += A.coeff(i, i);
  }
  if (diagSum < 0.0) {
    A *= -1.0;
  }
  std::unique_ptr<SparseLinearSolver> s = defaultSparseSolverMaker()();
  std::vector<std::array<int, 3>> positions(n, {0, 0, 0});
  for (int i = 0; i < n; ++i) {
    int scale = 1;
    for (int l = unknowns[i].level; l + 1 < nlevels; ++l) {
      scale *= ratios[l];
    }
    for (int d = 0; d < SpaceDim; ++d) {
      positions[i][d] = unknowns[i].iv[d] * scale;
    }
  }
  s->setGridHint(positions);
  s->setMatrix(A, bSymmetricK);
  SparseLinearSolver& ref = *s;
  solvers[key] = std::move(s);
  return ref;
}

SparseLinearSolver::Result EBPoissonSystem::runSolver(SparseLinearSolver& s, const Eigen::VectorXd& b0,
                                                      LevelDataPtrs& phi, bool zeroPhi, Real relTol, int maxIter,
                                                      bool bSingular)
{
  Eigen::VectorXd b = b0;
  if (bSingular) {
    b.array() -= b.mean();
  }
  Eigen::VectorXd x = zeroPhi ? Eigen::VectorXd::Zero(numUnknowns()) : gather(phi, false);
  SparseLinearSolver::Result r = s.solve(b, x, relTol, maxIter);
  if (bSingular && kappaVolume.sum() > 0.0) {
    x.array() -= x.dot(kappaVolume) / kappaVolume.sum();
  }
  scatter(phi, x);
  return r;
}

SparseLinearSolver::Result EBPoissonSystem::solve(LevelDataPtrs& phi, const LevelDataPtrs& rhs, Real time,
                                                  bool zeroPhi, bool forceHomogeneous, Real relTol, int maxIter)
{
  bool bSingular = bSingularK && alpha == 0.0;
  if (bSingular) {
    pout() << "EB Poisson solve: no value condition anywhere; the right-hand side is projected to zero mean "
              "and the solution given zero mean"
           << std::endl;
  }
  Eigen::VectorXd b = gather(rhs, false).cwiseProduct(cellVolume);
  if (!forceHomogeneous) {
    b -= inhomogeneous(phi, time);
  }
  SparseLinearSolver& s = solverFor(STEADY_KEY, alpha, 1.0);
  Real sgn = (alpha * kappaVolume.sum() + diagonalSumK) < 0.0 ? -1.0 : 1.0;
  return runSolver(s, b * sgn, phi, zeroPhi, relTol, maxIter, bSingular);
}

SparseLinearSolver::Result EBPoissonSystem::backwardEuler(LevelDataPtrs& phiNew, const LevelDataPtrs& phiOld,
                                                          const LevelDataPtrs& src, Real dt, Real time, bool zeroPhi,
                                                          bool kappaWeighted, Real relTol, int maxIter)
{
  if (!(dt > 0.0)) {
    MayDay::Error("EBBackwardEuler: the time step must be positive");
  }
  bool bWeight = !kappaWeighted;
  Eigen::VectorXd b = (alpha * gather(phiOld, bWeight) + dt * gather(src, bWeight)).cwiseProduct(cellVolume);
  b += dt * inhomogeneous(phiNew, time);
  SparseLinearSolver& s = solverFor(dt, alpha, -dt);
  Real sgn = (alpha * kappaVolume.sum() - dt * diagonalSumK) < 0.0 ? -1.0 : 1.0;
  return runSolver(s, b * sgn, phiNew, zeroPhi, relTol, maxIter, false);
}

void EBPoissonSystem::apply(LevelDataPtrs& lphi, const LevelDataPtrs& phi, Real time, bool homogeneous)
{
  Eigen::VectorXd x = gather(phi, false);
  Eigen::VectorXd y = K * x + alpha * kappaVolume.cwiseProduct(x);
  if (!homogeneous) {
    y += inhomogeneous(phi, time);
  }
  for (int i = 0; i < numUnknowns(); ++i) {
    const Unknown& u = unknowns[i];
    (*lphi[u.level])[DataIndex(u.box)].getFArrayBox()(u.iv, 0) = y[i] / cellVolume[i];
  }
}

Real EBPoissonSystem::volumeWeightedSum(const LevelDataPtrs& phi, int comp) const
{
  Real s = 0.0;
  for (int i = 0; i < numUnknowns(); ++i) {
    const Unknown& u = unknowns[i];
    s += kappaVolume[i] * (*phi[u.level])[DataIndex(u.box)].getFArrayBox()(u.iv, comp);
  }
  return s;
}
