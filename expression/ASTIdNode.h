/*
 * Declares the identifier node, the one node kind here that reports itself non-constant; it holds
 * a name and a non-owning pointer to its symbol table entry, which bind sets and compiling uses.
 */
#pragma once

#include "Node.h"

namespace Korvel {

/// An identifier, bound to a symbol table entry or not.
class ASTIdNode : public Node {
public:
    explicit ASTIdNode(int id);
    ~ASTIdNode() override;

    Node* copyTree() override;
    void getStackElements(std::vector<StackElement>& elements) override;
    double evaluate(int, const double* values) override { return evaluateProgram(values); }
    std::string infixString(int language, NameScope* scope) override;
    void getSymbols(std::vector<std::string>& names, int language, NameScope* scope) override;
    SymbolTableEntry* getBinding(const std::string& name) override;
    void bind(SymbolTable* table) override;
    // Two identifiers are equal when their names match, whatever they are bound to.
    bool equals(Node* other) override;
    bool isConstant() const override { return false; }
    const std::string& getName() const { return name; }
    void setName(const std::string& text) { name = text; }

private:
    std::string name;
    SymbolTableEntry* symbolTableEntry = nullptr; ///< Not owned: belongs to its table.
};

} // namespace Korvel
