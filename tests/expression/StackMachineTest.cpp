// Compilation to stack programs and their evaluation: built-in functions and operators against the
// C++ math library, domain, range and division checks with their exact texts, branch layout.
#include <cfloat>
#include <cmath>
#include <limits>

#include "MathUtil.h"
#include "RuntimeException.h"
#include "StackMachine.h"
#include "TestSupport.h"

using namespace korvel_test;

namespace {

// Used by expectClose, scaled by the larger of 1 and the magnitude of the expected value.
constexpr double RELATIVE_TOLERANCE = 1e-14;
const double INF = std::numeric_limits<double>::infinity();

/// Evaluates `text` with x and y bound to the given values.
double xy(const std::string& text, double x, double y = 0.0) { return evaluate(text, {"x", "y"}, {x, y}); }

// The tolerance is absolute near zero and relative elsewhere: an expected 0.001 allows 1e-14, and
// an expected 7e306 allows about 7e292.
void expectClose(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, RELATIVE_TOLERANCE * std::max(1.0, std::fabs(expected))) << what;
}

/// The program compiled from `text` with the names bound in order, as readable instructions.
std::string program(const std::string& text, const std::vector<std::string>& names) {
    // Compiles without an Expression: the tree is parsed, bound to positions in names (for x, k,
    // a, b, c, x is 0 and a is 2), then flattened into elements in execution order.
    std::unique_ptr<Node> tree = parseTree(text);
    SimpleSymbolTable table(names.data(), static_cast<int>(names.size()));
    tree->bind(&table);
    std::vector<StackElement> elements;
    tree->getStackElements(elements);
    // Mnemonics indexed by element type, for the types that sort below TYPE_FLOAT; index 0 prints
    // as ?.
    const char* ops[] = {"?", "BZ", "LT", "GT", "LE", "GE", "EQ", "NE", "AND", "OR", "NOT", "ADD", "SUB", "MULT", "DIV"};
    std::string out;
    for (const StackElement& e : elements) {
        if (!out.empty()) out += " ";
        if (e.type == TYPE_FLOAT) {
            std::ostringstream v;
            // Default stream formatting prints 0 as 0 and 0.5 as 0.5, which is what the expected
            // programs contain.
            v << e.value;
            out += "FLOAT " + v.str();
        } else if (e.type == TYPE_IDENTIFIER) {
            out += "ID " + std::to_string(e.vectorIndex);
        } else if (e.type == TYPE_BZ) {
            out += "BZ " + std::to_string(e.branchOffset);
        } else if (e.type < TYPE_FLOAT) {
            out += ops[e.type];
        } else {
            // Every other type from TYPE_FLOAT upward prints as F with its type number, as F29 and
            // F20 do in the max(a, b) ^ 2 case.
            out += "F" + std::to_string(e.type);
        }
    }
    return out;
}

} // namespace

