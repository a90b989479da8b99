/*
 * Compiles a subtracted term as its operand followed by one TYPE_SUB element.
 */
#include "ASTMinusTermNode.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTMinusTermNode::ASTMinusTermNode(int) {}

ASTMinusTermNode::~ASTMinusTermNode() = default;

Node* ASTMinusTermNode::copyTree() { return copyChildrenInto(new ASTMinusTermNode(JJTMINUSTERMNODE)); }

void ASTMinusTermNode::getStackElements(std::vector<StackElement>& elements) {
    children[0]->getStackElements(elements);
    StackElement e;
    e.type = TYPE_SUB;
    elements.push_back(e);
}

// The " - " is part of this node's own text, so the text can be placed directly after the
// preceding term.
std::string ASTMinusTermNode::infixString(int language, NameScope* scope) { return " - " + childText(0, language, scope); }

} // namespace Korvel
