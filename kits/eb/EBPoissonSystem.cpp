/*
 * Assembles a multilevel, cell-centred embedded-boundary Poisson operator as one sparse matrix K
 * over the cells that hold unknowns, and solves steady and backward-Euler systems with it. The
 * constructor sets the spacings and boundary objects, then assemble() numbers the unknowns
 * (uncovered cells not under a finer level), sorts them by finest-mesh position, and builds K from
 * interior, domain, coarse-fine and embedded-boundary fluxes. shareOperator() hashes the result
 * and swaps in an equal live operator when one exists, so systems on the same data share K and the
 * cached solvers. The solve paths gather fields into volume-scaled vectors, subtract or add the
 * boundary terms from inhomogeneous(), take a solver from the operator's cache and scatter the
 * answer back with average-down.
 */
#include "EBPoissonSystem.h"

#include "CoarseQuadratic.h"
#include "MayDay.h"
#include "VoFStencil.h"
#include "parstream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>
#include <unordered_map>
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
                                 BaseEBBCFactory& ebBC, Real a, Real b, int numLevels,
                                 const IntVect& gPhi, const IntVect& gRhs)
  : grids(eblgs), ratios(refRatios), origin(o), alpha(a), beta(b), nlevels(numLevels), ghostPhi(gPhi),
    ghostRhs(gRhs)
{
  // An out-of-range count, negative or above the number of grids, falls back to all given levels.
  if (nlevels < 0 || nlevels > static_cast<int>(eblgs.size())) {
    nlevels = static_cast<int>(eblgs.size());
  }
  // dxs[l] is the coarsest spacing divided by the ratios above it, e.g. dxCoarse 1 with ratios
  // {2,4} gives 1, 0.5 and 0.125.
  dxs.push_back(dxCoarse);
  for (int l = 1; l < nlevels; ++l) {
    dxs.push_back(dxs.back() / static_cast<Real>(ratios[l - 1]));
  }
  for (int l = 0; l < nlevels; ++l) {
    const EBLevelGrid& g = grids[l];
    domainBCs.emplace_back(domainBC.create(g.getDomain(), g.getEBISL(), dxs[l]));
    ebBCs.emplace_back(ebBC.create(g.getDomain(), g.getEBISL(), dxs[l], &ghostPhi, &ghostRhs));
    // The EB boundary object receives the level's coarse-fine cell sets and beta before assemble()
    // reads its flux stencils.
    ebBCs.back()->define(*g.getCFIVS(), beta);
  }
  // Every other method reads the numbering, masks and operator that this call leaves.
  assemble();
}

EBPoissonSystem::~EBPoissonSystem() = default;

