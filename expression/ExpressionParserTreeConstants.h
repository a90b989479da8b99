#pragma once

namespace Korvel {

/// Node kind ids passed by the parser to the node constructors.
enum ExpressionParserTreeConstants {
    JJTEXPRESSION = 0,
    JJTVOID = 1,
    JJTORNODE = 2,
    JJTANDNODE = 3,
    JJTRELATIONALNODE = 4,
    JJTADDNODE = 5,
    JJTMINUSTERMNODE = 6,
    JJTMULTNODE = 7,
    JJTINVERTTERMNODE = 8,
    JJTPOWERNODE = 9,
    JJTNOTNODE = 10,
    JJTFUNCNODE = 11,
    JJTFLOATNODE = 12,
    JJTIDNODE = 13
};

/// Kind names indexed by id.
extern const char* const jjtNodeName[14];

} // namespace Korvel
