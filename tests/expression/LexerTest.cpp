// Character stream and lexer: token kinds and images, positions, longest match, lexical errors.
#include "ExpressionParserConstants.h"
#include "ExpressionParserTokenManager.h"
#include "IOException.h"
#include "RuntimeException.h"
#include "SimpleCharStream.h"
#include <random>

#include "TestSupport.h"

using namespace korvel_test;

namespace {

// Keeps the token fields the tests check, so that each Token can be released as soon as it has
// been read.
struct Lexed {
    int kind;
    std::string image;
    int line;
    int column;
};

/// Every token of `text` up to and including the end of input.
std::vector<Lexed> lex(const std::string& text) {
    std::istringstream in(text);
    SimpleCharStream stream(&in, 1, 1, 4096);
    ExpressionParserTokenManager lexer(&stream);
    std::vector<Lexed> tokens;
    for (;;) {
        // Each token is held by a unique_ptr and freed after its fields are copied. The loop ends
        // only at EOF_KIND, and a lexical error leaves it as an exception.
        std::unique_ptr<Token> t(lexer.getNextToken());
        tokens.push_back({t->kind, t->image, t->beginLine, t->beginColumn});
        if (t->kind == EOF_KIND) {
            return tokens;
        }
    }
}

// Gives "kind:image" pairs separated by single spaces, without the end token. Blank or empty input
// gives "".
std::string kindsAndImages(const std::string& text) {
    std::string out;
    for (const Lexed& t : lex(text)) {
        if (t.kind == EOF_KIND) {
            break;
        }
        out += (out.empty() ? "" : " ") + std::to_string(t.kind) + ":" + t.image;
    }
    return out;
}

// Runs the lexer over the whole text and returns the message of the RuntimeException it must
// throw.
std::string lexError(const std::string& text) {
    return messageOf<RuntimeException>([&] { lex(text); });
}

} // namespace

// Keywords match in any letter case, but only as whole words: "andy" and "or1" are identifiers,
// while "or(" splits before the parenthesis. A number that starts with 0 stays one token only if a
// point or exponent follows: "007" is three tokens, but "007e1" and "00.5" are one each. An
// exponent marker with no digits after it is given back: "1e+" lexes as 1, e, +. "<>" is two
// relational tokens.
TEST(Lexer, TokenKindsAndImages) {
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"^+-*/;(),", "15:^ 16:+ 17:- 18:* 19:/ 27:; 28:( 29:) 30:,"},
        {"< > <= >= == !=", "5:< 5:> 5:<= 5:>= 5:== 5:!="},
        {"<>", "5:< 5:>"},
        {"&& || !", "12:&& 13:|| 14:!"},
        {"and AND aNd or Or not NOT", "12:and 12:AND 12:aNd 13:or 13:Or 14:not 14:NOT"},
        {"andy and_ and.b or1 not_x nota", "23:andy 23:and_ 23:and.b 23:or1 23:not_x 23:nota"},
        {"or(", "13:or 28:("},
        {"x a.b.c _t1.val x1.y2 #abc #a_1", "23:x 23:a.b.c 23:_t1.val 23:x1.y2 23:#abc 23:#a_1"},
        {"1 0.5 .5 1e-3 12. 1.5e-3 .5E2 1e5 007e1", "20:1 20:0.5 20:.5 20:1e-3 20:12. 20:1.5e-3 20:.5E2 20:1e5 20:007e1"},
        {"007", "20:0 20:0 20:7"},
        {"00.5 09.1 00e5 10", "20:00.5 20:09.1 20:00e5 20:10"},
        {"1e 1e+ 1.5E", "20:1 23:e 20:1 23:e 16:+ 20:1.5 23:E"},
        {"1.2.3", "20:1.2 20:.3"},
        // A number ends where no form of number goes on: what follows is a token of its own.
        {"1..2 .5.5 1.e5.5", "20:1. 20:.2 20:.5 20:.5 20:1.e5 20:.5"},
        {"1e5e5 1e2e 1E-", "20:1e5 23:e5 20:1e2 23:e 20:1 23:E 17:-"},
        {"0x1 0x1p3 12abc", "20:0 23:x1 20:0 23:x1p3 20:12 23:abc"},
        {"a.1", "23:a 20:.1"},
        {"2x", "20:2 23:x"},
        {" \t\r\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kindsAndImages(c.text), c.tokens) << c.text;
    }
}

