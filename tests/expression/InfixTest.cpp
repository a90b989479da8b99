// Infix printing: the fixed printed forms, and text -> tree -> text -> tree giving an equal tree.
#include <cfloat>

#include "ExpressionParserTreeConstants.h"
#include "RuntimeException.h"
#include "StackMachine.h"
#include "TestSupport.h"

using namespace korvel_test;

namespace {
// Parses the text and prints the tree back with the same (0, nullptr) arguments used throughout
// this file; any exception from parsing or printing reaches the caller, which the malformed-power
// test relies on.
std::string printed(const std::string& text) { return parseTree(text)->infixString(0, nullptr); }
} // namespace

// Each chain of one operator prints inside a single pair of parentheses with spaced operators:
// "a-b" gives "(a - b)" and a leading minus prints as " - a" inside the chain. Precedence shows as
// nesting: "a + b * c" gives "(a + (b * c))". Power groups to the left: "2^3^2" gives "((2 ^ 3) ^
// 2)". Not prints as "!(...)". General functions join their arguments with ", ", but pow uses a
// bare comma. Whole numbers print without a point except zero ("0.0"), and 0.1 prints with enough
// digits to read back to the same double.
TEST(Infix, PrintedFormsAreFullyParenthesisedAndSpaced) {
    struct Case {
        const char* text;
        const char* infix;
    } cases[] = {
        {"a-b", "(a - b)"},
        {"-a+b", "( - a + b)"},
        {"-a", " - a"},
        {"a*-b", "(a *  - b)"},
        {"a/b/c", "(a / b / c)"},
        {"a/(b*c)", "(a / (b * c))"},
        {"a + b * c", "(a + (b * c))"},
        {"2^3^2", "((2 ^ 3) ^ 2)"},
        {"!a", "!(a)"},
        {"!(a<b)", "!((a < b))"},
        {"a and b or c", "((a && b) || c)"},
        {"a AND b", "(a && b)"},
        {"Not a", "!(a)"},
        {"a<=b", "(a <= b)"},
        {"max(a,b)", "max(a, b)"},
        {"pow(x, 2)", "pow(x,2)"},
        {"sin( x )", "sin(x)"},
        {"exp()", "exp()"},
        {"0", "0.0"},
        {"0.0", "0.0"},
        {".0", "0.0"},
        {"-0", " - 0.0"},
        {"1e-5", "1.0000000000000000818e-05"},
        {"1e20", "1e+20"},
        {"0.1", "0.10000000000000000555"},
        {"3", "3"},
        {"2.5", "2.5"},
        {"1e999", "inf"},
        {"#k * x.y", "(#k * x.y)"},
    };
    // The input text is streamed with each check so that a failure names its case.
    for (const Case& c : cases) {
        EXPECT_EQ(printed(c.text), c.infix) << c.text;
    }
}

