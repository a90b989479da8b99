#pragma once

#include "Node.h"

namespace Korvel {

/// One comparison of two operands.
class ASTRelationalNode : public Node {
public:
    explicit ASTRelationalNode(int id);
    ~ASTRelationalNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
    bool isBoolean() override { return true; }
    bool equals(Node* other) override;
    /// Sets the comparison from the operator text; throws RuntimeException for an unknown one.
    void setOperationFromToken(const std::string& token);
    int getOperation() const { return operation; }
    const std::string& getOperationString() const { return operationString; }

private:
    int operation = 0;                ///< 1 "<", 2 ">", 3 "<=", 4 ">=", 5 "==", 6 "!="; 0 unset
    std::string operationString = "????";
};

} // namespace Korvel
