/*
 * Turns an expression text into a syntax tree by recursive descent, one method per grammar level,
 * from logical OR down to literals, names and calls. Each production opens a node scope on the
 * shared tree state before parsing its operands and closes it afterwards, so operator nodes adopt
 * the nodes their operands pushed. On failure a production clears its scope, deletes its node and
 * passes the exception on. Tokens are fetched lazily into one linked chain, then either peeked one
 * at a time or scanned ahead at four lookahead sites without being consumed. When a token is
 * rejected, the records of choice points and lookahead attempts at that position give the expected
 * token sequences reported in the ParseException.
 */
#include "ExpressionParser.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "ASTAddNode.h"
#include "ASTAndNode.h"
#include "ASTExpression.h"
#include "ASTFloatNode.h"
#include "ASTFuncNode.h"
#include "ASTIdNode.h"
#include "ASTInvertTermNode.h"
#include "ASTMinusTermNode.h"
#include "ASTMultNode.h"
#include "ASTNotNode.h"
#include "ASTOrNode.h"
#include "ASTPowerNode.h"
#include "ASTRelationalNode.h"
#include "CLocaleScope.h"
#include "ExpressionParserConstants.h"
#include "ExpressionParserTokenManager.h"
#include "ExpressionParserTreeConstants.h"
#include "JJTExpressionParserState.h"
#include "ParseException.h"
#include "RuntimeException.h"
#include "SimpleCharStream.h"
#include "Token.h"

namespace Korvel {

namespace {

constexpr int STREAM_CAPACITY = 4096;
constexpr int NO_LIMIT = INT_MAX; ///< lookahead limit: the one- and two-token scans never reach it
/// Deepest nesting of parentheses, calls, prefix operators and powers accepted: every level deepens
/// the recursion here and in every later walk of the tree, so unbounded input would exhaust the stack.
constexpr int MAX_NESTING = 1000;

/// Counts one level of nesting for as long as it lives.
class NestingLevel {
public:
    // The counter is undone before throwing because a constructor that throws never runs its
    // destructor, so the depth would otherwise stay one too high.
    explicit NestingLevel(int& depth) : depth(depth) {
        if (++depth > MAX_NESTING) {
            --depth;
            throw RuntimeException("expression nested deeper than " + std::to_string(MAX_NESTING) +
                                   " levels (parentheses, function calls, prefix operators and powers)");
        }
    }
    // Runs on normal return and during unwinding alike, so the depth always falls back to its
    // value at entry.
    ~NestingLevel() { --depth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    // Refers to the parser's counter, so a guard must not outlive the parser that owns that
    // counter.
    int& depth;
};

/// Choice points, indexing the records and the start sets below.
enum ChoicePoint {
    OR_LOOP,
    AND_LOOP,
    ADDITIVE_LOOP,
    MULTIPLICATIVE_LOOP,
    UNARY_ALTERNATIVES,
    // Its start set lists only a literal and "(", because identifiers are taken by the CALL_SITE
    // and NAME_SITE lookaheads before the switch that records this point.
    PRIMARY_ALTERNATIVES,
    // Recorded when a call's parentheses hold no operand. For "f(;" the report then offers ")"
    // together with every operand start.
    ARGUMENT_LIST,
    ARGUMENT_LOOP
};

// Token kinds run from 0 to 30, so every kind fits in one bit of a 32-bit unsigned mask.
constexpr unsigned bit(int kind) { return 1u << kind; }
// Matches the cases of UnaryExpression and of Function's argument switch, so errors at either
// point list the same kinds.
constexpr unsigned OPERAND_START =
    bit(NOT) | bit(PLUS) | bit(MINUS) | bit(FLOATING_POINT_LITERAL) | bit(IDENTIFIER) | bit(LPAREN);

/// Start set of every choice point, one bit per token kind.
const unsigned jj_la1_0[8] = {bit(OR),        bit(AND),
                              bit(PLUS) | bit(MINUS), bit(STAR) | bit(SLASH),
                              OPERAND_START,   bit(FLOATING_POINT_LITERAL) | bit(LPAREN),
                              OPERAND_START,   bit(COMMA)};

/// Lookahead sites.
enum LookaheadSite { RELATIONAL_SITE, POWER_SITE, CALL_SITE, NAME_SITE };

/// Passes an exception out of a production: family members keep class, title and message; anything
/// else becomes a RuntimeException naming the production. Call only inside a catch block.
[[noreturn]] void passOn(const char* production) {
    try {
        // Rethrows the exception currently being handled, inside a local try, so that it can be
        // sorted by class.
        throw;
    } catch (Korvel::Exception& e) {
        Korvel::Exception::rethrowException(e, "");
    } catch (...) {
        // For any exception outside the Korvel::Exception family, only the production name
        // survives; its own message is lost.
        throw RuntimeException(production);
    }
}

/// Whether the text is written as a number literal: digits, at most one ".", at least one digit
/// before the exponent, and an optional exponent of "e" or "E", a sign and at least one digit.
bool isNumberLiteralText(const std::string& text) {
    // Example: "1.5e-3" reads 2 digits, then "e", "-" and exponent "3", and ends at the text's
    // end, so it is accepted. ".e5" has no digit, and "1e+" has an empty exponent.
    size_t i = 0;
    const size_t n = text.size();
    int digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        i++;
        digits++;
    }
    if (i < n && text[i] == '.') {
        i++;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            i++;
            digits++;
        }
    }
    // Digits before and after the point count together, so ".5" and "5." pass but "." alone fails.
    if (digits == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            i++;
        }
        const size_t exponentStart = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            i++;
        }
        if (i == exponentStart) {
            return false;
        }
    }
    // Any leftover character rejects the text. For example, "1.2.3" stops at the second point.
    return i == n;
}

} // namespace

