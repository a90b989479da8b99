/*
 * Handles the root wrapper by passing all work to its children: its program is each child's
 * elements in turn and its text is each child's text in turn.
 */
#include "ASTExpression.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTExpression::ASTExpression(int) {}

ASTExpression::~ASTExpression() = default;

Node* ASTExpression::copyTree() { return copyChildrenInto(new ASTExpression(JJTEXPRESSION)); }

void ASTExpression::getStackElements(std::vector<StackElement>& elements) {
    for (int i = 0; i < numChildren; i++) {
        children[i]->getStackElements(elements);
    }
}

std::string ASTExpression::infixString(int language, NameScope* scope) {
    std::string text;
    // No separator is put between the children's texts.
    for (int i = 0; i < numChildren; i++) {
        text += childText(i, language, scope);
    }
    return text;
}

} // namespace Korvel
