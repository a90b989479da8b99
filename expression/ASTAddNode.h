#pragma once

#include "Node.h"

namespace Korvel {

/// Sum of two or more terms; a subtracted term is an ASTMinusTermNode child.
class ASTAddNode : public Node {
public:
    explicit ASTAddNode(int id);
    ~ASTAddNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
};

} // namespace Korvel
