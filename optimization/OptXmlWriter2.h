#ifndef KORVEL_OPTIMIZATION_OPTXMLWRITER2_H
#define KORVEL_OPTIMIZATION_OPTXMLWRITER2_H

#include "OptResultSet.h"

class TiXmlElement;

/// Builds the optSolverResultSet element tree of an estimation result.
/// Stateless; every operation is static.
class OptXmlWriter2 {
public:
  /// The root of a new optSolverResultSet tree; the caller owns (deletes) it.
  static TiXmlElement* getXML(OptResultSet* result);
  /// Same as getXML.
  static TiXmlElement* getOptResultSet(OptResultSet* result);
  /// A new OptRunResultSet element for one run of result; the caller owns it.
  static TiXmlElement* getOptRunResultSet(OptResultSet* result, OptRunResultSet& run);
};

#endif
