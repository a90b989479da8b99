// Korvel::Expression as its callers use it: construct, bind, evaluate, print, look up bindings.
#include <clocale>
#include <cstdlib>
#include <cmath>

#include "StackMachine.h"
#include "ValueProxy.h"
#include "TestSupport.h"

using namespace korvel_test;

namespace {
constexpr double TOLERANCE = 1e-14;
}

// The value array is indexed by table position: S reads values[0], Vmax values[1] and Km
// values[2]. At s = 1 the result is 2 / 1.4.
TEST(Expression, EvaluatesRateLawsOverChangingValueArrays) {
    const std::string names[] = {"S", "Vmax", "Km"};
    SimpleSymbolTable table(names, 3);
    Korvel::Expression mm("Vmax * S / (Km + S)");
    mm.bindExpression(&table);
    for (double s : {0.0, 0.1, 1.0, 7.5, 1e6}) {
        double values[] = {s, 2.0, 0.4};
        EXPECT_NEAR(mm.evaluateVector(values), 2.0 * s / (0.4 + s), TOLERANCE * (1 + s));
    }
}

// The table lists c, b, a, so a reads values[2] = 3, b reads values[1] = 2 and c reads values[0] =
// 1, giving 3 - 20 + 100 = 83.
TEST(Expression, IdentifiersReadTheirTableIndexWhateverTheirOrderInTheText) {
    const std::string names[] = {"c", "b", "a"};
    SimpleSymbolTable table(names, 3);
    Korvel::Expression e("a - 10*b + 100*c");
    e.bindExpression(&table);
    double values[] = {1.0, 2.0, 3.0};
    EXPECT_EQ(e.evaluateVector(values), 3.0 - 20.0 + 100.0);
}

// An expression without identifiers needs no table. An identifier that was never bound makes
// evaluation throw, and with x given the value 4 the result is 8.
TEST(Expression, ConstantsEvaluateWithoutBindingAndIdentifiersRefuse) {
    EXPECT_EQ(evaluate("2*3"), 6.0);
    EXPECT_EQ(messageOf<ExpressionException>([] { evaluate("2*x"); }),
              "ExpressionException : tryin to evaluate unbound identifier 'x'");
    EXPECT_EQ(evaluate("2*x", {"x"}, {4.0}), 8.0);
}

// The table has names but no value proxies, so evaluateConstant finds nothing to read for x.
TEST(Expression, BoundIdentifierWithoutValueSourceIsNotAConstant) {
    const std::string names[] = {"x"};
    SimpleSymbolTable table(names, 1);
    Korvel::Expression e("x + 1");
    e.bindExpression(&table);
    EXPECT_EQ(messageOf<ExpressionException>([&] { e.evaluateConstant(); }),
              "ExpressionException : Value proxy not found for indentifier 'x'");
}

// The proxy supplies 2.5 for x, so evaluateConstant returns 2.5 * 2 = 5 without any value array.
TEST(Expression, ValueProxyFeedsEvaluationWithoutValueArray) {
    struct Fixed : ValueProxy {
        double getValue() override { return 2.5; }
    } proxy;
    ValueProxy* proxies[] = {&proxy};
    const std::string names[] = {"x"};
    SimpleSymbolTable table(names, 1, proxies);
    Korvel::Expression e("x * 2");
    e.bindExpression(&table);
    EXPECT_EQ(e.evaluateConstant(), 5.0);
}

// Anything after the first ';' is ignored, so "12;34" reads as 12, and surrounding whitespace is
// trimmed. The case containing x is skipped by the check below, so only numeric texts are
// evaluated.
TEST(Expression, NumericTextsBecomeNumbersWithOrWithoutTheParser) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"2.5", 2.5}, {" 2.5 ", 2.5}, {"2.5;", 2.5}, {"12;34", 12.0}, {"5.;", 5.0},
                 {"007", 7.0}, {"\t7\n", 7.0}, {"x+1;ignored", 0.0}};
    for (const Case& c : cases) {
        if (std::string(c.text).find('x') != std::string::npos) {
            continue;
        }
        EXPECT_EQ(evaluate(c.text), c.value) << c.text;
    }
    // Trimmed and untrimmed numeric texts print the same way.
    Korvel::Expression shortcut("2.5");
    Korvel::Expression parsed(" 2.5 ");
    EXPECT_EQ(shortcut.infix(), "2.5");
    EXPECT_EQ(parsed.infix(), "2.5");
}

// Binary operations print inside parentheses, and text after the first ';' is never parsed, even
// when it would be invalid.
TEST(Expression, FinalSemicolonIsOptionalAndEndsTheText) {
    Korvel::Expression a("x+1");
    Korvel::Expression b("x+1;");
    Korvel::Expression c("x+1; this is never read $$$");
    EXPECT_EQ(a.infix(), "(x + 1)");
    EXPECT_EQ(b.infix(), a.infix());
    EXPECT_EQ(c.infix(), a.infix());
}

