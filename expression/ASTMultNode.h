#pragma once

#include "Node.h"

namespace Korvel {

/// Product of two or more factors; a divisor is an ASTInvertTermNode child.
class ASTMultNode : public Node {
public:
    explicit ASTMultNode(int id);
    ~ASTMultNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
    /// True when every factor is boolean: a product of truth values is a truth value.
    bool isBoolean() override;
};

} // namespace Korvel
