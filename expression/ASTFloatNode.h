#pragma once

#include "Node.h"

namespace Korvel {

/// A number.
class ASTFloatNode : public Node {
public:
    explicit ASTFloatNode(int id);
    ~ASTFloatNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
    /// A node holding `value` (the int constructor takes a node id); throws RuntimeException for NaN.
    explicit ASTFloatNode(double value);
    bool equals(Node* other) override;
    double getValue() const { return value; }
    void setValue(double v) { value = v; }

private:
    double value = 0.0;
};

} // namespace Korvel