// Control bytes and bytes of 0x80 and above are trimmed from both ends; the inner text still
// parses.
TEST(Expression, TrimmingDropsControlAndNonAsciiBytesAtTheEnds) {
    Korvel::Expression e("\x01\xc3\xa9 a*b \r\n\xff");
    EXPECT_EQ(e.infix(), "(a * b)");
}

// Every construction failure is a ParserException. When the parser itself fails, the inner
// exception's title and text follow "Parse Error while parsing expression". Empty text has its own
// message, while text made only of spaces reaches the parser.
TEST(Expression, ConstructionFailuresAreParserExceptions) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "ParserException : Empty expression"},
        {"foo(1)", "ParserException : Parse Error while parsing expression RuntimeException : unsupported function 'foo'"},
        {".", "ParserException : Parse Error while parsing expression RuntimeException : Lexical error at line 1, "
              "column 3.  Encountered:  <EOF>"},
        {"a=b", "ParserException : Parse Error while parsing expression RuntimeException : Lexical error at line 1, "
                "column 3.  Encountered: \"b\" (98) after : \"=\""},
        {"   ", "ParserException : Parse Error while parsing expression ParseException:  : Encountered \";\" at line 1, "
               "column 1.\nWas expecting one of:\n    <NOT> ...\n    \"+\" ...\n    \"-\" ...\n    "
               "<FLOATING_POINT_LITERAL> ...\n    <IDENTIFIER> ...\n    \"(\" ...\n    "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf<ParserException>([&] { Korvel::Expression e(c.text); }), c.message) << c.text;
    }
}

// A lookup gives null before binding, for a name that is in the table but not in the expression
// (z), and for a different case (X). Indices are table positions.
TEST(Expression, GetSymbolBindingReportsTheBoundEntry) {
    const std::string names[] = {"t", "x", "y", "z"};
    SimpleSymbolTable table(names, 4);
    Korvel::Expression e("x*x + y");
    EXPECT_EQ(e.getSymbolBinding("x"), nullptr); // not bound yet
    e.bindExpression(&table);
    ASSERT_NE(e.getSymbolBinding("x"), nullptr);
    EXPECT_EQ(e.getSymbolBinding("x")->getIndex(), 1);
    EXPECT_EQ(e.getSymbolBinding("y")->getIndex(), 2);
    EXPECT_EQ(e.getSymbolBinding("z"), nullptr);
    EXPECT_EQ(e.getSymbolBinding("X"), nullptr);
}

// The message names the identifier that is missing from the table, not one that was bound.
TEST(Expression, BindingFailureNamesTheIdentifier) {
    const std::string names[] = {"a"};
    SimpleSymbolTable table(names, 1);
    Korvel::Expression e("a*b + a");
    EXPECT_EQ(messageOf<ExpressionBindingException>([&] { e.bindExpression(&table); }),
              "ExpressionBindingException : error binding identifier 'b'");
}

// evaluateVector rethrows the failure with its message, followed by " in " and the quoted text,
// and a "where:" list of each identifier's value in %f form.
TEST(Expression, EvaluationFailureAppendsSummaryWithValues) {
    Korvel::Expression e("sqrt(x)");
    const std::string names[] = {"x"};
    SimpleSymbolTable table(names, 1);
    e.bindExpression(&table);
    double values[] = {-1.0};
    EXPECT_EQ(messageOf<FunctionDomainException>([&] { e.evaluateVector(values); }),
              "FunctionDomainException : FunctionDomainException : sqrt(u) where u=-1.000000<0 is undefined in "
              "\"sqrt(x)\"\n  where:\n\tx = -1.000000\n");
    // The expression stays usable.
    values[0] = 4.0;
    // The failure leaves no state behind, so a valid value evaluates normally afterwards.
    EXPECT_EQ(e.evaluateVector(values), 2.0);
}

// A and B each appear twice but are listed once, in order of first appearance. With A = B = 2, B -
// A is 0, which causes the division by zero.
TEST(Expression, SummaryListsEachIdentifierOnceInOrderOfAppearance) {
    const std::string names[] = {"k", "A", "B"};
    SimpleSymbolTable table(names, 3);
    Korvel::Expression e("k*A/(B-A) + B");
    e.bindExpression(&table);
    double values[] = {0.5, 2.0, 2.0};
    EXPECT_EQ(messageOf<DivideByZeroException>([&] { e.evaluateVector(values); }),
              "DivideByZeroException : DivideByZeroException : divide by zero in \"((k * A / (B - A)) + B)\"\n"
              "  where:\n\tk = 0.500000\n\tA = 2.000000\n\tB = 2.000000\n");
}

