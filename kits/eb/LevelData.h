#ifndef KORVEL_EB_LEVELDATA_H
#define KORVEL_EB_LEVELDATA_H

#include "BaseIVFAB.h"
#include "DisjointBoxLayout.h"
#include "EBCellFAB.h"
#include "EBISLayout.h"
#include "LayoutData.h"

#include <memory>

/// Makes the data object of one box (its box already grown by the ghost cells).
template <class T>
class DataFactory
{
public:
  virtual ~DataFactory() = default;
  virtual T* create(const Box& box, int ncomp, const DataIndex& dit) const = 0;
};

/// Plain cell data.
class FArrayBoxFactory : public DataFactory<FArrayBox>
{
public:
  FArrayBox* create(const Box& box, int ncomp, const DataIndex&) const override { return new FArrayBox(box, ncomp); }
};

/// Cell data with the EB view of each box from a layout.
class EBCellFactory : public DataFactory<EBCellFAB>
{
public:
  explicit EBCellFactory(const EBISLayout& ebisl) : ebisl(ebisl) {}
  EBCellFAB* create(const Box& box, int ncomp, const DataIndex& dit) const override
  {
    return new EBCellFAB(ebisl[dit], box, ncomp);
  }

private:
  EBISLayout ebisl;
};

/// Data on the VoFs of given cell sets per box (by default the cut cells of the box, ghosts included).
template <class T>
class BaseIVFactory : public DataFactory<BaseIVFAB<T>>
{
public:
  explicit BaseIVFactory(const EBISLayout& ebisl) : ebisl(ebisl), bOwnSets(false) {}
  BaseIVFactory(const EBISLayout& ebisl, const LayoutData<IntVectSet>& sets) : ebisl(ebisl), sets(sets), bOwnSets(true) {}
  BaseIVFAB<T>* create(const Box& box, int ncomp, const DataIndex& dit) const override
  {
    const EBISBox& e = ebisl[dit];
    IntVectSet ivs = bOwnSets ? sets[dit] : e.getIrregIVS(box);
    return new BaseIVFAB<T>(ivs, e.getEBGraph(), ncomp);
  }

private:
  EBISLayout ebisl;
  LayoutData<IntVectSet> sets;
  bool bOwnSets;
};

/**
 * One data object per box of a layout, each over its box grown by the ghost
 * cells. exchange fills ghost cells from the valid cells of neighbouring
 * boxes; copyTo copies valid cells into another layout's data (ghosts included).
 */
template <class T>
class LevelData
{
public:
  LevelData() = default;
  LevelData(const DisjointBoxLayout& dbl, int ncomp, const IntVect& ghost, const DataFactory<T>& factory)
  {
    define(dbl, ncomp, ghost, factory);
  }
  LevelData(const LevelData&) = delete;
  LevelData& operator=(const LevelData&) = delete;

  void define(const DisjointBoxLayout& dbl, int ncomp, const IntVect& ghost, const DataFactory<T>& factory)
  {
    grids = dbl;
    ncomps = ncomp;
    ghosts = ghost;
    items.clear();
    for (DataIterator dit = dbl.dataIterator(); dit.ok(); ++dit) {
      items.emplace_back(factory.create(Box(dbl[dit()]).grow(ghost), ncomp, dit()));
    }
  }
  bool isDefined() const { return grids.isDefined(); }
  T& operator[](const DataIndex& i) { return *items[i.intCode()]; }
  const T& operator[](const DataIndex& i) const { return *items[i.intCode()]; }
  const DisjointBoxLayout& disjointBoxLayout() const { return grids; }
  const DisjointBoxLayout& getBoxes() const { return grids; }
  int nComp() const { return ncomps; }
  Interval interval() const { return Interval(0, ncomps - 1); }
  const IntVect& ghostVect() const { return ghosts; }
  DataIterator dataIterator() const { return grids.dataIterator(); }

  /// Fills the ghost cells of every box from the valid cells of the others.
  void exchange() { exchange(interval()); }
  void exchange(const Interval& comps)
  {
    Vector<int> near;
    for (int i = 0; i < grids.size(); ++i) {
      Box g = Box(grids.box(i)).grow(ghosts);
      grids.boxesMeeting(g, near);
      for (int j : near) {
        if (i != j) {
          Box r = g & grids.box(j);
          if (!r.isEmpty()) {
            items[i]->copy(r, comps, *items[j], comps);
          }
        }
      }
    }
  }
  /// Copies the valid cells of components src into components dst of another level data.
  void copyTo(const Interval& src, LevelData& dest, const Interval& dst) const
  {
    Vector<int> near;
    for (int j = 0; j < dest.grids.size(); ++j) {
      Box g = Box(dest.grids.box(j)).grow(dest.ghosts);
      grids.boxesMeeting(g, near);
      for (int i : near) {
        Box r = g & grids.box(i);
        if (!r.isEmpty()) {
          dest.items[j]->copy(r, dst, *items[i], src);
        }
      }
    }
  }
  void copyTo(LevelData& dest) const { copyTo(interval(), dest, dest.interval()); }

private:
  DisjointBoxLayout grids;
  int ncomps = 0;
  IntVect ghosts;
  Vector<std::unique_ptr<T>> items;
};

#endif