// Each case evaluates its text at every x, with y fixed at the case's y, against a reference from
// <cmath>; one-argument cases ignore y. Inputs reach extremes such as exp(700), sqrt(1e300) and
// factorial(170), where only a relative tolerance can work.
TEST(BuiltInFunctions, MatchTheMathLibraryOverValueArrays) {
    struct Case {
        const char* text;
        std::vector<double> xs;
        // References spell out functions that <cmath> lacks. acot is pi/2 - atan(x), lowered by pi
        // for negative x, so acot(-5) is about -0.197 rather than 2.944. acoth is 0.5 * log1p(2 /
        // (x - 1)), which is 0.5 * ln 5 at x = 1.5. factorial is tgamma(x + 1).
        std::function<double(double, double)> reference;
        double y;
    } cases[] = {
        {"exp(x)", {-700, -1, 0, 0.5, 700}, [](double x, double) { return std::exp(x); }, 0},
        {"sqrt(x)", {0, 1e-300, 2, 1e300}, [](double x, double) { return std::sqrt(x); }, 0},
        {"abs(x)", {-3.5, -0.0, 0, 2}, [](double x, double) { return std::fabs(x); }, 0},
        {"pow(x, y)", {0.5, 2, 10}, [](double x, double y) { return std::pow(x, y); }, 2.5},
        {"x ^ y", {-2, -0.5, 3}, [](double x, double y) { return std::pow(x, y); }, 3},
        {"log(x)", {1e-300, 0.5, 1, 2.718281828459045, 1e300}, [](double x, double) { return std::log(x); }, 0},
        {"sin(x)", {-10, 0, 1, 1e5}, [](double x, double) { return std::sin(x); }, 0},
        {"cos(x)", {-10, 0, 1, 1e5}, [](double x, double) { return std::cos(x); }, 0},
        {"tan(x)", {-1.5, 0, 1, 1.5707963267948966}, [](double x, double) { return std::tan(x); }, 0},
        {"asin(x)", {-1, -0.3, 0, 1}, [](double x, double) { return std::asin(x); }, 0},
        {"acos(x)", {-1, -0.3, 0, 1}, [](double x, double) { return std::acos(x); }, 0},
        {"atan(x)", {-1e10, -1, 0, 3}, [](double x, double) { return std::atan(x); }, 0},
        {"atan2(x, y)", {-1, 0, 2}, [](double x, double y) { return std::atan2(x, y); }, -3},
        {"atan2(y, x)", {-1, 0, 2}, [](double x, double y) { return std::atan2(y, x); }, 0.5},
        {"max(x, y)", {-1, 0.5, 2}, [](double x, double y) { return std::fmax(x, y); }, 0.5},
        {"min(x, y)", {-1, 0.5, 2}, [](double x, double y) { return std::fmin(x, y); }, 0.5},
        {"ceil(x)", {-1.5, -0.2, 0, 2.1}, [](double x, double) { return std::ceil(x); }, 0},
        {"floor(x)", {-1.5, -0.2, 0, 2.1}, [](double x, double) { return std::floor(x); }, 0},
        {"csc(x)", {-2, 0.5, 3}, [](double x, double) { return 1 / std::sin(x); }, 0},
        {"cot(x)", {-2, 0.5, 3}, [](double x, double) { return std::cos(x) / std::sin(x); }, 0},
        {"sec(x)", {-2, 0.5, 3, 1.5707963267948966}, [](double x, double) { return 1 / std::cos(x); }, 0},
        {"acsc(x)", {-5, -1, 1, 2}, [](double x, double) { return std::asin(1 / x); }, 0},
        {"acot(x)", {-5, 0, 0.5, 2}, [](double x, double) { return M_PI / 2 - std::atan(x) - (x < 0 ? M_PI : 0); }, 0},
        {"asec(x)", {-5, -1, 1, 2}, [](double x, double) { return std::acos(1 / x); }, 0},
        {"sinh(x)", {-3, 0, 0.5, 700}, [](double x, double) { return std::sinh(x); }, 0},
        {"cosh(x)", {-3, 0, 0.5, 700}, [](double x, double) { return std::cosh(x); }, 0},
        {"tanh(x)", {-30, -0.5, 0, 2}, [](double x, double) { return std::tanh(x); }, 0},
        {"csch(x)", {-3, 0.5, 2}, [](double x, double) { return 2 / (std::exp(x) - std::exp(-x)); }, 0},
        {"coth(x)", {-3, 0.5, 2}, [](double x, double) { return std::cosh(x) / std::sinh(x); }, 0},
        {"sech(x)", {-3, 0, 0.5, 800}, [](double x, double) { return 2 / (std::exp(x) + std::exp(-x)); }, 0},
        {"asinh(x)", {-1e10, -2, 0, 0.5, 1e300}, [](double x, double) { return std::asinh(x); }, 0},
        {"acosh(x)", {1, 1.5, 10, 1e200}, [](double x, double) { return std::acosh(x); }, 0},
        {"atanh(x)", {-0.999, -0.5, 0, 1e-20, 0.9}, [](double x, double) { return std::atanh(x); }, 0},
        {"acsch(x)", {-2, 0.5, 1e200, 1e-200}, [](double x, double) { return std::asinh(1 / x); }, 0},
        {"acoth(x)", {-5, 1.5, 1e100}, [](double x, double) { return 0.5 * std::log1p(2 / (x - 1)); }, 0},
        {"asech(x)", {1e-100, 0.5, 1}, [](double x, double) { return std::acosh(1 / x); }, 0},
        {"factorial(x)", {0, 1, 5, 20, 170}, [](double x, double) { return std::tgamma(x + 1); }, 0},
    };
    for (const Case& c : cases) {
        for (double x : c.xs) {
            // The failure text names the case and x in %lf form, for example sqrt(x) at
            // x=2.000000.
            expectClose(xy(c.text, x, c.y), c.reference(x, c.y), std::string(c.text) + " at x=" + lf(x));
        }
    }
}

