/*
 * Compiles and prints an n-ary logical or; it needs at least one child, because the first is read
 * without a count check.
 */
#include "ASTOrNode.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTOrNode::ASTOrNode(int) {}

ASTOrNode::~ASTOrNode() = default;

Node* ASTOrNode::copyTree() { return copyChildrenInto(new ASTOrNode(JJTORNODE)); }

void ASTOrNode::getStackElements(std::vector<StackElement>& elements) {
    children[0]->getStackElements(elements);
    // Each operand after the first is followed by one TYPE_OR, so a || b || c compiles to a, b,
    // OR, c, OR.
    for (int i = 1; i < numChildren; i++) {
        children[i]->getStackElements(elements);
        StackElement e;
        e.type = TYPE_OR;
        elements.push_back(e);
    }
}

std::string ASTOrNode::infixString(int language, NameScope* scope) {
    std::string text = "(" + childText(0, language, scope);
    for (int i = 1; i < numChildren; i++) {
        text += " || " + childText(i, language, scope);
    }
    return text + ")";
}

} // namespace Korvel
