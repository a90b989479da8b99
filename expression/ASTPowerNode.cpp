/*
 * Compiles a power as base, exponent and one TYPE_POW element, and prints it as (base ^ exponent).
 */
#include "ASTPowerNode.h"
#include "RuntimeException.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTPowerNode::ASTPowerNode(int) {}

ASTPowerNode::~ASTPowerNode() = default;

Node* ASTPowerNode::copyTree() { return copyChildrenInto(new ASTPowerNode(JJTPOWERNODE)); }

void ASTPowerNode::getStackElements(std::vector<StackElement>& elements) {
    // Compiling assumes exactly two children; the count is checked only when printing, which
    // throws a RuntimeException for any other number.
    children[0]->getStackElements(elements);
    children[1]->getStackElements(elements);
    StackElement e;
    e.type = TYPE_POW;
    elements.push_back(e);
}

std::string ASTPowerNode::infixString(int language, NameScope* scope) {
    if (numChildren != 2) {
        throw RuntimeException("There are" + std::to_string(numChildren) +
                               " arguments for the power operator, expecting 2");
    }
    return "(" + childText(0, language, scope) + " ^ " + childText(1, language, scope) + ")";
}

} // namespace Korvel
