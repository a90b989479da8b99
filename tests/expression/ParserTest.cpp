// Parser: the trees that texts build (precedence, associativity, prefixes) and the failure reports.
#include "ExpressionParserConstants.h"
#include "ParseException.h"
#include "RuntimeException.h"
#include "TestSupport.h"
#include "Token.h"

using namespace korvel_test;

// Subtraction builds Add over Minus and division builds Mult over Inv, and a run of one operator
// flattens into one node ("a OR b Or c" gives Or(a,b,c)). Unary minus binds tighter than ^ ("-2^2"
// gives Pow(Minus(2),2)), and ! binds tighter than a relation. A unary plus and parentheses leave
// no node, and parsing stops at ";".
TEST(Parser, TreesFollowPrecedenceAndAssociativity) {
    struct Case {
        const char* text;
        const char* tree;
    } cases[] = {
        {"a || b && c", "Or(a,And(b,c))"},
        {"a and b or c", "Or(And(a,b),c)"},
        {"a OR b Or c", "Or(a,b,c)"},
        {"a && b < c + d", "And(a,Rel<(b,Add(c,d)))"},
        {"a - b - c", "Add(a,Minus(b),Minus(c))"},
        {"a + b*c", "Add(a,Mult(b,c))"},
        {"a / b * c", "Mult(a,Inv(b),c)"},
        {"a / (b * c)", "Mult(a,Inv(Mult(b,c)))"},
        {"2^3^2", "Pow(Pow(2,3),2)"},
        {"-2^2", "Pow(Minus(2),2)"},
        {"2^-1", "Pow(2,Minus(1))"},
        {"!a < b", "Rel<(Not(a),b)"},
        {"not a", "Not(a)"},
        {"!a", "Not(a)"},
        {"- -a", "Minus(Minus(a))"},
        {"+a", "a"},
        {"(a)", "a"},
        {"((a + b))", "Add(a,b)"},
        {"a >= b", "Rel>=(a,b)"},
        {"a != b + 1", "Rel!=(a,Add(b,1))"},
        {"max(a, b)", "Func:max(a,b)"},
        {"exp()", "Func:exp()"},
        {"sin(1, 2)", "Func:sin(1,2)"},
        {"pow(2, 3)^2", "Pow(Func:pow(2,3),2)"},
        {"-(a)", "Minus(a)"},
        {"x.y^2", "Pow(x.y,2)"},
        {"#k*2", "Mult(#k,2)"},
        {"a;b", "a"},
        {"a*b/c - d/e + f", "Add(Mult(a,b,Inv(c)),Minus(Mult(d,Inv(e))),f)"},
        {"a * -b", "Mult(a,Minus(b))"},
        {"max(a > b, not c)", "Func:max(Rel>(a,b),Not(c))"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(parseTree(c.text).get()), c.tree) << c.text;
    }
}

TEST(Parser, NumbersInEveryFormHaveTheirValue) {
    // Each alone (read directly as a number where the text allows), with blanks around (read by the
    // parser) and inside a larger expression.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0", 0.0},          {"7", 7.0},           {"10", 10.0},       {"5.", 5.0},
        {".5", 0.5},         {"0.5", 0.5},         {"00.5", 0.5},      {"09.1", 9.1},
        {"12.25", 12.25},    {"1e5", 100000.0},    {"1E5", 100000.0},  {"1e+5", 100000.0},
        {"1e-5", 0.00001},   {"1.e5", 100000.0},   {".5E2", 50.0},     {"007e1", 70.0},
        {"00e5", 0.0},       {"1.5e-3", 0.0015},   {"2.5e0", 2.5},     {"0.1", 0.1},
        {"123456789012345678901234", 123456789012345678901234.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9e-324", 4.9e-324}, // the smallest subnormal
        {"1e-400", 0.0},        // too small for a double: 0, as the C library reads it
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        // The text alone is read as an Expression and evaluated as a constant.
        EXPECT_EQ(Korvel::Expression(text).evaluateConstant(), c.value) << text;
        // The blanks and the ";" make the text go through the parser.
        EXPECT_EQ(Korvel::Expression(" " + text + " ;").evaluateConstant(), c.value) << text;
        // With x = 1 the sum is the number plus 1, so the literal is also checked as part of a
        // larger expression.
        EXPECT_EQ(evaluate("x * " + text + " + 1", {"x"}, {1.0}), c.value + 1.0) << text;
    }
}

