#pragma once

#include <istream>
#include <string>
#include <vector>

#include "LookaheadSuccess.h"

namespace Korvel {

/// The value of the text of a number literal, in `value`; false when the text is not one. The text
/// must be digits with at most one decimal point (at least one digit) and an optional exponent, as
/// the lexer's number tokens are written, read whole, as the C library reads it: a number too large
/// for a double becomes infinity (evaluation reports it), one too small becomes 0 or a subnormal.
/// The decimal mark is a point whatever the locale.
bool numberLiteralValue(const std::string& text, double& value);

class ASTExpression;
class ExpressionParserTokenManager;
class JJTExpressionParserState;
class SimpleCharStream;
class Token;

/// Recursive-descent parser of one expression text ending in ";". Parses once: construct, call
/// Expression(), destroy. Throws ParseException for a rejected token sequence and RuntimeException
/// for lexical errors, unknown functions and other failures.
class ExpressionParser {
public:
    /// `stream` is not owned and must outlive the parser.
    explicit ExpressionParser(std::istream* stream);
    ~ExpressionParser();
    ExpressionParser(const ExpressionParser&) = delete;
    ExpressionParser& operator=(const ExpressionParser&) = delete;

    /// Parses the expression; the returned root (one child) belongs to the caller.
    ASTExpression* Expression();

    void LogicalORExpression();
    void LogicalANDExpression();
    void RelationalExpression();
    void AdditiveExpression();
    void MinusTerm();
    void MultiplicativeExpression();
    void DivTerm();
    void PowerTerm();
    void UnaryExpression();
    void PrimaryExpression();
    void Function();
    void Name();
    void Float();

private:
    /// Record of one syntactic lookahead attempt, kept for error reports.
    struct LookaheadRecord {
        int reach = 0;               ///< tokens consumed at the attempt plus tokens it examined
        Token* startToken = nullptr; ///< the parser's token at the attempt
        int limit = 0;
        LookaheadRecord* next = nullptr; ///< Owned.
    };

    int jj_ntk_func();
    int nextTokenKind() { return nextKind == -1 ? jj_ntk_func() : nextKind; }
    Token* jj_consume_token(int kind);
    bool jj_2(int site, int limit);
    bool jj_3(int site);
    bool jj_scan_token(int kind);
    void jj_save(int site, int limit);
    void jj_rescan_token();
    void jj_add_error_token(int kind, int position);
    [[noreturn]] void generateParseException();

    JJTExpressionParserState* treeState;  ///< Owned.
    SimpleCharStream* charStream;         ///< Owned.
    ExpressionParserTokenManager* tokenSource; ///< Owned.
    Token* token;      ///< last consumed token
    Token* firstToken; ///< head of the chain of every token fetched; owns the chain
    int nextKind = -1;
    Token* scanPosition = nullptr;
    Token* scanLast = nullptr;
    int lookaheadLeft = 0;
    LookaheadSuccess lookaheadSuccess;
    int nesting = 0; ///< current depth of nested operands, bounded to keep recursion safe

    static constexpr int CHOICE_POINTS = 8;
    static constexpr int LOOKAHEAD_SITES = 4;
    static constexpr int MAX_PENDING = 100;
    int consumed = 0;
    int choiceRecords[CHOICE_POINTS] = {};
    LookaheadRecord* lookaheadRecords[LOOKAHEAD_SITES] = {}; ///< Owned chains.
    int wantedKind = -1;
    std::vector<std::vector<int>> expectedSequences;
    int pendingKinds[MAX_PENDING] = {};
    int pendingLength = 0;
    bool rescanning = false;
};

} // namespace Korvel