bool EBPoissonSystem::coveredByFiner(int level, const IntVect& iv) const
{
  // The finest level has nothing above it.
  if (level + 1 >= nlevels) {
    return false;
  }
  const DisjointBoxLayout& dbl = grids[level].getDBL();
  int b = dbl.find(iv);
  // The cached mask answers for cells in a box of the level once assemble() has filled it;
  // otherwise each refined child is looked up in the finer boxes.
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

// Gives -1 for a cell in no box of the level, and the stored -1 for covered cells and cells under
// the finer level.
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
  // A coarse cell under the finer level has no unknown: its value is the plain mean of its
  // children that hold unknowns, so w is split evenly, e.g. ratio 2 in 2D with 3 uncovered
  // children gives w/3 to each.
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
  // A coarse cell can feed the interpolation when it is in the domain, uncovered, and holds a
  // value either as its own unknown or through finer children.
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
  // J is the coarse cell that holds the ghost, e.g. ghost index 7 with ratio 2 gives J index 3.
  const IntVect J = ghost.coarsen(r);
  const int Jid = idOf(l - 1, J);
  if (Jid < 0) {
    std::ostringstream msg;
    msg << "EBPoissonSystem: the coarse cell " << J << " across the coarse-fine face of cell " << iv << " on level "
        << l << " holds no unknown (the levels are not properly nested)";
    MayDay::Error(msg.str().c_str());
  }
  const Real h = dxs[l][d];
  // X is the distance along d from this fine cell centre to the coarse centre: half a fine plus
  // half a coarse cell, e.g. h 0.5 and coarse spacing 1 give X 0.75.
  const Real X = 0.5 * (h + dxs[l - 1][d]);
  const IntVect inner = iv - IntVect::basis(d) * sign(side);
  // The inner cell is looked up in this box first, else anywhere on the level; it enters only if
  // it holds an unknown.
  const bool bInner = grids[l].getDBL().box(box).contains(inner) ? ids[l][box][grids[l].getDBL().box(box).index(inner)] >= 0
                                                                  : idOf(l, inner) >= 0;
  // Linear through this cell (position 0) and the coarse centre (X), evaluated at the ghost (h);
  // with the inner cell at -h the weights are the quadratic Lagrange ones. With h 0.5 and X 0.75:
  // linear 1/3 and 2/3, quadratic -0.2, 2/3 and 8/15, each set summing to 1.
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
  // The flux is (ghost - phi)/h, so this cell's own term is w1 - 1.
  terms.push_back({l, iv, w1 - 1.0});
  RealVect off = RealVect::Zero;
  for (int e = 0; e < SpaceDim; ++e) {
    if (e != d) {
      // The ghost's transverse centre inside J in coarse cell units, e.g. with ratio 2 and J index
      // 3, fine index 6 gives 6.5/2 - 3.5 = -0.25 and index 7 gives +0.25.
      off[e] = ((ghost[e] + 0.5) / r) - (J[e] + 0.5);
    }
  }
  // The shape depends on which coarse cells around J are usable; cells and weights are then taken
  // in the same order for that shape.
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
  // Each term goes into the fine row with +c and into the coarse row Jid with -c, so what leaves
  // one level enters the other; the coarse cell's own face toward the fine level is skipped in
  // assembly because its neighbour is under the finer level.
  for (const Term& term : terms) {
    addEntry(t, row, term.level, term.iv, c * term.w);
    addEntry(t, Jid, term.level, term.iv, -c * term.w);
  }
}