bool numberLiteralValue(const std::string& text, double& value) {
    // strtod alone would also take leading blanks, a sign, hexadecimal, "inf" and "nan". The text
    // check lets through only the lexer's decimal form.
    if (!isNumberLiteralText(text)) {
        return false;
    }
    // Held while strtod runs, so "." is read as the decimal mark, as promised in the header,
    // whatever the process locale.
    const CLocaleScope numbersWithPoint;
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    // A partial read counts as failure. On any false return, `value` keeps the value it had.
    if (end != text.c_str() + text.size()) {
        return false;
    }
    value = read;
    return true;
}

ExpressionParser::ExpressionParser(std::istream* stream)
    : treeState(new JJTExpressionParserState()), charStream(nullptr), tokenSource(nullptr),
      token(new Token()), firstToken(token) {
    charStream = new SimpleCharStream(stream, 1, 1, STREAM_CAPACITY);
    tokenSource = new ExpressionParserTokenManager(charStream);
    // -1 marks a choice point not yet reached. The in-class zeros would otherwise match consumed
    // == 0 and add bogus expected kinds for an error at the first token.
    for (int& record : choiceRecords) {
        record = -1;
    }
    // Each site gets a head record, so jj_save can always start its walk from a non-null pointer.
    for (LookaheadRecord*& chain : lookaheadRecords) {
        chain = new LookaheadRecord();
    }
}

ExpressionParser::~ExpressionParser() {
    // The chain includes tokens that were only scanned by lookahead, because scanning appends them
    // to the same list.
    for (Token* t = firstToken; t != nullptr;) {
        Token* next = t->next;
        delete t;
        t = next;
    }
    delete tokenSource;
    delete treeState;
    delete charStream;
    for (LookaheadRecord* chain : lookaheadRecords) {
        while (chain) {
            LookaheadRecord* next = chain->next;
            delete chain;
            chain = next;
        }
    }
}

// ---- token access ----

int ExpressionParser::jj_ntk_func() {
    // The next token is fetched on first demand and its kind cached in nextKind, so repeated peeks
    // fetch nothing more; consuming resets the cache to -1.
    if (token->next == nullptr) {
        token->next = tokenSource->getNextToken();
    }
    nextKind = token->next->kind;
    return nextKind;
}

Token* ExpressionParser::jj_consume_token(int kind) {
    Token* previous = token;
    if (token->next == nullptr) {
        token->next = tokenSource->getNextToken();
    }
    token = token->next;
    nextKind = -1;
    // consumed counts accepted tokens and serves as the position key for the choice and lookahead
    // records.
    if (token->kind == kind) {
        consumed++;
        return token;
    }
    // On a mismatch `token` is restored, so the error points after the last accepted token.
    // wantedKind becomes an expected kind, except for -1, which UnaryExpression and
    // PrimaryExpression pass to force a report of their start sets alone.
    token = previous;
    wantedKind = kind;
    generateParseException();
}

