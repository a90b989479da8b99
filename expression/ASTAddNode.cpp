/*
 * An addition node of the expression tree, with one child per term.
 */
#include "ASTAddNode.h"
#include "ASTMinusTermNode.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTAddNode::ASTAddNode(int) {}

ASTAddNode::~ASTAddNode() = default;

Node* ASTAddNode::copyTree() { return copyChildrenInto(new ASTAddNode(JJTADDNODE)); }

// Emits postfix order: children a, b, c give a, b, ADD, c, ADD, one ADD per child after the first;
// children[0] must exist.
void ASTAddNode::getStackElements(std::vector<StackElement>& elements) {
    children[0]->getStackElements(elements);
    for (int i = 1; i < numChildren; i++) {
        children[i]->getStackElements(elements);
        StackElement e;
        e.type = TYPE_ADD;
        elements.push_back(e);
    }
}

std::string ASTAddNode::infixString(int language, NameScope* scope) {
    // A minus term prints its own " - " joiner.
    std::string text = "(";
    for (int i = 0; i < numChildren; i++) {
        if (i > 0 && dynamic_cast<ASTMinusTermNode*>(children[i]) == nullptr) {
            text += " + ";
        }
        text += childText(i, language, scope);
    }
    return text + ")";
}

} // namespace Korvel