void EBPoissonSystem::assemble()
{
  // A fresh operator on every call; shareOperator() may replace it with an equal live one at the
  // end.
  op = std::make_shared<Operator>();
  Eigen::VectorXd& kappaVolume = op->kappaVolume;
  Eigen::VectorXd& volumeFraction = op->volumeFraction;
  Eigen::VectorXd cellVolume; // per level in the operator: only the assembly needs it per unknown
  SparseMatrixR& K = op->K;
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
      // under marks the cells of this box that lie under the coarsened finer boxes; those cells
      // get no unknown.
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
      // The running count c stands for box.index(bit()) in the masks.
      for (BoxIterator bit(box); bit.ok(); ++bit, ++c) {
        if (!under[c] && !ebis.isCovered(bit())) {
          // Unknowns are now in level, box and scan order; their ids stay -1 until the sort below
          // numbers them.
          unknowns.push_back({l, dit().intCode(), bit()});
        }
      }
    }
  }
  // The unknowns are numbered plane by plane, row by row of their positions on the finest mesh, as
  // the linear solver numbers them: a cell's neighbours then lie close to it in every vector, and
  // the solver can work on the matrix as it is assembled here.
  {
    const std::vector<std::array<int, 3>> positions = finestPositions();
    std::vector<int> order(unknowns.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps ties in their gathered order, so the numbering depends only on the layout.
    std::stable_sort(order.begin(), order.end(), [&positions](int a, int b) {
      const std::array<int, 3>& p = positions[a];
      const std::array<int, 3>& q = positions[b];
      return p[2] != q[2] ? p[2] < q[2] : (p[1] != q[1] ? p[1] < q[1] : p[0] < q[0]);
    });
    Vector<Unknown> sorted(unknowns.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      sorted[k] = unknowns[order[k]];
      const Unknown& u = sorted[k];
      // A cell's id is its place in the sorted order.
      ids[u.level][u.box][grids[u.level].getDBL()[DataIndex(u.box)].index(u.iv)] = static_cast<int>(k);
    }
    unknowns.swap(sorted);
  }
  irregular.assign(nlevels, {});
  for (int l = 0; l < nlevels; ++l) {
    const DisjointBoxLayout& dbl = grids[l].getDBL();
    for (DataIterator dit = dbl.dataIterator(); dit.ok(); ++dit) {
      const EBISBox& ebis = grids[l].getEBISL()[dit()];
      // The cut cells of each box and their bounding box, kept for inhomogeneous(); an empty set
      // gets an empty Box.
      const IntVectSet cut = ebis.getIrregIVS(dbl[dit()]);
      irregular[l].push_back({cut.isEmpty() ? Box() : cut.minBox(), VoFIterator(cut, ebis.getEBGraph())});
    }
  }
  // Each face on the domain boundary is recorded with its flux weight, so inhomogeneous() can add
  // the boundary data with the same scaling.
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
    // kappaVolume is the open part of the cell volume, the mass term of the solvers.
    kappaVolume[i] = volumeFraction[i] * V;
    for (int d = 0; d < SpaceDim; ++d) {
      // The full face area normal to d, e.g. in 2D with h (0.5, 0.25), d 0 gives 0.125/0.5 = 0.25.
      const Real faceArea = V / h[d];
      for (SideIterator sit; sit.ok(); ++sit) {
        Side::LoHiSide side = sit();
        Real af = ebis.areaFrac(u.iv, d, side);
        // A closed face carries no flux.
        if (af <= 0.0) {
          continue;
        }
        IntVect nb = u.iv + IntVect::basis(d) * sign(side);
        if (!domain.contains(nb)) {
          // sign(side) makes the divergence add the high-side flux and subtract the low-side one.
          domainFaces.push_back({i, l, u.box, u.iv, d, side, beta * af * faceArea * sign(side)});
          VoFStencil st;
          domainBCs[l]->getFluxStencil(st, vof, 0, h, d, side, ebis);
          for (int k = 0; k < st.size(); ++k) {
            addEntry(t, i, l, st.vof(k).gridIndex(), beta * af * faceArea * sign(side) * st.weight(k));
          }
          continue;
        }
        const DisjointBoxLayout& dbl = grids[l].getDBL();
        // The neighbour is looked up in this box first, then in any box of the level; -1 means it
        // is in no box.
        int nbBox = dbl.box(u.box).contains(nb) ? u.box : dbl.find(nb);
        if (nbBox >= 0) {
          long c = dbl.box(nbBox).index(nb);
          if (underFiner[l][nbBox][c]) {
            continue; // the finer level supplies this flux
          }
          int j = ids[l][nbBox][c];
          // A covered neighbour holds no unknown, so the face adds nothing.
          if (j < 0) {
            continue;
          }
          // An interior face adds beta af A/h (phi_j - phi_i) to row i; row j gets its own term
          // when its face is assembled.
          Real c2 = beta * af * faceArea / h[d];
          t.emplace_back(i, j, c2);
          t.emplace_back(i, i, -c2);
          continue;
        }
        // Level 0 has no coarser level to take the flux from, so the face is skipped.
        if (l == 0) {
          continue;
        }
        addCoarseFineFlux(t, i, l, u.box, u.iv, d, side, beta * af * faceArea);
      }
    }
    // Cut cells add the EB boundary's flux stencil, scaled by beta V to match the
    // volume-integrated rows; a missing stencil adds nothing.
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
  // setFromTriplets sums duplicate entries, so the diagonal collects every interior, coarse-fine
  // and boundary term of its row.
  K.setFromTriplets(t.begin(), t.end());
  K.makeCompressed();
  // Used to choose the sign of the solver matrices.
  op->diagonalSumK = K.diagonal().sum();
  {
    SparseMatrixR Kt = K.transpose();
    Real knorm = K.norm();
    // Symmetric when the Frobenius norm of K - K^T is within 1e-11 of that of K; the 1e-300 floor
    // keeps an all-zero K comparable.
    op->bSymmetricK = (K - Kt).norm() <= ROUND_OFF * std::max(knorm, 1.0e-300);
  }
  Eigen::VectorXd rowSums = K * Eigen::VectorXd::Ones(n);
  Real maxDiag = 0.0;
  for (int i = 0; i < n; ++i) {
    maxDiag = std::max(maxDiag, std::fabs(K.coeff(i, i)));
  }
  // Singular when every row sums to round-off relative to the largest diagonal entry, so constants
  // lie in the null space of K; an empty system is never marked singular.
  op->bSingularK = n > 0 && rowSums.cwiseAbs().maxCoeff() <= ROUND_OFF * std::max(maxDiag, 1.0e-300);
  shareOperator();
}

