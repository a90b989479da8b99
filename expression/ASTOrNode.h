/*
 * Declares the logical-or node: copying, compiling and printing are in its source file, evaluation
 * runs the compiled program through evaluateProgram, and the node always reports itself boolean.
 */
#pragma once

#include "Node.h"

namespace Korvel {

/// Logical or of two or more operands.
class ASTOrNode : public Node {
public:
    explicit ASTOrNode(int id);
    ~ASTOrNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
    bool isBoolean() override { return true; }
};

} // namespace Korvel