// Each inverse is composed with the library's forward function. acosh starts at 1 and atanh stays
// inside (-1, 1), the ranges its domain check accepts.
TEST(BuiltInFunctions, InverseHyperbolicsRecoverTheirArguments) {
    for (double x : {-1e8, -20.0, -0.1, 0.3, 7.0, 1e12}) {
        expectClose(std::sinh(xy("asinh(x)", x)), x, "sinh(asinh(x))");
    }
    for (double x : {1.0, 2.0, 1e8}) {
        expectClose(std::cosh(xy("acosh(x)", x)), x, "cosh(acosh(x))");
    }
    for (double x : {-0.9, 0.2, 0.75}) {
        expectClose(std::tanh(xy("atanh(x)", x)), x, "tanh(atanh(x))");
    }
}

TEST(BuiltInFunctions, SpecialValues) {
    // acot(0) must be pi/2 to the last bit; EXPECT_EQ allows no tolerance.
    EXPECT_EQ(evaluate("acot(0)"), 1.5707963267948966);
    EXPECT_EQ(evaluate("factorial(0)"), 1.0);
    // 170! is the largest factorial below DBL_MAX, about 7.26e306. An absolute tolerance of 1e293
    // is a relative one of about 1.4e-14.
    EXPECT_NEAR(evaluate("factorial(170)"), 7.257415615307994e306, 1e293);
    // The machine computes the argument, 2147483647 - 2147483647 + 3 = 3 in doubles, so the result
    // is 3! = 6.
    EXPECT_EQ(evaluate("factorial(2147483647 - 2147483647 + 3)"), 6.0);
    // max and min of equal arguments return the first.
    EXPECT_TRUE(std::signbit(evaluate("max(-0, 0)")));
    EXPECT_FALSE(std::signbit(evaluate("max(0, -0)")));
    EXPECT_TRUE(std::signbit(evaluate("min(-0, 0)")));
    EXPECT_FALSE(std::signbit(evaluate("min(0, -0)")));
}

// Expected values are exact. 2 ^ 3 ^ 2 = 64 groups as (2^3)^2, -2 ^ 2 = 4 negates before raising,
// and x / y / 2 with 1 and 4 is 0.125 from the left. Comparisons and logic give 1 or 0, and any
// nonzero counts as true, so 2 && -1 is 1. The word forms and, OR and not act like the symbols.
TEST(Operators, ArithmeticComparisonAndLogic) {
    struct Case {
        const char* text;
        double x;
        double y;
        double expected;
    } cases[] = {
        {"x + y", 1.5, 2.25, 3.75},       {"x - y", 1.5, 2.25, -0.75},      {"x * y", 1.5, -2, -3},
        {"x / y", 1, 4, 0.25},            {"x / y / 2", 1, 4, 0.125},        {"-x", 2, 0, -2},
        {"x - y - 1", 10, 3, 6},          {"2 ^ 3 ^ 2", 0, 0, 64},          {"-2 ^ 2", 0, 0, 4},
        {"x < y", 1, 2, 1},               {"x < y", 2, 2, 0},                {"x > y", 3, 2, 1},
        {"x <= y", 2, 2, 1},              {"x >= y", 1, 2, 0},               {"x == y", 2, 2, 1},
        {"x != y", 2, 2, 0},              {"x && y", 2, -1, 1},              {"x and y", 2, 0, 0},
        {"x || y", 0, 0, 0},              {"x OR y", 0, 3, 1},               {"!x", 0, 0, 1},
        {"!(2)", 0, 0, 0},                {"not x", 5, 0, 0},                {"(x < y) == 1", 1, 2, 1},
        {"(x > 0) * 5 * y", 1, 3, 15},    {"(x > 0) * 5 * y", -1, 3, 0},    {"3 + (x > 0) * y", -1, 7, 3},
        {"(x > 0) * (y > 0)", 1, 1, 1},   {"(x > 0) * (y > 0)", 1, -1, 0},  {"(x > 0) * (y > 2) * (x < 2)", 1, 3, 1},
        {"((x > 0) * y) * (y > 0)", 1, 4, 4}, {"((x > 0) * y) * (y > 0)", -1, 4, 0},
        {"((x > 0) * y) * (y > 0)", 1, -4, 0}, {"x * (x > 0) + 1", 3, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xy(c.text, c.x, c.y), c.expected) << c.text << " x=" << c.x << " y=" << c.y;
    }
}

