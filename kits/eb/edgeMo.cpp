/*
 * Stores an edge's inside segment, direction and classification flags exactly as given, with no
 * check that they agree.
 */
#include "edgeMo.h"

void edgeMo::define(const RealVect& l, const RealVect& h, const bool& intersectLo, const int& direction,
                    const bool& covered, const bool& regular, const bool& dontKnow)
{
  lo = l;
  hi = h;
  bIntersectLo = intersectLo;
  dir = direction;
  bCovered = covered;
  bRegular = regular;
  bDontKnow = dontKnow;
}
