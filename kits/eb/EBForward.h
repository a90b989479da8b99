#ifndef KORVEL_EB_EBFORWARD_H
#define KORVEL_EB_EBFORWARD_H

// Forward declarations of the kit's data types, for headers that only pass them by reference.
class FArrayBox;
class EBCellFAB;
class EBFluxFAB;
class EBISBox;
class EBISLayout;
class EBIndexSpace;
class DisjointBoxLayout;
class DataIndex;
class VoFIterator;
class VoFStencil;
class IntVectSet;
template <class T> class LayoutData;
template <class T> class LevelData;
template <class T> class BaseIVFAB;

#endif
