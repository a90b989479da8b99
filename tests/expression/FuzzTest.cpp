// Garbage never crashes: random and mutated texts go through construction, printing, binding and
// evaluation; every failure must arrive as one of the library's exceptions. Fixed seed, so every run
// sees the same texts.
#include <cstring>
#include <random>

#include "TestSupport.h"

using namespace korvel_test;

namespace {

const std::vector<std::string> SEEDS = {
    "kf * A * B - kr * C",
    "Vmax * S / (Km + S)",
    "Vmax * pow(S, n) / (pow(K, n) + pow(S, n))",
    "(S > 0.5) * k * (S - 0.5) + (S <= 0.5 && I > 0) * leak",
    "-a ^ 2 ^ -b || not (a != b) and c",
    "max(min(a, b), atan2(c, -d)) / factorial(3) + log(abs(x)) - sqrt(y)",
    "#k * x.y + 1e-3 * .5E2 - 007e1 / 12.",
    "!(a < b) * csc(c) + acosh(d) - asech(e) ^ coth(f)",
};

const std::vector<std::string> PIECES = {
    "a", "b", "c", "x", "y", "k", "S", "x.y", "#k", "und", "AND", "or", "not", "!", "0", "1", "2.5", ".5",
    "1e-3", "1e400", "007", "+", "-", "*", "/", "^", "<", ">", "<=", ">=", "==", "!=", "&&", "||", "(",
    ")", ",", ";", " ", "\t", "\n", "=", "&", "|", "#", "$", "\x80", "sin(", "pow(", "max(", "log(",
    "sqrt(", "factorial(", "exp(", "foo(", "asin(", "atanh(",
};


/// Constructs, prints, binds and evaluates `text`; any exception outside the library's family fails.
void exercise(const std::string& text, std::mt19937& random, int& evaluated) {
    static SimpleSymbolTable table(NAMES, NAME_COUNT);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    try {
        Korvel::Expression e(text);
        std::string printed;
        try {
            printed = e.infix();
        } catch (Korvel::Exception&) {
            return; // a call of pow with the wrong number of arguments does not print
        }
        // What prints parses back and prints the same, unless a literal overflowed to "inf".
        if (printed.find("inf") == std::string::npos) {
            Korvel::Expression copy(printed);
            EXPECT_EQ(copy.infix(), printed) << text;
        }
        e.bindExpression(&table);
        double values[NAME_COUNT];
        for (int round = 0; round < 3; round++) {
            for (double& v : values) {
                v = value(random);
            }
            try {
                const double result = e.evaluateVector(values);
                EXPECT_TRUE(std::isfinite(result)) << text;
                expectSameOutcome(text, values, result, nullptr);
                evaluated++;
            } catch (Korvel::Exception& failure) {
                EXPECT_FALSE(failure.getMessage().empty());
                expectSameOutcome(text, values, 0.0, &failure);
            }
        }
    } catch (Korvel::Exception& failure) {
        EXPECT_FALSE(failure.getMessage().empty());
    } catch (...) {
        ADD_FAILURE() << "foreign exception for text \"" << Korvel::Exception::add_escapes(text) << "\"";
    }
}

} // namespace

TEST(Fuzz, RandomTextsFailOnlyWithLibraryExceptions) {
    std::mt19937 random(20261216);
    std::uniform_int_distribution<size_t> piece(0, PIECES.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    std::uniform_int_distribution<int> byte(0, 255);
    int evaluated = 0;
    for (int i = 0; i < 2500; i++) {
        std::string text;
        const int n = length(random);
        for (int j = 0; j < n; j++) {
            // Mostly language pieces, now and then an arbitrary byte.
            text += (j % 7 == 6) ? std::string(1, static_cast<char>(byte(random))) : PIECES[piece(random)];
        }
        exercise(text, random, evaluated);
    }
    EXPECT_GT(evaluated, 0);
}

TEST(Fuzz, MutatedExpressionsFailOnlyWithLibraryExceptions) {
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> seed(0, SEEDS.size() - 1);
    std::uniform_int_distribution<size_t> piece(0, PIECES.size() - 1);
    std::uniform_int_distribution<int> edits(1, 4);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> byte(1, 255);
    int evaluated = 0;
    for (int i = 0; i < 2500; i++) {
        std::string text = SEEDS[seed(random)];
        const int n = edits(random);
        for (int j = 0; j < n && !text.empty(); j++) {
            const size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 1)(random);
            switch (kind(random)) {
            case 0: text.erase(at, 1); break;
            case 1: text.insert(at, PIECES[piece(random)]); break;
            case 2: text[at] = static_cast<char>(byte(random)); break;
            default: text.erase(at, std::uniform_int_distribution<size_t>(1, 6)(random)); break;
            }
        }
        exercise(text, random, evaluated);
    }
    EXPECT_GT(evaluated, 0);
}
