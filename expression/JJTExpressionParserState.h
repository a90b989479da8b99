#pragma once

#include <vector>

namespace Korvel {

class Node;

/// The parser's stack of finished nodes with nested scopes: a node closed with a count takes that
/// many finished nodes as its children, in the order they were finished.
class JJTExpressionParserState {
public:
    void openNodeScope(Node* n);
    /// Makes the top `count` nodes children of `n` and pushes `n`.
    void closeNodeScope(Node* n, int count);
    /// With `condition` true takes every node finished since the scope opened; otherwise destroys `n`
    /// and leaves those nodes to the enclosing scope.
    void closeNodeScope(Node* n, bool condition);
    /// Destroys the nodes finished in the scope of `n` (not `n` itself) and ends the scope.
    void clearNodeScope(Node* n);
    Node* popNode();
    void pushNode(Node* n);
    int nodeArity() const { return nodeCount - scopeStart; }
    bool nodeCreated() const { return lastClosed; }

private:
    int popMark();

    std::vector<Node*> nodeStack;
    std::vector<int> markStack;
    int nodeCount = 0;
    int scopeStart = 0;
    bool lastClosed = false;
};

} // namespace Korvel