// At x = 0 the false x > 0 branches past 1 / x, so no division error is raised and the result is
// 0. Likewise log(-4) and sqrt(-4) are never reached, and 1e400 is skipped at x = 1.
TEST(Operators, FalseConditionSkipsTheRestOfTheProduct) {
    EXPECT_EQ(xy("(x > 0) * (1 / x)", 0), 0.0);
    EXPECT_EQ(xy("(x > 0) * log(x) * sqrt(x)", -4), 0.0);
    EXPECT_EQ(xy("(x < 0) * 1e400", 1), 0.0);
    // 54 characters are the 21-letter class title and " : " twice, then divide: getMessage returns
    // the title twice.
    EXPECT_EQ(anyMessageOf([] { xy("1 / x", 0); }).substr(0, 54),
              "DivideByZeroException : DivideByZeroException : divide");
    // Logical operators evaluate every operand.
    EXPECT_EQ(anyMessageOf([] { xy("(x > 0) && (1 / x > 0)", 0); }).substr(0, 69),
              "DivideByZeroException : DivideByZeroException : divide by zero in \"((");
}

// Names x, k, a, b, c sit at positions 0 to 4. A condition factor moves to the front of its
// product and is followed by BZ. In (x > 0) * k * x, BZ 4 at position 3 lands at 7, the end. In 3
// + (a > 0) * x, BZ 2 at position 4 lands on ADD, so a false condition's 0 becomes the product and
// the result is 3.
TEST(Compilation, ProductsWithConditionsBranchPastTheProduct) {
    struct Case {
        const char* text;
        const char* program;
    } cases[] = {
        {"(x > 0) * k * x", "ID 0 FLOAT 0 GT BZ 4 ID 1 ID 0 MULT"},
        {"3 + (a > 0) * x", "FLOAT 3 ID 2 FLOAT 0 GT BZ 2 ID 0 ADD"},
        {"(a > 0) * (b > 0)", "ID 2 FLOAT 0 GT BZ 4 ID 3 FLOAT 0 GT"},
        {"((a > 0) * b) * (c > 0)", "ID 4 FLOAT 0 GT BZ 6 ID 2 FLOAT 0 GT BZ 2 ID 3"},
        {"x * (a > 0) * k", "ID 2 FLOAT 0 GT BZ 4 ID 0 ID 1 MULT"},
        {"a - b", "ID 2 ID 3 SUB ADD"},
        {"a / b * x", "ID 2 ID 3 DIV MULT ID 0 MULT"},
        {"!a || a && b", "ID 2 NOT ID 2 ID 3 AND OR"},
        {"max(a, b) ^ 2", "ID 2 ID 3 F29 FLOAT 2 F20"},
    };
    // Two conditions need no MULT, since the second is the product once the first passes. Nested
    // conditions each branch to the same end. a - b and a / b push b negated by SUB or inverted by
    // DIV, then ADD or MULT, so SUB and DIV take one operand. && and || get no branches.
    for (const Case& c : cases) {
        EXPECT_EQ(program(c.text, {"x", "k", "a", "b", "c"}), c.program) << c.text;
    }
}