namespace
{
/// The live operators of the process by hash (expired entries are pruned on every lookup).
template <class T>
std::unordered_multimap<std::size_t, std::weak_ptr<T>>& operatorRegistry()
{
  static std::unordered_multimap<std::size_t, std::weak_ptr<T>> registry;
  return registry;
}

// Folds v into h so that the order of the mixed values matters.
void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

std::size_t bitsOf(Real v)
{
  if (v == 0.0) {
    v = 0.0; // one hash for both zeros, as they compare equal
  }
  std::uint64_t u;
  // memcpy reads the bit pattern of the real without aliasing it through a pointer cast.
  std::memcpy(&u, &v, sizeof u);
  return static_cast<std::size_t>(u);
}

bool sameVector(const Eigen::VectorXd& a, const Eigen::VectorXd& b)
{
  // Compares entries exactly, with no tolerance.
  return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}
}

bool EBPoissonSystem::Operator::sameAs(const Operator& o) const
{
  // Cheap fields first, then the CSR arrays of K exactly, since distinct operators can share a
  // hash.
  if (hash != o.hash || alpha != o.alpha || ratios != o.ratios || numberingHash != o.numberingHash ||
      levelVolume != o.levelVolume || !sameVector(kappaVolume, o.kappaVolume) || K.rows() != o.K.rows() ||
      K.nonZeros() != o.K.nonZeros()) {
    return false;
  }
  const Eigen::Index n = K.rows();
  const Eigen::Index nnz = K.nonZeros();
  return std::equal(K.outerIndexPtr(), K.outerIndexPtr() + n + 1, o.K.outerIndexPtr()) &&
         std::equal(K.innerIndexPtr(), K.innerIndexPtr() + nnz, o.K.innerIndexPtr()) &&
         std::equal(K.valuePtr(), K.valuePtr() + nnz, o.K.valuePtr());
}

void EBPoissonSystem::scaleByVolume(Eigen::VectorXd& v) const
{
  // Multiplies each entry by its level's full cell volume, the scale of the rows of K.
  for (int i = 0; i < numUnknowns(); ++i) {
    v[i] *= op->levelVolume[unknowns[i].level];
  }
}

