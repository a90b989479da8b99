#ifndef KORVEL_EB_INTERVAL_H
#define KORVEL_EB_INTERVAL_H

/// A closed range of component numbers [begin, end].
class Interval
{
public:
  Interval() : first(0), last(-1) {}
  Interval(int b, int e) : first(b), last(e) {}
  int begin() const { return first; }
  int end() const { return last; }
  int size() const { return last - first + 1; }
  bool contains(int i) const { return i >= first && i <= last; }

private:
  int first;
  int last;
};

#endif
