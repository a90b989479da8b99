/*
 * Names of the syntax-tree node kinds, indexed by the ExpressionParserTreeConstants ids, so
 * jjtNodeName[JJTADDNODE] is "AddNode".
 */
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

const char* const jjtNodeName[14] = {"Expression",     "void",          "OrNode",    "AndNode",   "RelationalNode",
                                     "AddNode",        "MinusTermNode", "MultNode",  "InvertTermNode",
                                     "PowerNode",      "NotNode",       "FuncNode",  "FloatNode", "IdNode"};

} // namespace Korvel
