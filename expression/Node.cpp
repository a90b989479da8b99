/*
 * Shared behaviour of syntax-tree nodes: each node owns a heap array of child slots, which the
 * parser fills through jjtAddChild and the destructor frees recursively. The default traversals
 * walk the slots left to right and skip empty ones. Evaluation compiles the subtree into a
 * StackMachine program. getNodeSummary turns a subtree and its identifier values into error text.
 */
#include "Node.h"

#include <cstdio>
#include <typeinfo>

#include "CLocaleScope.h"
#include "SymbolTableEntry.h"
#include "ValueProxy.h"

namespace Korvel {

Node::~Node() {
    for (int i = 0; i < numChildren; i++) {
        delete children[i];
    }
    delete[] children;
}

void Node::getSymbols(std::vector<std::string>& names, int language, NameScope* scope) {
    for (int i = 0; i < numChildren; i++) {
        if (children[i]) {
            children[i]->getSymbols(names, language, scope);
        }
    }
}

// The first match in depth-first, left-to-right order wins; later identifiers with the same name
// are not consulted.
SymbolTableEntry* Node::getBinding(const std::string& name) {
    for (int i = 0; i < numChildren; i++) {
        if (children[i]) {
            if (SymbolTableEntry* entry = children[i]->getBinding(name)) {
                return entry;
            }
        }
    }
    return nullptr;
}

void Node::bind(SymbolTable* table) {
    for (int i = 0; i < numChildren; i++) {
        if (children[i]) {
            children[i]->bind(table);
        }
    }
}

bool Node::isBoolean() { return false; }

// typeid compares dynamic classes; an empty slot matches only an empty slot in the same place.
bool Node::equals(Node* other) {
    if (other == nullptr || typeid(*this) != typeid(*other) || numChildren != other->numChildren) {
        return false;
    }
    for (int i = 0; i < numChildren; i++) {
        Node* mine = children[i];
        Node* theirs = other->children[i];
        if (mine == nullptr || theirs == nullptr) {
            if (mine != theirs) {
                return false;
            }
        } else if (!mine->equals(theirs)) {
            return false;
        }
    }
    return true;
}

bool Node::isConstant() const {
    for (int i = 0; i < numChildren; i++) {
        if (children[i] && !children[i]->isConstant()) {
            return false;
        }
    }
    return true;
}

// New slots start as null: with 1 slot and index 3 the array grows to 4, leaving slots 1 and 2
// empty. An index below numChildren just replaces the pointer in that slot.
void Node::jjtAddChild(Node* child, int index) {
    if (children == nullptr) {
        children = new Node*[index + 1]();
        numChildren = index + 1;
    } else if (index >= numChildren) {
        Node** grown = new Node*[index + 1]();
        for (int i = 0; i < numChildren; i++) {
            grown[i] = children[i];
        }
        delete[] children;
        children = grown;
        numChildren = index + 1;
    }
    children[index] = child;
    child->parent = this;
}

void Node::jjtAddChild(Node* child) { jjtAddChild(child, numChildren); }

// numChildren stays unchanged, which is why the traversals skip null slots; the caller now owns
// the returned node.
Node* Node::abandonChild(int index) {
    Node* child = children[index];
    children[index] = nullptr;
    if (child) {
        child->parent = nullptr;
    }
    return child;
}

// If copying any child throws, the partly filled copy is deleted together with the children
// already attached, and the exception is rethrown.
Node* Node::copyChildrenInto(Node* copy) {
    try {
        for (int i = 0; i < numChildren; i++) {
            copy->jjtAddChild(children[i]->copyTree());
        }
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

double Node::evaluateProgram(const double* values) {
    std::vector<StackElement> elements;
    getStackElements(elements);
    StackElement* program = new StackElement[elements.size()];
    std::copy(elements.begin(), elements.end(), program);
    StackMachine machine(program, static_cast<int>(elements.size()));
    return machine.evaluate(values);
}

std::string Node::getNodeSummary(const double* values, Node* node) {
    const CLocaleScope numbersWithPoint;
    std::vector<std::string> names;
    node->getSymbols(names, 0, nullptr);
    const std::string text = node->infixString(0, nullptr);
    // Without identifiers the summary is just the infix text, unquoted.
    if (names.empty()) {
        return text;
    }
    std::string summary = "\"" + text + "\"\n  where:\n";
    for (const std::string& name : names) {
        SymbolTableEntry* entry = node->getBinding(name);
        if (entry == nullptr) {
            summary += "\t" + name + " = <<<UNBOUND IDENTIFIER>>>\n";
            continue;
        }
        double value = 0.0;
        // A value array takes precedence over the entry's value source and is indexed by the
        // entry's index.
        if (values) {
            value = values[entry->getIndex()];
        } else if (entry->getValueProxy()) {
            value = entry->getValueProxy()->getValue();
        } else {
            // Evaluated without a value array and without a value source: there is no value to show.
            summary += "\t" + entry->getName() + " = <<<NO VALUE>>>\n";
            continue;
        }
        // The first call only measures. The second writes into a string of that length, allowing
        // one extra byte for the terminator. %lf prints six decimals, so x bound to 2 gives "x =
        // 2.000000".
        const int length = std::snprintf(nullptr, 0, "\t%s = %lf\n", entry->getName().c_str(), value);
        std::string line(static_cast<size_t>(length), '\0');
        std::snprintf(&line[0], line.size() + 1, "\t%s = %lf\n", entry->getName().c_str(), value);
        summary += line;
    }
    return summary;
}

} // namespace Korvel