// With no identifiers there is no "where:" list, and the printed text is not quoted. A null value
// array is enough here because nothing reads from it.
TEST(Expression, SummaryOfExpressionWithoutIdentifiersIsItsInfixText) {
    Korvel::Expression e("1/0");
    EXPECT_EQ(messageOf<DivideByZeroException>([&] { e.evaluateVector(nullptr); }),
              "DivideByZeroException : DivideByZeroException : divide by zero in (1 / 0.0)");
    // evaluateConstant passes the failure on unchanged.
    EXPECT_EQ(messageOf<DivideByZeroException>([&] { e.evaluateConstant(); }),
              "DivideByZeroException : divide by zero");
}

// An identifier that was never bound is shown with a marker instead of a number.
TEST(Expression, UnboundIdentifierInEvaluateVectorShowsUnboundMarker) {
    Korvel::Expression e("x + 1");
    double values[] = {1.0};
    EXPECT_EQ(messageOf<ExpressionException>([&] { e.evaluateVector(values); }),
              "ExpressionException : ExpressionException : tryin to evaluate unbound identifier 'x' in \"(x + 1)\"\n"
              "  where:\n\tx = <<<UNBOUND IDENTIFIER>>>\n");
}

// The first evaluation fixes the program's indices. After rebinding to b, x still reads values[0]
// = 5 and y reads values[1] = 3, giving 2 rather than -2, even though the lookup now reports x at
// index 1.
TEST(Expression, ProgramIsKeptAfterTheFirstEvaluation) {
    const std::string first[] = {"x", "y"};
    const std::string second[] = {"y", "x"};
    SimpleSymbolTable a(first, 2);
    SimpleSymbolTable b(second, 2);
    Korvel::Expression e("x - y");
    e.bindExpression(&a);
    double values[] = {5.0, 3.0};
    EXPECT_EQ(e.evaluateVector(values), 2.0);
    e.bindExpression(&b); // the compiled indices stay
    EXPECT_EQ(e.evaluateVector(values), 2.0);
    EXPECT_EQ(e.getSymbolBinding("x")->getIndex(), 1);
}

// The printed form must parse back into an expression that gives the same value over a 3 by 3 grid
// of inputs covering powers, comparisons, logic and not.
TEST(Expression, CopyThroughInfixGivesTheSameValues) {
    const std::string names[] = {"a", "b"};
    SimpleSymbolTable table(names, 2);
    Korvel::Expression source("-a^2 + b/3*a - (a>b) || not b");
    Korvel::Expression copy(source.infix());
    source.bindExpression(&table);
    copy.bindExpression(&table);
    for (double a : {-2.0, 0.0, 1.5}) {
        for (double b : {-1.0, 0.0, 3.0}) {
            double values[] = {a, b};
            EXPECT_EQ(copy.evaluateVector(values), source.evaluateVector(values));
        }
    }
}

#ifdef KORVEL_EXPRESSION_ODE
// In the ODE build the function table has 35 entries and j1 is rejected as an unknown function.
TEST(ExpressionOdeVariant, HasNoBesselFunction) {
    EXPECT_EQ(FUNCTION_COUNT, 35);
    EXPECT_EQ(messageOf<ParserException>([] { Korvel::Expression e("j1(1)"); }),
              "ParserException : Parse Error while parsing expression RuntimeException : unsupported function 'j1'");
}

// getStackMachine returns the same machine on repeated calls. With x = 3 and k = 2, the machine
// and evaluateVector agree: 1 * 2 * 3 = 6.
TEST(ExpressionOdeVariant, StackMachineIsReachableAndCompiledOnFirstUse) {
    const std::string names[] = {"x", "k"};
    SimpleSymbolTable table(names, 2);
    Korvel::Expression e("(x > 0) * k * x");
    e.bindExpression(&table);
    StackMachine* machine = e.getStackMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine, e.getStackMachine());
    EXPECT_EQ(machine->getCount(), 7);
    double values[] = {3.0, 2.0};
    EXPECT_EQ(machine->evaluate(values), 6.0);
    EXPECT_EQ(e.evaluateVector(values), 6.0);
}
#else
// In the full build there are 36 functions. j1 must match std::cyl_bessel_j and be odd, so j1(-x)
// = -j1(x).
TEST(ExpressionFullVariant, BesselFunctionMatchesTheMathLibrary) {
    EXPECT_EQ(FUNCTION_COUNT, 36);
    for (double x : {0.0, 0.5, 1.0, 2.5, 10.0, 40.0}) {
        EXPECT_NEAR(evaluate("j1(x)", {"x"}, {x}), std::cyl_bessel_j(1.0, x), 1e-13) << x;
        EXPECT_NEAR(evaluate("j1(x)", {"x"}, {-x}), -std::cyl_bessel_j(1.0, x), 1e-13) << x;
    }
}
#endif

