/*
 * Implements the domain constructors, which start with every direction non-periodic, and in-place
 * refine and coarsen, which scale only the box and keep the periodic flags. The free refine and
 * coarsen apply these to a copy.
 */
#include "ProblemDomain.h"

ProblemDomain::ProblemDomain() : ProblemDomain(Box()) {}

ProblemDomain::ProblemDomain(const Box& b) : box(b)
{
  for (int d = 0; d < SpaceDim; ++d) { bPeriodic[d] = false; }
}

ProblemDomain& ProblemDomain::refine(int ratio)
{
  box.refine(ratio);
  return *this;
}

ProblemDomain& ProblemDomain::coarsen(int ratio)
{
  box.coarsen(ratio);
  return *this;
}

ProblemDomain refine(const ProblemDomain& d, int ratio) { return ProblemDomain(d).refine(ratio); }
ProblemDomain coarsen(const ProblemDomain& d, int ratio) { return ProblemDomain(d).coarsen(ratio); }
