#ifndef KORVEL_EB_EDGEMO_H
#define KORVEL_EB_EDGEMO_H

#include "RealVect.h"

/**
 * The inside part of one cell edge, in cell-relative coordinates (cell centre
 * at 0, faces at -0.5 and +0.5), with the edge's direction and its
 * classification: covered, regular or cut ("don't know").
 */
class edgeMo
{
public:
  edgeMo() = default;
  void define(const RealVect& lo, const RealVect& hi, const bool& intersectLo, const int& direction,
              const bool& covered, const bool& regular, const bool& dontKnow);
  const RealVect& getLo() const { return lo; }
  const RealVect& getHi() const { return hi; }
  bool getIntersectLo() const { return bIntersectLo; }
  int direction() const { return dir; }
  bool isCovered() const { return bCovered; }
  bool isRegular() const { return bRegular; }
  bool dontKnow() const { return bDontKnow; }

private:
  RealVect lo;
  RealVect hi;
  bool bIntersectLo = false;
  int dir = 0;
  bool bCovered = false;
  bool bRegular = false;
  bool bDontKnow = false;
};

#endif