// The text is built and evaluated inside evaluate. The RuntimeException names the function and its
// expected count, even for a nested call as in 1 + max(1, 2, 3).
TEST(Compilation, WrongArgumentCountsFailAtTheFirstEvaluation) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"sin(1, 2)", "RuntimeException : sin() expects 1 argument"},
        {"exp()", "RuntimeException : exp() expects 1 argument"},
        {"pow(2)", "RuntimeException : pow() expects 2 arguments"},
        {"atan2(1)", "RuntimeException : atan2() expects 2 arguments"},
        {"1 + max(1, 2, 3)", "RuntimeException : max() expects 2 arguments"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf<RuntimeException>([&] { evaluate(c.text); }), c.message);
    }
    // A pow call with the wrong argument count cannot even be printed for the failure summary:
    // the printing failure is what arrives.
    Korvel::Expression badPow("pow(2)");
    // badPow was built outside the lambda, so constructing pow(2) does not throw. The failure
    // comes from evaluateVector with no value array.
    EXPECT_EQ(messageOf<ExpressionException>([&] { badPow.evaluateVector(nullptr); }),
              "ExpressionException : Function pow() expects 2 arguments");
    // min(x) is never bound, so the summary after " in " lists x as unbound even though a value
    // array is passed.
    Korvel::Expression e("min(x)");
    double values[] = {1.0};
    EXPECT_EQ(messageOf<RuntimeException>([&] { e.evaluateVector(values); }),
              "RuntimeException : RuntimeException : min() expects 2 arguments in \"min(x)\"\n  where:\n"
              "\tx = <<<UNBOUND IDENTIFIER>>>\n");
}

// Each message is the domain check's own text. Values print in %lf form, so -1 is -1.000000 and
// 1e-200 is 0.000000; lf(1e300) builds the long digit string. -0.0 takes log's u==0 case.
// factorial refuses 2147483648 here, while 2147483647 passes this check and overflows in the range
// cases.
TEST(EvaluationErrors, DomainChecksGiveExactTexts) {
    struct Case {
        const char* text;
        double x;
        double y;
        std::string message;
    } cases[] = {
        {"sqrt(x)", -1, 0, "sqrt(u) where u=-1.000000<0 is undefined"},
        {"log(x)", 0, 0, "log(u) and u==0.0 is undefined"},
        {"log(x)", -0.0, 0, "log(u) and u==0.0 is undefined"},
        {"log(x)", -1, 0, "log(u) and u=-1.000000 < 0.0 is undefined"},
        {"asin(x)", 1.5, 0, "asin(u) and u=1.500000 and |u|>1.0 undefined"},
        {"acos(x)", -2, 0, "acos(u) and u=-2.000000 and |u|>1.0 undefined"},
        {"csc(x)", 0, 0, "csc(u)=1/sin(u) and sin(u)=0 and u=0.000000"},
        {"cot(x)", 0, 0, "cot(u)=1/tan(u) and tan(u)=0 and u=0.000000"},
        {"acsc(x)", 0.5, 0, "acsc(u) and -1<u=0.500000<1 undefined"},
        {"asec(x)", -0.25, 0, "asec(u) and -1<u=-0.250000<1 undefined"},
        {"csch(x)", 0, 0, "csch(u) and u = 0"},
        {"coth(x)", 0, 0, "coth(u) and u = 0"},
        {"acosh(x)", 0.5, 0, "acosh(u) and u=0.500000<1.0"},
        {"atanh(x)", 1, 0, "atanh(u) and |u| >= 1.0, u=1.000000"},
        {"atanh(x)", -3, 0, "atanh(u) and |u| >= 1.0, u=-3.000000"},
        {"acsch(x)", 0, 0, "acsch(u) and u=0"},
        {"acoth(x)", 1, 0, "acoth(u) and |u| <= 1.0, u=1.000000"},
        {"acoth(x)", 0, 0, "acoth(u) and |u| <= 1.0, u=0.000000"},
        {"asech(x)", 0, 0, "asech(u) and u <= 0.0 or u > 1.0, u=0.000000"},
        {"asech(x)", 1.5, 0, "asech(u) and u <= 0.0 or u > 1.0, u=1.500000"},
        {"factorial(x)", 2.5, 0, "factorial(u) and u=2.500000 < 0.0 or is not an integer"},
        {"factorial(x)", -1, 0, "factorial(u) and u=-1.000000 < 0.0 or is not an integer"},
        {"factorial(x)", 2147483648.0, 0, "factorial(u) and u=2147483648.000000 < 0.0 or is not an integer"},
        {"factorial(x)", 1e300, 0, "factorial(u) and u=" + lf(1e300) + " < 0.0 or is not an integer"},
        {"pow(x, y)", 0, -1, "pow(u,v) and u=0 and v=-1.000000<0 divide by zero"},
        {"x ^ y", -8, 1.0 / 3.0, "pow(u,v) and u=-8.000000<0 and v=0.333333 not an integer"},
        {"x ^ y", 10, 400, "u^v evaluated to inf, u=10.000000, v=400.000000"},
        {"x ^ y", 1e-200, -2, "u^v evaluated to inf, u=0.000000, v=-2.000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf<FunctionDomainException>([&] {
                      Korvel::Expression e(c.text);
                      const std::string names[] = {"x", "y"};
                      SimpleSymbolTable table(names, 2);
                      e.bindExpression(&table);
                      double values[] = {c.x, c.y};
                      try {
                          e.evaluateVector(values);
                      } catch (Korvel::Exception& failure) {
                          // Strip the " in " summary: the check here is the message of the machine itself.
                          const std::string full = failure.getExactMessage();
                          const std::string prefix = "FunctionDomainException : ";
                          // rfind with position 0 only matches at the start, so a result of 0
                          // means the text begins with the prefix.
                          EXPECT_EQ(full.rfind(prefix, 0), 0u) << full;
                          // If " in " is missing, find returns npos and the count becomes huge, so
                          // substr keeps the rest of the text. Rethrowing lets messageOf see the
                          // exact class and add the title back.
                          throw FunctionDomainException(full.substr(prefix.size(), full.find(" in ") - prefix.size()));
                      }
                  }),
                  "FunctionDomainException : " + c.message)
            << c.text << " x=" << c.x;
    }
}

