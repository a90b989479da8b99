#include "Expression.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "ASTExpression.h"
#include "ASTFloatNode.h"
#include "CLocaleScope.h"
#include "ExpressionParser.h"
#include "Node.h"
#include "StackMachine.h"

namespace Korvel {

namespace {
/// Whether the text is made only of digits, '.' and ';', the texts that may be read directly as a number.
bool looksNumeric(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ';'; });
}

/// The value of a text that is one whole number, a final ";" aside; false for any other text, which
/// the parser then reads (and refuses when a number is followed by more of one, as in 1..2 or 1.2.3).
bool wholeNumber(const std::string& text, double& value) {
    if (!looksNumeric(text)) {
        return false;
    }
    const size_t length = !text.empty() && text.back() == ';' ? text.size() - 1 : text.size();
    return numberLiteralValue(text.substr(0, length), value);
}

/// Blank, control and non-ASCII bytes at either end are dropped.
bool isTrimmed(char c) { return static_cast<signed char>(c) <= 32; }
} // namespace

Expression::Expression(std::string text) {
    const CLocaleScope numbersWithPoint;
    if (text.empty()) {
        throw ParserException("Empty expression");
    }
    double value = 0.0;
    if (wholeNumber(text, value)) {
        rootNode = new ASTFloatNode(value);
        return;
    }
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin])) {
        begin++;
    }
    while (end > begin && isTrimmed(text[end - 1])) {
        end--;
    }
    std::string trimmed = text.substr(begin, end - begin);
    if (trimmed.empty() || trimmed.back() != ';') {
        trimmed += ';';
    }
    try {
        parseExpression(trimmed);
    } catch (Korvel::Exception& e) {
        throw ParserException("Parse Error while parsing expression " + e.getMessage());
    }
}

Expression::~Expression() {
    delete rootNode;
    delete stackMachine;
}

void Expression::parseExpression(const std::string& text) {
    std::istringstream stream(text);
    ASTExpression* root = nullptr;
    {
        ExpressionParser parser(&stream);
        root = parser.Expression();
    }
    if (root->jjtGetNumChildren() == 1) {
        rootNode = root->abandonChild(0);
        delete root;
    } else {
        rootNode = root;
    }
}

void Expression::bindExpression(SymbolTable* table) { rootNode->bind(table); }

StackMachine* Expression::compiledProgram() {
    if (stackMachine == nullptr) {
        std::vector<StackElement> elements;
        rootNode->getStackElements(elements);
        StackElement* program = new StackElement[elements.size()];
        std::copy(elements.begin(), elements.end(), program);
        stackMachine = new StackMachine(program, static_cast<int>(elements.size()));
    }
    return stackMachine;
}

#ifdef KORVEL_EXPRESSION_ODE
StackMachine* Expression::getStackMachine() { return compiledProgram(); }
#endif

double Expression::evaluateConstant() { return compiledProgram()->evaluate(nullptr); }

double Expression::evaluateVector(const double* values) {
    try {
        return (stackMachine ? stackMachine : compiledProgram())->evaluate(values);
    } catch (Korvel::Exception& e) {
        std::string message = e.getMessage() + " in " + Node::getNodeSummary(values, rootNode);
        Korvel::Exception::rethrowException(e, std::move(message));
    }
}

std::string Expression::infix() { return rootNode->infixString(0, nullptr); }

SymbolTableEntry* Expression::getSymbolBinding(const std::string& name) { return rootNode->getBinding(name); }

} // namespace Korvel
