#ifndef KORVEL_FIT_COPTMETHODS_H
#define KORVEL_FIT_COPTMETHODS_H

#include "COptMethod.h"

/// "Current Solution Statistics": evaluates the start point once.
class COptMethodStatistics : public COptMethod
{
public:
  COptMethodStatistics();
  bool optimise() override;
};

/**
 * "Levenberg - Marquardt" on the problem's residual vector: forward-difference
 * Jacobian J, steps from (J^T J + lambda diag(J^T J)) d = -J^T r projected onto
 * the bounds; lambda shrinks tenfold after a successful step and grows tenfold
 * after a failed one. Ends when a step lowers the objective by less than
 * Tolerance (relative), when lambda exceeds 1e12, or at the Iteration Limit.
 * Settings: "Iteration Limit" (2000), "Tolerance" (1e-6).
 */
class COptMethodLevenbergMarquardt : public COptMethod
{
public:
  COptMethodLevenbergMarquardt();
  bool optimise() override;
};

/**
 * "Nelder - Mead" downhill simplex (reflection 1, expansion 2, contraction
 * 1/2, shrink 1/2) with vertices kept inside the bounds. The start simplex
 * steps by (upper - lower) / Scale, or max(|x|, 1) / Scale for an infinite
 * range. Ends when every vertex lies within Tolerance (relative) of the best
 * one; then restarts once around the best point if that still improves.
 * Settings: "Iteration Limit" (200), "Tolerance" (1e-5), "Scale" (10).
 */
class COptMethodNelderMead : public COptMethod
{
public:
  COptMethodNelderMead();
  bool optimise() override;
};

/**
 * "Hooke & Jeeves" pattern search: exploratory moves along each coordinate by
 * rho |x_i|, pattern moves while they improve, the steps shrinking by Rho
 * when nothing improves, until the relative step is below Tolerance.
 * Settings: "Iteration Limit" (50), "Tolerance" (1e-5), "Rho" (0.2).
 */
class COptMethodHookeJeeves : public COptMethod
{
public:
  COptMethodHookeJeeves();
  bool optimise() override;
};

/**
 * "Steepest Descent": line minimisation along the projected negative
 * forward-difference gradient.
 * Settings: "Iteration Limit" (100), "Tolerance" (1e-6).
 */
class COptMethodSteepestDescent : public COptMethod
{
public:
  COptMethodSteepestDescent();
  bool optimise() override;
};

/**
 * "Praxis": a principal-axis search in the manner of Powell's
 * conjugate-direction method without derivatives: Brent line minimisations
 * along a set of directions, the direction of largest decrease replaced by
 * the overall displacement when Powell's test says that promises progress.
 * Lines are limited by the bounds. Ends when an iteration lowers the
 * objective by less than Tolerance (relative).
 * Settings: "Tolerance" (1e-5).
 */
class COptMethodPraxis : public COptMethod
{
public:
  COptMethodPraxis();
  bool optimise() override;
};

/**
 * "Truncated Newton": projected Newton steps whose direction comes from a
 * few conjugate-gradient iterations on H d = -g, with central-difference
 * gradients and Hessian-vector products from gradient differences;
 * coordinates at a bound with the gradient pointing outwards are held.
 * A backtracking search keeps each step inside the bounds.
 * Settings: "Iteration Limit" (500), "Tolerance" (1e-6).
 */
class COptMethodTruncatedNewton : public COptMethod
{
public:
  COptMethodTruncatedNewton();
  bool optimise() override;
};

/**
 * "Random Search": uniform points of the search box (log-uniform for wide
 * positive ranges), the start point first.
 * Settings: "Number of Iterations" (100000), "Random Number Generator", "Seed".
 */
class COptMethodRandomSearch : public COptMethod
{
public:
  COptMethodRandomSearch();
  bool optimise() override;
};

/**
 * "Genetic Algorithm" (and "Genetic Algorithm SR"): a real-coded population,
 * the start point as its first member; children by blend crossover of two
 * random parents and Gaussian mutation of one gene. Survivors: the GA keeps
 * the winners of random tournaments among parents and children (the best
 * always survives); the SR variant ranks parents and children by stochastic
 * ranking (probability Pf of comparing by objective when a bound penalty
 * differs) and keeps the top half.
 * Settings: "Number of Generations" (200), "Population Size" (20),
 * "Random Number Generator", "Seed" (0: from the clock), SR also "Pf" (0.475).
 */
class COptMethodGA : public COptMethod
{
public:
  explicit COptMethodGA(bool stochasticRanking);
  bool optimise() override;

private:
  bool mbSR;
};

/**
 * "Evolutionary Programming": every parent makes one child by Gaussian
 * mutation with self-adapted step sizes; survivors are the winners of
 * random tournaments among parents and children.
 * Settings: "Number of Generations" (200), "Population Size" (20), "Seed".
 */
class COptMethodEP : public COptMethod
{
public:
  COptMethodEP();
  bool optimise() override;
};

/**
 * "Evolution Strategy (SRES)": a (mu, lambda) evolution strategy with
 * self-adapted, recombined step sizes and stochastic ranking; lambda is the
 * Population Size and mu = lambda / 7 (at least 1). Children outside the
 * bounds are drawn again (up to 10 times) before they are moved inside.
 * Settings: "Number of Generations" (200), "Population Size" (20), "Pf"
 * (0.475), "Seed".
 */
class COptMethodSRES : public COptMethod
{
public:
  COptMethodSRES();
  bool optimise() override;
};

/**
 * "Particle Swarm": global-best swarm with constriction weights (inertia
 * 0.7298, attraction 1.49618 to the particle's and the swarm's best).
 * Ends at the Iteration Limit or when the standard deviation of the
 * particles' best values falls below "Std. Deviation".
 * Settings: "Iteration Limit" (2000), "Swarm Size" (50), "Std. Deviation"
 * (1e-6), "Seed".
 */
class COptMethodPS : public COptMethod
{
public:
  COptMethodPS();
  bool optimise() override;
};

/**
 * "Simulated Annealing" after Corana et al.: Metropolis moves along each
 * coordinate with step lengths adapted to an acceptance ratio near 1/2, the
 * temperature multiplied by the Cooling Factor after each stage; ends when
 * the best value changed by less than Tolerance over the last four stages.
 * Settings: "Start Temperature" (1), "Cooling Factor" (0.85), "Tolerance"
 * (1e-6), "Seed".
 */
class COptMethodSA : public COptMethod
{
public:
  COptMethodSA();
  bool optimise() override;
};

#endif