namespace {

/// The message of a ParseException for one offending token and a list of expected token kinds.
std::string parseMessage(const std::string& offending, int line, int column, const std::vector<int>& kinds) {
    // The report names the offending token and its position. With one expected kind it says "Was
    // expecting:", otherwise "Was expecting one of:". Each kind's image is followed by " ..."
    // unless the kind is 0, then a newline and four spaces.
    std::string text = "ParseException:  : Encountered \"" + offending + "\" at line " + std::to_string(line) +
                       ", column " + std::to_string(column) + ".\n";
    text += kinds.size() == 1 ? "Was expecting:\n    " : "Was expecting one of:\n    ";
    for (int kind : kinds) {
        text += tokenImage[kind] + " " + (kind != 0 ? "..." : "") + "\n    ";
    }
    return text;
}

std::string parseFailure(const std::string& text) {
    return messageOf<ParseException>([&] { parseTree(text); });
}

// The token kinds that can begin an operand.
const std::vector<int> OPERAND = {NOT, PLUS, MINUS, FLOATING_POINT_LITERAL, IDENTIFIER, LPAREN};

} // namespace

// tooLong is a 401-digit number, used before ".5." and between "." and "e400.".
TEST(ParserErrors, NumberFollowedByMoreOfANumberIsRefused) {
    // The lexer ends a number where no form of number can go on; what follows is another token,
    // which the grammar refuses next to a number, or no token at all.
    const std::string tooLong = "1" + std::string(400, '0');
    const std::string cases[] = {
        "1..2", "1.2.3", ".5.5", "1..", "..1", "1.e5.", "1e5e5", "1e5.5", "1e", "1e+", "1E-", "1.5e", "1e2e",
        "1.2.", "5..", ".5.", "0.1.2", "1.2.3.4", "1e-2.5", ".", "..", "2 .5", "1. 2", "0x1", "0x1p3", "2x",
        tooLong + ".5.", "." + tooLong + "e400.",
    };
    for (const std::string& text : cases) {
        // Each bad number is tried alone, followed by ";", after a blank, inside a sum and as a
        // function argument.
        for (const std::string& whole : {text, text + ";", " " + text, "x + " + text + " * 2", "max(" + text + ", 1)"}) {
            // rfind at position 0 checks that the message starts with the parse-error prefix.
            EXPECT_EQ(anyMessageOf([&] { Korvel::Expression e(whole); }).rfind("ParserException : Parse Error while parsing expression ", 0), 0u)
                << whole;
        }
    }
    // Read alone, the texts of digits and points reach the parser's report like any other.
    const std::vector<int> afterOperand = {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, RELATIONAL_OPERATOR, CARET};
    const std::string prefix = "ParserException : Parse Error while parsing expression ";
    EXPECT_EQ(messageOf<ParserException>([] { Korvel::Expression e("1..2"); }),
              prefix + parseMessage(".2", 1, 3, afterOperand));
    EXPECT_EQ(messageOf<ParserException>([] { Korvel::Expression e("1.2.3;"); }),
              prefix + parseMessage(".3", 1, 4, afterOperand));
    EXPECT_EQ(messageOf<ParserException>([] { Korvel::Expression e("2x"); }),
              prefix + parseMessage("x", 1, 2, afterOperand));
    // A lexical error reaches the caller inside a ParserException that carries the lexer's own
    // message.
    EXPECT_EQ(messageOf<ParserException>([] { Korvel::Expression e("..1"); }),
              prefix + "RuntimeException : Lexical error at line 1, column 2.  Encountered: \".\" (46) after : \".\"");
}

