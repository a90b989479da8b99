#ifndef KORVEL_EB_DATAINDEX_H
#define KORVEL_EB_DATAINDEX_H

/// The position of a box in its layout; data of a layout are looked up by it.
class DataIndex
{
public:
  DataIndex() : idx(-1) {}
  explicit DataIndex(int i) : idx(i) {}
  int intCode() const { return idx; }
  int datInd() const { return idx; }
  bool operator==(const DataIndex& o) const { return idx == o.idx; }
  bool operator!=(const DataIndex& o) const { return idx != o.idx; }

private:
  int idx;
};

#endif