// Printing must be a fixed point after one round. The printed text must parse to a tree equal to
// the first tree, and printing that tree must give the same text again.
TEST(Infix, PrintedTextParsesBackToAnEqualTree) {
    const char* texts[] = {
        // every operator, precedence level and associativity
        "a || b || c", "a && b && c", "a || b && c", "(a || b) && c", "a < b", "a > b", "a <= b", "a >= b",
        "a == b", "a != b", "a + b + c", "a - b - c", "a - (b - c)", "a * b * c", "a / b / c", "a / (b / c)",
        "a * b / c * d", "a ^ b ^ c", "a ^ (b ^ c)", "a + b * c ^ d", "(a + b) * c", "-a ^ 2", "-(a ^ 2)",
        "2 ^ -x", "a - -b", "- - a", "+a", "+-+a", "-a * -b", "-a / -b",
        // unary minus, not, relational and logical words in any letter case
        "not a", "NOT a < b", "!(a) || !b", "a AnD b oR c", "a OR (b and not c)", "!(a < b) && c >= -d",
        "(a < b) * (c > d) * x", "(x > 0) * k * x + (x <= 0) * 2", "a == b || c != d && e",
        // every built-in function
        "exp(x)", "sqrt(x)", "abs(x)", "pow(x, y)", "log(x)", "sin(x)", "cos(x)", "tan(x)", "asin(x)",
        "acos(x)", "atan(x)", "atan2(y, x)", "max(x, y)", "min(x, y)", "ceil(x)", "floor(x)", "csc(x)",
        "cot(x)", "sec(x)", "acsc(x)", "acot(x)", "asec(x)", "sinh(x)", "cosh(x)", "tanh(x)", "csch(x)",
        "coth(x)", "sech(x)", "asinh(x)", "acosh(x)", "atanh(x)", "acsch(x)", "acoth(x)", "asech(x)",
        "factorial(x)",
#ifndef KORVEL_EXPRESSION_ODE
        "j1(x)",
#endif
        // calls with odd argument lists still print and parse back
        "exp()", "max(a, b, c)", "sin(max(a, -b), 2)",
        // numbers
        "0", "0.1", "1e-300", "1.7976931348623157e308", "4.9e-324", "123456789012345678901234", "1e-5 + .5E2",
        "007e1", "3.14159265358979323846",
        // names
        "x.y.z * #k", "_t1.val ^ 2",
        // rate laws
        "Vmax * S / (Km + S)", "kf * A * B - kr * C", "Vmax * pow(S, n) / (pow(K, n) + pow(S, n))",
        "(S > 0.5) * k * (S - 0.5) + (S <= 0.5 && I > 0) * leak",
    };
    for (const char* text : texts) {
        std::unique_ptr<Node> tree = parseTree(text);
        const std::string once = tree->infixString(0, nullptr);
        std::unique_ptr<Node> again = parseTree(once);
        // describe shows the reparsed tree's shape when equals fails, next to the input text and
        // its printed form.
        EXPECT_TRUE(again->equals(tree.get())) << text << " -> " << once << " -> " << describe(again.get());
        EXPECT_EQ(again->infixString(0, nullptr), once) << text;
    }
}

// These values include ones that need many digits to read back exactly: 1/3, DBL_MAX, DBL_MIN, the
// subnormal 4.9e-324 and 1.0 - 1e-16 just below one.
TEST(Infix, NumbersPrintedReadBackExactly) {
    const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-4, 9.99999e-5, 1e19, 1e20, 123.456, DBL_MAX,
                             DBL_MIN, 4.9e-324, 6.02214076e23, 1.0 - 1e-16};
    for (double value : values) {
        // The node is built directly from the double, without parsing, so only the printing is
        // under test.
        ASTFloatNode node(value);
        const std::string text = node.infixString(0, nullptr);
        std::unique_ptr<Node> tree = parseTree(text);
        // Every value here is positive, so its printed text must parse to a bare float node.
        // ASSERT_NE stops the case before the null pointer would be used.
        auto* number = dynamic_cast<ASTFloatNode*>(tree.get());
        ASSERT_NE(number, nullptr) << text;
        EXPECT_EQ(number->getValue(), value) << text;
    }
}

// pow with the wrong number of arguments parses, but printing it raises ExpressionException. A
// hand-built power node with only one child raises RuntimeException instead, and its message is
// matched exactly as produced.
TEST(Infix, MalformedPowerNodesRefuseToPrint) {
    EXPECT_EQ(messageOf<ExpressionException>([] { printed("pow(2)"); }),
              "ExpressionException : Function pow() expects 2 arguments");
    EXPECT_EQ(messageOf<ExpressionException>([] { printed("pow(1, 2, 3)"); }),
              "ExpressionException : Function pow() expects 2 arguments");
    ASTPowerNode power(JJTPOWERNODE);
    ASTFloatNode* two = new ASTFloatNode(2.0);
    power.jjtAddChild(two);
    EXPECT_EQ(messageOf<RuntimeException>([&] { power.infixString(0, nullptr); }),
              "RuntimeException : There are1 arguments for the power operator, expecting 2");
}
