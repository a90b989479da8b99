/*
 * Stores, compiles and prints a numeric constant; compiling pushes one TYPE_FLOAT element that
 * carries the value.
 */
#include "ASTFloatNode.h"

#include <cmath>
#include <cstdio>

#include "CLocaleScope.h"
#include "RuntimeException.h"

namespace Korvel {

ASTFloatNode::ASTFloatNode(int) {}

ASTFloatNode::ASTFloatNode(double value) : value(value) {
    if (std::isnan(value)) {
        throw RuntimeException("cannot set float node to NaN");
    }
}

ASTFloatNode::~ASTFloatNode() = default;

Node* ASTFloatNode::copyTree() { return new ASTFloatNode(value); }

bool ASTFloatNode::equals(Node* other) {
    return Node::equals(other) && value == static_cast<ASTFloatNode*>(other)->value;
}

void ASTFloatNode::getStackElements(std::vector<StackElement>& elements) {
    StackElement e;
    e.type = TYPE_FLOAT;
    e.value = value;
    elements.push_back(e);
}

std::string ASTFloatNode::infixString(int, NameScope*) {
    // -0.0 compares equal to 0.0, so both zeros print as "0.0".
    if (value == 0.0) {
        return "0.0";
    }
    const CLocaleScope numbersWithPoint;
    char buffer[40];
    // Under the C locale, %.20lg keeps a decimal point and drops trailing zeros: 2 prints as "2"
    // and 0.1 as "0.10000000000000000555".
    std::snprintf(buffer, sizeof buffer, "%.20lg", value);
    return buffer;
}

} // namespace Korvel
