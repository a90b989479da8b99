/*
 * Compiles and prints a product whose factors may mix conditions and numbers. Conditions are
 * emitted first, then the numeric factors joined by TYPE_MULT, and a final pass fills in the
 * branch distances. Printing puts " / " before ASTInvertTermNode children and " * " before the
 * others.
 */
#include "ASTMultNode.h"
#include "ASTInvertTermNode.h"
#include "ExpressionParserTreeConstants.h"

namespace Korvel {

ASTMultNode::ASTMultNode(int) {}

ASTMultNode::~ASTMultNode() = default;

Node* ASTMultNode::copyTree() { return copyChildrenInto(new ASTMultNode(JJTMULTNODE)); }

bool ASTMultNode::isBoolean() {
    for (int i = 0; i < numChildren; i++) {
        if (!children[i]->isBoolean()) {
            return false;
        }
    }
    return true;
}

void ASTMultNode::getStackElements(std::vector<StackElement>& elements) {
    // Marks where this product's elements begin; the patching pass looks no further back, so
    // elements emitted earlier keep their values.
    const size_t start = elements.size();
    int booleanCount = 0;
    for (int i = 0; i < numChildren; i++) {
        if (children[i]->isBoolean()) {
            booleanCount++;
        }
    }
    // Conditions first, each followed by a branch past the whole product when it is false.
    int handled = 0;
    for (int i = 0; i < numChildren; i++) {
        if (!children[i]->isBoolean()) {
            continue;
        }
        children[i]->getStackElements(elements);
        // Only in a product made entirely of conditions does the last condition get no branch;
        // with three conditions, handled is 2 at that point.
        if (handled < numChildren - 1) {
            StackElement bz;
            bz.type = TYPE_BZ;
            elements.push_back(bz);
        }
        handled++;
    }
    // Then the numeric factors, multiplied from the left.
    int numeric = 0;
    for (int i = 0; i < numChildren; i++) {
        if (children[i]->isBoolean()) {
            continue;
        }
        children[i]->getStackElements(elements);
        if (numeric > 0) {
            StackElement mult;
            mult.type = TYPE_MULT;
            elements.push_back(mult);
        }
        numeric++;
    }
    if (booleanCount == 0) {
        return;
    }
    // Point every unpatched branch of this product at the first instruction after it.
    const size_t length = elements.size() - start;
    // k counts back from the end, so an offset of k lands just past the product. For (a < b) * x
    // the elements are a, b, compare, BZ, x, and the BZ gets k = 2. Inner products have already
    // set their own non-zero offsets.
    for (size_t k = 1; k <= length; k++) {
        StackElement& e = elements[elements.size() - k];
        if (e.type == TYPE_BZ && e.branchOffset == 0) {
            e.branchOffset = static_cast<int>(k);
        }
    }
}

std::string ASTMultNode::infixString(int language, NameScope* scope) {
    std::string text = "(" + childText(0, language, scope);
    for (int i = 1; i < numChildren; i++) {
        text += dynamic_cast<ASTInvertTermNode*>(children[i]) ? " / " : " * ";
        text += childText(i, language, scope);
    }
    return text + ")";
}

} // namespace Korvel
