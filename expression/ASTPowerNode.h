#pragma once

#include "Node.h"

namespace Korvel {

/// Base raised to the exponent: two children.
class ASTPowerNode : public Node {
public:
    explicit ASTPowerNode(int id);
    ~ASTPowerNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
};

} // namespace Korvel