// These are cases the power checks let through. 0 ^ 0 is 1, 1 to any power is 1 without overflow,
// a negative base with an integer exponent is allowed ((-2) ^ -3 is -0.125), and 0 to a positive
// power is 0.
TEST(EvaluationErrors, PowerRuleSpecialCases) {
    EXPECT_EQ(evaluate("0 ^ 0"), 1.0);
    EXPECT_EQ(evaluate("pow(0, 0)"), 1.0);
    EXPECT_EQ(evaluate("1 ^ 1e300"), 1.0);
    EXPECT_EQ(xy("x ^ y", 1, 1e308), 1.0);
    EXPECT_EQ(evaluate("(-2) ^ 2"), 4.0);
    EXPECT_EQ(evaluate("(-2) ^ -3"), -0.125);
    EXPECT_EQ(evaluate("0 ^ 2"), 0.0);
}

// A non-finite value fails as soon as it appears, so x = INF fails on its own. 0 * -INF, which
// IEEE arithmetic makes NaN, reports infinity because -INF fails before the product. Overflows
// include 1e200 squared, DBL_MAX doubled, 1 over the smallest subnormal, 171! and sinh(800). 1e400
// fails unless a false condition skips it.
TEST(EvaluationErrors, NonFiniteValuesAreRangeErrorsTheMomentTheyAppear) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* text;
        double x;
        const char* message;
    } cases[] = {
        {"0 * x", nan, "FunctionRangeException : Evaluated to NaN"},
        {"x", INF, "FunctionRangeException : Evaluated to infinity"},
        {"0 * x", -INF, "FunctionRangeException : Evaluated to infinity"},
        {"exp(x)", 1000, "FunctionRangeException : Evaluated to infinity"},
        {"x * x", 1e200, "FunctionRangeException : Evaluated to infinity"},
        {"x + x", DBL_MAX, "FunctionRangeException : Evaluated to infinity"},
        {"1 / x", 4.9e-324, "FunctionRangeException : Evaluated to infinity"},
        {"factorial(x)", 171, "FunctionRangeException : Evaluated to infinity"},
        {"factorial(x)", 2147483647, "FunctionRangeException : Evaluated to infinity"},
        {"sinh(x)", 800, "FunctionRangeException : Evaluated to infinity"},
        {"0 * 1e400", 0, "FunctionRangeException : Evaluated to infinity"},
        {"(x < 0) * 1e400", -1, "FunctionRangeException : Evaluated to infinity"},
    };
    for (const Case& c : cases) {
        Korvel::Expression e(c.text);
        const std::string names[] = {"x"};
        SimpleSymbolTable table(names, 1);
        e.bindExpression(&table);
        // Only FunctionRangeException is cut down here; any other class leaves the lambda as
        // thrown.
        EXPECT_EQ(messageOf<FunctionRangeException>([&] {
                      try {
                          double values[] = {c.x};
                          e.evaluateVector(values);
                      } catch (FunctionRangeException& failure) {
                          const std::string exact = failure.getExactMessage();
                          const size_t start = std::string("FunctionRangeException : ").size();
                          // The title and the " in " summary are cut off and the exception is
                          // rethrown, so messageOf restores the title that c.message includes.
                          throw FunctionRangeException(exact.substr(start, exact.find(" in ") - start));
                      }
                  }),
                  c.message)
            << c.text;
    }
    // An exact zero divisor is a DivideByZeroException rather than a range error on an infinite
    // quotient.
    EXPECT_EQ(messageOf<DivideByZeroException>([] { evaluate("1/(2-2)"); }), "DivideByZeroException : divide by zero");
}

