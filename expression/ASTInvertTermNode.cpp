/*
 * Compiles a divisor as its operand followed by one TYPE_DIV element.
 */
#include "ASTInvertTermNode.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTInvertTermNode::ASTInvertTermNode(int) {}

ASTInvertTermNode::~ASTInvertTermNode() = default;

Node* ASTInvertTermNode::copyTree() { return copyChildrenInto(new ASTInvertTermNode(JJTINVERTTERMNODE)); }

void ASTInvertTermNode::getStackElements(std::vector<StackElement>& elements) {
    children[0]->getStackElements(elements);
    StackElement e;
    e.type = TYPE_DIV;
    elements.push_back(e);
}

// Only the operand text is returned; ASTMultNode::infixString writes the " / " in front of it.
std::string ASTInvertTermNode::infixString(int language, NameScope* scope) { return "" + childText(0, language, scope); }

} // namespace Korvel
