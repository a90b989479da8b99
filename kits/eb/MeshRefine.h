#ifndef KORVEL_EB_MESHREFINE_H
#define KORVEL_EB_MESHREFINE_H

#include "IntVectSet.h"
#include "ProblemDomain.h"
#include "Vector.h"

/**
 * Splits a domain into boxes of at most maxBoxSize cells per edge. Where a
 * direction's length is a multiple of blockFactor every piece is too; pieces
 * of one direction differ by at most one block. Boxes come in scan order.
 */
void domainSplit(const ProblemDomain& domain, Vector<Box>& boxes, int maxBoxSize, int blockFactor = 1);
/// Same for a box.
void domainSplit(const Box& domain, Vector<Box>& boxes, int maxBoxSize, int blockFactor = 1);
/// Sorts boxes along the Morton (Z-order) curve of their low corners, x the least significant bit.
void mortonOrdering(Vector<Box>& boxes);
/// One process id per box; the single-process program owns every box.
int LoadBalance(Vector<int>& procs, const Vector<Box>& boxes, int numProcs = 1);
/// Cuts every box longer than maxSize into equal pieces (multiples of blockFactor where possible).
void splitBoxes(Vector<Box>& boxes, int maxSize, int blockFactor = 1);

/**
 * Mesh refinement from tagged cells by Berger-Rigoutsos clustering.
 *
 * Level l+1 boxes are built from the tags of level l: tags are coarsened to
 * blocks of blockFactor/refRatio cells, clustered into boxes whose share of
 * tagged blocks reaches fillRatio (splitting at holes, then at the strongest
 * inflection of the tag signature, else halving), refined back, and cut to
 * maxBoxSize. Proper nesting: level l+1 is built over its own tags plus the
 * cells under level l+2 grown by bufferSize, so each level covers the next
 * with a margin. The result depends only on the tags (deterministic).
 */
class MeshRefine
{
public:
  MeshRefine() = default;
  /// refRatios holds one ratio per level, from the base level up; the ratio of the
  /// finest level is never read, so the number of ratios is the number of levels.
  MeshRefine(const ProblemDomain& baseDomain, const Vector<int>& refRatios, Real fillRatio, int blockFactor,
             int bufferSize, int maxBoxSize);
  virtual ~MeshRefine() = default;
  void define(const ProblemDomain& baseDomain, const Vector<int>& refRatios, Real fillRatio, int blockFactor,
              int bufferSize, int maxBoxSize);

  /**
   * New boxes for levels baseLevel+1 .. topLevel from tags[l] (cells of level l).
   * newBoxes[l] for l <= baseLevel are copied from oldBoxes. Returns the new finest level.
   */
  int regrid(Vector<Vector<Box>>& newBoxes, const Vector<IntVectSet>& tags, int baseLevel, int topLevel,
             const Vector<Vector<Box>>& oldBoxes);

  /// Clusters cells into boxes with the fill ratio (exposed for tests).
  void makeBoxes(Vector<Box>& boxes, const IntVectSet& cells) const;

private:
  Vector<ProblemDomain> domains;
  Vector<int> ratios;
  Real fillRatio = 0.75;
  int blockFactor = 1;
  int bufferSize = 1;
  int maxBoxSize = 32;
};

/// The kit's name for its Berger-Rigoutsos refiner.
class BRMeshRefine : public MeshRefine
{
public:
  using MeshRefine::MeshRefine;
};

#endif