TEST(Expression, NestingIsBoundedSoDeepInputCannotExhaustTheStack) {
    const std::string tooDeep =
        "ParserException : Parse Error while parsing expression RuntimeException : expression nested deeper than 1000 "
        "levels (parentheses, function calls, prefix operators and powers)";
    // Each wrap adds one parenthesis level: depth 2 gives "(x + (x + x))", and depth n holds n + 1
    // copies of x.
    auto nestedSums = [](int depth) {
        std::string text = "x";
        for (int i = 0; i < depth; i++) {
            text = "(x + " + text + ")";
        }
        return text;
    };
    // The deepest accepted forms parse, print, compile and evaluate.
    EXPECT_EQ(evaluate(nestedSums(999), {"x"}, {1.0}), 1000.0);
    std::string power = "x";
    for (int i = 0; i < 999; i++) {
        power += "^x";
    }
    // A chain of 1000 x's joined by 999 powers gives 1 when x is 1.
    EXPECT_EQ(evaluate(power, {"x"}, {1.0}), 1.0);
    // An odd number of minus signs gives -2 for x = 2, and an odd number of '!' signs turns 0 into
    // 1.
    EXPECT_EQ(evaluate(std::string(999, '-') + "x", {"x"}, {2.0}), -2.0);
    EXPECT_EQ(evaluate(std::string(499, '!') + "x", {"x"}, {0.0}), 1.0);
    // One level more is refused, however it is reached.
    const std::string deeper[] = {nestedSums(1000), power + "^x", std::string(1000, '-') + "x",
                                  std::string(100000, '(') + "x" + std::string(100000, ')'),
                                  "sin(" + nestedSums(999) + ")"};
    for (const std::string& text : deeper) {
        // Only the first 40 characters are printed, so that a failure report stays short.
        EXPECT_EQ(messageOf<ParserException>([&] { Korvel::Expression e(text); }), tooDeep) << text.substr(0, 40);
    }
}

// Binding without proxies and then passing a null array gives the NO VALUE marker, unlike the
// UNBOUND marker for an identifier that was never bound.
TEST(Expression, EvaluatingWithoutValueArrayOrValueSourceReportsTheIdentifier) {
    const std::string names[] = {"x"};
    SimpleSymbolTable table(names, 1);
    Korvel::Expression e("x + 1");
    e.bindExpression(&table);
    EXPECT_EQ(messageOf<ExpressionException>([&] { e.evaluateVector(nullptr); }),
              "ExpressionException : ExpressionException : Value proxy not found for indentifier 'x' in \"(x + 1)\"\n"
              "  where:\n\tx = <<<NO VALUE>>>\n");
}

TEST(Expression, NumbersUseADecimalPointWhateverTheProcessLocale) {
    // A Java virtual machine sets the user's locale; one with decimal commas must not change how
    // numbers are read or written. The build compiles such a locale when the machine has its sources.
    const std::string savedLocale = setlocale(LC_ALL, nullptr);
    const char* savedPath = std::getenv("LOCPATH");
    // The pointer is kept to tell an unset variable from an empty one, and the text is copied
    // because setenv may invalidate what getenv returned.
    const std::string previousPath = savedPath ? savedPath : "";
    setenv("LOCPATH", KORVEL_TEST_LOCALE_DIR, 1);
    // This fails, and the checks are skipped, when the build could not make a decimal-comma locale
    // in the given directory.
    const bool available = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (available) {
        EXPECT_EQ(evaluate("0.5"), 0.5);
        // 2 * 0.25 + 0.15 = 0.65, which holds only if both literals are read with a decimal point.
        EXPECT_EQ(evaluate("x * 0.25 + 1.5e-1", {"x"}, {2.0}), 0.65);
        EXPECT_EQ(Korvel::Expression("x + 2.5").infix(), "(x + 2.5)");
        EXPECT_EQ(messageOf<FunctionDomainException>([] { evaluate("sqrt(-1.5)"); }),
                  "FunctionDomainException : sqrt(u) where u=-1.500000<0 is undefined");
    }
    // Both the locale and LOCPATH are restored before any skip, so later tests run under the
    // original settings.
    setlocale(LC_ALL, savedLocale.c_str());
    if (savedPath) {
        setenv("LOCPATH", previousPath.c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
    if (!available) {
        GTEST_SKIP() << "no locale with decimal commas could be made on this machine";
    }
}