// Tests whether the token sequence for `site` follows, without consuming anything. jj_3 returns
// true on a mismatch, hence the negation, and a LookaheadSuccess thrown when the limit runs out
// also counts as a match.
bool ExpressionParser::jj_2(int site, int limit) {
    lookaheadLeft = limit;
    scanLast = scanPosition = token;
    bool found;
    try {
        found = !jj_3(site);
    } catch (LookaheadSuccess&) {
        found = true;
    } catch (...) {
        // The attempt is saved on every exit, even a failing fetch, so error reports can replay
        // it.
        jj_save(site, limit);
        throw;
    }
    jj_save(site, limit);
    return found;
}

bool ExpressionParser::jj_3(int site) {
    switch (site) {
    case RELATIONAL_SITE: return jj_scan_token(RELATIONAL_OPERATOR);
    case POWER_SITE: return jj_scan_token(CARET);
    // Stops at the first mismatch: "f(" matches the call site, while "f +" fails on its second
    // token and falls through to NAME_SITE.
    case CALL_SITE: return jj_scan_token(IDENTIFIER) || jj_scan_token(LPAREN);
    default: return jj_scan_token(IDENTIFIER);
    }
}

bool ExpressionParser::jj_scan_token(int kind) {
    // At the scan frontier, advancing costs one unit of the limit and may fetch and append a new
    // token. Behind the frontier it steps over an already scanned token for free.
    if (scanPosition == scanLast) {
        lookaheadLeft--;
        if (scanPosition->next == nullptr) {
            scanPosition->next = tokenSource->getNextToken();
        }
        scanLast = scanPosition = scanPosition->next;
    } else {
        scanPosition = scanPosition->next;
    }
    if (rescanning) {
        // During error replay, the distance from `token` to the scanned token (1 for the token
        // right after it) is passed on as that token's place in an expected sequence.
        int position = 0;
        Token* tok = token;
        while (tok != nullptr && tok != scanPosition) {
            position++;
            tok = tok->next;
        }
        if (tok != nullptr) {
            jj_add_error_token(kind, position);
        }
    }
    // Returning true means "no match", following jj_3's convention.
    if (scanPosition->kind != kind) {
        return true;
    }
    // With NO_LIMIT the count starts at INT_MAX and never reaches zero in a one- or two-token
    // scan, so this early exit is never taken here.
    if (lookaheadLeft == 0 && scanPosition == scanLast) {
        throw lookaheadSuccess;
    }
    return false;
}

// ---- error reports ----

void ExpressionParser::jj_save(int site, int limit) {
    // The first record whose reach no longer passes consumed is stale and gets reused. A new
    // record is appended only when every record in the chain is still live.
    LookaheadRecord* p = lookaheadRecords[site];
    while (p->reach > consumed) {
        if (p->next == nullptr) {
            p = p->next = new LookaheadRecord();
            break;
        }
        p = p->next;
    }
    // Example: at consumed 3 with limit INT_MAX, a scan of two tokens leaves INT_MAX-2 and so
    // gives reach 5.
    p->reach = consumed + (limit - lookaheadLeft);
    p->startToken = token;
    p->limit = limit;
}

// Replays each saved attempt that looked past the failing position. With rescanning set,
// jj_scan_token turns the tokens it tried into expected sequences.
void ExpressionParser::jj_rescan_token() {
    rescanning = true;
    for (int site = 0; site < LOOKAHEAD_SITES; site++) {
        try {
            for (LookaheadRecord* p = lookaheadRecords[site]; p != nullptr; p = p->next) {
                if (p->reach > consumed) {
                    lookaheadLeft = p->limit;
                    scanLast = scanPosition = p->startToken;
                    jj_3(site);
                }
            }
        } catch (LookaheadSuccess&) {
        }
    }
    rescanning = false;
}

void ExpressionParser::jj_add_error_token(int kind, int position) {
    // Positions at or beyond MAX_PENDING are dropped, which bounds pendingKinds.
    if (position >= MAX_PENDING) {
        return;
    }
    // A position one past the pending length extends the sequence. Any other position completes
    // the pending sequence, which is stored once; the sequence is then cut back to `position` with
    // `kind` as its last element.
    if (position == pendingLength + 1) {
        pendingKinds[pendingLength++] = kind;
    } else if (pendingLength != 0) {
        std::vector<int> sequence(pendingKinds, pendingKinds + pendingLength);
        bool known = false;
        for (const std::vector<int>& existing : expectedSequences) {
            if (existing == sequence) {
                known = true;
                break;
            }
        }
        if (!known) {
            expectedSequences.push_back(sequence);
        }
        // Position 0, as passed by generateParseException, only flushes the pending sequence and
        // starts no new one.
        if (position != 0) {
            pendingLength = position;
            pendingKinds[position - 1] = kind;
        }
    }
}

