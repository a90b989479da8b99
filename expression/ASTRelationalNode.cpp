/*
 * Compiles and prints one comparison. The operator token sets both a numeric code and the operator
 * text. Compiling emits the two operands and then the instruction that the code selects from the
 * relational lookup table; printing reuses the stored text.
 */
#include "ASTRelationalNode.h"

#include "ExpressionParserTreeConstants.h"
#include "RuntimeException.h"

namespace Korvel {

ASTRelationalNode::ASTRelationalNode(int) {}

ASTRelationalNode::~ASTRelationalNode() = default;

Node* ASTRelationalNode::copyTree() {
    ASTRelationalNode* copy = new ASTRelationalNode(JJTRELATIONALNODE);
    copy->operation = operation;
    copy->operationString = operationString;
    return copyChildrenInto(copy);
}

void ASTRelationalNode::setOperationFromToken(const std::string& token) {
    int code = 0;
    if (token == ">") {
        code = 2;
    } else if (token == "<") {
        code = 1;
    } else if (token == ">=") {
        code = 4;
    } else if (token == "<=") {
        code = 3;
    } else if (token == "==") {
        code = 5;
    } else if (token == "!=") {
        code = 6;
    } else {
        // An unknown token throws before either field is written, so the node keeps its previous
        // operator.
        throw RuntimeException("unknown relational operator token = '" + token + "'");
    }
    operation = code;
    operationString = token;
}

bool ASTRelationalNode::equals(Node* other) {
    if (!Node::equals(other)) {
        return false;
    }
    const ASTRelationalNode* that = static_cast<ASTRelationalNode*>(other);
    // Equality needs the same token text and the same code, as well as everything Node::equals
    // checks.
    return operationString == that->operationString && operation == that->operation;
}

void ASTRelationalNode::getStackElements(std::vector<StackElement>& elements) {
    children[0]->getStackElements(elements);
    children[1]->getStackElements(elements);
    StackElement e;
    e.type = StackMachine_RelationalLookupTable[operation];
    elements.push_back(e);
}

std::string ASTRelationalNode::infixString(int language, NameScope* scope) {
    std::string text = "(" + childText(0, language, scope);
    // Every child after the first is joined by the same operator text, so two children print as
    // "(a <= b)".
    for (int i = 1; i < numChildren; i++) {
        text += " " + operationString + " " + childText(i, language, scope);
    }
    return text + ")";
}

} // namespace Korvel
