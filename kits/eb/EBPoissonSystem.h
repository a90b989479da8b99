#ifndef KORVEL_EB_EBPOISSONSYSTEM_H
#define KORVEL_EB_EBPOISSONSYSTEM_H

#include "BaseDomainBC.h"
#include "BaseEBBC.h"
#include "EBLevelGrid.h"
#include "LevelData.h"
#include "SparseLinearSolver.h"

#include <map>
#include <memory>

/**
 * The assembled kappa-weighted Helmholtz operator of one connected volume
 * over a composite AMR grid (every VoF not covered by a finer level):
 *
 *   (L u)_i = alpha kappa_i u_i + beta / V_i * ( sum_faces alpha_f A_f g_f + A_b g_EB ),
 *
 * g the outward normal gradient. Regular faces use the two-point gradient;
 * a coarse-fine face uses the fine cell and a ghost value across it,
 * interpolated quadratically along the normal from the next inner fine cell,
 * the fine cell and the coarse value (itself interpolated across the normal
 * by the quadratic of CoarseQuadratic from usable coarse cells); that flux
 * enters the fine and the coarse row alike, so the composite operator
 * conserves. Every stencil entry must land on an unknown (a valid VoF, or the
 * children of a VoF under a finer level): one that does not stops the
 * assembly with an error instead of losing the term. Domain faces and the embedded boundary
 * take their homogeneous stencils and inhomogeneous parts from the condition
 * objects, evaluated at the given time. Rows are scaled by the cell volume,
 * which keeps the single-level matrix symmetric whenever the conditions are
 * (Neumann, domain Dirichlet); coarse-fine faces make it nonsymmetric.
 *
 * Sharing: the conditions contribute to the matrix only through their
 * homogeneous stencils; their values enter the right-hand side. So variables
 * of one volume with the same coefficients and the same condition types have
 * the same matrix, even when their boundary values differ. After assembly a
 * system looks for a live system with the same unknowns, alpha and matrix
 * (compared entry by entry) and, when it finds one, shares that system's
 * matrix and linear solvers and drops its own: one multigrid hierarchy per
 * distinct matrix and time step in the process. Each system keeps its own
 * conditions, numbering and boundary faces. Of the backward-Euler solvers only
 * the one of the time step used last is kept (a step with a new dt releases
 * the previous one); the steady solver stays.
 */
class EBPoissonSystem
{
public:
  using LevelDataPtrs = Vector<LevelData<EBCellFAB>*>;

  /**
   * Owns the conditions the factories create, one per level. The embedded-boundary condition
   * factory receives the addresses of this system's copies of the two ghost-cell vectors, which
   * live as long as the conditions do.
   */
  EBPoissonSystem(const Vector<EBLevelGrid>& eblgs, const Vector<int>& refRatios, const RealVect& dxCoarse,
                  const RealVect& origin, BaseDomainBCFactory& domainBC, BaseEBBCFactory& ebBC, Real alpha,
                  Real beta, int numLevels, const IntVect& ghostPhi = IntVect::Zero,
                  const IntVect& ghostRhs = IntVect::Zero);
  ~EBPoissonSystem();

  int numUnknowns() const { return static_cast<int>(unknowns.size()); }
  int numLevels() const { return nlevels; }
  const RealVect& dx(int level) const { return dxs[level]; }

  /// Solves L u = rhs (rhs kappa-weighted, as L's values are). Returns the linear solver's result.
  SparseLinearSolver::Result solve(LevelDataPtrs& phi, const LevelDataPtrs& rhs, Real time, bool zeroPhi,
                                   bool forceHomogeneous, Real relTol, int maxIter);
  /**
   * One backward-Euler step of alpha kappa du/dt = beta kappa Lap u + src:
   * (alpha kappa - dt beta Lap_kappa) u1 = alpha kappa u0 + dt kappa src, conditions at `time`.
   * With kappaWeighted the old values and the source already carry the factor kappa.
   */
  SparseLinearSolver::Result backwardEuler(LevelDataPtrs& phiNew, const LevelDataPtrs& phiOld,
                                           const LevelDataPtrs& src, Real dt, Real time, bool zeroPhi,
                                           bool kappaWeighted, Real relTol, int maxIter);
  /// lphi := L(phi) on every valid VoF (homogeneous conditions when asked).
  void apply(LevelDataPtrs& lphi, const LevelDataPtrs& phi, Real time, bool homogeneous);
  /// Fills cells covered by a finer level with the kappa-weighted mean of their children, coarsest last.
  void averageDown(LevelDataPtrs& phi) const;
  /// The sum of kappa V u over valid VoFs.
  Real volumeWeightedSum(const LevelDataPtrs& phi, int comp = 0) const;

