/*
 * Builds a face from two neighbouring VoFs, storing the lower one first whatever the argument
 * order, and reports which side a given VoF lies on.
 */
#include "FaceIndex.h"

#include "MayDay.h"

#include <ostream>

FaceIndex::FaceIndex(const VolIndex& a, const VolIndex& b, int direction) : dir(direction)
{
  IntVect diff = b.gridIndex() - a.gridIndex();
  if (diff == IntVect::basis(direction)) {
    loVoF = a;
    hiVoF = b;
  } else if (diff == -IntVect::basis(direction)) {
    loVoF = b;
    hiVoF = a;
  } else {
    MayDay::Error("FaceIndex: the two VoFs do not neighbour in the face's direction");
  }
  // A negative VoF number marks a VoF outside the domain, so either side having one makes this a
  // boundary face.
  bBoundary = loVoF.cellIndex() < 0 || hiVoF.cellIndex() < 0;
}

int FaceIndex::faceSign(const VolIndex& vof) const
{
  if (vof == loVoF) {
    return 1;
  }
  if (vof == hiVoF) {
    return -1;
  }
  return 0;
}

bool FaceIndex::operator==(const FaceIndex& o) const
{
  return dir == o.dir && loVoF == o.loVoF && hiVoF == o.hiVoF;
}

std::ostream& operator<<(std::ostream& os, const FaceIndex& f)
{
  return os << '(' << f.getVoF(Side::Lo) << ' ' << f.getVoF(Side::Hi) << ' ' << f.direction() << ')';
}
