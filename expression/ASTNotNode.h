/*
 * Declares the logical-not node: one child, always reported boolean, evaluated by running its
 * compiled program through evaluateProgram.
 */
#pragma once

#include "Node.h"

namespace Korvel {

/// Logical negation of its one operand.
class ASTNotNode : public Node {
public:
    explicit ASTNotNode(int id);
    ~ASTNotNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
    bool isBoolean() override { return true; }
};

} // namespace Korvel
