#pragma once

#include <string>
#include <vector>

#include "NameScope.h"
#include "StackMachine.h"

class SymbolTable;
class SymbolTableEntry;

namespace Korvel {

/// Base of the syntax-tree node classes. A node owns its children.
class Node {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    /// A deep copy; identifiers keep their bindings.
    virtual Node* copyTree() = 0;
    /// Appends the node's stack program to `elements`.
    virtual void getStackElements(std::vector<StackElement>& elements) = 0;
    /// Evaluates the subtree directly (compiles it and runs the program); same values and failures.
    virtual double evaluate(int evalType, const double* values) = 0;
    /// Fully parenthesised infix text; `language` 0 is the system's own, `scope` is unused.
    virtual std::string infixString(int language, NameScope* scope) = 0;
    /// Appends the distinct identifier names, in order of first occurrence.
    virtual void getSymbols(std::vector<std::string>& names, int language, NameScope* scope);
    /// The entry bound to the first identifier named `name`; null when none.
    virtual SymbolTableEntry* getBinding(const std::string& name);
    /// Binds every identifier to `table` (null unbinds); throws ExpressionBindingException for an unknown name.
    virtual void bind(SymbolTable* table);
    /// Whether the subtree yields a truth value.
    virtual bool isBoolean();
    /// Structural comparison: same classes, same shape, same own fields.
    virtual bool equals(Node* other);
    /// Whether the subtree holds no identifier.
    virtual bool isConstant() const;

    void jjtOpen() {}
    void jjtClose() {}
    void jjtSetParent(Node* node) { parent = node; }
    Node* jjtGetParent() { return parent; }
    /// Stores `child` in slot `index`, growing the slot array when needed; sets its parent.
    void jjtAddChild(Node* child, int index);
    /// Appends `child` in a new last slot; sets its parent.
    void jjtAddChild(Node* child);
    Node* jjtGetChild(int index) { return children[index]; }
    int jjtGetNumChildren() const { return numChildren; }
    /// Detaches the child in slot `index` and hands it to the caller; the slot stays, empty.
    Node* abandonChild(int index);

    /// Text describing a failed evaluation: the infix text and, when there are identifiers, their values.
    static std::string getNodeSummary(const double* values, Node* node);

protected:
    /// Appends copies of this node's children to `copy` and returns it.
    Node* copyChildrenInto(Node* copy);
    /// Compiles the subtree into a temporary program and runs it.
    double evaluateProgram(const double* values);
    /// Infix text of child `index`.
    std::string childText(int index, int language, NameScope* scope) { return children[index]->infixString(language, scope); }

    Node* parent = nullptr;
    Node** children = nullptr; ///< Owned, numChildren slots; a slot may be empty.
    int numChildren = 0;
};

} // namespace Korvel
