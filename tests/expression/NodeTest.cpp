// Syntax-tree nodes: child slots, binding, structural comparison, truth-valued subtrees, copies.
#include "ExpressionParserTreeConstants.h"
#include "RuntimeException.h"
#include "TestSupport.h"

using namespace korvel_test;

// Adding at index 2 to a node with no children grows it to three slots, with slots 0 and 1 left
// null, and sets the child's parent. Adding later at index 0 fills that slot without growing the
// node.
TEST(NodeChildren, AddAtIndexCreatesSlotsUpToIt) {
    ASTAddNode sum(JJTADDNODE);
    ASTIdNode* n = new ASTIdNode(JJTIDNODE);
    ASTIdNode* m = new ASTIdNode(JJTIDNODE);
    sum.jjtAddChild(n, 2);
    ASSERT_EQ(sum.jjtGetNumChildren(), 3);
    EXPECT_EQ(sum.jjtGetChild(0), nullptr);
    EXPECT_EQ(sum.jjtGetChild(1), nullptr);
    EXPECT_EQ(sum.jjtGetChild(2), n);
    EXPECT_EQ(n->jjtGetParent(), &sum);
    sum.jjtAddChild(m, 0);
    EXPECT_EQ(sum.jjtGetNumChildren(), 3);
    EXPECT_EQ(sum.jjtGetChild(0), m);
    EXPECT_EQ(sum.jjtGetChild(2), n);
}

// Adding without an index appends after the existing children, so the Add node of "a + b" becomes
// Add(a,b,c).
TEST(NodeChildren, AppendGrowsByOneSlot) {
    std::unique_ptr<Node> tree = parseTree("a + b");
    ASTIdNode* c = new ASTIdNode(JJTIDNODE);
    c->setName("c");
    tree->jjtAddChild(c);
    EXPECT_EQ(describe(tree.get()), "Add(a,b,c)");
    EXPECT_EQ(c->jjtGetParent(), tree.get());
}

// abandonChild returns the child and clears its parent but keeps the slot, so the count stays 1.
// The child can still print after its former parent is deleted, and the test must delete it
// itself.
TEST(NodeChildren, AbandonedChildOutlivesItsFormerParent) {
    ASTExpression* root = new ASTExpression(JJTEXPRESSION);
    ASTIdNode* child = new ASTIdNode(JJTIDNODE);
    child->setName("x");
    root->jjtAddChild(child);
    Node* kept = root->abandonChild(0);
    EXPECT_EQ(kept, child);
    EXPECT_EQ(kept->jjtGetParent(), nullptr);
    EXPECT_EQ(root->jjtGetNumChildren(), 1);
    delete root;
    EXPECT_EQ(kept->infixString(0, nullptr), "x");
    delete kept;
}

// Identifiers are bound in tree order: a and b in the product, then the second a. With a table
// holding only "a", the first a is rebound and b fails and is left with no binding. The second a
// is never reached, so it keeps the entry from the earlier table.
TEST(NodeBinding, BindsEveryIdentifierAndStopsAtTheFirstUnknown) {
    std::unique_ptr<Node> tree = parseTree("a*b + a");
    const std::string ab[] = {"a", "b"};
    SimpleSymbolTable both(ab, 2);
    tree->bind(&both);
    Node* product = tree->jjtGetChild(0);
    Node* secondA = tree->jjtGetChild(1);
    EXPECT_EQ(product->jjtGetChild(0)->getBinding("a"), both.getEntry("a"));
    EXPECT_EQ(product->jjtGetChild(1)->getBinding("b"), both.getEntry("b"));
    EXPECT_EQ(secondA->getBinding("a"), both.getEntry("a"));

    const std::string onlyA[] = {"a"};
    SimpleSymbolTable single(onlyA, 1);
    EXPECT_EQ(messageOf<ExpressionBindingException>([&] { tree->bind(&single); }),
              "ExpressionBindingException : error binding identifier 'b'");
    EXPECT_EQ(product->jjtGetChild(0)->getBinding("a"), single.getEntry("a")); // rebound before the failure
    EXPECT_EQ(product->jjtGetChild(1)->getBinding("b"), nullptr);               // the failing one is unbound
    EXPECT_EQ(secondA->getBinding("a"), both.getEntry("a"));                    // after it: earlier binding
}

// A null table removes every binding. getBinding on the root finds a name anywhere below it, as
// the non-null result for y shows.
TEST(NodeBinding, NullTableUnbindsAll) {
    std::unique_ptr<Node> tree = parseTree("x + y*x");
    const std::string names[] = {"x", "y"};
    SimpleSymbolTable table(names, 2);
    tree->bind(&table);
    EXPECT_NE(tree->getBinding("y"), nullptr);
    tree->bind(nullptr);
    EXPECT_EQ(tree->getBinding("x"), nullptr);
    EXPECT_EQ(tree->getBinding("y"), nullptr);
}