// Example "a + ;": after "+", UnaryExpression records UNARY_ALTERNATIVES at consumed 2 and forces
// a mismatch. No other record equals 2, and no lookahead reached past 2, so the report lists the
// six operand-start kinds.
void ExpressionParser::generateParseException() {
    expectedSequences.clear();
    bool kinds[TOKEN_KIND_COUNT] = {};
    if (wantedKind >= 0) {
        kinds[wantedKind] = true;
        wantedKind = -1;
    }
    for (int i = 0; i < CHOICE_POINTS; i++) {
        // Only choice points reached at exactly the current position add their start sets, each
        // kind as a one-token sequence.
        if (choiceRecords[i] == consumed) {
            for (int kind = 0; kind < TOKEN_KIND_COUNT; kind++) {
                if (jj_la1_0[i] & bit(kind)) {
                    kinds[kind] = true;
                }
            }
        }
    }
    for (int kind = 0; kind < TOKEN_KIND_COUNT; kind++) {
        if (kinds[kind]) {
            expectedSequences.push_back({kind});
        }
    }
    pendingLength = 0;
    jj_rescan_token();
    // Flushes the last pending sequence from the replay into expectedSequences.
    jj_add_error_token(0, 0);
    std::vector<int*> arrays;
    std::vector<int> lengths;
    for (std::vector<int>& sequence : expectedSequences) {
        arrays.push_back(sequence.data());
        lengths.push_back(static_cast<int>(sequence.size()));
    }
    throw ParseException(token, arrays.data(), static_cast<int>(arrays.size()), lengths.data(), tokenImage);
}

// ---- productions ----

ASTExpression* ExpressionParser::Expression() {
    // The root is always kept, with one child, and ";" must follow the whole expression.
    ASTExpression* n = new ASTExpression(JJTEXPRESSION);
    treeState->openNodeScope(n);
    try {
        LogicalORExpression();
        jj_consume_token(SEMICOLON);
    } catch (...) {
        treeState->clearNodeScope(n);
        delete n;
        passOn("Exception in ExpressionParser::Expression");
    }
    treeState->closeNodeScope(n, true);
    return n;
}

void ExpressionParser::LogicalORExpression() {
    // The scope opens before the first operand and is kept only when it gathered more than one
    // child. So "a" alone yields no OR node, and "a || b || c" yields one flat node with three
    // children.
    ASTOrNode* n = new ASTOrNode(JJTORNODE);
    treeState->openNodeScope(n);
    try {
        LogicalANDExpression();
        while (nextTokenKind() == OR) {
            jj_consume_token(OR);
            LogicalANDExpression();
        }
        // Reached only when the loop ends normally, which marks OR as a kind that could have come
        // next at this position.
        choiceRecords[OR_LOOP] = consumed;
    } catch (...) {
        treeState->clearNodeScope(n);
        delete n;
        passOn("Exception in ExpressionParser::LogicalORExpression");
    }
    treeState->closeNodeScope(n, treeState->nodeArity() > 1);
}

void ExpressionParser::LogicalANDExpression() {
    ASTAndNode* n = new ASTAndNode(JJTANDNODE);
    treeState->openNodeScope(n);
    try {
        RelationalExpression();
        while (nextTokenKind() == AND) {
            jj_consume_token(AND);
            RelationalExpression();
        }
        choiceRecords[AND_LOOP] = consumed;
    } catch (...) {
        treeState->clearNodeScope(n);
        delete n;
        passOn("Exception in ExpressionParser::LogicalANDExpression.");
    }
    treeState->closeNodeScope(n, treeState->nodeArity() > 1);
}

void ExpressionParser::RelationalExpression() {
    // At most one comparison is taken. After "a < b" the caller sees the second "<" of "a < b < c"
    // and finally fails, expecting ";".
    AdditiveExpression();
    if (jj_2(RELATIONAL_SITE, NO_LIMIT)) {
        Token* t = jj_consume_token(RELATIONAL_OPERATOR);
        AdditiveExpression();
        // The node is created only after both operands exist, so a failure in them leaks nothing.
        // Closing with 2 adopts the two operand nodes just pushed.
        ASTRelationalNode* n = new ASTRelationalNode(JJTRELATIONALNODE);
        treeState->openNodeScope(n);
        treeState->closeNodeScope(n, 2);
        n->setOperationFromToken(t->image);
    }
}

