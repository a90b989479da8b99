/*
 * Compiles a logical not as its operand followed by one TYPE_NOT element, and prints it as "!("
 * operand ")" so the negation covers the whole operand.
 */
#include "ASTNotNode.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTNotNode::ASTNotNode(int) {}

ASTNotNode::~ASTNotNode() = default;

Node* ASTNotNode::copyTree() { return copyChildrenInto(new ASTNotNode(JJTNOTNODE)); }

void ASTNotNode::getStackElements(std::vector<StackElement>& elements) {
    children[0]->getStackElements(elements);
    StackElement e;
    e.type = TYPE_NOT;
    elements.push_back(e);
}

std::string ASTNotNode::infixString(int language, NameScope* scope) { return "!(" + childText(0, language, scope) + ")"; }

} // namespace Korvel