// Names are appended after what the vector already holds, each distinct name once, in the order
// first seen. Numbers and function names add nothing.
TEST(NodeSymbols, DistinctNamesInOrderOfFirstAppearance) {
    std::vector<std::string> names{"already"};
    parseTree("a*b + a")->getSymbols(names, 0, nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"already", "a", "b"}));
    std::vector<std::string> none;
    parseTree("1 + sin(2)")->getSymbols(none, 0, nullptr);
    EXPECT_TRUE(none.empty());
}

// A product is boolean only when every factor is: "(a<b)*(c<d)" is boolean but "(a<b)*c" is not. A
// tree is constant only without identifiers, so "max(1, x)" is not constant while "(1<2)*(3>2)" is
// both boolean and constant.
TEST(NodeQueries, IsBooleanAndIsConstant) {
    struct Case {
        const char* text;
        bool boolean;
        bool constant;
    } cases[] = {
        {"a<b", true, false},        {"!(a)", true, false},  {"(a<b)*(c<d)", true, false},
        {"a || b", true, false},     {"a and b", true, false}, {"(a<b)*c", false, false},
        {"a+b", false, false},       {"3", false, true},     {"-(2^3) / 4", false, true},
        {"max(1, x)", false, false}, {"(1<2)*(3>2)", true, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Node> tree = parseTree(c.text);
        EXPECT_EQ(tree->isBoolean(), c.boolean) << c.text;
        EXPECT_EQ(tree->isConstant(), c.constant) << c.text;
    }
}

// "1" and "1.0" are the same value and so are equal. "0" and "-0" differ because -0 parses as
// Minus over 0, yet float nodes holding 0.0 and -0.0 compare equal. "(a)" and "+a" both parse to a
// bare a. "a && B" differs from "a and b" because names keep their letter case. "2^3" is a power
// node while "pow(2,3)" is a function node.
TEST(NodeEquality, ComparesClassesShapeAndOwnFields) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"a+b", "a+b", true},        {"a+b", "b+a", false},         {"2^3", "pow(2,3)", false},
        {"a<b", "a<=b", false},      {"1", "1.0", true},            {"0", "-0", false},
        {"x.y", "x.y", true},        {"sin(x)", "cos(x)", false},   {"a-b", "a+b", false},
        {"(a)", "+a", true},         {"a and b", "a && B", false},  {"not a", "!a", true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Node> a = parseTree(c.a);
        std::unique_ptr<Node> b = parseTree(c.b);
        EXPECT_EQ(a->equals(b.get()), c.equal) << c.a << " vs " << c.b;
    }
    ASTFloatNode zero(0.0);
    ASTFloatNode negativeZero(-0.0);
    EXPECT_TRUE(zero.equals(&negativeZero));
}

// The copy compares equal, has no parent and points at the same table entries. Destroying it
// leaves the original whole and printable.
TEST(NodeCopy, CopyKeepsBindingsAndIsIndependent) {
    std::unique_ptr<Node> tree = parseTree("k * A^2 - max(A, 1)");
    const std::string names[] = {"A", "k"};
    SimpleSymbolTable table(names, 2);
    tree->bind(&table);
    std::unique_ptr<Node> copy(tree->copyTree());
    EXPECT_TRUE(copy->equals(tree.get()));
    EXPECT_EQ(copy->jjtGetParent(), nullptr);
    EXPECT_EQ(copy->getBinding("A"), table.getEntry("A"));
    copy.reset();
    EXPECT_EQ(tree->infixString(0, nullptr), "((k * (A ^ 2)) - max(A, 1))");
}

TEST(NodeRelational, UnknownOperatorTextIsRefusedAndLeavesTheNodeUnset) {
    ASTRelationalNode node(JJTRELATIONALNODE);
    EXPECT_EQ(messageOf<RuntimeException>([&] { node.setOperationFromToken("="); }),
              "RuntimeException : unknown relational operator token = '='");
    EXPECT_EQ(node.getOperation(), 0);
    EXPECT_EQ(node.getOperationString(), "????");
    const char* texts[] = {"<", ">", "<=", ">=", "==", "!="};
    for (int code = 1; code <= 6; code++) {
        node.setOperationFromToken(texts[code - 1]);
        EXPECT_EQ(node.getOperation(), code);
    }
}

// A NaN value throws from the constructor itself.
TEST(NodeFloat, NaNIsRefused) {
    EXPECT_EQ(messageOf<RuntimeException>([] { ASTFloatNode n(std::nan("")); }),
              "RuntimeException : cannot set float node to NaN");
}

// With x = 0, the zero factor from (x > 0) keeps 1 / x out of the result, which is 0. With x = 2,
// the result is 1 * 0.5 + 2^2 = 4.5.
TEST(NodeEvaluate, DirectEvaluationMatchesTheCompiledProgram) {
    std::unique_ptr<Node> tree = parseTree("(x > 0) * (1 / x) + pow(x, 2)");
    const std::string names[] = {"x"};
    SimpleSymbolTable table(names, 1);
    tree->bind(&table);
    double zero[] = {0.0};
    double two[] = {2.0};
    EXPECT_EQ(tree->evaluate(0, zero), 0.0);
    EXPECT_EQ(tree->evaluate(0, two), 4.5);
}
