#ifndef KORVEL_EB_FACEINDEX_H
#define KORVEL_EB_FACEINDEX_H

#include "LoHiSide.h"
#include "VolIndex.h"

#include <iosfwd>

/**
 * The face between two VoFs neighbouring in one direction. A face on the
 * domain boundary has a VoF outside the domain with VoF number -1.
 */
class FaceIndex
{
public:
  FaceIndex() : dir(-1), bBoundary(false) {}
  /// The face between two VoFs, in either order; they must neighbour in direction dir.
  FaceIndex(const VolIndex& a, const VolIndex& b, int direction);

  int direction() const { return dir; }
  /// The VoF on the low or high side.
  const VolIndex& getVoF(Side::LoHiSide s) const { return s == Side::Lo ? loVoF : hiVoF; }
  const IntVect& gridIndex(Side::LoHiSide s) const { return getVoF(s).gridIndex(); }
  int cellIndex(Side::LoHiSide s) const { return getVoF(s).cellIndex(); }
  bool isBoundary() const { return bBoundary; }
  bool isDefined() const { return dir >= 0; }
  /// +1 when the VoF lies below the face, -1 when above, 0 when it is not on the face.
  int faceSign(const VolIndex& vof) const;
  bool operator==(const FaceIndex& o) const;

private:
  VolIndex loVoF;
  VolIndex hiVoF;
  int dir;
  bool bBoundary;
};

std::ostream& operator<<(std::ostream& os, const FaceIndex& f);

#endif
