/*
 * Handles an identifier leaf. bind looks the name up in a symbol table and keeps the entry.
 * Compiling needs that entry to emit one TYPE_IDENTIFIER element with the entry's index and value
 * proxy, so an unbound identifier cannot be compiled.
 */
#include "ASTIdNode.h"

#include "ExpressionBindingException.h"
#include "ExpressionException.h"
#include "ExpressionParserTreeConstants.h"
#include "SymbolTable.h"
#include "SymbolTableEntry.h"

namespace Korvel {

ASTIdNode::ASTIdNode(int) {}

ASTIdNode::~ASTIdNode() = default;

Node* ASTIdNode::copyTree() {
    ASTIdNode* copy = new ASTIdNode(JJTIDNODE);
    copy->name = name;
    // The copy shares the same entry, so it stays bound to the same table without calling bind
    // again.
    copy->symbolTableEntry = symbolTableEntry;
    return copy;
}

void ASTIdNode::getSymbols(std::vector<std::string>& names, int language, NameScope* scope) {
    // Names are collected by their printed text and added once; a linear search skips a repeated
    // identifier.
    const std::string text = infixString(language, scope);
    for (const std::string& known : names) {
        if (known == text) {
            return;
        }
    }
    names.push_back(text);
}

SymbolTableEntry* ASTIdNode::getBinding(const std::string& text) { return text == name ? symbolTableEntry : nullptr; }

void ASTIdNode::bind(SymbolTable* table) {
    if (table == nullptr) {
        symbolTableEntry = nullptr;
        return;
    }
    symbolTableEntry = table->getEntry(name);
    // A name missing from the table throws with the field already null, which leaves the node
    // unbound.
    if (symbolTableEntry == nullptr) {
        throw ExpressionBindingException("error binding identifier '" + name + "'");
    }
}

bool ASTIdNode::equals(Node* other) {
    return Node::equals(other) && name == static_cast<ASTIdNode*>(other)->name;
}

void ASTIdNode::getStackElements(std::vector<StackElement>& elements) {
    if (symbolTableEntry == nullptr) {
        throw ExpressionException("tryin to evaluate unbound identifier '" + infixString(0, nullptr) + "'");
    }
    StackElement e;
    e.type = TYPE_IDENTIFIER;
    e.vectorIndex = symbolTableEntry->getIndex();
    e.valueProxy = symbolTableEntry->getValueProxy();
    e.symbolTableEntry = symbolTableEntry;
    elements.push_back(e);
}

std::string ASTIdNode::infixString(int, NameScope*) { return name; }

} // namespace Korvel