  /// Whether this system and o run on one shared matrix and set of linear solvers.
  bool sharesOperatorWith(const EBPoissonSystem& o) const { return op == o.op; }
  /// How many systems share this one's matrix and solvers (itself included).
  long operatorUsers() const { return op.use_count(); }
  /// The linear solvers the shared matrix keeps (one per time step still in use, and the steady one).
  int numSolvers() const { return static_cast<int>(op->solvers.size()); }
  /// The number of distinct matrices alive in the process.
  static int liveOperators();
  /// Heap bytes of the shared part: the matrix, its scaling vectors and its linear solvers.
  std::size_t operatorBytes() const;
  /// Heap bytes of this system's own numbering of the unknowns and list of cut cells (not shared).
  std::size_t numberingBytes() const;

private:
  struct Unknown
  {
    int level;
    int box;
    IntVect iv;
  };
  int idOf(int level, const IntVect& iv) const;
  bool coveredByFiner(int level, const IntVect& iv) const;
  void assemble();
  /// Whether a cell of a coarser level can give a value: a fluid cell of the domain, valid or under a finer level.
  bool usableCoarse(int level, const IntVect& iv) const;
  /// Adds the flux through a coarse-fine face of a fine cell to its row and to the coarse cell's row.
  void addCoarseFineFlux(Vector<Eigen::Triplet<Real>>& t, int row, int level, int box, const IntVect& iv, int dir,
                         Side::LoHiSide side, Real weight);
  /// Adds one stencil entry on a level, splitting cells covered by a finer level among their children; an error if it cannot.
  void addEntry(Vector<Eigen::Triplet<Real>>& t, int row, int level, const IntVect& iv, Real w) const;
  Eigen::VectorXd inhomogeneous(const LevelDataPtrs& phi, Real time);
  Eigen::VectorXd gather(const LevelDataPtrs& data, bool bKappaWeight) const;
  void scatter(LevelDataPtrs& data, const Eigen::VectorXd& x) const;
  SparseLinearSolver::Result runSolver(SparseLinearSolver& s, const Eigen::VectorXd& b, LevelDataPtrs& phi,
                                       bool zeroPhi, Real relTol, int maxIter, bool bSingular);
  SparseLinearSolver& solverFor(Real key, Real massCoeff, Real opCoeff);
  /// Each unknown's cell position on the finest mesh (a coarse cell by its lowest finest-mesh cell).
  std::vector<std::array<int, 3>> finestPositions() const;

  /// What systems with equal matrices share: the matrix, the vectors that scale it, and its solvers.
  struct Operator
  {
    Real alpha = 0.0;
    Vector<int> ratios;
    std::size_t numberingHash = 0; ///< of the unknowns' levels, boxes and cells
    std::size_t hash = 0;          ///< of all of the above and the matrix
    Eigen::VectorXd kappaVolume;
    Eigen::VectorXd volumeFraction; ///< kappa of each unknown
    Vector<Real> levelVolume;        ///< the cell volume of each level
    Real diagonalSumK = 0.0; ///< trace of K
    SparseMatrixR K;
    bool bSymmetricK = true;
    bool bSingularK = false;
    std::map<Real, std::unique_ptr<SparseLinearSolver>> solvers;
    bool sameAs(const Operator& o) const;
  };
  /// Replaces op by a live operator equal to it, if there is one, and registers it otherwise.
  void shareOperator();
  /// Multiplies each unknown's entry by its cell volume.
  void scaleByVolume(Eigen::VectorXd& v) const;

  Vector<EBLevelGrid> grids;
  Vector<int> ratios;
  Vector<RealVect> dxs;
  RealVect origin;
  Real alpha;
  Real beta;
  int nlevels;
  IntVect ghostPhi;
  IntVect ghostRhs;
  Vector<std::unique_ptr<BaseDomainBC>> domainBCs;
  Vector<std::unique_ptr<BaseEBBC>> ebBCs;
  Vector<Unknown> unknowns;
  Vector<Vector<Vector<int>>> ids;             ///< [level][box][cell of the box] -> unknown or -1
  Vector<Vector<Vector<char>>> underFiner;     ///< [level][box][cell] covered by the next level
  /// A domain face with an open aperture: the unknown, its cell and box, the face and its weight beta*alpha*A.
  struct DomainFace
  {
    int unknown;
    int level;
    int box;
    IntVect iv;
    int dir;
    Side::LoHiSide side;
    Real weight;
  };
  Vector<DomainFace> domainFaces;
  /// The cut cells of a box and their bounding box.
  struct CutCells
  {
    Box region;
    VoFIterator vofs;
  };
  Vector<Vector<CutCells>> irregular; ///< [level][box]
  std::shared_ptr<Operator> op;
};

#endif
