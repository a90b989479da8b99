/*
 * Declares the subtracted-term node: one child, compiled and printed by its source file, evaluated
 * by running its compiled program.
 */
#pragma once

#include "Node.h"

namespace Korvel {

/// Negation of its one operand.
class ASTMinusTermNode : public Node {
public:
    explicit ASTMinusTermNode(int id);
    ~ASTMinusTermNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
};

} // namespace Korvel
