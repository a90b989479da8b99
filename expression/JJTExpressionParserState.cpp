/*
 * Keeps finished nodes on nodeStack and each open scope's start on markStack, so a node closed
 * later adopts what was built inside its scope.
 */
#include "JJTExpressionParserState.h"

#include "Node.h"

namespace Korvel {

int JJTExpressionParserState::popMark() {
    if (markStack.empty()) {
        return 0;
    }
    const int mark = markStack.back();
    markStack.pop_back();
    return mark;
}

void JJTExpressionParserState::openNodeScope(Node* n) {
    markStack.push_back(scopeStart);
    scopeStart = nodeCount;
    n->jjtOpen();
}

// Children are popped last slot first, so they keep push order: A then B pushed with count 2 gives
// A in slot 0 and B in slot 1.
void JJTExpressionParserState::closeNodeScope(Node* n, int count) {
    scopeStart = popMark();
    for (int slot = count - 1; slot >= 0; slot--) {
        Node* child = popNode();
        child->jjtSetParent(n);
        n->jjtAddChild(child, slot);
    }
    n->jjtClose();
    pushNode(n);
    lastClosed = true;
}

void JJTExpressionParserState::closeNodeScope(Node* n, bool condition) {
    if (condition) {
        const int count = nodeArity();
        closeNodeScope(n, count);
        return;
    }
    // The scope's nodes stay on the stack and now count toward the enclosing scope.
    scopeStart = popMark();
    lastClosed = false;
    delete n;
}

void JJTExpressionParserState::clearNodeScope(Node*) {
    while (nodeCount > scopeStart) {
        delete popNode();
    }
    scopeStart = popMark();
}

Node* JJTExpressionParserState::popNode() {
    // Popping below the scope start also ends that scope.
    if (--nodeCount < scopeStart) {
        scopeStart = popMark();
    }
    Node* top = nodeStack.back();
    nodeStack.pop_back();
    return top;
}

void JJTExpressionParserState::pushNode(Node* n) {
    nodeStack.push_back(n);
    nodeCount++;
}

} // namespace Korvel