void ExpressionParser::AdditiveExpression() {
    // A subtraction becomes a negated term inside the sum: "a - b + c" gives one add node with
    // children a, MinusTerm(b) and c. MinusTerm consumes the "-" itself, so this loop only peeks
    // at it.
    ASTAddNode* n = new ASTAddNode(JJTADDNODE);
    treeState->openNodeScope(n);
    try {
        MultiplicativeExpression();
        for (;;) {
            const int kind = nextTokenKind();
            if (kind == PLUS) {
                jj_consume_token(PLUS);
                MultiplicativeExpression();
            } else if (kind == MINUS) {
                MinusTerm();
            } else {
                choiceRecords[ADDITIVE_LOOP] = consumed;
                break;
            }
        }
    } catch (...) {
        treeState->clearNodeScope(n);
        delete n;
        passOn("Exception in ExpressionParser::AdditiveExpression");
    }
    treeState->closeNodeScope(n, treeState->nodeArity() > 1);
}

void ExpressionParser::MinusTerm() {
    // Its one child is the following multiplicative operand. The node is always kept, even though
    // it has only one child.
    ASTMinusTermNode* n = new ASTMinusTermNode(JJTMINUSTERMNODE);
    treeState->openNodeScope(n);
    try {
        jj_consume_token(MINUS);
        MultiplicativeExpression();
    } catch (...) {
        treeState->clearNodeScope(n);
        delete n;
        passOn("Exception in ExpressionParser::MinusTerm.");
    }
    treeState->closeNodeScope(n, true);
}

void ExpressionParser::MultiplicativeExpression() {
    // Division becomes an inverted term inside the product: "a / b * c" gives one mult node with
    // children a, InvertTerm(b) and c.
    ASTMultNode* n = new ASTMultNode(JJTMULTNODE);
    treeState->openNodeScope(n);
    try {
        PowerTerm();
        for (;;) {
            const int kind = nextTokenKind();
            if (kind == STAR) {
                jj_consume_token(STAR);
                PowerTerm();
            } else if (kind == SLASH) {
                DivTerm();
            } else {
                choiceRecords[MULTIPLICATIVE_LOOP] = consumed;
                break;
            }
        }
    } catch (...) {
        treeState->clearNodeScope(n);
        delete n;
        passOn("Exception in ExpressionParser::MultiplicativeExpression");
    }
    treeState->closeNodeScope(n, treeState->nodeArity() > 1);
}

void ExpressionParser::DivTerm() {
    // Wraps the divisor alone. Only the next power term is inverted, not the rest of the product.
    ASTInvertTermNode* n = new ASTInvertTermNode(JJTINVERTTERMNODE);
    treeState->openNodeScope(n);
    try {
        jj_consume_token(SLASH);
        PowerTerm();
    } catch (...) {
        treeState->clearNodeScope(n);
        delete n;
        passOn("Exception in ExpressionParser::DivTerm");
    }
    treeState->closeNodeScope(n, true);
}

void ExpressionParser::PowerTerm() {
    UnaryExpression();
    // Each level lives until PowerTerm returns, because later walks of the tree recurse once per
    // power node; unique_ptr holds them since NestingLevel cannot be copied.
    std::vector<std::unique_ptr<NestingLevel>> levels; // each "^" puts the tree so far one level deeper
    while (jj_2(POWER_SITE, NO_LIMIT)) {
        jj_consume_token(CARET);
        levels.push_back(std::make_unique<NestingLevel>(nesting));
        ASTPowerNode* n = new ASTPowerNode(JJTPOWERNODE);
        treeState->openNodeScope(n);
        try {
            UnaryExpression();
        } catch (...) {
            treeState->clearNodeScope(n);
            delete n;
            passOn("Exception in ExpressionParser::PowerTerm");
        }
        // Adopts the two topmost nodes, the tree so far and the new operand, so "a ^ b ^ c" groups
        // as (a ^ b) ^ c.
        treeState->closeNodeScope(n, 2);
    }
}

