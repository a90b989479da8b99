/*
 * Declares the logical-and node: copying, compiling and printing are in its source file,
 * evaluation runs the compiled program through evaluateProgram, and the node always reports itself
 * boolean.
 */
#pragma once

#include "Node.h"

namespace Korvel {

/// Logical and of two or more operands.
class ASTAndNode : public Node {
public:
    explicit ASTAndNode(int id);
    ~ASTAndNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
    bool isBoolean() override { return true; }
};

} // namespace Korvel
