/*
 * Compiles and prints an n-ary logical and; it needs at least one child, because the first is read
 * without a count check.
 */
#include "ASTAndNode.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTAndNode::ASTAndNode(int) {}

ASTAndNode::~ASTAndNode() = default;

Node* ASTAndNode::copyTree() { return copyChildrenInto(new ASTAndNode(JJTANDNODE)); }

void ASTAndNode::getStackElements(std::vector<StackElement>& elements) {
    children[0]->getStackElements(elements);
    // Each operand after the first is followed by one TYPE_AND, so a && b && c compiles to a, b,
    // AND, c, AND.
    for (int i = 1; i < numChildren; i++) {
        children[i]->getStackElements(elements);
        StackElement e;
        e.type = TYPE_AND;
        elements.push_back(e);
    }
}

std::string ASTAndNode::infixString(int language, NameScope* scope) {
    std::string text = "(" + childText(0, language, scope);
    for (int i = 1; i < numChildren; i++) {
        text += " && " + childText(i, language, scope);
    }
    return text + ")";
}

} // namespace Korvel