TEST(StackMachineProgram, DeepProgramsKeepEveryValue) {
    // 200 right-nested sums need 200 stack values.
    std::string text = "1";
    for (int i = 0; i < 200; i++) {
        text = "x + (" + text + ")";
    }
    // Each of the 200 levels adds x = 0.5 and the innermost value is 1, so the sum is 200 * 0.5 +
    // 1 = 101.
    EXPECT_EQ(xy(text, 0.5), 101.0);
}

TEST(StackMachineProgram, MalformedProgramsFailCleanly) {
    StackElement* unknown = new StackElement[2];
    unknown[0].type = TYPE_FLOAT;
    unknown[0].value = 1;
    // Type 99 matches no instruction, so evaluate throws a Korvel::Exception naming the type.
    unknown[1].type = 99;
    StackMachine badOpcode(unknown, 2);
    EXPECT_EQ(messageOf<Korvel::Exception>([&] { badOpcode.evaluate(nullptr); }),
              "Exception : StackMachine: unknown stack element type 99");

    // No values or offsets are set, so the BZ offset is 0 and both pushes print as PUSH 0.
    StackElement* zeroBranch = new StackElement[3];
    zeroBranch[0].type = TYPE_FLOAT;
    zeroBranch[1].type = TYPE_BZ;
    zeroBranch[2].type = TYPE_FLOAT;
    StackMachine badBranch(zeroBranch, 3);
    const double values[] = {0.0};
    // The program runs with no value array and with one. Both runs print the program and then
    // throw a plain C string rather than an exception class.
    for (const double* array : {static_cast<const double*>(nullptr), values}) {
        testing::internal::CaptureStdout();
        try {
            badBranch.evaluate(array);
            ADD_FAILURE() << "no exception";
        } catch (const char* text) {
            EXPECT_STREQ(text, "StackMachine::evaluate(), BZ with zero offset, should never happend");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "PUSH 0\nBZ  0\nPUSH 0\n");
    }

    // An identifier read with no value array has no proxy to read from, so an ExpressionException
    // names it as var[3].
    StackElement* proxyless = new StackElement[1];
    proxyless[0].type = TYPE_IDENTIFIER;
    proxyless[0].vectorIndex = 3;
    StackMachine noSource(proxyless, 1);
    EXPECT_EQ(messageOf<ExpressionException>([&] { noSource.evaluate(nullptr); }),
              "ExpressionException : Value proxy not found for indentifier 'var[3]'");
}