void EBPoissonSystem::shareOperator()
{
  Operator& o = *op;
  unknowns.shrink_to_fit();
  o.alpha = alpha;
  o.levelVolume.clear();
  for (int l = 0; l < nlevels; ++l) {
    o.levelVolume.push_back(dxs[l].product());
  }
  // Only the nlevels - 1 ratios between used levels, clamped to what was given, e.g. one level
  // keeps none.
  o.ratios.assign(ratios.begin(), ratios.begin() + std::max(0, std::min<int>(nlevels - 1, ratios.size())));
  // numberingHash covers the count and each unknown's level, box and cell; the full hash goes on
  // to mix alpha, ratios, volumes and the CSR arrays of K.
  std::size_t h = unknowns.size();
  for (const Unknown& u : unknowns) {
    mix(h, static_cast<std::size_t>(u.level));
    mix(h, static_cast<std::size_t>(u.box));
    for (int d = 0; d < SpaceDim; ++d) {
      mix(h, static_cast<std::size_t>(u.iv[d]));
    }
  }
  o.numberingHash = h;
  mix(h, bitsOf(o.alpha));
  for (int r : o.ratios) {
    mix(h, static_cast<std::size_t>(r));
  }
  for (Real v : o.levelVolume) {
    mix(h, bitsOf(v));
  }
  for (Eigen::Index i = 0; i < o.kappaVolume.size(); ++i) {
    mix(h, bitsOf(o.kappaVolume[i]));
  }
  for (Eigen::Index i = 0; i < o.K.rows() + 1; ++i) {
    mix(h, static_cast<std::size_t>(o.K.outerIndexPtr()[i]));
  }
  for (Eigen::Index k = 0; k < o.K.nonZeros(); ++k) {
    mix(h, static_cast<std::size_t>(o.K.innerIndexPtr()[k]));
    mix(h, bitsOf(o.K.valuePtr()[k]));
  }
  o.hash = h;
  auto& registry = operatorRegistry<Operator>();
  // Expired entries are pruned before the lookup.
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  auto range = registry.equal_range(h);
  for (auto it = range.first; it != range.second; ++it) {
    std::shared_ptr<Operator> live = it->second.lock();
    // An equal live operator replaces the new one, so this system shares its K and its cached
    // solvers.
    if (live && live->sameAs(o)) {
      op = live;
      return;
    }
  }
  // Held weakly: the registry does not keep an operator alive.
  registry.emplace(h, op);
}

std::size_t EBPoissonSystem::operatorBytes() const
{
  const SparseMatrixR& K = op->K;
  // The CSR outer index array plus a value and an inner index per allocated entry, then both
  // vectors and each cached solver.
  std::size_t b = static_cast<std::size_t>(K.outerSize() + 1) * sizeof(int) +
                  static_cast<std::size_t>(K.data().allocatedSize()) * (sizeof(Real) + sizeof(int));
  b += static_cast<std::size_t>(op->kappaVolume.size() + op->volumeFraction.size()) *
       sizeof(Real);
  for (const auto& entry : op->solvers) {
    b += entry.second->memoryBytes();
  }
  return b;
}

std::size_t EBPoissonSystem::numberingBytes() const
{
  std::size_t b = unknowns.capacity() * sizeof(Unknown);
  for (std::size_t l = 0; l < ids.size(); ++l) {
    for (std::size_t k = 0; k < ids[l].size(); ++k) {
      // The underFiner masks hold one byte per cell.
      b += ids[l][k].capacity() * sizeof(int) + underFiner[l][k].capacity();
    }
  }
  for (const Vector<CutCells>& level : irregular) {
    for (const CutCells& cut : level) {
      b += cut.vofs.getVector().capacity() * sizeof(VolIndex);
    }
  }
  return b;
}

std::vector<std::array<int, 3>> EBPoissonSystem::finestPositions() const
{
  const int n = numUnknowns();
  std::vector<std::array<int, 3>> positions(n, {0, 0, 0});
  for (int i = 0; i < n; ++i) {
    int scale = 1;
    for (int l = unknowns[i].level; l + 1 < nlevels; ++l) {
      // The product of ratios from the unknown's level up to the finest, e.g. level 0 with ratios
      // {2,4} and three levels scales by 8.
      scale *= ratios[l];
    }
    for (int d = 0; d < SpaceDim; ++d) {
      // Components beyond SpaceDim stay 0, so in 2D the sort orders by y and then x.
      positions[i][d] = unknowns[i].iv[d] * scale;
    }
  }
  return positions;
}

int EBPoissonSystem::liveOperators()
{
  int count = 0;
  for (const auto& entry : operatorRegistry<Operator>()) {
    // Counts without pruning, so expired entries are only skipped.
    count += entry.second.expired() ? 0 : 1;
  }
  return count;
}

