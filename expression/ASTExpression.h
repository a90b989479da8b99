#pragma once

#include "Node.h"

namespace Korvel {

/// Root wrapper of a parsed expression: one child, the whole expression.
class ASTExpression : public Node {
public:
    explicit ASTExpression(int id);
    ~ASTExpression() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
};

} // namespace Korvel