void ExpressionParser::UnaryExpression() {
    // Every call counts one level. Parentheses pass back through here, so "((a))" counts 3 levels,
    // and "- - a" counts 3 as well.
    const NestingLevel level(nesting);
    switch (nextTokenKind()) {
    case NOT:
    case MINUS: {
        const bool isNot = nextTokenKind() == NOT;
        // "-a" gives a MinusTerm node with one child, and "!a" or "not a" gives a Not node.
        Node* n = isNot ? static_cast<Node*>(new ASTNotNode(JJTNOTNODE))
                        : static_cast<Node*>(new ASTMinusTermNode(JJTMINUSTERMNODE));
        treeState->openNodeScope(n);
        try {
            jj_consume_token(isNot ? NOT : MINUS);
            UnaryExpression();
        } catch (...) {
            treeState->clearNodeScope(n);
            delete n;
            passOn("Exception in ExpressionParser::UnaryExpression");
        }
        treeState->closeNodeScope(n, true);
        break;
    }
    case PLUS:
        // Unary plus builds no node, so "+a" parses to the same tree as "a".
        jj_consume_token(PLUS);
        UnaryExpression();
        break;
    case FLOATING_POINT_LITERAL:
    case IDENTIFIER:
    case LPAREN:
        PrimaryExpression();
        break;
    default:
        // No token has kind -1, so this always fails; wantedKind stays -1, and only the recorded
        // start set is reported as expected.
        choiceRecords[UNARY_ALTERNATIVES] = consumed;
        jj_consume_token(-1);
    }
}

void ExpressionParser::PrimaryExpression() {
    // A call is tried first, so "f(x)" is not read as the name f followed by a stray "(".
    if (jj_2(CALL_SITE, NO_LIMIT)) {
        Function();
    } else if (jj_2(NAME_SITE, NO_LIMIT)) {
        Name();
    } else {
        switch (nextTokenKind()) {
        case FLOATING_POINT_LITERAL:
            Float();
            break;
        case LPAREN:
            jj_consume_token(LPAREN);
            LogicalORExpression();
            jj_consume_token(RPAREN);
            break;
        default:
            choiceRecords[PRIMARY_ALTERNATIVES] = consumed;
            jj_consume_token(-1);
        }
    }
}

void ExpressionParser::Function() {
    ASTFuncNode* n = new ASTFuncNode(JJTFUNCNODE);
    treeState->openNodeScope(n);
    // Once closed, the node sits on the tree stack. A later failure must then pop it, not clear a
    // scope that no longer exists.
    bool closed = false;
    try {
        Token* t = jj_consume_token(IDENTIFIER);
        jj_consume_token(LPAREN);
        switch (nextTokenKind()) {
        case NOT:
        case PLUS:
        case MINUS:
        case FLOATING_POINT_LITERAL:
        case IDENTIFIER:
        case LPAREN:
            LogicalORExpression();
            while (nextTokenKind() == COMMA) {
                jj_consume_token(COMMA);
                LogicalORExpression();
            }
            // After "f(a" the expected kinds include "," and, from the failed consume, ")".
            choiceRecords[ARGUMENT_LOOP] = consumed;
            break;
        default:
            choiceRecords[ARGUMENT_LIST] = consumed;
        }
        jj_consume_token(RPAREN);
        // Adopts every argument node pushed since the scope opened, none for "f()".
        treeState->closeNodeScope(n, true);
        closed = true;
        // Runs after closing, and a failure here, such as a rejected function name, reaches the
        // catch with `closed` set.
        n->setFunctionFromParserToken(t->image);
    } catch (...) {
        if (closed) {
            treeState->popNode();
        } else {
            treeState->clearNodeScope(n);
        }
        delete n;
        passOn("Exception in ExpressionParser::Function()");
    }
}

void ExpressionParser::Name() {
    // The token is consumed before the node exists, so a mismatch allocates nothing.
    Token* t = jj_consume_token(IDENTIFIER);
    ASTIdNode* n = new ASTIdNode(JJTIDNODE);
    treeState->openNodeScope(n);
    treeState->closeNodeScope(n, true);
    n->setName(t->image);
}

void ExpressionParser::Float() {
    Token* t = jj_consume_token(FLOATING_POINT_LITERAL);
    double value = 0.0;
    if (!numberLiteralValue(t->image, value)) {
        // The lexer makes only well-formed number tokens; this guards the one conversion they share.
        throw RuntimeException("Encountered \"" + Korvel::Exception::add_escapes(t->image) + "\" at line " +
                               std::to_string(t->beginLine) + ", column " + std::to_string(t->beginColumn) +
                               ": not a number");
    }
    ASTFloatNode* n = new ASTFloatNode(JJTFLOATNODE);
    treeState->openNodeScope(n);
    treeState->closeNodeScope(n, true);
    // The value is checked before any node exists, so a rejected literal leaves the tree
    // untouched.
    n->setValue(value);
}

} // namespace Korvel