Eigen::VectorXd EBPoissonSystem::inhomogeneous(const LevelDataPtrs& phi, Real time)
{
  Eigen::VectorXd b = Eigen::VectorXd::Zero(numUnknowns());
  // Domain faces add the boundary flux with the weight used in assembly, so the right-hand side
  // and K share one scaling.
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
      CutCells& cut = irregular[l][dit().intCode()];
      if (cut.vofs.size() == 0) {
        continue;
      }
      const Box& box = dbl[dit()];
      const EBISBox& ebis = grids[l].getEBISL()[dit()];
      const Vector<int>& idv = ids[l][dit().intCode()];
      // Only the cut cells matter: work on their bounding box.
      EBCellFAB lphi(ebis, cut.region, 1);
      EBCellFAB zero(ebis, cut.region, 1);
      VoFIterator& vofit = cut.vofs;
      // The EB flux is evaluated on the bounding box of the cut cells only.
      ebBCs[l]->applyEBFlux(lphi, zero, vofit, *grids[l].getCFIVS(), dit(), origin, dxs[l], beta, false, time);
      for (vofit.reset(); vofit.ok(); ++vofit) {
        int i = idv[box.index(vofit().gridIndex())];
        // Cut cells under the finer level hold no unknown and are skipped.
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
    // With bKappaWeight each value is multiplied by the volume fraction of its cell.
    Real k = bKappaWeight ? op->volumeFraction[i] : 1.0;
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
  // Cells under finer levels get values only from this average, which must precede the exchange so
  // that ghost cells see them.
  averageDown(data);
  for (int l = 0; l < nlevels; ++l) {
    data[l]->exchange(Interval(0, 0));
  }
}

void EBPoissonSystem::averageDown(LevelDataPtrs& phi) const
{
  // Runs from the second finest level down, so each level is averaged from a level already filled.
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
            // Each coarse cell under this fine box gets the volume-fraction-weighted mean of its
            // children in that box; if all of them are covered (den 0) it keeps its value.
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
  auto& solvers = op->solvers;
  // The steady solve uses STEADY_KEY and a backward-Euler step uses dt as its key; a dt seen
  // before reuses its solver.
  auto it = solvers.find(key);
  if (it != solvers.end()) {
    return *it->second;
  }
  if (key != STEADY_KEY) {
    // A new time step: the solver of the previous one is no longer used. Release it first.
    for (auto old = solvers.begin(); old != solvers.end();) {
      // A new dt drops every cached time-step solver but keeps the steady one.
      old = old->first != STEADY_KEY ? solvers.erase(old) : std::next(old);
    }
  }
  // The matrix is massCoeff diag(kappa V) + opCoeff K, its sign turned so that its diagonal is
  // positive (a symmetric matrix then is positive definite). The solver may read K and kappa V
  // where the operator keeps them, which outlives its solvers.
  const Real sgn = (massCoeff * op->kappaVolume.sum() + opCoeff * op->diagonalSumK) < 0.0 ? -1.0 : 1.0;
  std::unique_ptr<SparseLinearSolver> s = defaultSparseSolverMaker()();
  // The finest-mesh positions follow the numbering order of the unknowns.
  s->setGridHint(finestPositions());
  s->setShiftedMatrix(op->K, sgn * opCoeff, op->kappaVolume, sgn * massCoeff, op->bSymmetricK);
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
    // A singular system needs a right-hand side with zero mean to be solvable.
    b.array() -= b.mean();
  }
  // The initial guess is zero or the current phi.
  Eigen::VectorXd x = zeroPhi ? Eigen::VectorXd::Zero(numUnknowns()) : gather(phi, false);
  SparseLinearSolver::Result r = s.solve(b, x, relTol, maxIter);
  const Eigen::VectorXd& kappaVolume = op->kappaVolume;
  if (bSingular && kappaVolume.sum() > 0.0) {
    // The solution loses its kappa-volume-weighted mean, e.g. x (1,3) with kappaVolume (1,1)
    // becomes (-1,1).
    x.array() -= x.dot(kappaVolume) / kappaVolume.sum();
  }
  scatter(phi, x);
  return r;
}