TEST(Lexer, PositionsCountLinesColumnsAndTabStops) {
    std::vector<Lexed> tokens = lex("a +\tb\r\nc\rd\n  e");
    ASSERT_EQ(tokens.size(), 7u);
    const int expected[][2] = {{1, 1}, {1, 3}, {1, 9}, {2, 1}, {3, 1}, {4, 3}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(tokens[i].line, expected[i][0]) << tokens[i].image;
        EXPECT_EQ(tokens[i].column, expected[i][1]) << tokens[i].image;
    }
    std::vector<Lexed> tab = lex("\tx");
    EXPECT_EQ(tab[0].column, 9);
}

TEST(Lexer, EndOfInputIsATokenAgainAndAgain) {
    std::istringstream in("x");
    SimpleCharStream stream(&in, 1, 1, 4096);
    ExpressionParserTokenManager lexer(&stream);
    std::unique_ptr<Token> x(lexer.getNextToken());
    for (int i = 0; i < 3; i++) {
        std::unique_ptr<Token> end(lexer.getNextToken());
        EXPECT_EQ(end->kind, EOF_KIND);
        EXPECT_EQ(end->image, "");
        EXPECT_EQ(end->beginLine, 1);
        EXPECT_EQ(end->beginColumn, 1);
    }
    std::vector<Lexed> empty = lex("");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].line, 0);
    EXPECT_EQ(empty[0].column, 0);
}

// The 10001-character name and the 5000-digit number are both longer than the 4096-character
// buffer. The tokens are a, +, name, *, digits, -, dotted name and end, 8 in all. The dotted
// name's column is 4 for "a + ", plus the name, 3 for " * ", 5000 digits, 3 for " - ", plus 1
// because columns start at 1.
TEST(Lexer, TokensLongerThanTheBufferAreReadWhole) {
    const std::string longName = "v" + std::string(10000, 'x');
    const std::string text = "a + " + longName + " * " + std::string(5000, '7') + " - " + longName + "." + longName;
    std::vector<Lexed> tokens = lex(text);
    ASSERT_EQ(tokens.size(), 8u);
    EXPECT_EQ(tokens[2].image, longName);
    EXPECT_EQ(tokens[4].image, std::string(5000, '7'));
    EXPECT_EQ(tokens[6].image, longName + "." + longName);
    EXPECT_EQ(tokens[6].column, static_cast<int>(4 + longName.size() + 3 + 5000 + 3 + 1));
}

// 3000 pieces of the form "abc_i + " give 6000 tokens, and "z" and the end token make 6002. The
// identifiers sit at even indexes, so abc_2999 is at 5998. z is the last character of a single
// line, so its column equals the text length.
TEST(Lexer, ManyTokensWrapTheRingBuffer) {
    std::string text;
    for (int i = 0; i < 3000; i++) {
        text += "abc_" + std::to_string(i) + " + ";
    }
    text += "z";
    std::vector<Lexed> tokens = lex(text);
    ASSERT_EQ(tokens.size(), 6002u);
    EXPECT_EQ(tokens[2 * 2999].image, "abc_2999");
    EXPECT_EQ(tokens[6000].image, "z");
    EXPECT_EQ(tokens[6000].column, static_cast<int>(text.size()));
}