// Where the text ends without ";", the report names ";" just past its last character: "a+" fails
// at column 3. A second relation in a row is refused, so RELATIONAL_OPERATOR is missing from its
// expected list.
TEST(ParserErrors, NameTheOffendingTokenAndEveryExpectedOne) {
    struct Case {
        std::string text;
        std::string offending;
        int column;
        std::vector<int> expected;
    } cases[] = {
        {"a b", "b", 3, {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, RELATIONAL_OPERATOR, CARET, LPAREN}},
        {"a < b < c", "<", 7, {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, CARET, LPAREN}},
        {"a == b != c", "!=", 8, {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, CARET, LPAREN}},
        {"1 2", "2", 3, {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, RELATIONAL_OPERATOR, CARET}},
        {"max(a b)", "b", 7, {AND, OR, PLUS, MINUS, STAR, SLASH, RPAREN, COMMA, RELATIONAL_OPERATOR, CARET, LPAREN}},
        {"max(", ";", 5, {NOT, PLUS, MINUS, FLOATING_POINT_LITERAL, IDENTIFIER, LPAREN, RPAREN}},
        {"max(a,)", ")", 7, OPERAND},
        {"a^", ";", 3, OPERAND},
        {"", ";", 1, OPERAND},
        {"a+", ";", 3, OPERAND},
        {"(a", ";", 3, {AND, OR, PLUS, MINUS, STAR, SLASH, RPAREN, RELATIONAL_OPERATOR, CARET, LPAREN}},
        {"(a)(b)", "(", 4, {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, RELATIONAL_OPERATOR, CARET}},
        {"#k not b", "not", 4, {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, RELATIONAL_OPERATOR, CARET, LPAREN}},
        {"a not b", "not", 3, {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, RELATIONAL_OPERATOR, CARET, LPAREN}},
        {"a )", ")", 3, {AND, OR, PLUS, MINUS, STAR, SLASH, SEMICOLON, RELATIONAL_OPERATOR, CARET, LPAREN}},
        {"x\n  * * 2", "*", 5, OPERAND},
    };
    for (const Case& c : cases) {
        const int line = c.text.find('\n') == std::string::npos ? 1 : 2;
        EXPECT_EQ(parseFailure(c.text), parseMessage(c.offending, line, c.column, c.expected)) << c.text;
    }
}

// The offending token is last.next. There is one expected sequence holding one kind, RPAREN.
TEST(ParserErrors, SingleExpectationSaysWasExpecting) {
    // A hand-made report with one expected kind and an end-of-input offender.
    Token last;
    Token end;
    last.next = &end;
    end.kind = EOF_KIND;
    end.beginLine = 1;
    end.beginColumn = 4;
    int kinds[] = {RPAREN};
    int* sequences[] = {kinds};
    int lengths[] = {1};
    ParseException e(&last, sequences, 1, lengths, tokenImage);
    EXPECT_EQ(e.getMessage(), "ParseException:  : Encountered \"<EOF>\" at line 1, column 4.\nWas expecting:\n    \")\" ...\n    ");
}

// The message is copied out while the exception is live, after the Expression and its tokens are
// gone. A copied ParseException holds its own following token with image "b".
TEST(ParserErrors, ReportOutlivesTheParserAndItsTokens) {
    std::string message;
    try {
        Korvel::Expression e("k * (A + B");
    } catch (ParserException& e) {
        message = e.getMessage();
    }
    EXPECT_EQ(message, "ParserException : Parse Error while parsing expression " +
                           parseMessage(";", 1, 11, {AND, OR, PLUS, MINUS, STAR, SLASH, RPAREN,
                                                     RELATIONAL_OPERATOR, CARET, LPAREN}));
    try {
        parseTree("a b");
    } catch (ParseException& e) {
        ParseException copy(e);
        EXPECT_EQ(copy.getExactMessage(), e.getExactMessage());
        ASSERT_EQ(copy.getFollowingTokens().size(), 1u);
        EXPECT_EQ(copy.getFollowingTokens()[0].image, "b");
    }
}

// Function names keep their letter case, so "Sin" is unknown like "foo".
TEST(ParserErrors, UnknownFunctionIsReportedAfterItsArguments) {
    EXPECT_EQ(messageOf<RuntimeException>([] { parseTree("foo(a)"); }), "RuntimeException : unsupported function 'foo'");
    EXPECT_EQ(messageOf<RuntimeException>([] { parseTree("1 + Sin(a)"); }), "RuntimeException : unsupported function 'Sin'");
    // The arguments are parsed first: a syntax error inside them wins.
    EXPECT_EQ(anyMessageOf([] { parseTree("foo(a b)"); }).rfind("ParseException", 0), 0u);
}

// Each text fails at a different depth: an unfinished relation, an unknown nested function, a
// lexical error deep inside, a missing power operand, and a bad number inside a product.
TEST(ParserErrors, DeepFailuresLeaveNothingBehind) {
    // Run under the leak checker: every node of the failed parse must be released.
    const char* texts[] = {"((((a + b) * (c - d)) / sin(e, f) ^ 2) < ",
                           "max(min(a, b), pow(c, d + foo(e)))",
                           "not (a and (b or (c < d $ e)))",
                           "-(-(-(x ^ y ^ ))))",
                           "max(a, (b + 1..2) * c)"};
    for (const char* text : texts) {
        EXPECT_THROW(parseTree(text), Korvel::Exception) << text;
    }
}
