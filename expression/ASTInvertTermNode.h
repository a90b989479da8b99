#pragma once

#include "Node.h"

namespace Korvel {

/// Reciprocal of its one operand; always a non-first factor of an ASTMultNode.
class ASTInvertTermNode : public Node {
public:
    explicit ASTInvertTermNode(int id);
    ~ASTInvertTermNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
};

} // namespace Korvel