// BZ 3 at position 3 lands at position 6, the second PUSH var[0]. A false x > 0.5 skips only
// sqrt(x), and the negated x is still added.
TEST(StackMachineProgram, ShowInstructionsListsOneLinePerInstruction) {
    Korvel::Expression e("(x > 0.5) * sqrt(x) - x");
    const std::string names[] = {"x"};
    SimpleSymbolTable table(names, 1);
    e.bindExpression(&table);
    double values[] = {1.0};
    e.evaluateVector(values);
    std::unique_ptr<Node> tree = parseTree("(x > 0.5) * sqrt(x) - x");
    tree->bind(&table);
    std::vector<StackElement> elements;
    tree->getStackElements(elements);
    // The machine takes a pointer and a count, so the compiled elements are copied into an array
    // of their own.
    StackElement* copy = new StackElement[elements.size()];
    std::copy(elements.begin(), elements.end(), copy);
    StackMachine machine(copy, static_cast<int>(elements.size()));
    testing::internal::CaptureStdout();
    machine.showInstructions();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PUSH var[0]\nPUSH 0.5\nGT()\nBZ  3\nPUSH var[0]\nSQRT()\nPUSH var[0]\nSUB()\nADD()\n");
}

// MathUtil::factorial has no domain check. -3 gives 1, 4.7 gives 24 because the fraction is
// dropped, and 1e300 gives infinity. round sends halves up, 2.5 to 3 and -2.5 to -2. acsch(0)
// returns 0, whereas the machine refuses u = 0.
TEST(MathUtil, FactorialAndRound) {
    EXPECT_EQ(MathUtil::factorial(-3), 1.0);
    EXPECT_EQ(MathUtil::factorial(0.9), 1.0);
    EXPECT_EQ(MathUtil::factorial(4.7), 24.0);
    EXPECT_EQ(MathUtil::factorial(1e300), INF);
    EXPECT_EQ(MathUtil::round(2.5), 3.0);
    EXPECT_EQ(MathUtil::round(-2.5), -2.0);
    EXPECT_EQ(MathUtil::double_infinity, INF);
    EXPECT_EQ(MathUtil::acsch(0), 0.0);
}

TEST(StackMachineProgram, OptimisedRunOverValueArraysAgreesWithThePlainRun) {
    // Evaluation over a value array runs a shortened program (operands joined with their operations,
    // repeated powers computed once); evaluation through value proxies runs the program as compiled.
    const char* texts[] = {
        "Vmax * pow(S, n) / (pow(K, n) + pow(S, n))", "x ^ y + x ^ y * pow(x, y)", "pow(x, y) - pow(y, x) + pow(x, y)",
        "(x > 0) * pow(x, y) + pow(x, y)", "kf * A * B - kr * C", "a / b / c - a / 2 - 3 / b", "a - 2 - b + -c",
        "3 + (a > 0) * x", "(x > 0) * k * (x - 0.5) + (x <= 0.5 && y > 0) * k", "!(a < 2) || b == c && d != 1",
        "a * b * c * d * e * f", "exp(a) * log(abs(b) + 1) ^ 2", "x / 0", "x * 1e400", "1 / (a - a)",
    };
    // Each row gives values for the names of NAMES in order. The zeros and negatives in the second
    // and third rows send several texts down their error paths.
    const double sets[][NAME_COUNT] = {
        {1, 2, 3, 4, 5, 6, 2, 0.5, 1.5, 3, 2.5, 2, 1, 2.5, 0.1, 1.2, 0.8, 0.3, 0.5, 10, 0.01, 7, 8},
        {-1, 0, 2, -4, 0.5, 1, -8, 1.0 / 3.0, -2, 0.2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, -2, 0, 1, 1, 1, 0, -1, 0, 0, -1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    };
    // A fresh Expression for each text and row is evaluated over the array. Its value or exception
    // goes to expectSameOutcome, which evaluates again through value proxies and requires the same
    // bits, or the same class and message.
    for (const char* text : texts) {
        for (const auto& values : sets) {
            Korvel::Expression e(text);
            SimpleSymbolTable table(NAMES, NAME_COUNT);
            e.bindExpression(&table);
            try {
                const double result = e.evaluateVector(values);
                expectSameOutcome(text, values, result, nullptr);
            } catch (Korvel::Exception& failure) {
                expectSameOutcome(text, values, 0.0, &failure);
            }
        }
    }
}
