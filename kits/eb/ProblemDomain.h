#ifndef KORVEL_EB_PROBLEMDOMAIN_H
#define KORVEL_EB_PROBLEMDOMAIN_H

#include "Box.h"

/// The index region of one mesh level with its per-direction periodicity flags.
class ProblemDomain
{
public:
  ProblemDomain();
  explicit ProblemDomain(const Box& b);

  const Box& domainBox() const { return box; }
  void setPeriodic(int dir, bool periodic) { bPeriodic[dir] = periodic; }
  bool isPeriodic(int dir) const { return bPeriodic[dir]; }
  bool isEmpty() const { return box.isEmpty(); }
  bool contains(const IntVect& p) const { return box.contains(p); }
  bool contains(const Box& b) const { return box.contains(b); }
  ProblemDomain& refine(int ratio);
  ProblemDomain& coarsen(int ratio);
  /// Same domain box (periodic flags are not compared).
  bool operator==(const ProblemDomain& o) const { return box == o.box; }
  bool operator!=(const ProblemDomain& o) const { return !(*this == o); }

private:
  Box box;
  bool bPeriodic[SpaceDim];
};

ProblemDomain refine(const ProblemDomain& d, int ratio);
ProblemDomain coarsen(const ProblemDomain& d, int ratio);

#endif
