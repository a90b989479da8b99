#ifndef KORVEL_EB_LOHISIDE_H
#define KORVEL_EB_LOHISIDE_H

/// The two sides of a box or a cell in one direction.
namespace Side
{
enum LoHiSide { Invalid = -1, Lo = 0, Hi = 1, NUMSIDES = 2 };
}

/// -1 for the low side, +1 for the high side.
inline int sign(Side::LoHiSide s) { return s == Side::Lo ? -1 : 1; }
/// The other side.
inline Side::LoHiSide flip(Side::LoHiSide s) { return s == Side::Lo ? Side::Hi : Side::Lo; }

/// Visits Side::Lo then Side::Hi.
class SideIterator
{
public:
  SideIterator() : cur(0) {}
  void begin() { cur = 0; }
  void reset() { cur = 0; }
  bool ok() const { return cur < 2; }
  void operator++() { ++cur; }
  Side::LoHiSide operator()() const { return static_cast<Side::LoHiSide>(cur); }

private:
  int cur;
};

#endif
