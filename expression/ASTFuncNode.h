#pragma once

#include "Node.h"

namespace Korvel {

/// Call of a built-in function; the children are the arguments in order.
class ASTFuncNode : public Node {
public:
    explicit ASTFuncNode(int id);
    ~ASTFuncNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
    bool equals(Node* other) override;
    /// Looks the name up among the built-in functions; throws RuntimeException for an unknown one.
    void setFunctionFromParserToken(const std::string& name);
    int getFunctionIndex() const { return functionIndex; }
    const std::string& getFunctionName() const { return functionName; }

private:
    int functionIndex = -1;
    std::string functionName;
};

} // namespace Korvel