TEST(Lexer, LexicalErrorsGiveLineColumnCharacterAndWhatPreceded) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"a=b;", "RuntimeException : Lexical error at line 1, column 3.  Encountered: \"b\" (98) after : \"=\""},
        {"x $ y;", "RuntimeException : Lexical error at line 1, column 3.  Encountered: \"$\" (36) after : \"\""},
        {"=== ;", "RuntimeException : Lexical error at line 1, column 4.  Encountered: \" \" (32) after : \"=\""},
        {"! = 1;", "RuntimeException : Lexical error at line 1, column 4.  Encountered: \" \" (32) after : \"=\""},
        {"#ab.c;", "RuntimeException : Lexical error at line 1, column 5.  Encountered: \"c\" (99) after : \".\""},
        {"#1;", "RuntimeException : Lexical error at line 1, column 2.  Encountered: \"1\" (49) after : \"#\""},
        {"##a;", "RuntimeException : Lexical error at line 1, column 2.  Encountered: \"#\" (35) after : \"#\""},
        {"a & b;", "RuntimeException : Lexical error at line 1, column 4.  Encountered: \" \" (32) after : \"&\""},
        {"x\n |y;", "RuntimeException : Lexical error at line 2, column 3.  Encountered: \"y\" (121) after : \"|\""},
        {"caf\xc3\xa9;", "RuntimeException : Lexical error at line 1, column 4.  Encountered: \"\\u00c3\" (195) after : \"\""},
        {std::string("a\0;", 3), "RuntimeException : Lexical error at line 1, column 2.  Encountered: \"\" (0) after : \"\""},
        {"x =;", "RuntimeException : Lexical error at line 1, column 5.  Encountered:  <EOF>"},
        {"x =\n", "RuntimeException : Lexical error at line 2, column 0.  Encountered:  <EOF>"},
        {"..1;", "RuntimeException : Lexical error at line 1, column 2.  Encountered: \".\" (46) after : \".\""},
        {"1..;", "RuntimeException : Lexical error at line 1, column 5.  Encountered:  <EOF>"},
        {"1.e5. ;", "RuntimeException : Lexical error at line 1, column 6.  Encountered: \" \" (32) after : \".\""},
        {"x <", ""}, // a lone "<" at the end is a token: no error
    };
    for (const Case& c : cases) {
        if (c.message.empty()) {
            EXPECT_NO_THROW(lex(c.text));
            continue;
        }
        // add_escapes makes the NUL and line-end characters visible in a failure report.
        EXPECT_EQ(lexError(c.text), c.message) << Korvel::Exception::add_escapes(c.text);
    }
}

// BeginToken starts a token and readChar extends it, so the image is "ab". Every read past the end
// throws again, not only the first. backup(1) still delivers 'b' again, at column 2.
TEST(CharStream, ReadingPastTheEndThrowsIOExceptionEveryTime) {
    std::istringstream in("ab");
    SimpleCharStream stream(&in, 1, 1, 4096);
    EXPECT_EQ(stream.BeginToken(), 'a');
    EXPECT_EQ(stream.readChar(), 'b');
    EXPECT_EQ(stream.GetImage(), "ab");
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(messageOf<IOException>([&] { stream.readChar(); }), "Exception : IOException: ");
    }
    stream.backup(1);
    EXPECT_EQ(stream.readChar(), 'b');
    EXPECT_EQ(stream.getEndColumn(), 2);
}

TEST(CharStream, PositionsStayRightAcrossRingWrapsAndStepBacks) {
    // Pieces that make the lexer read ahead and step back ("1e", "a.5", "12.5e+") mixed with line
    // ends, enough of them to wrap the 4096-character ring several times. Each token's image must be
    // found in the text at the line and column the lexer reports.
    const char* pieces[] = {"1e", " ", "a.5", "\n", "x1.y2", "+", "12.5e+", "7", ".5", "<=", "&&", "(", ")", "0", "07"};
    // The fixed seed gives the same 30000-character text on every run.
    std::mt19937 random(3);
    std::uniform_int_distribution<size_t> pick(0, sizeof(pieces) / sizeof(pieces[0]) - 1);
    std::string text;
    while (text.size() < 30000) {
        text += pieces[pick(random)];
    }
    std::vector<size_t> lineStart{0, 0};
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            lineStart.push_back(i + 1);
        }
    }
    size_t covered = 0;
    for (const Lexed& t : lex(text)) {
        if (t.kind == EOF_KIND) {
            break;
        }
        // The token's zero-based offset is the start of its line plus its column minus 1.
        const size_t offset = lineStart[static_cast<size_t>(t.line)] + static_cast<size_t>(t.column) - 1;
        ASSERT_EQ(text.compare(offset, t.image.size(), t.image), 0) << "token " << t.image << " at " << t.line << ":" << t.column;
        covered += t.image.size();
    }
    size_t blanks = 0;
    for (char c : text) {
        blanks += (c == ' ' || c == '\n');
    }
    // The pieces contain no blanks other than spaces and line ends. Every character must therefore
    // be either in exactly one token image or a blank, so no character was dropped or read twice
    // across buffer wraps and step-backs.
    EXPECT_EQ(covered + blanks, text.size());
}
