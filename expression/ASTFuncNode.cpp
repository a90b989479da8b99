/*
 * Builds, checks, compiles and prints a call of a built-in function. The parser sets the function
 * by name, which fixes one index used in the name, argument-count and opcode tables. Compiling
 * checks that index and the argument count. It then emits each argument in order, followed by the
 * function's own instruction.
 */
#include "ASTFuncNode.h"

#include "ExpressionException.h"
#include "ExpressionParserTreeConstants.h"
#include "RuntimeException.h"

namespace Korvel {

namespace {
constexpr int POW_FUNCTION = 3; ///< code of "pow", printed in its own compact form
}

ASTFuncNode::ASTFuncNode(int) {}

ASTFuncNode::~ASTFuncNode() = default;

Node* ASTFuncNode::copyTree() {
    ASTFuncNode* copy = new ASTFuncNode(JJTFUNCNODE);
    copy->functionIndex = functionIndex;
    copy->functionName = functionName;
    return copyChildrenInto(copy);
}

void ASTFuncNode::setFunctionFromParserToken(const std::string& name) {
    // The name must match a table entry exactly; an unknown name throws and leaves the node
    // unchanged.
    for (int i = 0; i < FUNCTION_COUNT; i++) {
        if (functionNamesKRDL[i] == name) {
            functionIndex = i;
            functionName = name;
            return;
        }
    }
    throw RuntimeException("unsupported function '" + name + "'");
}

bool ASTFuncNode::equals(Node* other) {
    if (!Node::equals(other)) {
        return false;
    }
    const ASTFuncNode* that = static_cast<ASTFuncNode*>(other);
    return functionIndex == that->functionIndex && functionName == that->functionName;
}

void ASTFuncNode::getStackElements(std::vector<StackElement>& elements) {
    if (functionIndex < 0 || functionIndex >= FUNCTION_COUNT) {
        throw RuntimeException("unsupported function '" + functionName + "'");
    }
    const int arity = functionArgumentCount[functionIndex];
    // For example, a one-argument function given two arguments throws "...() expects 1 argument"
    // before any element of this call is pushed.
    if (numChildren != arity) {
        throw RuntimeException(functionName + (arity == 1 ? "() expects 1 argument" : "() expects 2 arguments"));
    }
    for (int i = 0; i < numChildren; i++) {
        children[i]->getStackElements(elements);
    }
    StackElement e;
    e.type = StackMachine_LookupTable[functionIndex];
    elements.push_back(e);
}

std::string ASTFuncNode::infixString(int language, NameScope* scope) {
    // pow is printed with a comma and no space, as in pow(x,2), and its argument count is checked
    // here as well.
    if (functionIndex == POW_FUNCTION) {
        if (numChildren != 2) {
            throw ExpressionException("Function pow() expects 2 arguments");
        }
        return "pow(" + childText(0, language, scope) + "," + childText(1, language, scope) + ")";
    }
    std::string text = functionName + "(";
    for (int i = 0; i < numChildren; i++) {
        if (i > 0) {
            text += ", ";
        }
        text += childText(i, language, scope);
    }
    return text + ")";
}

} // namespace Korvel