SparseLinearSolver::Result EBPoissonSystem::solve(LevelDataPtrs& phi, const LevelDataPtrs& rhs, Real time,
                                                  bool zeroPhi, bool forceHomogeneous, Real relTol, int maxIter)
{
  bool bSingular = op->bSingularK && alpha == 0.0;
  if (bSingular) {
    pout() << "EB Poisson solve: no value condition anywhere; the right-hand side is projected to zero mean "
              "and the solution given zero mean"
           << std::endl;
  }
  // Solves (K + alpha diag(kappa V)) phi = V rhs - inhomogeneous terms.
  Eigen::VectorXd b = gather(rhs, false);
  scaleByVolume(b);
  if (!forceHomogeneous) {
    b -= inhomogeneous(phi, time);
  }
  SparseLinearSolver& s = solverFor(STEADY_KEY, alpha, 1.0);
  // The same sign expression as solverFor with massCoeff alpha and opCoeff 1, so the right-hand
  // side matches the solver's matrix.
  Real sgn = (alpha * op->kappaVolume.sum() + op->diagonalSumK) < 0.0 ? -1.0 : 1.0;
  return runSolver(s, b * sgn, phi, zeroPhi, relTol, maxIter, bSingular);
}

SparseLinearSolver::Result EBPoissonSystem::backwardEuler(LevelDataPtrs& phiNew, const LevelDataPtrs& phiOld,
                                                          const LevelDataPtrs& src, Real dt, Real time, bool zeroPhi,
                                                          bool kappaWeighted, Real relTol, int maxIter)
{
  // The negated test also rejects NaN.
  if (!(dt > 0.0)) {
    MayDay::Error("EBBackwardEuler: the time step must be positive");
  }
  // Fields not already kappa-weighted are weighted by the volume fraction in gather.
  bool bWeight = !kappaWeighted;
  Eigen::VectorXd b = alpha * gather(phiOld, bWeight) + dt * gather(src, bWeight);
  scaleByVolume(b);
  // The system is (alpha diag(kappa V) - dt K) phiNew = V (alpha phiOld + dt src) + dt
  // inhomogeneous terms, since the boundary terms move to the right-hand side with -dt K.
  b += dt * inhomogeneous(phiNew, time);
  SparseLinearSolver& s = solverFor(dt, alpha, -dt);
  Real sgn = (alpha * op->kappaVolume.sum() - dt * op->diagonalSumK) < 0.0 ? -1.0 : 1.0;
  return runSolver(s, b * sgn, phiNew, zeroPhi, relTol, maxIter, false);
}

void EBPoissonSystem::apply(LevelDataPtrs& lphi, const LevelDataPtrs& phi, Real time, bool homogeneous)
{
  Eigen::VectorXd x = gather(phi, false);
  // The volume-integrated operator, divided below by the level's full cell volume to give a
  // per-volume value; only cells that hold unknowns are written to lphi.
  Eigen::VectorXd y = op->K * x + alpha * op->kappaVolume.cwiseProduct(x);
  if (!homogeneous) {
    y += inhomogeneous(phi, time);
  }
  for (int i = 0; i < numUnknowns(); ++i) {
    const Unknown& u = unknowns[i];
    (*lphi[u.level])[DataIndex(u.box)].getFArrayBox()(u.iv, 0) = y[i] / op->levelVolume[u.level];
  }
}

Real EBPoissonSystem::volumeWeightedSum(const LevelDataPtrs& phi, int comp) const
{
  Real s = 0.0;
  for (int i = 0; i < numUnknowns(); ++i) {
    const Unknown& u = unknowns[i];
    // Cells under finer levels count only through their fine cells.
    s += op->kappaVolume[i] * (*phi[u.level])[DataIndex(u.box)].getFArrayBox()(u.iv, comp);
  }
  return s;
}
