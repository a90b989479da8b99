#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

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
#include "Expression.h"
#include "ExpressionParser.h"
#include "Node.h"
#include "SimpleSymbolTable.h"
#include "ValueProxy.h"

using namespace Korvel; // the library's internal classes live in the Korvel namespace

namespace korvel_test {

/// Parses `text` (";" appended) with the parser alone and returns the expression under the root wrapper.
inline std::unique_ptr<Node> parseTree(const std::string& text) {
    std::istringstream stream(text + ";");
    ExpressionParser parser(&stream);
    std::unique_ptr<ASTExpression> root(parser.Expression());
    EXPECT_EQ(root->jjtGetNumChildren(), 1);
    return std::unique_ptr<Node>(root->abandonChild(0));
}

/// Compact structure of a tree: class short names with children, identifiers by name, numbers by value.
inline std::string describe(Node* node) {
    if (node == nullptr) {
        return "null";
    }
    if (auto* id = dynamic_cast<ASTIdNode*>(node)) {
        return id->getName();
    }
    if (auto* number = dynamic_cast<ASTFloatNode*>(node)) {
        std::ostringstream out;
        out << number->getValue();
        return out.str();
    }
    std::string name;
    if (dynamic_cast<ASTOrNode*>(node)) name = "Or";
    else if (dynamic_cast<ASTAndNode*>(node)) name = "And";
    else if (auto* rel = dynamic_cast<ASTRelationalNode*>(node)) name = "Rel" + rel->getOperationString();
    else if (dynamic_cast<ASTAddNode*>(node)) name = "Add";
    else if (dynamic_cast<ASTMinusTermNode*>(node)) name = "Minus";
    else if (dynamic_cast<ASTMultNode*>(node)) name = "Mult";
    else if (dynamic_cast<ASTInvertTermNode*>(node)) name = "Inv";
    else if (dynamic_cast<ASTPowerNode*>(node)) name = "Pow";
    else if (dynamic_cast<ASTNotNode*>(node)) name = "Not";
    else if (auto* f = dynamic_cast<ASTFuncNode*>(node)) name = "Func:" + f->getFunctionName();
    else if (dynamic_cast<ASTExpression*>(node)) name = "Expression";
    else name = "?";
    name += "(";
    for (int i = 0; i < node->jjtGetNumChildren(); i++) {
        name += (i ? "," : "") + describe(node->jjtGetChild(i));
    }
    return name + ")";
}

/// Runs `action`, expects an exception of exactly class E and returns its getMessage().
template <class E>
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (E& e) {
        EXPECT_EQ(std::string(typeid(e).name()), std::string(typeid(E).name())) << "class is a subclass of the one expected";
        return e.getMessage();
    } catch (std::exception& e) {
        ADD_FAILURE() << "unexpected class " << typeid(e).name() << ": " << e.what();
        return "";
    }
    ADD_FAILURE() << "no exception";
    return "";
}

/// Same as messageOf but for whatever Korvel exception arrives: returns "<class title> : message".
inline std::string anyMessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (Korvel::Exception& e) {
        return e.getMessage();
    }
    ADD_FAILURE() << "no exception";
    return "";
}

/// Expression text evaluated as a constant (no names) or with the names bound, in order, to `values`.
inline double evaluate(const std::string& text, const std::vector<std::string>& names = {},
                       const std::vector<double>& values = {}) {
    Korvel::Expression e(text);
    if (names.empty()) {
        return e.evaluateConstant();
    }
    SimpleSymbolTable table(names.data(), static_cast<int>(names.size()));
    e.bindExpression(&table);
    return e.evaluateVector(values.data());
}

/// The %lf rendering of a number, as messages show values.
inline std::string lf(double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%lf", value);
    return buffer;
}

/// Names of the value arrays used by the agreement checks below (and the fuzz test).
inline const std::string NAMES[] = {"a", "b", "c", "d", "e", "f", "x", "y", "k", "S", "n", "K", "I", "kf", "kr",
                                    "A", "B", "C", "Km", "Vmax", "leak", "x.y", "#k"};
constexpr int NAME_COUNT = sizeof(NAMES) / sizeof(NAMES[0]);

/// Reads element `index` of a shared value array, so the same values reach an expression without an array.
struct ArrayProxy : ValueProxy {
    const double* values = nullptr;
    int index = 0;
    double getValue() override { return values[index]; }
};

/// Evaluation over a value array (which runs the optimised program) and through value proxies (which
/// runs the program as compiled) must agree on every value and every failure.
inline void expectSameOutcome(const std::string& text, const double* values, double result,
                              const Korvel::Exception* failure) {
    static ArrayProxy proxies[NAME_COUNT];
    static ValueProxy* proxyPointers[NAME_COUNT];
    static SimpleSymbolTable* proxyTable = [] {
        for (int i = 0; i < NAME_COUNT; i++) {
            proxies[i].index = i;
            proxyPointers[i] = &proxies[i];
        }
        return new SimpleSymbolTable(NAMES, NAME_COUNT, proxyPointers);
    }();
    for (ArrayProxy& proxy : proxies) {
        proxy.values = values;
    }
    Korvel::Expression plain(text);
    plain.bindExpression(proxyTable);
    try {
        const double again = plain.evaluateConstant();
        EXPECT_EQ(failure, nullptr) << text;
        EXPECT_EQ(std::memcmp(&again, &result, sizeof again), 0) << text << ": " << again << " vs " << result;
    } catch (Korvel::Exception& e) {
        ASSERT_NE(failure, nullptr) << text << ": " << e.getMessage();
        EXPECT_EQ(typeid(e), typeid(*failure)) << text;
        EXPECT_EQ(failure->getExactMessage().rfind(e.getMessage() + " in ", 0), 0u)
            << text << ": " << failure->getExactMessage() << " vs " << e.getMessage();
    }
}

} // namespace korvel_test
